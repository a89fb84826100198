// The real program meeting real file faults: each ends with its numbered report and exit status,
// and QUORVAN.ZEM is never changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "tests/pty_session.h"
#include "tests/record_bytes.h"
#include "tests/test_text.h"

namespace plovrix::testing {
namespace {

// Seven characters from index 1 are replaced, so a code of seven keeps the record at 55 bytes: one
// d, the code, then 47 more.
std::string record_with_code(std::string_view code) {
  std::string record(55, 'd');
  record.replace(1, 7, code);
  return record;
}

const std::string kOld = record_with_code("CODE001") + record_with_code("CODE002");
const std::string kAllBlank = record_with_code("       ") + record_with_code("       ");

// Runs the program with the rights to override file modes dropped, so that a read-only file is
// read-only for it even when the tests run as root.
std::vector<std::string> without_override_rights() {
  // A root process regains capabilities at exec from its bounding set, so they are dropped there
  // as well as from the inheritable set. For another user the program is started directly.
  if (geteuid() != 0) return {plovrix_path()};
  return {"/usr/bin/setpriv", "--inh-caps=-dac_override,-dac_read_search,-fowner",
          "--bounding-set=-dac_override,-dac_read_search,-fowner", "--", plovrix_path()};
}

// A lock that this test process holds on a file while the program runs.
class HeldLock {
 public:
  // Neither kind of lock waits: when the file is taken, or could not be opened, held() answers
  // false and the test has to check it.
  HeldLock(const std::string& path, bool record_lock) {
    fd_ = open(path.c_str(), O_RDWR);
    if (record_lock) {
      // Start and length stay 0, and a length of 0 reaches to the end of the file however far it
      // grows.
      struct flock whole {};
      whole.l_type = F_WRLCK;
      whole.l_whence = SEEK_SET;
      held_ = fcntl(fd_, F_OFD_SETLK, &whole) == 0;
    } else {
      held_ = flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
  }
  // Both kinds belong to the open file, so closing its last handle releases the lock.
  ~HeldLock() { close(fd_); }
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

struct FaultCase {
  const char* name;
  // Runs after QUORVAN.ZEM has been written with kOld, so it may change, replace or remove that
  // file.
  std::function<void(const ScratchDirectory&)> make;
  std::vector<std::string> command;
  int status;
  const char* last_line;  // the last line of the pass before the report, "" for a normal end
  const char* message;
  std::optional<std::string> new_file_after;  // NEW.ZEM afterwards; "-": it must not exist
};

void check(const FaultCase& c) {
  SCOPED_TRACE(c.name);
  ScratchDirectory directory;
  directory.write("QUORVAN.ZEM", kOld);
  c.make(directory);
  // Read after make, since a case may have replaced the file: the comparison is with what the
  // program met, not with kOld.
  const std::string old_before = directory.read("QUORVAN.ZEM");
  const RedirectedRun run = run_redirected(c.command, directory.path(), "y");
  EXPECT_EQ(c.status, run.status) << run.output;
  if (c.status != 0) {
    // Matches the end of the output, so the report must follow the last line of the pass directly,
    // with one blank line between. Earlier output is left open.
    EXPECT_TRUE(ends_with_pattern(
        std::string(c.last_line) + "\r\n\r\n" + report_pattern(c.message, "0003") + "\r\n",
        run.output))
        << run.output;
  }
  EXPECT_EQ(old_before, directory.read("QUORVAN.ZEM")) << "QUORVAN.ZEM changed";
  // An optional without a value is unequal to "-", so such a case falls through both branches and
  // NEW.ZEM is not looked at.
  if (c.new_file_after == "-") {
    EXPECT_FALSE(directory.exists("NEW.ZEM"));
  } else if (c.new_file_after) {
    EXPECT_EQ(*c.new_file_after, directory.read("NEW.ZEM"));
  }
}

TEST(FileFaultsRun, ReadOnlyFiles) {
  const std::string earlier(300, 'e');
  const FaultCase cases[] = {
      {"a read-only NEW.ZEM is left as it is; the first write is refused",
       [&](const ScratchDirectory& d) {
         d.write("NEW.ZEM", earlier);
         chmod(d.file("NEW.ZEM").c_str(), 0444);
       },
       without_override_rights(), 75, "- Processing ZEMB code# CODE001", "Path/File access error",
       earlier},
      {"a read-only QUORVAN.ZEM is converted like any other",
       [](const ScratchDirectory& d) { chmod(d.file("QUORVAN.ZEM").c_str(), 0444); },
       without_override_rights(), 0, "", "", expected_new_file(kOld)},
  };
  for (const FaultCase& c : cases) check(c);

  // Only blank codes: nothing is written, so a read-only NEW.ZEM ends normally.
  ScratchDirectory directory;
  directory.write("QUORVAN.ZEM", kAllBlank);
  directory.write("NEW.ZEM", earlier);
  chmod(directory.file("NEW.ZEM").c_str(), 0444);
  const RedirectedRun run = run_redirected(without_override_rights(), directory.path(), "y");
  EXPECT_EQ(0, run.status) << run.output;
  EXPECT_EQ(earlier, directory.read("NEW.ZEM"));
}

TEST(FileFaultsRun, LocksLinksAndDirectories) {
  const FaultCase cases[] = {
      {"NEW.ZEM is a directory",
       [](const ScratchDirectory& d) { mkdir(d.file("NEW.ZEM").c_str(), 0755); },
       {plovrix_path()},
       75,
       "- Opening NEW.ZEM file",
       "Path/File access error",
       ""},
      {"NEW.ZEM is a hard link to QUORVAN.ZEM",
       [](const ScratchDirectory& d) {
         // Both names lead to one file, so kOld read back through NEW.ZEM shows that opening it
         // for output did not empty it.
         link(d.file("QUORVAN.ZEM").c_str(), d.file("NEW.ZEM").c_str());
       },
       {plovrix_path()},
       55,
       "- Opening NEW.ZEM file",
       "File already open",
       kOld},
      {"NEW.ZEM is a symbolic link to QUORVAN.ZEM",
       [](const ScratchDirectory& d) { symlink("QUORVAN.ZEM", d.file("NEW.ZEM").c_str()); },
       {plovrix_path()},
       55,
       "- Opening NEW.ZEM file",
       "File already open",
       kOld},
      {"QUORVAN.ZEM is a directory",
       [](const ScratchDirectory& d) {
         // check() has already written the file, and mkdir fails while that name is taken.
         unlink(d.file("QUORVAN.ZEM").c_str());
         mkdir(d.file("QUORVAN.ZEM").c_str(), 0755);
       },
       {plovrix_path()},
       75,
       "- Opening original file (QUORVAN.ZEM)",
       "Path/File access error",
       "-"},
  };
  for (const FaultCase& c : cases) check(c);
}

TEST(FileFaultsRun, FileLockedByAnotherProgramIsPermissionDenied) {
  // Two lock kinds and two files give four runs. On Linux the kinds do not see each other on a
  // local file system, so a program that meets one says nothing about the other.
  for (bool record_lock : {false, true}) {
    for (const char* locked : {"QUORVAN.ZEM", "NEW.ZEM"}) {
      SCOPED_TRACE(::testing::Message() << locked << (record_lock ? " record lock" : " flock"));
      ScratchDirectory directory;
      directory.write("QUORVAN.ZEM", kOld);
      directory.write("NEW.ZEM", "earlier");
      HeldLock lock(directory.file(locked), record_lock);
      // Without the lock the program would simply convert the files, so the run would test
      // nothing.
      ASSERT_TRUE(lock.held());
      const RedirectedRun run = run_redirected({plovrix_path()}, directory.path(), "y");
      EXPECT_EQ(70, run.status);
      const std::string step = std::string(locked) == "NEW.ZEM"
                                   ? "- Opening NEW.ZEM file"
                                   : "- Opening original file (QUORVAN.ZEM)";
      EXPECT_NE(std::string::npos, run.output.find(step + "\r\n\r\nPermission denied in module"))
          << run.output;
      EXPECT_EQ(kOld, directory.read("QUORVAN.ZEM"));
      EXPECT_EQ("earlier", directory.read("NEW.ZEM")) << "a locked NEW.ZEM is not emptied";
    }
  }
}

TEST(FileFaultsRun, DeletedCurrentDirectoryIsPathNotFound) {
  ScratchDirectory directory;
  const std::string gone = directory.file("gone");
  mkdir(gone.c_str(), 0755);
  // For sh -c the first word after the script is $0, the program, and the next is $1, the
  // directory. The directory goes while the shell stands in it, and exec makes the exit status the
  // program's own; the && chain keeps the program from running if a step fails.
  const RedirectedRun run = run_redirected(
      {"/bin/sh", "-c", "cd \"$1\" && rmdir \"$1\" && exec \"$0\"", plovrix_path(), gone},
      directory.path(), "y");
  EXPECT_EQ(76, run.status) << run.output;
  EXPECT_NE(
      std::string::npos,
      run.output.find("- Opening original file (QUORVAN.ZEM)\r\n\r\nPath not found in module"));
}

TEST(FileFaultsRun, TooManyOpenFilesIsAnAccessError) {
#ifdef PLOVRIX_SANITIZED
  GTEST_SKIP()
      << "normal build only: the sanitizer runtime needs descriptors of its own (a pipe "
         "for each check of an object's type), so it fails where the limit leaves one handle";
#endif
  ScratchDirectory directory;
  directory.write("QUORVAN.ZEM", kOld);
  // A limit of 4 allows descriptors 0 to 3. The standard handles take 0 to 2, QUORVAN.ZEM takes 3,
  // and nothing is left for NEW.ZEM, so the fault falls on the second file opened.
  const RedirectedRun run = run_redirected({"/usr/bin/prlimit", "--nofile=4", "--", plovrix_path()},
                                           directory.path(), "y");
  EXPECT_EQ(75, run.status) << run.output;
  EXPECT_NE(std::string::npos,
            run.output.find("- Opening NEW.ZEM file\r\n\r\nPath/File access error in module"))
      << run.output;
  EXPECT_EQ(kOld, directory.read("QUORVAN.ZEM"));
}

}  // namespace
}  // namespace plovrix::testing
