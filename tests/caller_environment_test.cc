// The real program in the environments a caller may hand over: a background job, terminals
// without a controlling terminal or left in other modes, a terminal that hangs up, a blocked signal
// mask, and the signals that stop a run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <thread>

#include "tests/pty_session.h"
#include "tests/run_checks.h"

namespace plovrix::testing {
namespace {

using namespace std::chrono_literals;

// `records` old records, none blank, each code different.
std::string numbered_old_file(int records) {
  std::string old;
  // Adding 1000000 and dropping the first digit pads the number with zeros: 3 becomes 1000003,
  // then 000003, and the code is C000003. Codes are seven bytes long and stay different up to a
  // million records.
  for (int n = 1; n <= records; ++n) old += old_record("C" + std::to_string(1000000 + n).substr(1));
  return old;
}

// A directory holding QUORVAN.ZEM, with its state before the run.
struct Workplace {
  explicit Workplace(const std::string& old) : old(old) {
    directory.write("QUORVAN.ZEM", old);
    // Taken after the write, so that it describes the file as the program will find it.
    before = state_of(directory, "QUORVAN.ZEM");
  }
  void expect_old_file_unchanged() const {
    expect_unchanged(before, state_of(directory, "QUORVAN.ZEM"));
  }
  void expect_converted() const {
    expect_same_bytes(expected_new_file(old), directory.read("NEW.ZEM"));
    expect_old_file_unchanged();
  }
  ScratchDirectory directory;
  std::string old;
  FileState before;
};

PtyOptions placed(Placement placement) {
  PtyOptions options;
  options.placement = placement;
  return options;
}

// Started as nohup starts it.
PtyOptions ignoring_hangup() {
  PtyOptions options;
  // An ignored signal stays ignored across exec, while a handler would be reset, so this setting
  // reaches the program.
  options.setup = [] { signal(SIGHUP, SIG_IGN); };
  return options;
}

std::vector<std::string> with_file_size_limit(std::size_t bytes) {
  // prlimit sets the limit and then executes the program in its own process, so the exit status
  // and process id are the program's. At 56 bytes a new record, a limit of 112 leaves room for
  // two.
  return {"/usr/bin/prlimit", "--fsize=" + std::to_string(bytes), "--", plovrix_path()};
}

TEST(BackgroundJob, WithBothHandlesRedirectedItRunsToItsEndAndLeavesTheTerminalAlone) {
  Workplace work(numbered_old_file(3));
  work.directory.write("answer", "y");
  // The word after the command string becomes $0, so the path needs no quoting of its own. The
  // exec replaces the shell, which makes the program itself the process whose end is awaited.
  PtySession session({"/bin/sh", "-c", "exec \"$0\" < answer > out", plovrix_path()},
                     work.directory.path(), placed(Placement::kBackground));
  EXPECT_EQ(0, session.wait_exit(5s)) << "a stopped job never ends";
  EXPECT_TRUE(same_settings(session.settings_before(), session.settings_now()));
  // 25 rows of 80 cells with a line break each make 25 * 81 = 2025 characters. The line breaks are
  // turned into blanks so that an untouched screen equals one string of blanks.
  EXPECT_EQ(std::string(25 * 81, ' '), [&] {
    std::string text = session.screen_text();
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
  }()) << "nothing is drawn";
  EXPECT_NE(std::string::npos, work.directory.read("out").find("(Don't forget to rename"));
  work.expect_converted();
}

TEST(BackgroundJob, WhereTheTerminalRefusesRawModeItDrawsAndEndsAsAtTheEndOfInput) {
  Workplace work(numbered_old_file(3));
  // In an orphaned process group the kernel does not stop a background process that changes the
  // terminal's settings or reads from it; the call fails with EIO. The program must take that as
  // the end of input: it draws the question, exits with 0 and creates no NEW.ZEM.
  PtySession session({plovrix_path()}, work.directory.path(),
                     placed(Placement::kOrphanedBackground));
  EXPECT_EQ(0, session.wait_exit(5s)) << "waits for keys that can never come";
  EXPECT_NE(std::string::npos, session.row_text(16).find(kQuestion)) << session.screen_text();
  EXPECT_TRUE(session.cursor_visible());
  EXPECT_TRUE(same_settings(session.settings_before(), session.settings_now()));
  EXPECT_FALSE(work.directory.exists("NEW.ZEM"));
  work.expect_old_file_unchanged();
}

TEST(NoControllingTerminal, DrawsOnStandardOutputAndReadsKeysFromStandardInput) {
  Workplace work(numbered_old_file(3));
  PtySession session({plovrix_path()}, work.directory.path(),
                     placed(Placement::kNoControllingTerminal));
  ASSERT_TRUE(session.wait_for_text(16, kQuestion)) << session.screen_text();
  // The question may appear before the rest of the screen has arrived, so the output is given time
  // to settle before all rows are compared.
  session.settle(100ms);
  expect_screen(session, kStartScreenLines);
  session.send("y");
  EXPECT_EQ(0, session.wait_exit());
  EXPECT_NE(std::string::npos, session.row_text(9).find("- Processing ZEMB code# C000003"));
  EXPECT_TRUE(session.cursor_visible());
  EXPECT_TRUE(same_settings(session.settings_before(), session.settings_now()));
  work.expect_converted();
}

// A caller may hand over a signal mask that blocks everything. The screen still follows the pass
// frame by frame, not only at its end.
TEST(BlockedSignals, TheScreenFollowsThePassWhateverTheCallerBlocked) {
  Workplace work(numbered_old_file(200000));
  PtyOptions options;
  options.setup = [] {
    // The signal mask survives exec. An update that waits for a signal would never come unless the
    // program unblocks that signal itself.
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
  };
  PtySession session({plovrix_path()}, work.directory.path(), options);
  ASSERT_TRUE(session.wait_for_text(16, kQuestion)) << session.screen_text();
  session.send("y");
  std::vector<std::string> progress_seen;
  session.wait_until([&] {
    const std::string row = session.row_text(9);
    // A row is kept only if it differs from the last one kept, so the size counts visible changes
    // rather than polls. A screen drawn only at the end would give a single row, short of the
    // three demanded below.
    if (row.find("- Processing ZEMB code#") != std::string::npos &&
        (progress_seen.empty() || progress_seen.back() != row)) {
      progress_seen.push_back(row);
    }
    return !session.running();
  });
  EXPECT_EQ(0, session.wait_exit());
  EXPECT_GE(progress_seen.size(), 3u) << "the progress line was shown only at the end";
  work.expect_converted();
}

TEST(TerminalLeftInAnotherMode, TheStartScreenIsExact) {
  // Each output leaves a state that the start screen must undo. For instance, origin mode with a
  // scroll region of rows 5 to 20 counts rows from the top of the region, so text meant for row 1
  // would land on row 5.
  const struct {
    const char* name;
    std::string earlier_output;
  } cases[] = {
      {"DEC line drawing in G0", "\x1b(0"},
      {"DEC line drawing in G1, shifted out", "\x1b)0\x0e"},
      {"insert mode", "\x1b[4h"},
      {"origin mode in a scroll region", "\x1b[5;20r\x1b[?6h"},
      {"all of them, over old text", "some old text\x1b[4h\x1b(0\x1b)0\x0e\x1b[3;12r\x1b[?6h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workplace work(numbered_old_file(1));
    PtyOptions options;
    options.earlier_output = c.earlier_output;
    PtySession session({plovrix_path()}, work.directory.path(), options);
    session.wait_for_text(16, kQuestion);
    session.settle(100ms);
    expect_screen(session, kStartScreenLines);
    session.send("n");
    EXPECT_EQ(0, session.wait_exit());
    work.expect_old_file_unchanged();
  }
}

TEST(HungUpTerminal, EndsTheQuestionAndTheKeyWaitAfterAFailure) {
  // With the hangup ignored, the program can notice it only through its terminal, and it ends with
  // the status it already had coming: 0 at the question, 61 after the full disk. With the signal,
  // the status is 128 + 1 = 129 in both places.
  const struct {
    const char* name;
    bool hangup_ignored;
    bool at_failure_wait;  // else at the question
    int status;
  } cases[] = {
      {"the question, hangup ignored: as at the end of input", true, false, 0},
      {"the key wait after a failure, hangup ignored", true, true, 61},
      {"the question, hangup signal", false, false, 128 + SIGHUP},
      {"the key wait after a failure, hangup signal", false, true, 128 + SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workplace work(numbered_old_file(8));
    const PtyOptions options = c.hangup_ignored ? ignoring_hangup() : PtyOptions{};
    PtySession session(
        c.at_failure_wait ? with_file_size_limit(56 * 2) : std::vector{plovrix_path()},
        work.directory.path(), options);
    ASSERT_TRUE(session.wait_for_text(16, kQuestion)) << session.screen_text();
    if (c.at_failure_wait) {
      session.send("y");
      ASSERT_TRUE(session.wait_for_text(13, "Hit any key to return to system"))
          << session.screen_text();
      // This gives the program time to get from drawing the report to waiting for a key, the state
      // that the hangup is meant to meet.
      session.settle(200ms);
    }
    session.hang_up();
    EXPECT_EQ(c.status, session.wait_exit(3s));
    if (c.at_failure_wait) {
      expect_same_bytes(expected_new_file(work.old).substr(0, 56 * 2),
                        work.directory.read("NEW.ZEM"));
    } else {
      EXPECT_FALSE(work.directory.exists("NEW.ZEM"));
    }
    work.expect_old_file_unchanged();
  }
}

constexpr int kManyRecords = 200000;  // a pass that runs long enough to be stopped inside

// Sends `signal_number` to `pid` once the pass has written a tenth of NEW.ZEM, while it runs.
void signal_inside_the_pass(const ScratchDirectory& directory, pid_t pid, int signal_number) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  struct stat info {};
  // stat fails until the program has created NEW.ZEM, which counts as not yet under way. The
  // threshold is 56 * 20000 = 1120000 of 11200000 bytes, so nine tenths of the pass are left for
  // the signal to arrive in.
  while (stat(directory.file("NEW.ZEM").c_str(), &info) != 0 ||
         info.st_size < 56 * (kManyRecords / 10)) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the pass never got under way";
    std::this_thread::sleep_for(1ms);
  }
  kill(pid, signal_number);
}

// A run stopped in its pass: the output of the pass is every line written before it stopped,
// and NEW.ZEM holds exactly the records whose progress line was written.
void expect_stopped_between_records(const Workplace& work, int records, const std::string& output) {
  std::string pass =
      "- Opening original file (QUORVAN.ZEM)\r\n"
      "- Figuring out total number of records\r\n"
      "- Total record to process:  " +
      std::to_string(records) +
      " \r\n"
      "- Opening NEW.ZEM file\r\n";
  const std::size_t lines_start = pass.size();
  for (int n = 1; n <= records; ++n) {
    pass += "- Processing ZEMB code# C" + std::to_string(1000000 + n).substr(1) + "\r\n";
  }
  const std::size_t at = output.find("- Opening original file");
  ASSERT_NE(std::string::npos, at) << output;
  const std::string shown = output.substr(at);
  ASSERT_LT(shown.size(), pass.size()) << "the run was not stopped in its pass";
  EXPECT_EQ(pass.substr(0, shown.size()), shown) << "the output is no prefix of the pass";
  // A progress line is 24 bytes of text, 7 of code and 2 of line end, 33 in all. The division
  // drops a line cut off in the middle: 70 bytes after the heading lines count as two.
  const std::size_t lines_shown = (shown.size() - lines_start) / 33;  // whole progress lines
  const std::string new_file = work.directory.read("NEW.ZEM");
  EXPECT_EQ(lines_shown, new_file.size() / 56) << "records converted against progress lines";
  expect_same_bytes(expected_new_file(work.old).substr(0, lines_shown * 56), new_file);
  work.expect_old_file_unchanged();
}

TEST(StopSignal, ARedirectedRunDeliversEveryByteWrittenAndEndsWith128PlusTheSignal) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    Workplace work(numbered_old_file(kManyRecords));
    RedirectedProcess run({plovrix_path()}, work.directory.path(), "y");
    // The output is collected on a second thread while this one watches NEW.ZEM. The progress
    // lines come to 200000 * 33 = 6600000 bytes, and a pipe that nobody reads would fill up and
    // block the program.
    auto output = std::async(std::launch::async, [&] { return run.finish(); });
    signal_inside_the_pass(work.directory, run.pid(), signal_number);
    const RedirectedRun ended = output.get();
    EXPECT_FALSE(ended.killed) << "the program ends itself";
    EXPECT_EQ(128 + signal_number, ended.status);
    expect_stopped_between_records(work, kManyRecords, ended.output);
  }
}

TEST(StopSignal, TheWaitForAnAnswerFromASilentPipeEndsAtOnce) {
  Workplace work(numbered_old_file(3));
  int answer[2];
  ASSERT_EQ(0, pipe(answer));  // the test holds the writing end open and writes nothing
  RedirectedProcess run({plovrix_path()}, work.directory.path(), "", [&] { dup2(answer[0], 0); });
  close(answer[0]);
  auto output = std::async(std::launch::async, [&] { return run.finish(); });
  std::this_thread::sleep_for(200ms);
  kill(run.pid(), SIGTERM);
  // If the program missed the signal, the get below would wait for as long as it runs; SIGKILL
  // ends it, so the test fails rather than hangs.
  if (output.wait_for(2s) != std::future_status::ready) {
    ADD_FAILURE() << "the program still waits for its answer";
    kill(run.pid(), SIGKILL);
  }
  const RedirectedRun ended = output.get();
  // Closed only after the run has ended. Closed earlier, it would give the program an end of
  // input, and that, not the signal, could end the wait.
  close(answer[1]);
  EXPECT_FALSE(ended.killed);
  EXPECT_EQ(128 + SIGTERM, ended.status);
  EXPECT_TRUE(ended.output.ends_with(std::string(kQuestion) + "\r\n")) << ended.output;
  EXPECT_FALSE(work.directory.exists("NEW.ZEM"));
  work.expect_old_file_unchanged();
}

TEST(StopSignal, OnTheTerminalTheOutputIsDeliveredAndTheTerminalGivenBack) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    Workplace work(numbered_old_file(kManyRecords));
    // The pipe must exist before the shell runs, or the redirection would create a plain file of
    // that name.
    ASSERT_EQ(0, mkfifo(work.directory.file("out").c_str(), 0600));
    PtySession session({"/bin/sh", "-c", "exec \"$0\" > out", plovrix_path()},
                       work.directory.path());
    // Opened without waiting, so that the program's open of the other end can go on.
    const int output = open(work.directory.file("out").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(output, 0);
    session.send("y");  // the screen shows no text: the texts go to standard output
    auto bytes = std::async(std::launch::async, [&] {
      pollfd ready{output, POLLIN, 0};
      poll(&ready, 1, 10000);  // the end that reads sees the end of the file only once written to
      // From here on read waits for more bytes instead of failing when the pipe is empty for a
      // moment. The loop ends once the last writer has closed its end.
      fcntl(output, F_SETFL, 0);
      std::string read_in;
      char chunk[65536];
      ssize_t got;
      while ((got = read(output, chunk, sizeof chunk)) > 0) {
        read_in.append(chunk, static_cast<std::size_t>(got));
      }
      close(output);
      return read_in;
    });
    signal_inside_the_pass(work.directory, session.pid(), signal_number);
    EXPECT_EQ(128 + signal_number, session.wait_exit());
    EXPECT_TRUE(session.cursor_visible());
    EXPECT_TRUE(same_settings(session.settings_before(), session.settings_now()));
    expect_stopped_between_records(work, kManyRecords, bytes.get());
  }
}

}  // namespace
}  // namespace plovrix::testing
