// The record files over the real file calls of this system: creation, rights, locks, leases,
// links, limits and mounts.
#include "runtime/platform/os_files-posix.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runtime/platform/os_files.h"
#include "runtime/platform/posix_calls-posix.h"
#include "runtime/platform/posix_parts.h"
#include "runtime/record_file.h"
#include "runtime/run_error.h"
#include "tests/record_bytes.h"
#include "tests/run_error_of.h"

namespace plovrix {
namespace {

using testing::bytes_of;
using testing::run_error_of;
using testing::text_of;
namespace fs = std::filesystem;
using Bytes = std::vector<std::byte>;

// Reads in binary, so the bytes come back untranslated. A file that cannot be opened yields an
// empty string, the same answer as an empty file.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void put_file(const fs::path& path, std::string_view bytes, fs::perms mode = fs::perms(0666)) {
  // The stream is a temporary, so the file is truncated, filled and closed by the end of this
  // statement, before the mode is set.
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The mode is set last, so even a file meant to be 0444 or 0 can be filled first. Setting it by
  // name also makes it exact: the umask cuts only the mode a file is created with.
  fs::permissions(path, mode);
}

// A record of `length` bytes, each one `value`.
std::string record_of(int length, char value) { return std::string(length, value); }

// The names below `root`, directories marked with a trailing '/'.
std::set<std::string> entries_below(const fs::path& root) {
  std::set<std::string> names;
  // The iterator does not follow links to directories by default, so a link shows up as one name
  // and what lies behind it is left out.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = entry.path().lexically_relative(root).string();
    // Asks for the type of the entry itself, so a symbolic link to a directory gets no slash and
    // stays distinct from a real directory.
    if (entry.symlink_status().type() == fs::file_type::directory) name += '/';
    names.insert(name);
  }
  return names;
}

// The file position of the descriptor of this process that reaches `path`, as the kernel keeps it.
std::optional<long long> position_of_descriptor_for(const fs::path& path) {
  // The links in /proc/self/fd hold absolute, resolved paths, so the wanted path is brought into
  // the same form before the two are compared.
  const fs::path wanted = fs::canonical(path);
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    // A descriptor whose link cannot be read gives an empty path, which differs from the wanted
    // one and is passed over like any other file.
    if (fs::read_symlink(fd.path(), ignored) != wanted) continue;
    std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
    std::string key;
    long long value;
    // Each line of fdinfo starts with a key that keeps its colon, then a value. The loop stops at
    // the first value that does not read as a number, and the search goes on with the next
    // descriptor.
    while (info >> key >> value) {
      if (key == "pos:") return value;
    }
  }
  return std::nullopt;
}

// --- Child processes -------------------------------------------------------------------------

// Ends a child after a check of its own failed; the parent sees exit status 200.
void child_check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "child check failed: %s\n", what);
  std::fflush(stderr);
  // _exit leaves out the exit handlers and static destructors the child copied from the test
  // program. It flushes no stdio buffers either, hence the fflush before it.
  _exit(200);
}

// Runs `body` in a forked child and answers its exit status: the RunError number that ended it,
// or what the body returned; 200 for a failed child check, 1000 + n for death by signal n.
int in_child(const std::function<int()>& body) {
  // Output still buffered at the fork would exist in both processes and be printed twice, so all
  // streams are emptied first.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // A child that hangs is ended by SIGALRM after 30 seconds, so the waitpid below returns and
    // the test sees 1000 + SIGALRM instead of waiting forever.
    alarm(30);
    int status = 0;
    // No exception may leave this block: it would unwind into the test framework's frames copied
    // from the parent, and the child would go on running tests.
    try {
      status = body();
    } catch (const RunError& error) {
      // An exit status keeps only the low 8 bits, so the number must fit in 0 to 255 and stay
      // apart from the values the helpers use themselves: 200, 201 and 210 to 213.
      status = error.number;
    } catch (...) {
      status = 201;
    }
    std::fflush(nullptr);
    _exit(status);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A normal exit gives at most 255, so adding 1000 keeps a death by signal from being taken for a
  // RunError number.
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// Makes this child process an ordinary user: as root it becomes user nobody, which also drops
// every capability, so that file modes are obeyed.
bool become_unprivileged() {
  if (geteuid() != 0) return true;
  // The order matters: the group list and the group ids go while the process is still root, since
  // after setresuid it may no longer change them. Real, effective and saved ids are all set, so
  // there is no way back, which is why this runs in a forked child.
  return setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 &&
         setresuid(65534, 65534, 65534) == 0;
}

// --- The real file calls, logged ------------------------------------------------------------

enum class Call { kOpen, kCreate, kWrite, kSync, kClose, kOther };

// One noted call. Only open and create fill in `succeeded` from the answer; the others are noted
// before they are passed on and keep the default true, whatever the system then says.
struct Logged {
  Call call;
  FileHandle handle;  // none for calls that take a name
  bool succeeded = true;
};

// The system's file calls, each one noted, so that a test can tell which calls reached a file
// and which handles are still held.
class LoggedFiles final : public OsFiles {
 public:
  std::vector<Logged> log;

  int count(Call call) const {
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [&](const Logged& l) { return l.call == call; }));
  }
  // Handles given out and not yet closed.
  std::set<FileHandle> handles_held() const {
    // Replays the log in order, because the system gives a closed handle's number out again: open
    // 5, close 5, open 5 must end with 5 held. A close counts as a release whatever it answered,
    // the same rule as in close_outcome.
    std::set<FileHandle> held;
    for (const Logged& l : log) {
      if ((l.call == Call::kOpen || l.call == Call::kCreate) && l.succeeded) held.insert(l.handle);
      if (l.call == Call::kClose) held.erase(l.handle);
    }
    return held;
  }

  // This call and the listing below take names and hand out no handle, so they are passed on
  // without a note and do not show up in any count.
  EntryState entry_state(const std::string& path) override { return real_->entry_state(path); }
  ListingResult list_directory(const std::string& directory) override {
    return real_->list_directory(directory);
  }
  OpenResult open(const std::string& name, FileAccess access) override {
    const OpenResult result = real_->open(name, access);
    // Noted after the call, unlike the transfers below, because the handle and the outcome are
    // known only then. A failed open is kept in the log but does not count as a held handle.
    log.push_back({Call::kOpen, result.handle, result.failure == OsFailure::kNone});
    return result;
  }
  OpenResult create(const std::string& name, std::optional<FileHandle> permissions_of) override {
    const OpenResult result = real_->create(name, permissions_of);
    log.push_back({Call::kCreate, result.handle, result.failure == OsFailure::kNone});
    return result;
  }
  TransferResult read_at(FileHandle handle, std::span<std::byte> buffer,
                         std::uint64_t position) override {
    log.push_back({Call::kOther, handle});
    return real_->read_at(handle, buffer, position);
  }
  TransferResult write_at(FileHandle handle, std::span<const std::byte> bytes,
                          std::uint64_t position) override {
    log.push_back({Call::kWrite, handle});
    return real_->write_at(handle, bytes, position);
  }
  SizeResult size(FileHandle handle) override {
    log.push_back({Call::kOther, handle});
    return real_->size(handle);
  }
  OsFailure truncate_to_empty(FileHandle handle) override {
    // Noted as a write, so that a count of no kWrite calls also shows that the file was not
    // emptied.
    log.push_back({Call::kWrite, handle});
    return real_->truncate_to_empty(handle);
  }
  OsFailure sync(FileHandle handle) override {
    log.push_back({Call::kSync, handle});
    return real_->sync(handle);
  }
  OsFailure sync_directory_of(const std::string& name) override {
    // There is no file handle to note here, so the entry carries an empty one. It still counts as
    // a sync.
    log.push_back({Call::kSync, {}});
    return real_->sync_directory_of(name);
  }
  OsFailure close(FileHandle handle) override {
    log.push_back({Call::kClose, handle});
    return real_->close(handle);
  }
  bool locked_by_other(FileHandle handle) override {
    log.push_back({Call::kOther, handle});
    return real_->locked_by_other(handle);
  }
  OsFailure hold_lock(FileHandle handle) override {
    log.push_back({Call::kOther, handle});
    return real_->hold_lock(handle);
  }
  IdentityResult identity(FileHandle handle) override {
    log.push_back({Call::kOther, handle});
    return real_->identity(handle);
  }

 private:
  std::unique_ptr<OsFiles> real_ = make_posix_files();
};

// --- The test directory ----------------------------------------------------------------------

// Each test runs in a fresh directory of its own, which is its current directory. Ordinary users
// may pass through it, for the tests that run as one.
class RealFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A file-size limit must end in a refused write, not in death by signal.
    signal(SIGXFSZ, SIG_IGN);
    previous_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "plovrix-files-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters in place, so it needs the string's
    // own writable buffer, and `pattern` holds the real name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // mkdtemp creates the directory with mode 0700. Without this step a child that became user
    // nobody could not reach any file in it.
    fs::permissions(dir_, fs::perms(0755));
    fs::current_path(dir_);
    // A fixed umask makes the modes the tests expect independent of the shell that started them: a
    // file created with 0666 comes out as 0644.
    previous_umask_ = umask(022);
  }
  void TearDown() override {
    umask(previous_umask_);
    // The process leaves the directory before it is removed, so that the next test starts from a
    // current directory that exists.
    fs::current_path(previous_);
    // Give back the rights the test took away, so that everything can be removed.
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    // The walk yields a directory before it descends into it, so the rights given back in the loop
    // body are in place when the iterator opens that directory on the next step.
    for (auto it = fs::recursive_directory_iterator(dir_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      // Looks at the entry and not at what it points to: fs::permissions follows links, and a link
      // made by a test must not change the mode of its target.
      if (it->symlink_status().type() == fs::file_type::directory) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::remove_all(dir_, ignored);
  }

  fs::path dir_;
  fs::path previous_;
  mode_t previous_umask_ = 022;
};

// --- Opening real files ----------------------------------------------------------------------

TEST_F(RealFilesTest, MissingFileIsCreatedEmptyWithNormalPermissionsAtOnce) {
  // Differs from the 022 of SetUp, so the test shows that the umask in force at the open is
  // obeyed: 0666 without 027 is 0640.
  umask(027);
  auto os = make_posix_files();
  RecordFile files(*os);
  files.open_random("NEW.ZEM", 2, 56);
  // Created before anything is written, and stays when only read.
  ASSERT_TRUE(fs::is_regular_file("NEW.ZEM"));
  EXPECT_EQ(fs::file_size("NEW.ZEM"), 0u);
  EXPECT_EQ(fs::status("NEW.ZEM").permissions(), fs::perms(0640));
  // Filled with a nonzero byte first, so that the zeros expected after the read must have been put
  // there by read_record: a record past the end reads as zeros and the file does not grow.
  Bytes buffer(56, std::byte{'w'});
  files.read_record(2, 1, buffer);
  EXPECT_EQ(buffer, Bytes(56, std::byte{0}));
  EXPECT_EQ(files.file_size(2), 0u);
  files.close_all();
  EXPECT_EQ(fs::file_size("NEW.ZEM"), 0u);
}

TEST_F(RealFilesTest, ExistingFileKeepsItsLengthBytesAndTimes) {
  // All 256 byte values once. Over records of 55 bytes that makes 4 whole records (220 bytes) and
  // a rest of 36, and any translation of line ends or control bytes would show.
  std::string all_values;
  for (int value = 0; value < 256; ++value) all_values += static_cast<char>(value);
  struct Case {
    const char* what;
    std::string bytes;
    std::uint32_t whole_records;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"54 bytes: no whole record", record_of(54, 'a'), 0},
      {"111 bytes: two records and one byte", record_of(55, 'a') + record_of(55, 'b') + "c", 2},
      {"every byte value", all_values, 4},
      {"control bytes", std::string("\x00\x0D\x0A\x1A\xFF", 5) + record_of(50, '\0'), 1},
  };
  for (const Case& c : cases) {
    put_file("QUORVAN.ZEM", c.bytes, fs::perms(0644));
    struct stat before;
    ASSERT_EQ(stat("QUORVAN.ZEM", &before), 0);
    LoggedFiles os;
    {
      // The block ends the RecordFile before the second stat, so that whatever its close or
      // destructor does to the file is part of the comparison.
      RecordFile files(os);
      files.open_random("QUORVAN.ZEM", 1, 55);
      const std::uint32_t size = files.file_size(1);
      EXPECT_EQ(size, c.bytes.size()) << c.what;
      // The size in bytes is what file_size answers, and whole records follow by integer division:
      // 111 / 55 is 2 and the odd byte is dropped, 54 / 55 is 0.
      EXPECT_EQ(size / 55, c.whole_records) << c.what;
      Bytes record(55);
      for (std::uint32_t n = 1; n <= c.whole_records; ++n) {
        files.read_record(1, static_cast<std::int32_t>(n), record);
        // Records count from 1, so record n starts at byte (n - 1) * 55: record 2 covers bytes 55
        // to 109.
        EXPECT_EQ(text_of(record), c.bytes.substr((n - 1) * 55, 55)) << c.what << ", record " << n;
      }
      files.close_all();
    }
    struct stat after;
    ASSERT_EQ(stat("QUORVAN.ZEM", &after), 0);
    EXPECT_EQ(contents("QUORVAN.ZEM"), c.bytes) << c.what;
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << c.what;
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.what;
    // The change time moves with any write or change of mode and cannot be set back by a program,
    // so it would betray even a rewrite with the same bytes.
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec) << c.what;
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec) << c.what;
    // Nothing that writes or syncs ever reached the old file.
    EXPECT_EQ(os.count(Call::kWrite), 0) << c.what;
    EXPECT_EQ(os.count(Call::kSync), 0) << c.what;
    EXPECT_EQ(os.count(Call::kCreate), 0) << c.what;
    EXPECT_EQ(entries_below(dir_), std::set<std::string>{"QUORVAN.ZEM"}) << c.what;
  }
}

TEST_F(RealFilesTest, AbsoluteNameIsFoundPartByPart) {
  put_file("QUORVAN.ZEM", "abso");
  auto os = make_posix_files();
  RecordFile files(*os);
  // Upper case throughout: every directory on the way is matched ignoring case.
  files.open_random((dir_ / "QUORVAN.ZEM").string(), 1, 4);
  Bytes buffer(4);
  files.read_record(1, 1, buffer);
  EXPECT_EQ(text_of(buffer), "abso");
  EXPECT_EQ(entries_below(dir_), std::set<std::string>{"QUORVAN.ZEM"});
}

TEST_F(RealFilesTest, TheSameFileUnderASecondNumberIsRefusedBeforeAnythingChanges) {
  struct Case {
    const char* what;
    std::string old_name;  // how the old file is spelled in the directory
    std::function<void()> make;
    std::string second_name;
  };
  const Case cases[] = {
      {"hard link", "QUORVAN.ZEM", [] { fs::create_hard_link("QUORVAN.ZEM", "NEW.ZEM"); },
       "NEW.ZEM"},
      {"symbolic link", "QUORVAN.ZEM", [] { fs::create_symlink("QUORVAN.ZEM", "NEW.ZEM"); },
       "NEW.ZEM"},
      {"symbolic link to a lower-case name", "quorvan.zem",
       [] { fs::create_symlink("quorvan.zem", "NEW.ZEM"); }, "NEW.ZEM"},
      {"the same name", "QUORVAN.ZEM", [] {}, "QUORVAN.ZEM"},
      {"the same name in lower case", "QUORVAN.ZEM", [] {}, "quorvan.zem"},
      {"a path through a directory", "QUORVAN.ZEM", [] { fs::create_directory("sub"); },
       "SUB/../QUORVAN.ZEM"},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty directory, because a link or file left by the case before
    // would change what the names lead to.
    for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
    const std::string old_bytes = record_of(55, 'o') + record_of(55, 'p');
    put_file(c.old_name, old_bytes);
    // Runs after the old file is written, since a hard link needs a file that exists.
    c.make();
    LoggedFiles os;
    RecordFile files(os);
    files.open_random("QUORVAN.ZEM", 1, 55);
    // The names differ in most cases while the file is one and the same, so a comparison of names
    // would let the second open through. Two numbers on one file with record lengths 55 and 56
    // would overwrite each other's records.
    EXPECT_EQ(run_error_of([&] { files.open_random(c.second_name, 2, 56); }), kFileAlreadyOpen)
        << c.what;
    EXPECT_EQ(os.handles_held().size(), 1u) << c.what << ": the refused handle was kept";
    // File 2 is not open; file 1 still is; the old file is as it was.
    Bytes record(56, std::byte{'n'});
    // The refused open must not leave number 2 half registered: a write through it fails as for a
    // number that was not opened, and no byte reaches the old file.
    EXPECT_EQ(run_error_of([&] { files.write_record(2, 1, record); }), kBadFileNameOrNumber)
        << c.what;
    Bytes old(55);
    files.read_record(1, 2, old);
    EXPECT_EQ(text_of(old), record_of(55, 'p')) << c.what;
    files.close_all();
    EXPECT_EQ(contents(c.old_name), old_bytes) << c.what;
  }
}

TEST_F(RealFilesTest, RefusedOpensRaiseTheirNumbers) {
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string name;
    int expected;
  };
  const Case cases[] = {
      {"a directory named like the file", [] { fs::create_directory("NEW.ZEM"); }, "NEW.ZEM",
       kPathFileAccessError},
      {"a lower-case directory named like the file", [] { fs::create_directory("new.zem"); },
       "NEW.ZEM", kPathFileAccessError},
      {"a missing directory", [] {}, "MISSING/NEW.ZEM", kPathNotFound},
      {"a file used as a directory", [] { put_file("QUORVAN.ZEM", ""); }, "QUORVAN.ZEM/NEW.ZEM",
       kPathNotFound},
      {"a link into a missing directory", [] { fs::create_symlink("missing/new.zem", "NEW.ZEM"); },
       "NEW.ZEM", kPathNotFound},
      {"a link to itself", [] { fs::create_symlink("NEW.ZEM", "NEW.ZEM"); }, "NEW.ZEM",
       kPathFileAccessError},
      {"a name too long", [] {}, std::string(300, 'N'), kPathFileAccessError},
  };
  for (const Case& c : cases) {
    for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
    c.make();
    // Taken after the case has made its files, so the comparison at the end covers just what the
    // refused open might have added, such as an empty new file or a directory on the way.
    const std::set<std::string> before = entries_below(dir_);
    LoggedFiles os;
    RecordFile files(os);
    EXPECT_EQ(run_error_of([&] { files.open_random(c.name, 2, 56); }), c.expected) << c.what;
    EXPECT_FALSE(files.has_open_files()) << c.what;
    // Some refusals may come after a handle was already taken, for instance when a directory turns
    // out to stand under the name. The log shows that such a handle was given back.
    EXPECT_TRUE(os.handles_held().empty()) << c.what;
    EXPECT_EQ(entries_below(dir_), before) << c.what;
  }
}

TEST_F(RealFilesTest, DeletedCurrentDirectoryIsAMissingPath) {
  const fs::path gone = dir_ / "gone";
  for (const char* name : {"NEW.ZEM", "QUORVAN.ZEM"}) {
    // The current directory belongs to the whole process, so it is deleted under a child. The test
    // process keeps its own, and the RunError number comes back as the exit status.
    const int status = in_child([&] {
      fs::create_directory(gone);
      fs::current_path(gone);
      // Linux lets an empty directory go while a process still stands in it. From then on relative
      // names in this child lead nowhere.
      fs::remove(gone);
      auto os = make_posix_files();
      RecordFile files(*os);
      const int number = run_error_of([&] { files.open_random(name, 1, 55); });
      child_check(!files.has_open_files(), "nothing open");
      return number;
    });
    EXPECT_EQ(status, kPathNotFound) << name;
  }
}

TEST_F(RealFilesTest, TooManyOpenFilesIsAnAccessError) {
#ifdef PLOVRIX_SANITIZED
  GTEST_SKIP()
      << "normal build only: the sanitizer runtime needs descriptors of its own (a pipe "
         "for each check of an object's type), so it fails where the limit leaves one handle";
#endif
  put_file("QUORVAN.ZEM", record_of(55, 'q'));
  for (bool new_exists : {true, false}) {
    if (new_exists) put_file("NEW.ZEM", "");
    if (!new_exists) fs::remove("NEW.ZEM");
    const int status = in_child([] {
      // Room for exactly one more handle: the old file's.
      const int lowest = ::open("/dev/null", O_RDONLY);
      child_check(lowest >= 0, "a free handle");
      ::close(lowest);
      // The limit is one more than the highest number allowed. If the lowest free descriptor is 3,
      // the limit is 4 and only 3 can still be given out. It is set in the child, because a
      // lowered hard limit cannot be raised again by an ordinary user.
      const rlimit limit{static_cast<rlim_t>(lowest + 1), static_cast<rlim_t>(lowest + 1)};
      child_check(setrlimit(RLIMIT_NOFILE, &limit) == 0, "handle limit set");
      auto os = make_posix_files();
      RecordFile files(*os);
      files.open_random("QUORVAN.ZEM", 1, 55);
      // The old file holds the last free descriptor, so this open fails whether or not NEW.ZEM
      // exists.
      const int number = run_error_of([&] { files.open_random("NEW.ZEM", 2, 56); });
      // The old file stays open and readable.
      Bytes record(55);
      files.read_record(1, 1, record);
      child_check(text_of(record) == record_of(55, 'q'), "old file still readable");
      files.close_all();
      return number;
    });
    EXPECT_EQ(status, kPathFileAccessError) << (new_exists ? "NEW.ZEM exists" : "NEW.ZEM missing");
    // A missing file is not created when its directory could not be looked through.
    EXPECT_EQ(fs::exists("NEW.ZEM"), new_exists);
  }
}

// --- Rights of an ordinary user --------------------------------------------------------------

class UnprivilegedTest : public RealFilesTest {
 protected:
  void SetUp() override {
    RealFilesTest::SetUp();
    // The change of user is tried in a child, because it cannot be undone and the test process
    // needs its rights for SetUp and TearDown. The tests do the same again in children of their
    // own.
    if (in_child([] { return become_unprivileged() ? 0 : 1; }) != 0) {
      GTEST_SKIP() << "this process can neither become user nobody nor is it an ordinary user";
    }
  }
};

TEST_F(UnprivilegedTest, OpenFallsBackToWritingOnlyThenReadingOnly) {
  struct Case {
    const char* what;
    std::function<void()> make;
    // Set in the child, after it changed user. With 0277 a file created with 0666 gets 0400, so it
    // can be read but not written by its own creator.
    mode_t umask_in_child;
    std::string name;
    int expected_open;       // the RunError of the open
    int expected_read;       // of reading record 1 when the open works
    int expected_write;      // of writing record 1 when the open works
    std::string file_after;  // the bytes of `name` afterwards
  };
  // The modes in the table give owner, group and others the same rights. The outcome is thus the
  // same whether the files belong to the user running the test or to root while the child runs as
  // nobody.
  const std::string old_record = record_of(8, 'r');
  const Case cases[] = {
      {"a read-only file", [&] { put_file("OLD.ZEM", old_record, fs::perms(0444)); }, 022,
       "OLD.ZEM", 0, 0, kPathFileAccessError, old_record},
      {"a write-only file", [&] { put_file("OLD.ZEM", old_record, fs::perms(0222)); }, 022,
       "OLD.ZEM", 0, kPathFileAccessError, 0, record_of(8, 'w')},
      {"a file without rights", [&] { put_file("OLD.ZEM", old_record, fs::perms(0)); }, 022,
       "OLD.ZEM", kPathFileAccessError, 0, 0, old_record},
      {"a read-only directory, file missing", [] { fs::create_directory("ro"); }, 022, "RO/NEW.ZEM",
       kPathFileAccessError, 0, 0, ""},
      {"a read-only directory, file present",
       [&] {
         fs::create_directory("ro");
         put_file("ro/NEW.ZEM", old_record);
       },
       022, "RO/NEW.ZEM", 0, 0, 0, record_of(8, 'w')},
      {"a file created read-only by the umask", [] { fs::permissions(".", fs::perms(0777)); }, 0277,
       "NEW.ZEM", 0, 0, kPathFileAccessError, ""},
  };
  for (const Case& c : cases) {
    // An ordinary user cannot remove entries from a directory without the write right, so the 0555
    // set by the case before is lifted ahead of the cleanup.
    if (fs::exists("ro")) fs::permissions("ro", fs::perms(0755));
    for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
    fs::permissions(".", fs::perms(0755));
    c.make();
    // Closed to writing only after `make` has put its file inside. Only entries are protected by
    // this: a file already there can still be written, as the case with the file present expects.
    if (fs::exists("ro")) fs::permissions("ro", fs::perms(0555));
    // Starts from -1, which is no RunError number, so results that did not arrive cannot pass for
    // three successes.
    int results[3] = {-1, -1, -1};
    // Three numbers do not fit in one exit status, so the child sends them through a pipe. They
    // are a few bytes and stay in the pipe's buffer, so the child can end before the parent reads.
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const int status = in_child([&] {
      close(pipe_ends[0]);
      child_check(become_unprivileged(), "became an ordinary user");
      umask(c.umask_in_child);
      auto os = make_posix_files();
      RecordFile files(*os);
      int found[3] = {run_error_of([&] { files.open_random(c.name, 1, 8); }), 0, 0};
      if (found[0] == 0) {
        Bytes record(8, std::byte{'x'});
        found[1] = run_error_of([&] { files.read_record(1, 1, record); });
        found[2] = run_error_of([&] { files.write_record(1, 1, bytes_of(record_of(8, 'w'))); });
        // A refused transfer leaves the file open.
        child_check(files.has_open_files(), "the file stays open after a refused transfer");
        files.close_all();
      }
      child_check(write(pipe_ends[1], found, sizeof found) == sizeof found, "results sent");
      return 0;
    });
    // While the parent holds the writing end itself, a read from an empty pipe would wait forever.
    // Once it is closed, a child that failed before sending gives end of file, and the size check
    // below reports it.
    close(pipe_ends[1]);
    EXPECT_EQ(read(pipe_ends[0], results, sizeof results), static_cast<ssize_t>(sizeof results))
        << c.what;
    close(pipe_ends[0]);
    EXPECT_EQ(status, 0) << c.what;
    EXPECT_EQ(results[0], c.expected_open) << c.what << ": open";
    if (c.expected_open == 0) {
      EXPECT_EQ(results[1], c.expected_read) << c.what << ": read";
      EXPECT_EQ(results[2], c.expected_write) << c.what << ": write";
    }
    // The parent uses plain file system calls, which do not ignore case, so the name is turned
    // into the spelling on disk.
    const fs::path file = fs::path(c.name == "RO/NEW.ZEM" ? "ro/NEW.ZEM" : c.name);
    if (c.expected_open == kPathFileAccessError && c.name == "RO/NEW.ZEM") {
      EXPECT_FALSE(fs::exists(file)) << c.what;
    } else {
      // A test run by an ordinary user could not read back a file of mode 0222 or 0, so the
      // owner's read right is added just before the bytes are compared.
      fs::permissions(file, fs::perms::owner_read, fs::perm_options::add);
      EXPECT_EQ(contents(file), c.file_after) << c.what;
    }
  }
}

// --- Locks and other holders -----------------------------------------------------------------

// Another process holding NEW.ZEM in one of the ways another program can; ended by its pid.
class Holder {
 public:
  enum Kind {
    kFlockExclusive,
    kFlockShared,
    kPosixWrite,
    kPosixWriteRecord2,
    kPosixRead,
    kOfdWrite,
    kOfdRead,
    kLease,
    kRunningProgram
  };

  // Answers whether the hold was taken (without waiting for anyone else's lock to go).
  bool start(Kind kind, const char* path) {
    int ready[2];
    // Close-on-exec is what lets a started program report itself: execv closes the child's writing
    // end, and the parent reads end of file instead of a byte.
    if (pipe2(ready, O_CLOEXEC) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      if (kind == kRunningProgram) {
        // The pipe closes when the program has started, which tells the parent.
        char* const argv[] = {const_cast<char*>(path), const_cast<char*>("30"), nullptr};
        // The file is a copy of /bin/sleep and sleeps for 30 seconds. While it runs, Linux refuses
        // to open it for writing.
        execv(path, argv);
        _exit(1);
      }
      // Linux grants a read lease only on a descriptor opened for reading alone, while a write
      // lock needs one that can write, so the lease is opened differently.
      const int fd = ::open(path, kind == kLease ? O_RDONLY : O_RDWR);
      bool held = fd >= 0;
      struct flock lock;
      // Zeros matter here: a length of 0 locks from the start to the end of the file however far
      // it grows, and the open-file-description commands demand a process id of 0.
      std::memset(&lock, 0, sizeof lock);
      lock.l_whence = SEEK_SET;
      switch (kind) {
        case kFlockExclusive:
          held = held && flock(fd, LOCK_EX | LOCK_NB) == 0;
          break;
        case kFlockShared:
          held = held && flock(fd, LOCK_SH | LOCK_NB) == 0;
          break;
        case kPosixWrite:
        case kPosixWriteRecord2:
        case kPosixRead:
          lock.l_type = kind == kPosixRead ? F_RDLCK : F_WRLCK;
          if (kind == kPosixWriteRecord2) {
            // The second record of 56 bytes, bytes 56 to 111. The first record stays free, so a
            // check that looked just at the start of the file would miss this lock.
            lock.l_start = 56;
            lock.l_len = 56;
          }
          held = held && fcntl(fd, F_SETLK, &lock) == 0;
          break;
        case kOfdWrite:
        case kOfdRead:
          lock.l_type = kind == kOfdRead ? F_RDLCK : F_WRLCK;
          held = held && fcntl(fd, F_OFD_SETLK, &lock) == 0;
          break;
        case kLease:
          // SIGIO ends a process by default, so the first notice would kill the holder and free
          // the file in the middle of the test.
          signal(SIGIO, SIG_IGN);  // the notice that someone wants the file
          held = held && fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
          break;
        case kRunningProgram:
          break;
      }
      const char answer = held ? 'y' : 'n';
      // The byte is sent after the lock has been tried, so once start returns true the hold is in
      // place and the test need not wait or guess.
      if (write(ready[1], &answer, 1) != 1) _exit(1);
      // Ends a holder whose parent died before its destructor could run. Until then the child only
      // sleeps, since its locks last as long as it keeps the file open.
      alarm(60);
      for (;;) pause();
    }
    // Without this the parent's own writing end would keep the pipe open, and the death of the
    // child would not be seen as end of file.
    close(ready[1]);
    char answer = 0;
    pollfd wait_for{ready[0], POLLIN, 0};
    // Waits at most 10 seconds for the child. No answer in that time counts as a hold not taken.
    const bool answered = poll(&wait_for, 1, 10000) == 1;
    const ssize_t got = answered ? read(ready[0], &answer, 1) : -1;
    close(ready[0]);
    if (kind == kRunningProgram) return answered && got == 0;
    return got == 1 && answer == 'y';
  }

  ~Holder() {
    // The check keeps a Holder that was not started from signalling anyone: kill with -1 would go
    // to every process this user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      // Waits until the process is gone, and with it its locks and its lease, so the line after a
      // Holder's scope can count on the file being free. It also collects the ended child.
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

TEST_F(RealFilesTest, FileHeldExclusivelyByAnotherProgramIsRefused) {
  struct Case {
    const char* what;
    Holder::Kind kind;
    int expected;
  };
  const Case cases[] = {
      {"flock, exclusive", Holder::kFlockExclusive, kPermissionDenied},
      {"POSIX write lock", Holder::kPosixWrite, kPermissionDenied},
      {"POSIX write lock on record 2 only", Holder::kPosixWriteRecord2, kPermissionDenied},
      {"OFD write lock", Holder::kOfdWrite, kPermissionDenied},
      {"lease", Holder::kLease, kPermissionDenied},
      {"a running program", Holder::kRunningProgram, kPermissionDenied},
      {"flock, shared", Holder::kFlockShared, 0},
      {"POSIX read lock", Holder::kPosixRead, 0},
      {"OFD read lock", Holder::kOfdRead, 0},
  };
  const std::string old_bytes = record_of(56, 'h') + record_of(56, 'i');
  for (const Case& c : cases) {
    // copy_file refuses a target that exists, so the file of the case before is removed first.
    fs::remove("NEW.ZEM");
    if (c.kind == Holder::kRunningProgram) {
      fs::copy_file("/bin/sleep", "NEW.ZEM");
      fs::permissions("NEW.ZEM", fs::perms(0755));
    } else {
      put_file("NEW.ZEM", old_bytes);
    }
    const std::string before = contents("NEW.ZEM");
    Holder holder;
    // The hold is taken before the file layer looks, and `holder` lives to the end of the loop
    // body, so it covers both the open and the close.
    ASSERT_TRUE(holder.start(c.kind, (dir_ / "NEW.ZEM").c_str())) << c.what;
    LoggedFiles os;
    RecordFile files(os);
    EXPECT_EQ(run_error_of([&] { files.open_random("NEW.ZEM", 2, 56); }), c.expected) << c.what;
    // The shared kinds expect 0: a program that merely reads under a shared lock does not stand in
    // the way of this open, while every exclusive kind does.
    EXPECT_EQ(files.has_open_files(), c.expected == 0) << c.what;
    if (c.expected != 0) {
      EXPECT_TRUE(os.handles_held().empty()) << c.what;
    }
    files.close_all();
    EXPECT_EQ(contents("NEW.ZEM"), before) << c.what;
  }
}

TEST_F(RealFilesTest, LookingForLocksLeavesNoLockBehind) {
  put_file("NEW.ZEM", record_of(56, 'n'));
  for (Holder::Kind shared : {Holder::kFlockShared, Holder::kOfdRead}) {
    auto os = make_posix_files();
    RecordFile files(*os);
    {
      // The reader ends with this block, before the writers try. What could still refuse them is a
      // lock that the open took while it looked and did not give back.
      Holder reader;
      ASSERT_TRUE(reader.start(shared, (dir_ / "NEW.ZEM").c_str()));
      files.open_random("NEW.ZEM", 2, 56);
    }
    // With the file still open here, another program can take it for itself at once.
    for (Holder::Kind exclusive : {Holder::kFlockExclusive, Holder::kOfdWrite}) {
      Holder writer;
      EXPECT_TRUE(writer.start(exclusive, (dir_ / "NEW.ZEM").c_str()));
    }
    files.close_all();
  }
}

// Answers the record-lock calls of the file layer as `answer` decides: an error number, or 0 for
// the system's own answer. Put back at the end of the scope.
class LockCallAnswers {
 public:
  explicit LockCallAnswers(int (*answer)(int command)) {
    answer_ = answer;
    // The lambda captures nothing and finds the deciding function in the static `answer_`. One
    // object at a time can therefore be in force.
    g_posix_calls.fcntl_lock = [](int fd, int command, struct flock* lock) {
      if (const int error = answer_(command); error != 0) {
        // Fails the way a system call does, with -1 and the reason in errno, so the code under
        // test cannot tell it from the kernel.
        errno = error;
        return -1;
      }
      return system_calls().fcntl_lock(fd, command, lock);
    };
  }
  ~LockCallAnswers() { g_posix_calls.fcntl_lock = system_calls().fcntl_lock; }

 private:
  static inline int (*answer_)(int command) = nullptr;
};

// A kernel before 3.15, which knows no open-file-description locks.
int as_an_old_kernel(int command) {
  // Just the three open-file-description commands are refused. The older F_GETLK and F_SETLK go on
  // to the real kernel, so the file layer has something to fall back on.
  return command == F_OFD_GETLK || command == F_OFD_SETLK || command == F_OFD_SETLKW ? EINVAL : 0;
}

// A file system that keeps no locks.
int without_locks(int command) { return command == F_GETLK ? 0 : ENOLCK; }

// The RunError of opening NEW.ZEM as the copy of QUORVAN.ZEM in another process.
int second_run_opening_the_copy() {
  // A fork is a true second run here: process-owned record locks are not inherited, and the child
  // opens the files anew. The replaced lock call is inherited, so the child lives under the same
  // simulated kernel.
  return in_child([] {
    auto os = make_posix_files();
    RecordFile files(*os);
    files.open_random("QUORVAN.ZEM", 1, 55);
    // The last argument names file number 1 as the source of this copy, which is why QUORVAN.ZEM
    // has to be open before it.
    files.open_random("NEW.ZEM", 2, 56, {.file_number = 1});
    files.close_all();
    return 0;
  });
}

TEST_F(RealFilesTest, ACopyIsHeldUnderARecordLockThatOtherProgramsAndASecondRunSee) {
  struct Case {
    const char* what;
    int (*answer)(int command);  // null: the system's own answers
    bool locked;                 // another program sees the lock while the copy is open
  };
  const Case cases[] = {
      {"a kernel of today", nullptr, true},
      {"a kernel before 3.15", as_an_old_kernel, true},
      {"a file system without locks", without_locks, false},
  };
  for (const Case& c : cases) {
    put_file("QUORVAN.ZEM", record_of(55, 'q'));
    put_file("NEW.ZEM", record_of(56, 'n'));
    // Declared before `files`, so it is destroyed after them, and the close still meets the same
    // simulated kernel as the open.
    std::optional<LockCallAnswers> answers;
    if (c.answer != nullptr) answers.emplace(c.answer);
    auto os = make_posix_files();
    RecordFile files(*os);
    files.open_random("QUORVAN.ZEM", 1, 55);
    files.open_random("NEW.ZEM", 2, 56, {.file_number = 1});
    EXPECT_EQ(second_run_opening_the_copy(), c.locked ? kPermissionDenied : 0) << c.what;
    // The holders call fcntl directly and not through the replaced call, so the real kernel judges
    // whether a lock is there. That even a read lock is refused shows that the copy is held under
    // a write lock.
    for (Holder::Kind kind : {Holder::kPosixWrite, Holder::kOfdRead}) {
      Holder other;
      EXPECT_EQ(other.start(kind, (dir_ / "NEW.ZEM").c_str()), !c.locked) << c.what << " " << kind;
    }
    // The old file is only looked at, never locked. (Each holder ends before the close: a
    // forked holder shares the open file and would keep its lock.)
    {
      Holder writer;
      EXPECT_TRUE(writer.start(Holder::kOfdWrite, (dir_ / "QUORVAN.ZEM").c_str())) << c.what;
    }
    files.close_all();
    Holder after;
    // Closing the copy must release it at once, even though this process goes on running.
    EXPECT_TRUE(after.start(Holder::kOfdWrite, (dir_ / "NEW.ZEM").c_str())) << c.what;
  }
}

TEST_F(RealFilesTest, AnotherProgramsLockRefusesBothFilesAlsoOnAKernelBefore3_15) {
  struct Case {
    const char* what;
    Holder::Kind kind;
    // The two files are treated differently. A POSIX read lock on the old file is harmless, since
    // that file is only looked at; on the copy it is refused, since the write lock taken there
    // conflicts with any other record lock.
    const char* locked;
    int expected;
  };
  const Case cases[] = {
      {"POSIX write lock on the old file", Holder::kPosixWrite, "QUORVAN.ZEM", kPermissionDenied},
      {"OFD write lock on the old file", Holder::kOfdWrite, "QUORVAN.ZEM", kPermissionDenied},
      {"POSIX read lock on the old file", Holder::kPosixRead, "QUORVAN.ZEM", 0},
      {"POSIX write lock on the copy", Holder::kPosixWrite, "NEW.ZEM", kPermissionDenied},
      {"POSIX read lock on the copy", Holder::kPosixRead, "NEW.ZEM", kPermissionDenied},
      {"flock, exclusive, on the copy", Holder::kFlockExclusive, "NEW.ZEM", kPermissionDenied},
      {"flock, shared, on the copy", Holder::kFlockShared, "NEW.ZEM", 0},
  };
  for (bool old_kernel : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.what << (old_kernel ? ", old kernel" : ""));
      put_file("QUORVAN.ZEM", record_of(55, 'q'));
      put_file("NEW.ZEM", record_of(56, 'n'));
      Holder holder;
      ASSERT_TRUE(holder.start(c.kind, (dir_ / c.locked).c_str()));
      std::optional<LockCallAnswers> answers;
      if (old_kernel) answers.emplace(as_an_old_kernel);
      auto os = make_posix_files();
      RecordFile files(*os);
      // Both opens share one call, because the refusal comes from the first or the second
      // depending on which file is locked. The first RunError ends the sequence and is the number
      // compared.
      EXPECT_EQ(run_error_of([&] {
                  files.open_random("QUORVAN.ZEM", 1, 55);
                  files.open_random("NEW.ZEM", 2, 56, {.file_number = 1});
                }),
                c.expected);
      files.close_all();
      // Neither a refused nor a successful open may empty the existing copy.
      EXPECT_EQ(contents("NEW.ZEM"), record_of(56, 'n'));
    }
  }
}

TEST_F(RealFilesTest, ACreatedCopyHasThePermissionBitsOfItsSourceLessTheUmask) {
  struct Case {
    mode_t source;
    mode_t mask;
    mode_t created;
  };
  // The owner keeps reading and writing, so that the copy can be filled.
  const Case cases[] = {
      {0600, 022, 0600}, {0640, 022, 0640}, {0644, 022, 0644}, {0666, 022, 0644}, {0666, 002, 0664},
      {0664, 077, 0600}, {0444, 022, 0644}, {0755, 022, 0755}, {0000, 022, 0600}, {06755, 0, 0755},
  };
  // The expected mode is the source's nine permission bits, plus 0600, less the umask. So 0444
  // under 022 becomes 0644, 0664 under 077 becomes 0600, and 06755 under 0 becomes 0755, because
  // the set-id bits are not passed on.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << c.source << " under umask " << c.mask);
    // The mode is given at creation, so a copy left from the case before would keep its old mode
    // and spoil the result.
    fs::remove("NEW.ZEM");
    put_file("QUORVAN.ZEM", record_of(55, 'q'));
    umask(c.mask);
    auto os = make_posix_files();
    RecordFile files(*os);
    files.open_random("QUORVAN.ZEM", 1, 55);
    // Its mode is set once it is open, so that an ordinary user can open it whatever the mode.
    ASSERT_EQ(chmod("QUORVAN.ZEM", c.source), 0);
    files.open_random("NEW.ZEM", 2, 56, {.file_number = 1});
    files.write_record(2, 1, bytes_of(record_of(56, 'w')));
    files.close_all();
    struct stat info;
    ASSERT_EQ(stat("NEW.ZEM", &info), 0);
    // The mask 07777 keeps the set-id and sticky bits in view; with 0777 a copied set-id bit would
    // go unnoticed.
    EXPECT_EQ(info.st_mode & 07777, c.created);
  }
  // An existing copy keeps its own mode.
  umask(022);
  ASSERT_EQ(chmod("QUORVAN.ZEM", 0600), 0);
  // Source 0600 and copy 0664 differ on purpose: had the source's bits been applied to the
  // existing file, the result would be 0600.
  put_file("NEW.ZEM", "", fs::perms(0664));
  auto os = make_posix_files();
  RecordFile files(*os);
  files.open_random("QUORVAN.ZEM", 1, 55);
  files.open_random("NEW.ZEM", 2, 56, {.file_number = 1});
  files.close_all();
  EXPECT_EQ(fs::status("NEW.ZEM").permissions(), fs::perms(0664));
}

// --- Symbolic links ------------------------------------------------------------------------

// Puts another user's link to ../victim in place of NEW.ZEM just after the file layer has read
// the link that stood there: the moment between the look and the open.
class LinkSwappedAfterTheLook {
 public:
  LinkSwappedAfterTheLook() {
    g_posix_calls.readlinkat = [](int directory, const char* path, char* target, size_t size) {
      // The real call comes first, so the file layer gets the target of the link that stood there.
      // The exchange happens afterwards, before its next step.
      const ssize_t length = system_calls().readlinkat(directory, path, target, size);
      // lchown gives the link itself to the other user; chown would follow it and change the
      // victim's owner.
      if (symlink("../victim", "swapped") == 0 && lchown("swapped", 65534, 65534) == 0) {
        // A rename replaces NEW.ZEM in one step, so there is no moment at which the name is
        // missing.
        rename("swapped", "NEW.ZEM");
      }
      return length;
    };
  }
  ~LinkSwappedAfterTheLook() { g_posix_calls.readlinkat = system_calls().readlinkat; }
};

TEST_F(RealFilesTest, OnlyTheRunningUsersAndRootsLinksAreFollowedAndNoLinkPutInPlaceLater) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: only root can give a link to another user";
  fs::create_directory("work");
  put_file("victim", "keep", fs::perms(0600));
  // The victim and the targets lie one level up, outside the directory in which the names are
  // looked up and cleared, so the links lead to them by "../".
  fs::current_path("work");
  struct Case {
    const char* what;
    const char* target;
    uid_t owner;
    bool swapped;
    int expected;
    const char* made;  // the file the records reach, from "work"; "" when refused
  };
  const Case cases[] = {
      {"another user's link to a file", "../victim", 65534, false, kPathFileAccessError, ""},
      {"another user's link to a missing name", "../made", 65534, false, kPathFileAccessError, ""},
      {"root's link to a missing name", "../made", 0, false, 0, "../made"},
      {"root's link to a file, another's put in place after the look", "../made", 0, true, 0,
       "../made"},
      {"root's link to a missing name, another's put in place after the look: the creation meets "
       "the other's link",
       "../missing", 0, true, kPathFileAccessError, ""},
      {"root's link to root's link to a missing name", "chain", 0, false, 0, "../made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // fs::remove takes away the link and not its target, so clearing the directory leaves the
    // victim alone.
    for (const auto& entry : fs::directory_iterator(".")) fs::remove(entry.path());
    fs::remove("../made");
    put_file("QUORVAN.ZEM", record_of(55, 'q'));
    // In the case that succeeds the target must already exist: the file layer then reaches it by
    // what it read from root's link, and the link put in place later has no part in it.
    if (c.swapped && *c.made != '\0') put_file(c.made, "");
    if (std::string_view(c.target) == "chain") {
      ASSERT_EQ(0, symlink("../made", "chain"));
    }
    ASSERT_EQ(0, symlink(c.target, "NEW.ZEM"));
    // Set on the link itself, whose target is missing in several cases. The owner of the link, not
    // of the target, decides whether it is followed.
    ASSERT_EQ(0, lchown("NEW.ZEM", c.owner, c.owner));
    std::optional<LinkSwappedAfterTheLook> swap;
    if (c.swapped) swap.emplace();
    auto os = make_posix_files();
    RecordFile files(*os);
    files.open_random("QUORVAN.ZEM", 1, 55);
    // The write belongs to the checked sequence: if a foreign link were followed, the record would
    // land in the victim, which the comparison below would show.
    EXPECT_EQ(run_error_of([&] {
                files.open_random("NEW.ZEM", 2, 56, {.file_number = 1});
                files.write_record(2, 1, bytes_of(record_of(56, 'w')));
              }),
              c.expected);
    files.close_all();
    EXPECT_EQ(contents("../victim"), "keep");
    EXPECT_EQ(fs::status("../victim").permissions(), fs::perms(0600));
    if (*c.made != '\0') {
      EXPECT_EQ(contents(c.made), record_of(56, 'w'));
    } else {
      EXPECT_FALSE(fs::exists("../made"));
      EXPECT_FALSE(fs::exists("../missing"));
    }
  }
  fs::current_path(dir_);
}

// --- Transfers -------------------------------------------------------------------------------

TEST_F(RealFilesTest, FileSizeLeavesThePositionAndEveryRecordAsItWas) {
  put_file("QUORVAN.ZEM", record_of(55, 'a') + record_of(55, 'b') + "c");
  auto os = make_posix_files();
  RecordFile files(*os);
  files.open_random("QUORVAN.ZEM", 1, 55);
  Bytes record(55);
  files.read_record(1, 2, record);
  // Taken after a read and before file_size, so a size found by seeking to the end, or by seeking
  // and returning to the start, would show as a different position.
  const auto position = position_of_descriptor_for("QUORVAN.ZEM");
  ASSERT_TRUE(position.has_value());
  EXPECT_EQ(files.file_size(1), 111u);
  // Asked twice, since a side effect of the first call might show only in the answer of the
  // second.
  EXPECT_EQ(files.file_size(1), 111u);
  EXPECT_EQ(position_of_descriptor_for("QUORVAN.ZEM"), position);
  files.read_record(1, 1, record);
  EXPECT_EQ(text_of(record), record_of(55, 'a'));
}

TEST_F(RealFilesTest, FilesOfFourGibibytesOrMoreHaveNoSizeInThirtyTwoBits) {
  struct Case {
    std::uint64_t size;
    int expected;
  };
  const Case cases[] = {
      {0xFFFFFFFFull, 0},
      {0x100000000ull, kBadRecordNumber},
      {0x100000037ull, kBadRecordNumber},  // would be 55 if cut to 32 bits
  };
  for (const Case& c : cases) {
    put_file("BIG.ZEM", "");
    fs::resize_file("BIG.ZEM", c.size);  // a sparse file: no disk space is taken
    auto os = make_posix_files();
    RecordFile files(*os);
    files.open_random("BIG.ZEM", 1, 55);
    // Stays 0 when file_size raises, because the assignment is then not reached. The size is
    // compared only in the case that succeeds.
    std::uint32_t size = 0;
    EXPECT_EQ(run_error_of([&] { size = files.file_size(1); }), c.expected) << c.size;
    if (c.expected == 0) {
      EXPECT_EQ(size, c.size);
    }
    // A size that cannot be given is an error of the question, not of the file: the file stays
    // open.
    EXPECT_TRUE(files.has_open_files());
  }
  // The last record that may be written ends past 4 GiB.
  fs::remove("BIG.ZEM");
  auto os = make_posix_files();
  RecordFile files(*os);
  files.open_random("BIG.ZEM", 1, 32767);
  // Record 131077 starts at 131076 * 32767 = 4294967292, four bytes short of 4 GiB. The four bytes
  // written bring the file to exactly 4294967296, the first size that no longer fits in 32 bits.
  files.write_record(1, 131077, bytes_of("end!"));
  EXPECT_EQ(fs::file_size("BIG.ZEM"), 4294967292ull + 4);
  EXPECT_EQ(run_error_of([&] { files.file_size(1); }), kBadRecordNumber);
}

// --- A full disk -----------------------------------------------------------------------------

TEST_F(RealFilesTest, FileSizeLimitIsAFullDiskThatKeepsWhatWasStored) {
  // A limit of 2 records and p bytes: record 3 stores p bytes, then the disk is full.
  for (std::size_t stored : {std::size_t{44}, std::size_t{0}, std::size_t{55}}) {
    put_file("QUORVAN.ZEM", record_of(55, 'q'));
    fs::remove("NEW.ZEM");
    const int status = in_child([&] {
      // With 44 bytes to spare the limit is 156: records 1 and 2 take 112 and record 3 is cut
      // after 44. With 0 nothing of it fits, and with 55 just its last byte is missing.
      const rlim_t limit_bytes = 2 * 56 + stored;
      const rlimit limit{limit_bytes, limit_bytes};
      // Set in the child, so the limit ends with it. SIGXFSZ is ignored since SetUp, and that
      // survives the fork, so the write past the limit returns an error.
      child_check(setrlimit(RLIMIT_FSIZE, &limit) == 0, "size limit set");
      auto os = make_posix_files();
      RecordFile files(*os);
      files.open_random("QUORVAN.ZEM", 1, 55);
      files.open_random("NEW.ZEM", 2, 56);
      files.write_record(2, 1, bytes_of(record_of(56, '1')));
      files.write_record(2, 2, bytes_of(record_of(56, '2')));
      const int number =
          run_error_of([&] { files.write_record(2, 3, bytes_of(record_of(56, '3'))); });
      // File 2 is closed and its number free; file 1 stays open.
      Bytes record(56);
      child_check(run_error_of([&] { files.read_record(2, 1, record); }) == kBadFileNameOrNumber,
                  "number 2 freed");
      child_check(files.has_open_files(), "file 1 still open");
      // Opening under the freed number works although the limit is reached, since neither the open
      // nor the read adds a byte.
      files.open_random("NEW.ZEM", 2, 56);
      files.read_record(2, 3, record);
      // The part that was not stored reads as zero bytes, as any record does past the end of the
      // file: 44 times '3' and then 12 zeros.
      child_check(text_of(record) == record_of(stored, '3') + std::string(56 - stored, '\0'),
                  "the stored part of record 3 reads back");
      files.close_all();
      return number;
    });
    EXPECT_EQ(status, kDiskFull) << stored << " bytes of record 3 fit";
    EXPECT_EQ(contents("NEW.ZEM"), record_of(56, '1') + record_of(56, '2') + record_of(stored, '3'))
        << stored << " bytes of record 3 fit";
  }
}

// --- Real mounts, for the root user ----------------------------------------------------------

// Gives this child process a mount table of its own. An ordinary user first takes a user
// namespace of its own, in which it is root.
bool own_mount_table() {
  if (geteuid() == 0) return unshare(CLONE_NEWNS) == 0;
  // Read before unshare, since inside the new namespace the unmapped user would no longer show its
  // real id. The line maps id 0 inside to this user outside, for a range of one id.
  const std::string uid_map = "0 " + std::to_string(geteuid()) + " 1";
  const std::string gid_map = "0 " + std::to_string(getegid()) + " 1";
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  // Each map is written in one piece, and the group list is closed before the group map.
  auto put = [](const char* file, const std::string& text) {
    std::ofstream out(file);
    // The text is gathered in the stream's buffer and goes out in one write at the flush. The
    // state of the stream afterwards tells whether the kernel accepted it.
    out << text << std::flush;
    return static_cast<bool>(out);
  };
  return put("/proc/self/setgroups", "deny") && put("/proc/self/uid_map", uid_map) &&
         put("/proc/self/gid_map", gid_map);
}

// Runs `body` in a child with a private mount table and a fresh tmpfs at `at`, mounted with
// `options`; `prepare` runs on it before `remount_read_only` is applied.
int with_tmpfs(const fs::path& at, const char* options, bool remount_read_only,
               const std::function<void()>& prepare, const std::function<int()>& body) {
  return in_child([&] {
    // Each step that fails has a status of its own, 210 to 213, so a skipped test can name the
    // step this machine refused.
    if (!own_mount_table()) return 210;
    // Makes every mount private first. Otherwise a new mount table may still share its changes,
    // and the tmpfs would appear in the rest of the system.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 211;
    fs::create_directories(at);
    if (mount("plovrix-test", at.c_str(), "tmpfs", 0, options) != 0) return 212;
    // The tmpfs is seen by this child alone and goes away with it. Files must therefore be
    // prepared and checked in here, not by the parent after the child has ended.
    prepare();
    // Comes after `prepare`, which still needs to write. The remount changes the existing tmpfs
    // and keeps its files.
    if (remount_read_only &&
        mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, options) != 0) {
      return 213;
    }
    return body();
  });
}

class MountTest : public RealFilesTest {
 protected:
  void SetUp() override {
    RealFilesTest::SetUp();
    // A trial run with an empty body: if the whole sequence works once, the tests below can take a
    // failure for a real one.
    const int status = with_tmpfs(
        dir_ / "probe", "size=64k", false, [] {}, [] { return 0; });
    if (status != 0) {
      GTEST_SKIP() << "this machine refuses this process a private mount table with a tmpfs, "
                      "as root and in a user namespace (step "
                   << status << ")";
    }
  }
};

TEST_F(MountTest, ReadOnlyFileSystemOpensForReadingAndRefusesWrites) {
  const int status = with_tmpfs(
      "m", "size=64k", true, [] { put_file("m/QUORVAN.ZEM", record_of(55, 'r')); },
      [] {
        auto os = make_posix_files();
        RecordFile files(*os);
        files.open_random("M/QUORVAN.ZEM", 1, 55);
        Bytes record(55);
        files.read_record(1, 1, record);
        child_check(text_of(record) == record_of(55, 'r'), "read from a read-only medium");
        // The medium refuses here, not the file's mode, and the number differs: a write to a file
        // of mode 0444 gives kPathFileAccessError, as the test of an ordinary user's rights shows.
        child_check(run_error_of([&] { files.write_record(1, 1, record); }) == kPermissionDenied,
                    "a write to a read-only medium is a permission failure");
        child_check(
            run_error_of([&] { files.open_random("M/NEW.ZEM", 2, 56); }) == kPermissionDenied,
            "creating on a read-only medium is a permission failure");
        child_check(!fs::exists("m/NEW.ZEM"), "nothing created");
        files.close_all();
        return 0;
      });
  EXPECT_EQ(status, 0);
}

TEST_F(MountTest, DirectoryThatCannotTakeAnotherEntryIsTooManyFiles) {
  // Two inodes: the root directory and the old file.
  const int status = with_tmpfs(
      "m", "size=64k,nr_inodes=2", false, [] { put_file("m/QUORVAN.ZEM", record_of(55, 'r')); },
      [] {
        auto os = make_posix_files();
        RecordFile files(*os);
        files.open_random("M/QUORVAN.ZEM", 1, 55);
        // The old file has taken the last inode, so the directory can be read but no entry added.
        // The RunError of the refused creation becomes the child's exit status.
        return run_error_of([&] { files.open_random("M/NEW.ZEM", 2, 56); });
      });
  EXPECT_EQ(status, kTooManyFiles);
}

TEST_F(MountTest, FullDiskKeepsThePartOfTheRecordItTook) {
  const int status = with_tmpfs(
      "m", "size=4k", false, [] {},
      [&] {
        auto os = make_posix_files();
        RecordFile files(*os);
        files.open_random("M/NEW.ZEM", 2, 56);
        // The bound of 100 lies well past the 74 records that reach the limit, so a disk that does
        // not fill ends the loop with status 0, and the test fails instead of running on.
        for (int n = 1; n <= 100; ++n) {
          const int number =
              run_error_of([&] { files.write_record(2, n, bytes_of(record_of(56, 'd'))); });
          if (number != 0) {
            child_check(!files.has_open_files(), "the full file is closed");
            // 73 whole records and 8 bytes of record 74 fill the 4096 bytes.
            child_check(n == 74, "the disk fills at record 74");
            child_check(fs::file_size("m/NEW.ZEM") == 4096, "the bytes the disk took stay");
            return number;
          }
        }
        return 0;
      });
  EXPECT_EQ(status, kDiskFull);
}

// --- The retry loops of the file calls -------------------------------------------------------

// Plays a list of system-call answers, one for each call, and notes where each call began.
class ScriptedCalls {
 public:
  explicit ScriptedCalls(std::vector<CallAnswer> answers) : answers_(std::move(answers)) {}

  CallAnswer transfer(std::size_t done) {
    // Noted before the answer is looked up: next() relies on the number of starts already
    // including the present call.
    starts_.push_back(done);
    return next();
  }
  CallAnswer call() {
    // A sync has no offset, so 0 stands in its place and the entry serves to count the call.
    starts_.push_back(0);
    return next();
  }
  std::size_t calls() const { return starts_.size(); }
  const std::vector<std::size_t>& starts() const { return starts_; }

 private:
  CallAnswer next() {
    if (starts_.size() > answers_.size()) {
      ADD_FAILURE() << "a call more than scripted";
      // The answer must be a failure other than EINTR, or a loop that calls too often would go on
      // forever instead of ending the test.
      return {-1, EIO};
    }
    // The first call has one start noted and takes answer 0, the second takes answer 1, and so on.
    return answers_[starts_.size() - 1];
  }

  std::vector<CallAnswer> answers_;
  std::vector<std::size_t> starts_;
};

constexpr CallAnswer failed(int error) { return {-1, error}; }

TEST(TransferAll, GoesOnUntilTheBufferIsFullTheEndOrAFailure) {
  const struct {
    const char* name;
    std::vector<CallAnswer> answers;
    TransferResult expected;
    // The offsets show how the loop goes on: answers of 20, 1 and 34 bytes begin at 0, 20 and 21
    // and add up to 55. An interrupted call moves nothing, so the next one begins at the same
    // offset, as in 0, 30, 30.
    std::vector<std::size_t> starts;
  } cases[] = {
      {"a full transfer is one call", {{55}}, {55}, {0}},
      {"short reads inside the file go on", {{20}, {1}, {34}}, {55}, {0, 20, 21}},
      {"the end of the file after some bytes", {{20}, {0}}, {20}, {0, 20}},
      {"at the end of the file", {{0}}, {0}, {0}},
      {"interrupted before any byte, then whole", {failed(EINTR), {55}}, {55}, {0, 0}},
      {"a signal after some bytes, then the rest", {{30}, failed(EINTR), {25}}, {55}, {0, 30, 30}},
      {"a failure after some bytes keeps the count",
       {{30}, failed(EIO)},
       {30, OsFailure::kIoError},
       {0, 30}},
      {"a full disk", {{10}, failed(ENOSPC)}, {10, OsFailure::kNoSpace}, {0, 10}},
      {"a failure that names no reason", {failed(0)}, {0, OsFailure::kOther}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCalls calls(c.answers);
    // The lambda must hold `calls` by reference, because the transfer functions take it by value
    // and copy it on. Every copy then notes its calls in the same script.
    const TransferResult result =
        transfer_all(55, [&](std::size_t done) { return calls.transfer(done); });
    EXPECT_EQ(c.expected.count, result.count);
    EXPECT_EQ(c.expected.failure, result.failure);
    // Comparing the whole list also fixes the number of calls: a needless one after the buffer is
    // full would add an entry.
    EXPECT_EQ(c.starts, calls.starts());
  }
}

TEST(TransferAll, NothingToMoveMakesNoCall) {
  // With an empty script even a single call would be reported as a failure.
  ScriptedCalls calls({});
  EXPECT_EQ(0u, transfer_all(0, [&](std::size_t done) { return calls.transfer(done); }).count);
  EXPECT_EQ(0u, calls.calls());
}

TEST(SyncOutcome, InterruptedSyncsAreMadeAgain) {
  const struct {
    const char* name;
    std::vector<CallAnswer> answers;
    OsFailure expected;
  } cases[] = {
      {"synced", {{0}}, OsFailure::kNone},
      {"interrupted twice, then synced", {failed(EINTR), failed(EINTR), {0}}, OsFailure::kNone},
      {"interrupted, then a device failure", {failed(EINTR), failed(EIO)}, OsFailure::kIoError},
      {"a pipe or device keeps nothing", {failed(EINVAL)}, OsFailure::kCannotSync},
      {"a failure that names no reason", {failed(0)}, OsFailure::kOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCalls calls(c.answers);
    EXPECT_EQ(c.expected, sync_outcome([&] { return calls.call(); }));
    // All answers used means that each interruption led to another call. A call beyond the last
    // answer is caught by the script itself.
    EXPECT_EQ(c.answers.size(), calls.calls());
  }
}

TEST(CloseOutcome, AnInterruptedCloseHasClosed) {
  EXPECT_EQ(OsFailure::kNone, close_outcome({0}));
  // Taken as a success because the handle is gone by then. A second close could hit a file that
  // has meanwhile been given the same number.
  EXPECT_EQ(OsFailure::kNone, close_outcome(failed(EINTR)));
  EXPECT_EQ(OsFailure::kIoError, close_outcome(failed(EIO)));
  // An exhausted quota counts as a full disk, the same kind that ENOSPC gives in the transfers
  // above.
  EXPECT_EQ(OsFailure::kNoSpace, close_outcome(failed(EDQUOT)));
  EXPECT_EQ(OsFailure::kOther, close_outcome(failed(0)));
}

}  // namespace
}  // namespace plovrix
