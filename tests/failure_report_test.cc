// The failure path through the program's real end: the report, the key wait, the exit status
// and the terminal given back.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/pty_session.h"
#include "tests/test_text.h"

namespace plovrix::testing {
namespace {

using namespace std::chrono_literals;

TEST(FailureReport, RedirectedOutputGetsTheReportLineAndNoPrompt) {
  const struct {
    const char* failure;
    const char* message;
    int status;
  } cases[] = {{"locate", "Illegal function call", 5},
               {"colour", "Illegal function call", 5},
               {"unnumbered", "Unprintable error", 99}};
  for (const auto& c : cases) {
    ScratchDirectory directory;
    const RedirectedRun run =
        run_redirected({failing_program_path(), c.failure}, directory.path(), "");
    const std::string report =
        "Before the failure\r\n\r\n" + report_pattern(c.message, "0000") + "\r\n";
    EXPECT_TRUE(matches_pattern(report, run.output)) << c.failure << ": " << run.output;
    EXPECT_EQ(c.status, run.status) << c.failure;
  }
}

TEST(FailureReport, OnTheTerminalTheReportStandsBelowTheOutputAndAwaitsAFreshKey) {
  ScratchDirectory directory;
  PtySession session({failing_program_path(), "locate", "after-key"}, directory.path());
  ASSERT_TRUE(session.wait_for_text(1, "Before the failure"));
  // The k brings the failure; the j is typed ahead of the prompt and must not end the wait.
  session.send("kj");
  ASSERT_TRUE(session.wait_for_text(5, "Hit any key to return to system")) << session.screen_text();
  EXPECT_EQ(std::string(80, ' '), session.row_text(2));
  std::string report = report_pattern("Illegal function call", "0000");
  report.resize(80, ' ');
  EXPECT_TRUE(matches_pattern(report, session.row_text(3))) << session.row_text(3);
  EXPECT_EQ(std::string(80, ' '), session.row_text(4));
  EXPECT_FALSE(session.cursor_visible());
  // A key of several bytes: all of them are consumed, and nothing typed is left for the shell.
  // Had the j ended the wait, this key would be left unread.
  ASSERT_TRUE(session.press_until("\x1b[A", [&] { return !session.running(); }));
  EXPECT_EQ(5, session.wait_exit());
  EXPECT_TRUE(session.cursor_visible());
  EXPECT_EQ(6, session.cursor_row());
  EXPECT_TRUE(same_settings(session.settings_before(), session.settings_now()));
  EXPECT_EQ(0, session.unread_input());
}

// Keys typed close together at the prompt, the last bytes of one coming some 30 ms after its
// first, as a slow line or a busy terminal sends them: the first key ends the wait, and no byte
// of what was typed with it is left for the program that runs next (here a shell that prints
// every byte it can read once the program has ended).
TEST(FailureReport, NoByteOfTheKeysTypedAtThePromptIsLeftForTheNextProgram) {
  const struct {
    const char* what;
    std::string first;
    std::string rest;  // 30 ms later
  } cases[] = {
      {"two keys in one read", "ab", ""},
      {"a key and the start of the next, whose last bytes come later", "x\x1b", "[A"},
      {"a key whose last bytes come later", "\x1b[", "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory directory;
    PtySession session({"/bin/sh", "-c",
                        "\"$0\" locate; echo \"status $?\"; stty -icanon min 0 time 3; "
                        "printf 'left:'; od -An -tx1 | tr -d ' \\n'; echo ';'",
                        failing_program_path()},
                       directory.path());
    ASSERT_TRUE(session.wait_for_text(5, "Hit any key to return to system"))
        << session.screen_text();
    session.settle(300ms);  // past the pause in which keys typed ahead are dropped
    session.send(c.first);
    session.settle(30ms);
    session.send(c.rest);
    EXPECT_EQ(0, session.wait_exit());
    const int status_row = session.cursor_row() - 2;
    EXPECT_EQ("status 5", session.row_text(status_row).substr(0, 8)) << session.screen_text();
    EXPECT_EQ("left:; ", session.row_text(status_row + 1).substr(0, 7)) << session.screen_text();
  }
}

TEST(FailureReport, RedirectedInputWithTheTerminalAsOutputShowsTheReportWithoutWaiting) {
  ScratchDirectory directory;
  PtySession session({"/bin/sh", "-c", "exec \"$0\" locate < /dev/null", failing_program_path()},
                     directory.path());
  EXPECT_EQ(5, session.wait_exit());
  EXPECT_NE(std::string::npos, session.row_text(3).find("Illegal function call in module PLOVRIX"));
  EXPECT_EQ(std::string::npos, session.screen_text().find("Hit any key"));
  EXPECT_TRUE(same_settings(session.settings_before(), session.settings_now()));
}

TEST(FailureReport, ACrashStillGivesTheTerminalBack) {
  ScratchDirectory directory;
  PtySession session({failing_program_path(), "crash"}, directory.path());
  EXPECT_EQ(128 + SIGABRT, session.wait_exit());
  EXPECT_TRUE(session.cursor_visible());
  EXPECT_TRUE(same_settings(session.settings_before(), session.settings_now()));
}

}  // namespace
}  // namespace plovrix::testing
