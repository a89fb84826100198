// The real program on a pseudo-terminal, read back through a terminal emulator.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/pty_session.h"
#include "tests/run_checks.h"

namespace plovrix::testing {
namespace {

using namespace std::chrono_literals;

// Whether every row shows the listed texts in their colours and blanks elsewhere.
bool shows(const PtySession& session, const std::vector<ShownLine>& lines) {
  // Rows and columns count from 1, while string indices count from 0, so a text at column 23
  // replaces index 22 onwards. The 80 blanks underneath make stray output fail the row just as a
  // missing text does.
  for (int row = 1; row <= 25; ++row) {
    std::string expected(80, ' ');
    for (const ShownLine& line : lines) {
      if (line.row == row)
        expected.replace(line.column - 1, std::string(line.text).size(), line.text);
    }
    if (session.row_text(row) != expected) return false;
    for (const ShownLine& line : lines) {
      // Only the first cell of each listed text is checked for its colour; the characters were
      // already compared above.
      if (line.row == row && session.colour_at(row, line.column) != line.colour) return false;
    }
  }
  return true;
}

class TerminalRun : public ::testing::Test {
 protected:
  ScratchDirectory directory;
  // Declared after the directory it starts in, so the session is built second and destroyed first,
  // while the directory still exists.
  PtySession session{{plovrix_path()}, directory.path()};

  void wait_for_question() {
    ASSERT_TRUE(session.wait_for_text(16, kQuestion)) << session.screen_text();
  }
};

TEST_F(TerminalRun, StartScreenShowsTitleWarningAndQuestionWithHiddenCursor) {
  wait_for_question();
  // The question can appear before the rest of the screen has been read back, so the full state is
  // polled. The result is dropped because the expectations below repeat the check and report what
  // differs.
  session.wait_until(
      [&] { return shows(session, kStartScreenLines) && !session.cursor_visible(); });
  expect_screen(session, kStartScreenLines);
  EXPECT_FALSE(session.cursor_visible());
  EXPECT_TRUE(session.running());
}

TEST_F(TerminalRun, KeysOtherThanYesOrNoLeaveTheQuestionWaiting) {
  wait_for_question();
  const std::string before = session.screen_text();
  const struct {
    const char* name;
    const char* bytes;
  } keys[] = {{"x", "x"},       {"Enter", "\r"},         {"Esc", "\x1b"},    {"space", " "},
              {"F1", "\x1bOP"}, {"Up", "\x1b[A"},        {"Ctrl-C", "\x03"}, {"Ctrl-\\", "\x1c"},
              {"digit", "7"},   {"Ctrl-Up", "\x1b[1;5A"}};
  for (const auto& key : keys) {
    // Keys go out one at a time with a pause, so a failure names its key and the lone ESC does not
    // run together with the byte sent after it.
    session.send(key.bytes);
    session.settle(120ms);
    EXPECT_TRUE(session.running()) << key.name;
    EXPECT_EQ(before, session.screen_text()) << key.name;
  }
  // A valid answer after the ten wrong keys shows that the program was still reading input, not
  // merely still alive.
  session.send("n");
  EXPECT_EQ(0, session.wait_exit());
}

TEST(TerminalDecline, NEitherCaseShowsTheMessageRingsAndGivesTheTerminalBack) {
  for (const char* answer : {"n", "N"}) {
    SCOPED_TRACE(answer);
    ScratchDirectory directory;
    PtySession session({plovrix_path()}, directory.path());
    ASSERT_TRUE(session.wait_for_text(16, kQuestion));
    // Keys typed after the answer are never read: they must not reach the shell either.
    session.send(std::string(answer) + "zz");
    EXPECT_EQ(0, session.wait_exit());
    // The first two start lines stay and the message takes row 4. Since the other cells must be
    // blank, the question on row 16 has to be gone.
    expect_screen(session, {kStartScreen[0],
                            kStartScreen[1],
                            {4, 1, "User opted not to convert - Normal exit", kWhite}});
    EXPECT_EQ(5, session.cursor_row());
    EXPECT_EQ(1, session.cursor_column());
    EXPECT_TRUE(session.cursor_visible());
    EXPECT_EQ(1, session.bells());
    EXPECT_TRUE(same_settings(session.settings_before(), session.settings_now()));
    EXPECT_EQ(0, session.unread_input());
    EXPECT_TRUE(directory.names().empty()) << "the decline creates no file";
  }
}

TEST_F(TerminalRun, AKeyTypedBeforeTheQuestionIsAnAnswer) {
  // Sent without waiting for the question, so the byte may sit in the terminal's input until the
  // program reads it; it must not be thrown away at startup.
  session.send("n");
  EXPECT_EQ(0, session.wait_exit());
  EXPECT_NE(std::string::npos, session.row_text(4).find("User opted not to convert"));
}

TEST_F(TerminalRun, TerminationSignalGivesTheTerminalBack) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    // Each signal ends its program, so each round needs its own session; these locals hide the
    // fixture's members of the same names.
    ScratchDirectory directory;
    PtySession session({plovrix_path()}, directory.path());
    ASSERT_TRUE(session.wait_for_text(16, kQuestion));
    session.settle(50ms);
    kill(session.pid(), signal_number);
    // The status follows the shell convention of 128 plus the signal number: SIGTERM (15) gives
    // 143 and SIGHUP (1) gives 129.
    EXPECT_EQ(128 + signal_number, session.wait_exit());
    EXPECT_TRUE(session.cursor_visible());
    EXPECT_TRUE(same_settings(session.settings_before(), session.settings_now()));
  }
}

TEST_F(TerminalRun, InterruptAndQuitSignalsDoNotStopIt) {
  wait_for_question();
  kill(session.pid(), SIGINT);
  kill(session.pid(), SIGQUIT);
  session.settle(150ms);
  EXPECT_TRUE(session.running());
  session.send("n");
  EXPECT_EQ(0, session.wait_exit());
}

TEST(TerminalRedirectedInput, TheEndOfInputEndsNormallyAndGivesTheTerminalBack) {
  ScratchDirectory directory;
  // The argument after the command string becomes $0, so the path needs no quoting of its own.
  // exec replaces the shell, so the exit status is the program's; only its input is redirected.
  PtySession session({"/bin/sh", "-c", "exec \"$0\" < /dev/null", plovrix_path()},
                     directory.path());
  EXPECT_EQ(0, session.wait_exit());
  EXPECT_NE(std::string::npos, session.row_text(16).find(kQuestion));
  EXPECT_TRUE(session.cursor_visible());
  // The question stays on row 16 and the cursor moves to the start of the row below it, ready for
  // a shell prompt.
  EXPECT_EQ(17, session.cursor_row());
  EXPECT_EQ(1, session.cursor_column());
  EXPECT_TRUE(same_settings(session.settings_before(), session.settings_now()));
  EXPECT_TRUE(directory.names().empty());
}

TEST_F(TerminalRun, StoppedFromOutsideItGivesTheTerminalBackAndRedrawsWhenContinued) {
  wait_for_question();
  session.settle(50ms);
  // SIGTSTP can be caught, unlike SIGSTOP, which lets the program restore the terminal before it
  // stops.
  kill(session.pid(), SIGTSTP);
  // The shell gets its terminal back while the program is stopped.
  ASSERT_TRUE(session.wait_until([&] {
    return session.cursor_visible() &&
           same_settings(session.settings_before(), session.settings_now());
  }));
  kill(session.pid(), SIGCONT);
  // The cursor being hidden again is the sign that the program has resumed; only then is it
  // meaningful to check that its own terminal settings are back.
  ASSERT_TRUE(session.wait_until([&] { return !session.cursor_visible(); }));
  EXPECT_FALSE(same_settings(session.settings_before(), session.settings_now()));
  session.send("n");
  EXPECT_EQ(0, session.wait_exit());
  EXPECT_NE(std::string::npos, session.row_text(4).find("User opted not to convert"));
  EXPECT_TRUE(same_settings(session.settings_before(), session.settings_now()));
}

TEST(TerminalSize, ASmallTerminalShowsWhatFitsAndTheWholeScreenAfterEnlarging) {
  ScratchDirectory directory;
  PtySession session({plovrix_path()}, directory.path(), 10, 30);
  // Row 10 is the last row of this terminal, and the 22 characters awaited fit its 30 columns, so
  // finding them means that drawing has reached the bottom.
  ASSERT_TRUE(session.wait_for_text(10, "         to delete the"));
  // Nothing wrapped onto the next row, nothing scrolled.
  for (const ShownLine& line : kStartScreen) {
    if (line.row <= 10 && line.column == 1) {
      EXPECT_EQ(std::string(line.text).substr(0, 30), session.row_text(line.row));
    }
  }
  // Row 6 is blank between two paragraphs, so the cut-off end of row 5 would show up here if it
  // wrapped.
  EXPECT_EQ(std::string(30, ' '), session.row_text(6));
  session.resize(25, 80);
  // The signal tells the program to look at its new size. Row 16 did not exist on ten rows, so the
  // question there proves a redraw.
  kill(session.pid(), SIGWINCH);
  ASSERT_TRUE(session.wait_for_text(16, kQuestion)) << session.screen_text();
  expect_screen(session, kStartScreenLines);
  session.send("n");
  EXPECT_EQ(0, session.wait_exit());
}

}  // namespace
}  // namespace plovrix::testing
