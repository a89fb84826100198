// The real program over the real POSIX layer with the system's answers changed underneath it:
// every call of the record files, the directory, the standard handles and the terminal answered
// at its first, a middle and its last use with the errors it can give, interrupted several times,
// with EAGAIN and with short transfers; a terminal that takes its output slowly; signal storms.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/run_error.h"
#include "tests/pty_session.h"
#include "tests/record_bytes.h"
#include "tests/run_checks.h"

namespace plovrix::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kRecords = 4;

std::string numbered_old_file(int records) {
  std::string old;
  for (int n = 1; n <= records; ++n) old += old_record("C" + std::to_string(1000000 + n).substr(1));
  return old;
}

const std::string kOld = numbered_old_file(kRecords);
const std::string kNew = expected_new_file(kOld);

std::vector<std::string> answering(const std::string& call = {}, int use = 0,
                                   const std::string& answer = {}) {
  if (call.empty()) return {ANSWERING_PROGRAM_PATH};
  return {ANSWERING_PROGRAM_PATH, call, std::to_string(use), answer};
}

// The uses of each call in a run, as the answering program wrote them down.
std::map<std::string, int> uses_in(const ScratchDirectory& directory) {
  std::map<std::string, int> uses;
  std::istringstream lines(directory.read("calls"));
  std::string call;
  int count;
  while (lines >> call >> count) uses[call] = count;
  return uses;
}

struct CleanRun {
  std::string output;
  std::map<std::string, int> uses;
};

// The run with every call the system's own, once for the whole test program.
const CleanRun& clean_redirected_run() {
  static const CleanRun run = [] {
    ScratchDirectory directory;
    directory.write("QUORVAN.ZEM", kOld);
    const RedirectedRun ended = run_redirected(answering(), directory.path(), "y");
    EXPECT_EQ(0, ended.status) << ended.output;
    EXPECT_EQ(kNew, directory.read("NEW.ZEM"));
    return CleanRun{ended.output, uses_in(directory)};
  }();
  return run;
}

enum class Use { kFirst, kMiddle, kLast };

// The number of that use of a call made `uses` times.
int use_number(Use use, int uses) {
  if (use == Use::kFirst) return 1;
  if (use == Use::kMiddle) return (uses + 1) / 2;
  return uses;
}

// The first, a middle and the last use of a call made `uses` times, each once.
std::vector<int> first_middle_last(int uses) {
  std::vector<int> picked;
  for (Use use : {Use::kFirst, Use::kMiddle, Use::kLast}) {
    const int number = use_number(use, uses);
    if (picked.empty() || picked.back() != number) picked.push_back(number);
  }
  return picked;
}

// The end of a run's output, where its report stands.
std::string last_lines(const std::string& output) {
  return output.substr(output.size() > 240 ? output.size() - 240 : 0);
}

bool is_transfer(const std::string& call) {
  return call == "read" || call == "write" || call == "pread" || call == "pwrite";
}

// Answers that a careful program rides out: the run ends as if the system had answered plainly.
TEST(SystemAnswers, InterruptedWouldBlockAndShortAnswersAreRiddenOut) {
  const CleanRun& clean = clean_redirected_run();
  ASSERT_FALSE(clean.uses.empty());
  for (const auto& [call, uses] : clean.uses) {
    std::vector<std::string> answers{"EINTR*3"};
    if (is_transfer(call)) answers.push_back("short");
    if (call == "read" || call == "write") answers.push_back("EAGAIN");
    for (const std::string& answer : answers) {
      for (int use : first_middle_last(uses)) {
        SCOPED_TRACE(call + " use " + std::to_string(use) + " of " + std::to_string(uses) +
                     " answers " + answer);
        ScratchDirectory directory;
        directory.write("QUORVAN.ZEM", kOld);
        const RedirectedRun run =
            run_redirected(answering(call, use, answer), directory.path(), "y");
        EXPECT_EQ(0, run.status) << last_lines(run.output);
        EXPECT_EQ(clean.output, run.output);
        expect_same_bytes(kNew, directory.read("NEW.ZEM"));
        EXPECT_EQ(kOld, directory.read("QUORVAN.ZEM"));
      }
    }
  }
}

// What NEW.ZEM holds after the failure.
enum class NewFile {
  kNone,              // not made: the run failed before it was opened
  kEmpty,             // made, nothing written yet
  kBeforeUse,         // the records before the failing use (one record a use)
  kBeforeUseAndHalf,  // and half of the failing one
  kWhole,             // every record: the failure came at the end
};

struct FailureCase {
  const char* call;
  std::vector<Use> uses;
  const char* answer;
  int status;
  NewFile new_file;
};

std::string new_file_expected(NewFile new_file, int use) {
  switch (new_file) {
    case NewFile::kNone:
    case NewFile::kEmpty:
      return "";
    case NewFile::kBeforeUse:
      return kNew.substr(0, static_cast<std::size_t>(use - 1) * 56);
    case NewFile::kBeforeUseAndHalf:
      return kNew.substr(0, static_cast<std::size_t>(use - 1) * 56 + 28);
    case NewFile::kWhole:
      return kNew;
  }
  return "";
}

void check_failure(const FailureCase& c, int use, int uses) {
  SCOPED_TRACE(std::string(c.call) + " use " + std::to_string(use) + " of " + std::to_string(uses) +
               " answers " + c.answer);
  ScratchDirectory directory;
  directory.write("QUORVAN.ZEM", kOld);
  const RedirectedRun run = run_redirected(answering(c.call, use, c.answer), directory.path(), "y");
  EXPECT_EQ(c.status, run.status) << last_lines(run.output);
  if (c.status != 0) {
    EXPECT_NE(std::string::npos, run.output.find("\r\n" + error_message(c.status) + " in module"))
        << last_lines(run.output);
  }
  EXPECT_EQ(kOld, directory.read("QUORVAN.ZEM")) << "QUORVAN.ZEM changed";
  if (c.new_file == NewFile::kNone) {
    EXPECT_FALSE(directory.exists("NEW.ZEM"));
  } else {
    expect_same_bytes(new_file_expected(c.new_file, use), directory.read("NEW.ZEM"));
  }
}

// Each failing answer ends the run with the number its step gives that failure (or, where the
// step has no use for the answer, normally), leaving QUORVAN.ZEM as it was, NEW.ZEM with what was
// stored before and no descriptor open. Uses of the calls in this run: QUORVAN.ZEM is found by
// its spelling, NEW.ZEM by a listing of the directory; NEW.ZEM is opened, found missing, created,
// closed and opened again; each file's identity and locks are looked at; QUORVAN.ZEM's size is
// taken by three positionings; one read and one write a record; at the end NEW.ZEM's data and
// then its directory are synced, and the four handles are closed: the created one at once,
// QUORVAN.ZEM's, the directory's and NEW.ZEM's.
TEST(SystemAnswers, FailuresEndTheRunWithTheNumberOfTheirStep) {
  using enum Use;
  const std::vector<Use> every{kFirst, kMiddle, kLast};
  const FailureCase cases[] = {
      {"open:QUORVAN.ZEM", {kFirst}, "EIO", kDeviceIoError, NewFile::kNone},
      {"open:QUORVAN.ZEM", {kFirst}, "EMFILE", kPathFileAccessError, NewFile::kNone},
      {"open:QUORVAN.ZEM", {kFirst}, "ENOTDIR", kPathNotFound, NewFile::kNone},
      {"open:QUORVAN.ZEM", {kFirst}, "ENOSPC", kPathFileAccessError, NewFile::kNone},
      {"open:QUORVAN.ZEM", {kFirst}, "EBUSY", kPermissionDenied, NewFile::kNone},
      {"open:QUORVAN.ZEM", {kFirst}, "ENXIO", kDeviceUnavailable, NewFile::kNone},
      {"open:NEW.ZEM", {kFirst}, "EIO", kDeviceIoError, NewFile::kNone},
      {"open:NEW.ZEM", {kFirst}, "ENOSPC", kPathFileAccessError, NewFile::kNone},
      {"open:NEW.ZEM", {kMiddle}, "ENOSPC", kTooManyFiles, NewFile::kNone},
      {"open:NEW.ZEM", {kMiddle}, "ENOENT", kPathNotFound, NewFile::kNone},
      {"open:NEW.ZEM", {kLast}, "EIO", kDeviceIoError, NewFile::kEmpty},
      {"open:NEW.ZEM", {kLast}, "ENOENT", kFileNotFound, NewFile::kEmpty},
      {"open:.", {kFirst}, "EIO", kDeviceFault, NewFile::kWhole},
      {"open:.", {kFirst}, "EMFILE", kPathFileAccessError, NewFile::kWhole},
      {"open:.", {kFirst}, "EACCES", 0, NewFile::kWhole},
      {"opendir:.", {kFirst}, "EIO", kDeviceIoError, NewFile::kNone},
      {"opendir:.", {kFirst}, "EMFILE", kPathFileAccessError, NewFile::kNone},
      {"opendir:.", {kFirst}, "EACCES", 0, NewFile::kWhole},
      {"opendir:.", {kFirst}, "ENOENT", 0, NewFile::kWhole},
      {"readdir", every, "EIO", kDeviceIoError, NewFile::kNone},
      {"closedir", {kFirst}, "EIO", 0, NewFile::kWhole},
      {"fstat", {kFirst}, "EIO", kDeviceIoError, NewFile::kNone},
      {"fstat", {kLast}, "EIO", kDeviceIoError, NewFile::kEmpty},
      {"fcntl", {kLast}, "EBADF", 0, NewFile::kWhole},
      {"fcntl_lock", {kFirst, kLast}, "EINVAL", 0, NewFile::kWhole},
      {"flock", {kFirst}, "EAGAIN", kPermissionDenied, NewFile::kNone},
      {"flock", {kMiddle, kLast}, "EINVAL", 0, NewFile::kWhole},  // a lock given back
      {"flock", {kFirst}, "ENOLCK", 0, NewFile::kWhole},
      {"lseek", {kFirst, kLast}, "EIO", kDeviceIoError, NewFile::kNone},
      {"lseek", {kMiddle}, "EINVAL", kBadRecordNumber, NewFile::kNone},
      {"ftruncate", {kFirst}, "EIO", kDeviceFault, NewFile::kEmpty},
      {"ftruncate", {kFirst}, "EPERM", kPathFileAccessError, NewFile::kEmpty},
      {"ftruncate", {kFirst}, "EINVAL", 0, NewFile::kWhole},
      {"pread", every, "EIO", kDeviceIoError, NewFile::kBeforeUse},
      {"pread", every, "EBADF", kPathFileAccessError, NewFile::kBeforeUse},
      {"pwrite", every, "ENOSPC", kDiskFull, NewFile::kBeforeUse},
      {"pwrite", every, "EDQUOT", kDiskFull, NewFile::kBeforeUse},
      {"pwrite", every, "EFBIG", kDiskFull, NewFile::kBeforeUse},
      {"pwrite", every, "EIO", kDeviceFault, NewFile::kBeforeUse},
      {"pwrite", every, "EBADF", kPathFileAccessError, NewFile::kBeforeUse},
      {"pwrite", every, "short+ENOSPC", kDiskFull, NewFile::kBeforeUseAndHalf},
      {"pwrite", every, "short+EIO", kDeviceFault, NewFile::kBeforeUseAndHalf},
      {"fsync", {kFirst, kLast}, "EIO", kDeviceFault, NewFile::kWhole},
      {"fsync", {kFirst, kLast}, "ENOSPC", kDiskFull, NewFile::kWhole},
      {"fsync", {kFirst}, "EDQUOT", kDiskFull, NewFile::kWhole},
      {"fsync", {kFirst, kLast}, "EINVAL", 0, NewFile::kWhole},
      {"close", {kFirst}, "EIO", kDeviceIoError, NewFile::kEmpty},
      {"close", {kMiddle}, "EIO", kDeviceIoError, NewFile::kWhole},
      {"close", {kLast}, "EIO", kDeviceFault, NewFile::kWhole},
      {"close", {kLast}, "ENOSPC", kDiskFull, NewFile::kWhole},
      // Standard input and output: a failing read is the end of the answers; a failing write
      // loses that output and nothing else.
      {"read", {kFirst}, "EIO", 0, NewFile::kNone},
      {"write", {kFirst, kLast}, "EIO", 0, NewFile::kWhole},
      {"poll:input", {kFirst}, "ENOMEM", 0, NewFile::kWhole},
  };
  const CleanRun& clean = clean_redirected_run();
  for (const FailureCase& c : cases) {
    const auto found = clean.uses.find(c.call);
    ASSERT_NE(clean.uses.end(), found) << c.call << " is never called";
    for (Use which : c.uses) check_failure(c, use_number(which, found->second), found->second);
  }
}

// --- On a terminal ----------------------------------------------------------------------------

constexpr const char* kReminder = "(Don't forget to rename the NEW.ZEM to QUORVAN.ZEM)";

// What a run on the terminal must come to.
enum class TerminalEnd {
  kConverts,  // Y converts, the summary and the reminder show
  kNoKeys,    // the terminal gives no keys: the question ends as at the end of input
};

struct TerminalCase {
  const char* call;
  int use;  // 0: the last use
  const char* answer;
  TerminalEnd end;
};

// The uses of each call in a run on the terminal that converts, once for the test program.
const std::map<std::string, int>& clean_terminal_uses() {
  static const std::map<std::string, int> uses = [] {
    ScratchDirectory directory;
    directory.write("QUORVAN.ZEM", kOld);
    PtySession session(answering(), directory.path());
    EXPECT_TRUE(session.wait_for_text(16, kQuestion)) << session.screen_text();
    session.send("y");
    EXPECT_EQ(0, session.wait_exit());
    return uses_in(directory);
  }();
  return uses;
}

void expect_terminal_run(const TerminalCase& c) {
  int use = c.use;
  if (use == 0) use = clean_terminal_uses().at(c.call);
  SCOPED_TRACE(std::string(c.call) + " use " + std::to_string(use) + " answers " + c.answer);
  ScratchDirectory directory;
  directory.write("QUORVAN.ZEM", kOld);
  PtySession session(answering(c.call, use, c.answer), directory.path());
  ASSERT_TRUE(session.wait_for_text(16, kQuestion)) << session.screen_text();
  if (c.end == TerminalEnd::kConverts) {
    session.send("y");
    EXPECT_EQ(0, session.wait_exit());
    EXPECT_NE(std::string::npos, session.screen_text().find(kReminder)) << session.screen_text();
    expect_same_bytes(kNew, directory.read("NEW.ZEM"));
  } else {
    EXPECT_EQ(0, session.wait_exit());
    EXPECT_FALSE(directory.exists("NEW.ZEM"));
  }
  EXPECT_TRUE(session.cursor_visible());
  EXPECT_TRUE(same_settings(session.settings_before(), session.settings_now()));
  EXPECT_EQ(kOld, directory.read("QUORVAN.ZEM"));
}

void PrintTo(const TerminalCase& c, std::ostream* out) {
  *out << c.call << " use " << c.use << " answers " << c.answer;
}

class TerminalAnswers : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalAnswers, TheRunGoesOnWhereItCanAndGivesTheTerminalBack) {
  expect_terminal_run(GetParam());
}

const TerminalCase kTerminalCases[] = {
    // Raw mode refused: no keys, drawing goes on.
    {"tcgetattr", 1, "EIO", TerminalEnd::kNoKeys},
    {"tcgetattr", 1, "ENOTTY", TerminalEnd::kNoKeys},
    {"tcsetattr", 1, "EIO", TerminalEnd::kNoKeys},
    {"tcgetattr", 1, "EINTR*3", TerminalEnd::kConverts},
    {"tcsetattr", 1, "EINTR*3", TerminalEnd::kConverts},
    // The restore, interrupted, still gives the terminal back.
    {"tcsetattr", 0, "EINTR*3", TerminalEnd::kConverts},
    {"window_size", 1, "EIO", TerminalEnd::kConverts},
    {"window_size", 1, "EINTR*3", TerminalEnd::kConverts},
    {"tcflush", 1, "EIO", TerminalEnd::kConverts},
    {"tcflush", 1, "EINTR*3", TerminalEnd::kConverts},
    {"write", 1, "EINTR*3", TerminalEnd::kConverts},
    {"write", 1, "EAGAIN", TerminalEnd::kConverts},
    {"write", 1, "short", TerminalEnd::kConverts},
    {"write", 2, "EAGAIN", TerminalEnd::kConverts},
    {"write", 0, "EAGAIN", TerminalEnd::kConverts},
    {"write", 0, "short", TerminalEnd::kConverts},
    {"read", 1, "EINTR*3", TerminalEnd::kConverts},
    {"read", 1, "EAGAIN", TerminalEnd::kConverts},
    {"poll", 1, "EINTR*3", TerminalEnd::kConverts},
    {"poll", 2, "EINTR*3", TerminalEnd::kConverts},
};

INSTANTIATE_TEST_SUITE_P(Calls, TerminalAnswers, ::testing::ValuesIn(kTerminalCases),
                         [](const ::testing::TestParamInfo<TerminalCase>& info) {
                           std::string name =
                               std::string(info.param.call) + "_" +
                               (info.param.use == 0 ? std::string("last")
                                                    : std::to_string(info.param.use)) +
                               "_" + info.param.answer;
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The terminal's calls made during the run, by a resize and by a continue, failing: the run
// goes on with what it has (the size of the PC screen, the settings it set at the start).
TEST(TerminalAnswers, CallsAfterAResizeOrAContinueFailingLeaveTheRunGoing) {
  const struct {
    const char* call;
    int use;
    const char* answer;
    int signal_number;
  } cases[] = {{"window_size", 2, "EIO", SIGWINCH},
               {"tcsetattr", 2, "EIO", SIGCONT},
               {"tcsetattr", 2, "EINTR*3", SIGCONT},
               {"tcgetpgrp", 1, "EIO", SIGCONT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " answers " + c.answer + " after signal " +
                 std::to_string(c.signal_number));
    ScratchDirectory directory;
    directory.write("QUORVAN.ZEM", kOld);
    PtySession session(answering(c.call, c.use, c.answer), directory.path());
    ASSERT_TRUE(session.wait_for_text(16, kQuestion)) << session.screen_text();
    kill(session.pid(), c.signal_number);
    session.send("y");
    EXPECT_EQ(0, session.wait_exit());
    EXPECT_NE(std::string::npos, session.screen_text().find(kReminder)) << session.screen_text();
    expect_same_bytes(kNew, directory.read("NEW.ZEM"));
    EXPECT_TRUE(session.cursor_visible());
    EXPECT_TRUE(same_settings(session.settings_before(), session.settings_now()));
  }
}

// With standard output redirected, the screen is drawn on the controlling terminal, opened by
// its name: when that open or the look at the terminal's foreground fails, nothing is drawn and
// the run goes on with the keys of standard input.
TEST(TerminalAnswers, TheControllingTerminalRefusedLeavesTheScreenAloneAndTheRunGoesOn) {
  const struct {
    const char* call;
    const char* answer;
  } cases[] = {
      {"open:tty", "EIO"}, {"open:tty", "EINTR*3"}, {"tcgetpgrp", "EIO"}, {"tcgetpgrp", "EINTR*3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " answers " + c.answer);
    ScratchDirectory directory;
    directory.write("QUORVAN.ZEM", kOld);
    std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$0\" \"$@\" > out"};
    for (const std::string& word : answering(c.call, 1, c.answer)) command.push_back(word);
    PtySession session(command, directory.path());
    ASSERT_TRUE(session.wait_until([&] {
      return directory.read("out").find(kQuestion) != std::string::npos;
    })) << directory.read("out");
    session.send("y");
    EXPECT_EQ(0, session.wait_exit());
    EXPECT_NE(std::string::npos, directory.read("out").find(kReminder)) << directory.read("out");
    expect_same_bytes(kNew, directory.read("NEW.ZEM"));
    EXPECT_TRUE(same_settings(session.settings_before(), session.settings_now()));
  }
}

// --- A slow terminal ---------------------------------------------------------------------------

// The state letter of a process ('S' while it waits, 'Z' once it ended), 0 once it is gone.
char state_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t name_end = line.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= line.size() ? 0 : line[name_end + 2];
}

// Whether the process has ended, or waits for its terminal to take output: in a poll without a
// time limit (the wait of a non-blocking handle) or in a write to standard output (a blocking
// one), as the kernel reports the call it waits in. The waits for keys have a time limit.
bool waits_for_output_or_ended(pid_t pid) {
  const char state = state_of(pid);
  if (state == 'Z' || state == 0) return true;
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  unsigned long long first = 0, second = 0, third = 0;
  call >> number >> std::hex >> first >> second >> third;
  if (!call || state != 'S') return false;
#ifdef SYS_poll
  if (number == SYS_poll) return (third & 0xffffffffu) == 0xffffffffu;
#endif
  if (number == SYS_ppoll) return third == 0;
  return number == SYS_write && first == 1;
}

// The terminal's output held back and let go again, as XOFF and XON do on a line with flow
// control, through a handle of the terminal that the program draws on, opened once the program
// runs (before, its standard output may not be the terminal yet).
class HeldOutput {
 public:
  explicit HeldOutput(pid_t pid) : pid_(pid) {}
  ~HeldOutput() {
    if (fd_ >= 0) close(fd_);
  }
  bool hold() {
    open_terminal();
    return fd_ >= 0 && tcflow(fd_, TCOOFF) == 0;
  }
  // Also gives the handle up: the session sees the end of the output only once every handle of
  // the terminal but its own is closed.
  bool let_go() {
    if (fd_ < 0) open_terminal();
    const bool done = fd_ >= 0 && tcflow(fd_, TCOON) == 0;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return done;
  }

 private:
  void open_terminal() {
    fd_ = open(("/proc/" + std::to_string(pid_) + "/fd/1").c_str(), O_RDWR | O_NOCTTY);
  }

  pid_t pid_;
  int fd_ = -1;
};

std::size_t occurrences(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

enum class HeldWhen { kAtStart, kAfterTheAnswer, kInThePass, kAtTheEnd };

struct SlowCase {
  const char* name;
  HeldWhen when;
  bool non_blocking;  // the terminal's handle made non-blocking by an earlier program
  int records;
  // When set, the first waits for the terminal to take output fail so in poll ("EAGAIN*3").
  const char* poll_answer = nullptr;
};

// The screen a run of `records` numbered records leaves on the terminal, from a run that nothing
// holds up; once for each count.
const std::string& final_screen(int records) {
  static std::map<int, std::string> screens;
  auto found = screens.find(records);
  if (found != screens.end()) return found->second;
  ScratchDirectory directory;
  directory.write("QUORVAN.ZEM", numbered_old_file(records));
  PtySession session({plovrix_path()}, directory.path());
  EXPECT_TRUE(session.wait_for_text(16, kQuestion)) << session.screen_text();
  session.send("y");
  EXPECT_EQ(0, session.wait_exit(60s));
  return screens[records] = session.screen_text();
}

void check_slow(const SlowCase& c) {
  SCOPED_TRACE(c.name);
  const std::string old = numbered_old_file(c.records);
  ScratchDirectory directory;
  directory.write("QUORVAN.ZEM", old);
  const bool held_from_start = c.when == HeldWhen::kAtStart;
  // In the pass and at the end, the program itself holds the output: at the read of the middle
  // record, and once NEW.ZEM is complete and its sync is due, when the summary, the reminder
  // and the end's bytes are still to come.
  std::vector<std::string> command{plovrix_path()};
  if (c.when == HeldWhen::kInThePass) command = answering("pread", c.records / 2, "hold-output");
  if (c.when == HeldWhen::kAtTheEnd) command = answering("fsync", 1, "hold-output");
  if (c.poll_answer != nullptr) command = answering("poll:output", 1, c.poll_answer);
  PtySession session(command, directory.path(), 25, 80, [&] {
    if (c.non_blocking) fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
    if (held_from_start) tcflow(1, TCOOFF);
  });
  const pid_t pid = session.pid();
  if (held_from_start) {
    ASSERT_TRUE(session.wait_until([&] { return waits_for_output_or_ended(pid); }));
    ASSERT_TRUE(HeldOutput(pid).let_go());
  }
  ASSERT_TRUE(session.wait_for_text(16, kQuestion)) << session.screen_text();
  HeldOutput output(pid);
  if (c.when == HeldWhen::kAfterTheAnswer) {
    ASSERT_TRUE(output.hold());
  }
  session.send("y");
  if (c.when != HeldWhen::kAtStart) {
    ASSERT_TRUE(session.wait_until([&] { return waits_for_output_or_ended(pid); }));
    ASSERT_TRUE(output.let_go());
  }
  EXPECT_EQ(0, session.wait_exit(60s));
  const std::string records = std::to_string(c.records);
  EXPECT_EQ("- No of Records Processed:  " + records + " ",
            session.row_text(11).substr(0, 29 + records.size()))
      << session.screen_text();
  EXPECT_NE(std::string::npos, session.row_text(14).find(kReminder)) << session.screen_text();
  EXPECT_TRUE(session.cursor_visible());
  // The end shows the cursor and turns wrapping on once, after everything else.
  EXPECT_TRUE(session.output().ends_with("\x1b[?7h\x1b[?25h"));
  EXPECT_EQ(1u, occurrences(session.output(), "\x1b[?7h"));
  EXPECT_TRUE(same_settings(session.settings_before(), session.settings_now()));
  expect_same_bytes(expected_new_file(old), directory.read("NEW.ZEM"));
  // Every frame reached the terminal whole: it shows what a run that nothing held shows.
  EXPECT_EQ(final_screen(c.records), session.screen_text());
  if (c.poll_answer != nullptr) {
    EXPECT_LE(4, uses_in(directory)["poll:output"]) << "the program never waited in poll";
  }
}

// The terminal takes no output for a while: the program waits for it and loses nothing, and
// every screen and the end's bytes arrive once it takes output again.
TEST(SlowTerminal, HeldOutputArrivesWholeOnceTheTerminalTakesItAgain) {
  const SlowCase cases[] = {
      {"at the start, non-blocking", HeldWhen::kAtStart, true, kRecords},
      {"in the pass, non-blocking", HeldWhen::kInThePass, true, 20000},
      {"in the pass, blocking", HeldWhen::kInThePass, false, 20000},
      {"after the answer, non-blocking", HeldWhen::kAfterTheAnswer, true, kRecords},
      {"after the answer, blocking", HeldWhen::kAfterTheAnswer, false, kRecords},
      {"at the end, non-blocking", HeldWhen::kAtTheEnd, true, kRecords},
      {"at the end, blocking", HeldWhen::kAtTheEnd, false, kRecords},
      // poll may fail with EAGAIN (POSIX allows it) or ENOMEM (Linux, short of memory) while
      // the program waits: the wait goes on.
      {"after the answer, poll fails with EAGAIN", HeldWhen::kAfterTheAnswer, true, kRecords,
       "EAGAIN*3"},
      {"after the answer, poll fails with ENOMEM", HeldWhen::kAfterTheAnswer, true, kRecords,
       "ENOMEM*3"},
  };
  for (const SlowCase& c : cases) check_slow(c);
}

// Standard output redirected to a pipe that an earlier program left non-blocking, and that fills
// up: while the program waits for it to take more, poll fails for a while with EAGAIN or ENOMEM.
// The wait goes on, and every byte of the run arrives once.
TEST(SlowOutput, PollFailingInTheWaitForAFullPipeLosesNoOutput) {
  constexpr int kManyRecords = 6000;  // output several times what a pipe holds
  const std::string old = numbered_old_file(kManyRecords);
  const std::string clean = [&] {
    ScratchDirectory directory;
    directory.write("QUORVAN.ZEM", old);
    return run_redirected(answering(), directory.path(), "y").output;
  }();
  for (const char* answer : {"EAGAIN*3", "ENOMEM*3"}) {
    SCOPED_TRACE(answer);
    ScratchDirectory directory;
    directory.write("QUORVAN.ZEM", old);
    RedirectedProcess process(answering("poll:output", 1, answer), directory.path(), "y",
                              [] { fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK); });
    // The pipe is read only once the program waits for it in poll, or has ended.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!waits_for_output_or_ended(process.pid()) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(5ms);
    }
    const RedirectedRun run = process.finish();
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(clean.size(), run.output.size());
    EXPECT_TRUE(clean == run.output) << "the output differs from that of a run nothing held";
    expect_same_bytes(expected_new_file(old), directory.read("NEW.ZEM"));
    EXPECT_LE(4, uses_in(directory)["poll:output"]) << "the program never waited in poll";
  }
}

// --- A slow disk -----------------------------------------------------------------------------

// Each file step but the record transfers held up in one of its calls, as a slow disk, a USB
// stick or a network share holds it for seconds: while it waits, the terminal shows every text
// written before the step and nothing after it.
TEST(SlowDisk, WhileAFileStepWaitsTheTerminalShowsEveryTextBeforeIt) {
  const std::string& done = final_screen(kRecords);
  // The first `rows` rows of the finished screen, the rest blank.
  const auto first_rows = [&](int rows) {
    std::string screen = done.substr(0, static_cast<std::size_t>(rows) * 81);
    for (int row = rows; row < 25; ++row) screen += std::string(80, ' ') + "\n";
    return screen;
  };
  std::string before_size = first_rows(6);
  before_size.replace(5 * 81, 80, std::string("- Total record to process: ").append(53, ' '));
  const struct {
    const char* step;
    const char* call;
    int use;  // 0: the last use
    std::string screen;
  } cases[] = {
      {"QUORVAN.ZEM's open", "open:QUORVAN.ZEM", 1, first_rows(4)},
      {"the size", "lseek", 1, before_size},
      {"NEW.ZEM's open", "open:NEW.ZEM", 1, first_rows(7)},
      {"the emptying of NEW.ZEM", "ftruncate", 1, first_rows(7)},
      {"the durable sync of NEW.ZEM", "fsync", 1, done},
      {"the last close", "close", 0, done},
  };
  for (const auto& c : cases) {
    const int use = c.use != 0 ? c.use : clean_terminal_uses().at(c.call);
    SCOPED_TRACE(std::string(c.step) + ": " + c.call + " use " + std::to_string(use));
    ScratchDirectory directory;
    directory.write("QUORVAN.ZEM", kOld);
    PtySession session(answering(c.call, use, "stall"), directory.path());
    ASSERT_TRUE(session.wait_for_text(16, kQuestion)) << session.screen_text();
    session.send("y");
    EXPECT_TRUE(session.wait_until([&] { return session.screen_text() == c.screen; }, 5s))
        << session.screen_text();
    EXPECT_TRUE(session.running()) << "the step ended before the screen was looked at";
    directory.write("go", "");
    EXPECT_EQ(0, session.wait_exit(40s));
    EXPECT_EQ(done, session.screen_text());
    expect_same_bytes(kNew, directory.read("NEW.ZEM"));
  }
}

// --- Signal storms ----------------------------------------------------------------------------

// Resizes, continues, and stops each followed by a continue, as a window manager, a shell and a
// debugger may send them, every 100 microseconds to 1 millisecond through a whole pass: the run
// neither loses nor doubles a record and gives the terminal back as it was.
TEST(SignalStorm, ResizeContinueAndStopSignalsThroughAPass) {
  constexpr int kManyRecords = 200000;
  const std::string old = numbered_old_file(kManyRecords);
  ScratchDirectory directory;
  directory.write("QUORVAN.ZEM", old);
  PtySession session({plovrix_path()}, directory.path());
  ASSERT_TRUE(session.wait_for_text(16, kQuestion)) << session.screen_text();
  // Through a handle of the process, so that no signal can reach another one of the same number.
  const int process = static_cast<int>(syscall(SYS_pidfd_open, session.pid(), 0));
  ASSERT_GE(process, 0);
  auto send_signal = [&](int signal_number) {
    syscall(SYS_pidfd_send_signal, process, signal_number, nullptr, 0);
  };
  std::atomic<bool> ended{false};
  int sent = 0;
  std::thread storm([&] {
    const auto until = std::chrono::steady_clock::now() + 60s;  // the storm's own bound
    const std::chrono::microseconds pauses[] = {100us, 250us, 500us, 1000us};
    const int kinds[] = {SIGWINCH, SIGCONT, SIGSTOP};
    while (!ended && std::chrono::steady_clock::now() < until) {
      const int signal_number = kinds[sent % 3];
      send_signal(signal_number);
      std::this_thread::sleep_for(pauses[sent % 4]);
      if (signal_number == SIGSTOP) send_signal(SIGCONT);
      ++sent;
    }
    send_signal(SIGCONT);  // never left stopped
  });
  session.send("y");
  const int status = session.wait_exit(120s);
  ended = true;
  storm.join();
  close(process);
  EXPECT_EQ(0, status);
  EXPECT_GT(sent, 100) << "the storm never got going";
  EXPECT_NE(std::string::npos, session.row_text(14).find(kReminder)) << session.screen_text();
  EXPECT_TRUE(session.cursor_visible());
  EXPECT_TRUE(same_settings(session.settings_before(), session.settings_now()));
  expect_same_bytes(expected_new_file(old), directory.read("NEW.ZEM"));
  EXPECT_EQ(old, directory.read("QUORVAN.ZEM"));
}

}  // namespace
}  // namespace plovrix::testing
