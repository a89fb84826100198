// The real program meeting real file faults: each ends with its numbered report and exit status,
// and QUORVAN.ZEM is never changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "tests/pty_session.h"
#include "tests/record_bytes.h"
#include "tests/test_text.h"

namespace plovrix::testing {
namespace {

// The record is 55 bytes of d with the code laid over bytes 1 to 7, counting from 0. The code must
// be exactly 7 characters long, or replace() changes the record's length and shifts every record
// after it.
std::string record_with_code(std::string_view code) {
  std::string record(55, 'd');
  record.replace(1, 7, code);
  return record;
}

// Two whole records, 110 bytes. Their codes differ, so the last progress line tells which record a
// failed run had reached.
const std::string kOld = record_with_code("CODE001") + record_with_code("CODE002");
// A code of seven blanks marks a record that the pass leaves out, so this file gives the program
// nothing to write.
const std::string kAllBlank = record_with_code("       ") + record_with_code("       ");

// Runs the program with the rights to override file modes dropped, so that a read-only file is
// read-only for it even when the tests run as root.
std::vector<std::string> without_override_rights() {
  if (geteuid() != 0) return {plovrix_path()};
  // When root executes a program, its capabilities are rebuilt from the inheritable and bounding
  // sets, so each right has to leave both. The program still runs as root, but file modes now bind
  // it.
  return {"/usr/bin/setpriv", "--inh-caps=-dac_override,-dac_read_search,-fowner",
          "--bounding-set=-dac_override,-dac_read_search,-fowner", "--", plovrix_path()};
}

// A lock that this test process holds on a file while the program runs.
class HeldLock {
 public:
  // The file must exist already, since open() is not asked to create it, and it is opened for
  // writing because a write lock needs that. If the open or the lock fails, held() answers false,
  // so a test has to check it before relying on the lock.
  HeldLock(const std::string& path, bool record_lock) {
    fd_ = open(path.c_str(), O_RDWR);
    if (record_lock) {
      // The zeroed start and length, counted from SEEK_SET, cover the whole file however far it
      // grows. The zeroed l_pid is required for F_OFD_SETLK.
      struct flock whole {};
      whole.l_type = F_WRLCK;
      whole.l_whence = SEEK_SET;
      // An open-file-description lock belongs to this descriptor and conflicts with ordinary
      // record locks of other processes. It does not end when the test opens and closes the same
      // file elsewhere, as a classic record lock would.
      held_ = fcntl(fd_, F_OFD_SETLK, &whole) == 0;
    } else {
      // On a local Linux file system flock() and record locks do not see each other, so the two
      // kinds are tried separately.
      held_ = flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
  }
  // Closing the only descriptor releases either kind of lock.
  ~HeldLock() { close(fd_); }
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// One fault and the outcome expected of it. make runs once QUORVAN.ZEM holds kOld and may replace
// that file or add others. command is the program, with a wrapper in front where its rights must
// be cut down.
struct FaultCase {
  const char* name;
  std::function<void(const ScratchDirectory&)> make;
  std::vector<std::string> command;
  int status;
  const char* last_line;  // the last line of the pass before the report, "" for a normal end
  const char* message;
  std::optional<std::string> new_file_after;  // NEW.ZEM afterwards; "-": it must not exist
};

// Runs one case in a directory of its own: kOld is written, the fault is made, the program gets y
// as its answer, and the status, the end of the output and both files are compared.
void check(const FaultCase& c) {
  SCOPED_TRACE(c.name);
  ScratchDirectory directory;
  directory.write("QUORVAN.ZEM", kOld);
  c.make(directory);
  // Read after the fault is made, so that a case which replaces QUORVAN.ZEM is compared with what
  // it put there and not with kOld.
  const std::string old_before = directory.read("QUORVAN.ZEM");
  const RedirectedRun run = run_redirected(c.command, directory.path(), "y");
  EXPECT_EQ(c.status, run.status) << run.output;
  if (c.status != 0) {
    // Only the end of the output is matched: the last progress line, an empty line, then the
    // report. This pins the step at which the run stopped as well as its message.
    EXPECT_TRUE(ends_with_pattern(
        std::string(c.last_line) + "\r\n\r\n" + report_pattern(c.message, "0003") + "\r\n",
        run.output))
        << run.output;
  }
  EXPECT_EQ(old_before, directory.read("QUORVAN.ZEM")) << "QUORVAN.ZEM changed";
  // An unset optional equals no string and is not set in the branch below either, so such a case
  // says nothing about NEW.ZEM.
  if (c.new_file_after == "-") {
    EXPECT_FALSE(directory.exists("NEW.ZEM"));
  } else if (c.new_file_after) {
    EXPECT_EQ(*c.new_file_after, directory.read("NEW.ZEM"));
  }
}

// The refusal comes at the first write and not at the opening: the last line is already the
// processing of CODE001, and the 300 earlier bytes are still there.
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
  // Done by hand because check() always starts from kOld, whose codes are not blank.
  directory.write("QUORVAN.ZEM", kAllBlank);
  directory.write("NEW.ZEM", earlier);
  chmod(directory.file("NEW.ZEM").c_str(), 0444);
  const RedirectedRun run = run_redirected(without_override_rights(), directory.path(), "y");
  EXPECT_EQ(0, run.status) << run.output;
  EXPECT_EQ(earlier, directory.read("NEW.ZEM"));
}

// With either link, NEW.ZEM and QUORVAN.ZEM are one file, so emptying the new file would destroy
// the old one. The run must stop at the opening with status 55, and reading NEW.ZEM afterwards
// must still give kOld.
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
         // The file has to go first, since mkdir() fails on a name that is taken.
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

// Four runs: each kind of lock on each of the two files. The step named before the report shows
// which file was refused.
TEST(FileFaultsRun, FileLockedByAnotherProgramIsPermissionDenied) {
  for (bool record_lock : {false, true}) {
    for (const char* locked : {"QUORVAN.ZEM", "NEW.ZEM"}) {
      SCOPED_TRACE(::testing::Message() << locked << (record_lock ? " record lock" : " flock"));
      ScratchDirectory directory;
      directory.write("QUORVAN.ZEM", kOld);
      directory.write("NEW.ZEM", "earlier");
      HeldLock lock(directory.file(locked), record_lock);
      ASSERT_TRUE(lock.held());
      const RedirectedRun run = run_redirected({plovrix_path()}, directory.path(), "y");
      EXPECT_EQ(70, run.status);
      const std::string step = std::string(locked) == "NEW.ZEM"
                                   ? "- Opening NEW.ZEM file"
                                   : "- Opening original file (QUORVAN.ZEM)";
      EXPECT_NE(std::string::npos, run.output.find(step + "\r\n\r\nPermission denied in module"))
          << run.output;
      // The lock is still held here, but it is advisory and does not hinder these plain reads.
      EXPECT_EQ(kOld, directory.read("QUORVAN.ZEM"));
      EXPECT_EQ("earlier", directory.read("NEW.ZEM")) << "a locked NEW.ZEM is not emptied";
    }
  }
}

TEST(FileFaultsRun, DeletedCurrentDirectoryIsPathNotFound) {
  ScratchDirectory directory;
  const std::string gone = directory.file("gone");
  mkdir(gone.c_str(), 0755);
  // The shell enters the directory, removes it by its full path and then becomes the program,
  // which so starts in a directory that no longer has a name. After -c the first argument is $0,
  // the program, and the second is $1, the directory.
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
  // A limit of 4 allows descriptors 0 to 3. Standard input, output and error take three,
  // QUORVAN.ZEM takes the last, and the opening of NEW.ZEM fails.
  const RedirectedRun run = run_redirected({"/usr/bin/prlimit", "--nofile=4", "--", plovrix_path()},
                                           directory.path(), "y");
  EXPECT_EQ(75, run.status) << run.output;
  EXPECT_NE(std::string::npos,
            run.output.find("- Opening NEW.ZEM file\r\n\r\nPath/File access error in module"))
      << run.output;
  EXPECT_EQ(kOld, directory.read("QUORVAN.ZEM"));
}

// --- Shared directories and a second run ---------------------------------------------------

// `records` records whose codes are never blank and whose other bytes run through every value.
std::string many_records(int records) {
  std::string old(static_cast<std::size_t>(records) * 55, '\0');
  for (std::size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>(i % 256);
  // The code is always 7 characters: record 0 gets C000000 and record 19999 gets C019999. Adding
  // 1000000 and dropping the first digit keeps the leading zeros. Codes are distinct for up to a
  // million records.
  for (int n = 0; n < records; ++n) {
    old.replace(static_cast<std::size_t>(n) * 55 + 1, 7,
                "C" + std::to_string(1000000 + n).substr(1));
  }
  return old;
}

// A file's mode, owner and bytes, to see that nothing changed them.
std::string file_mode_and_bytes(const std::string& path) {
  struct stat info {};
  // lstat() describes a link itself, while fopen() below follows it. The mode comes out in
  // decimal: a file of root's with mode 0600 gives 384, then 0, then its bytes.
  if (lstat(path.c_str(), &info) != 0) return "missing";
  std::string bytes;
  if (FILE* in = fopen(path.c_str(), "rb")) {
    char chunk[4096];
    std::size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, in)) > 0) bytes.append(chunk, got);
    fclose(in);
  }
  return std::to_string(info.st_mode & 07777) + " " + std::to_string(info.st_uid) + " " + bytes;
}

// The names in a directory.
std::set<std::string> names_in(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

constexpr uid_t kNobody = 65534;

// Twelve runs as root: six links, each in a directory owned by the other user and in a sticky one
// open to all. Outside sticky directories Linux itself lets root follow such a link, so the
// refusal there has to come from the program. Links owned by root must still work in both.
TEST(FileFaultsRun, AnotherUsersLinkIsNotFollowed) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root: only root can give a link to another user and run over it";
  }
  struct Case {
    const char* what;
    const char* link;    // the name in the shared directory that is a link
    const char* target;  // what it names, from the shared directory
    uid_t owner;
    int status;
    const char* last_line;
  };
  const Case cases[] = {
      {"their NEW.ZEM to a root-only file", "NEW.ZEM", "../private", kNobody, 75,
       "- Opening NEW.ZEM file"},
      {"their NEW.ZEM to a missing name", "NEW.ZEM", "../missing", kNobody, 75,
       "- Opening NEW.ZEM file"},
      {"their QUORVAN.ZEM to a root-only file", "QUORVAN.ZEM", "../private", kNobody, 75,
       "- Opening original file (QUORVAN.ZEM)"},
      {"their QUORVAN.ZEM to a missing name", "QUORVAN.ZEM", "../missing", kNobody, 75,
       "- Opening original file (QUORVAN.ZEM)"},
      {"root's own NEW.ZEM link", "NEW.ZEM", "../missing", 0, 0, ""},
      {"root's own QUORVAN.ZEM link", "QUORVAN.ZEM", "../private", 0, 0, ""},
  };
  for (bool sticky : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message()
                   << c.what << (sticky ? ", a shared 1777 directory" : ", a directory of theirs"));
      ScratchDirectory outside;
      outside.write("private", kOld);
      chmod(outside.file("private").c_str(), 0600);
      const std::string shared = outside.file("shared");
      ASSERT_EQ(0, mkdir(shared.c_str(), 0755));
      if (sticky) {
        // Set with chmod() because the umask would take write bits off a mode given to mkdir().
        chmod(shared.c_str(), 01777);
      } else {
        ASSERT_EQ(0, chown(shared.c_str(), kNobody, kNobody));
      }
      const std::string link = shared + "/" + c.link;
      // When the link stands for NEW.ZEM, the program still needs a real old file in order to get
      // as far as opening it.
      if (std::string_view(c.link) != "QUORVAN.ZEM") outside.write("shared/QUORVAN.ZEM", kOld);
      ASSERT_EQ(0, symlink(c.target, link.c_str()));
      // lchown() changes the owner of the link; chown() would follow it to the target, or fail
      // where the target is missing.
      ASSERT_EQ(0, lchown(link.c_str(), c.owner, c.owner));
      const std::string private_before = file_mode_and_bytes(outside.file("private"));

      const RedirectedRun run = run_redirected({plovrix_path()}, shared, "y");
      EXPECT_EQ(c.status, run.status) << run.output;
      if (c.status != 0) {
        EXPECT_TRUE(ends_with_pattern(std::string(c.last_line) + "\r\n\r\n" +
                                          report_pattern("Path/File access error", "0003") + "\r\n",
                                      run.output))
            << run.output;
        // Nothing outside the directory was read, made or written, and nothing new inside it.
        EXPECT_EQ(private_before, file_mode_and_bytes(outside.file("private")));
        EXPECT_FALSE(outside.exists("missing"));
        EXPECT_EQ((std::set<std::string>{"private", "shared"}), names_in(outside.path()));
        // With NEW.ZEM as the link, the directory holds it and the old file, two names. With
        // QUORVAN.ZEM as the link there is one name, so no NEW.ZEM was made.
        EXPECT_EQ(std::string_view(c.link) == "NEW.ZEM" ? 2u : 1u, names_in(shared).size());
      } else if (std::string_view(c.link) == "NEW.ZEM") {
        // Root's link was followed, so the output stands under the name it points to, outside the
        // shared directory.
        EXPECT_EQ(expected_new_file(kOld), outside.read("missing"));
      } else {
        EXPECT_EQ(expected_new_file(kOld), outside.read("shared/NEW.ZEM"));
        EXPECT_EQ(private_before, file_mode_and_bytes(outside.file("private")));
      }
    }
  }
}

// Waits until NEW.ZEM has stopped growing: the run writing it waits on its full output pipe.
off_t size_once_held(const ScratchDirectory& directory) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  off_t last = -1;
  for (;;) {
    struct stat info {};
    const off_t size = stat(directory.file("NEW.ZEM").c_str(), &info) == 0 ? info.st_size : -1;
    // Held means two equal sizes in a row, 200 ms apart. A missing or empty file does not count,
    // and after 20 seconds the answer is -1, which fails the caller's check.
    if (size > 0 && size == last) return size;
    if (std::chrono::steady_clock::now() > until) return -1;
    last = size;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

TEST(FileFaultsRun, ASecondRunIsRefusedWhileTheFirstIsInItsPass) {
  ScratchDirectory directory;
  const std::string old = many_records(20000);
  directory.write("QUORVAN.ZEM", old);
  directory.write("NEW.ZEM", std::string(100000, '\xff'));  // an earlier run's, to be emptied
  // The first run's output is not read until the end: the full pipe holds it inside its pass.
  RedirectedProcess first({plovrix_path()}, directory.path(), "y");
  const off_t held = size_once_held(directory);
  ASSERT_GT(held, 56 * 100) << "the first run never got under way";
  // Smaller than the finished file, so the first run is still inside its pass when the second one
  // starts.
  ASSERT_LT(held, static_cast<off_t>(expected_new_file(old).size()));

  std::atomic<bool> second_done = false;
  std::atomic<off_t> smallest = held;
  // Looks at the size without pause while the second run lives, so that even a brief emptying can
  // be noticed, which a single look afterwards could miss. A missing file counts as size 0.
  std::thread watch([&] {
    while (!second_done) {
      struct stat info {};
      const off_t size = stat(directory.file("NEW.ZEM").c_str(), &info) == 0 ? info.st_size : 0;
      if (size < smallest) smallest = size;
    }
  });
  const RedirectedRun second = run_redirected({plovrix_path()}, directory.path(), "y");
  second_done = true;
  // Joined before smallest is judged, so the last look has been taken.
  watch.join();
  EXPECT_EQ(70, second.status) << second.output;
  EXPECT_TRUE(ends_with_pattern(
      "- Opening NEW.ZEM file\r\n\r\n" + report_pattern("Permission denied", "0003") + "\r\n",
      second.output))
      << second.output;
  EXPECT_EQ(held, smallest.load()) << "NEW.ZEM shrank while the first run held it";

  // Reading the output empties the pipe, and the first run goes on to its normal end.
  const RedirectedRun ended = first.finish();
  EXPECT_EQ(0, ended.status) << ended.output.substr(ended.output.size() - 300);
  EXPECT_EQ(expected_new_file(old), directory.read("NEW.ZEM"));
  EXPECT_EQ(old, directory.read("QUORVAN.ZEM"));
}

// Whether `pid` has ended, without collecting it.
bool has_ended(pid_t pid) {
  // Zeroed because waitid() with WNOHANG also answers 0 when the child is still running, and
  // si_pid is then 0. WNOWAIT leaves the ended child to be collected by finish().
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

TEST(FileFaultsRun, OfTwoRunsStartedAtOnceOneIsRefused) {
  // Enough records that the output fills the pipe: neither run can end while it is unread.
  const std::string old = many_records(4000);
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    ScratchDirectory directory;
    directory.write("QUORVAN.ZEM", old);
    // Even rounds have both runs creating NEW.ZEM, odd rounds have both opening one that exists.
    if (round % 2 == 1) directory.write("NEW.ZEM", "earlier");
    RedirectedProcess a({plovrix_path()}, directory.path(), "y");
    RedirectedProcess b({plovrix_path()}, directory.path(), "y");
    // The refused run ends by itself; one that passed waits for its output to be read.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!has_ended(a.pid()) && !has_ended(b.pid()) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const bool one_ended = has_ended(a.pid()) || has_ended(b.pid());
    EXPECT_TRUE(one_ended) << "both runs are inside their pass";
    const int statuses[] = {a.finish().status, b.finish().status};
    // Compared as multisets because either run may win: 0 and 70 in any order.
    EXPECT_EQ((std::multiset<int>{0, 70}), std::multiset<int>(statuses, statuses + 2));
    EXPECT_EQ(expected_new_file(old), directory.read("NEW.ZEM"));
  }
}

TEST(FileFaultsRun, ADirectoryThatMayNotBeListedHasNoOldFileToCreate) {
  // An ordinary user: root may list any directory.
  std::vector<std::string> command = {plovrix_path()};
  // Write and search permission without read: names can be opened and created but not listed.
  mode_t unlistable = 0333;
  if (geteuid() == 0) {
    command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
               plovrix_path()};
    // The directory belongs to root here and the program runs as another user, so it is the last
    // digit that applies to the program.
    unlistable = 0733;  // root's, entered and written by others
  }
  struct Case {
    const char* what;
    const char* old_name;
    int status;
    std::set<std::string> after;
  };
  // Without a listing the program cannot discover the lower-case name. It must report an access
  // error and leave the directory as it was, while the exact name opens without any listing.
  const Case cases[] = {
      {"the old file only in lower case", "quorvan.zem", 75, {"quorvan.zem"}},
      {"the old file by its exact name", "QUORVAN.ZEM", 0, {"QUORVAN.ZEM", "NEW.ZEM"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory outside;
    const std::string work = outside.file("work");
    ASSERT_EQ(0, mkdir(work.c_str(), 0755));
    outside.write(std::string("work/") + c.old_name, kOld);
    chmod(work.c_str(), unlistable);
    const RedirectedRun run = run_redirected(command, work, "y");
    // Made listable again so that names_in() can read it when the tests run as an ordinary user.
    chmod(work.c_str(), 0755);
    EXPECT_EQ(c.status, run.status) << run.output;
    EXPECT_EQ(c.after, names_in(work));
    if (c.status != 0) {
      EXPECT_TRUE(ends_with_pattern("- Opening original file (QUORVAN.ZEM)\r\n\r\n" +
                                        report_pattern("Path/File access error", "0003") + "\r\n",
                                    run.output))
          << run.output;
    } else {
      EXPECT_EQ(expected_new_file(kOld), outside.read("work/NEW.ZEM"));
    }
  }
}

}  // namespace
}  // namespace plovrix::testing
