// The start screen, the question and the decline, run by the real program's end over the fake
// platform.
#include "app/main_routine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "tests/fake_program.h"

namespace plovrix::testing {
namespace {

constexpr std::string_view kQuestion = "Do you wish to start the convert process (Y/N)?";

// Rows and columns passed to place count from 1, so screen row 4 is element 3 of the vector. Both
// the screen comparison and the redirected-output test take their expected text from here.
std::vector<std::string> start_screen_rows() {
  std::vector<std::string> rows = title_block_rows();
  place(rows, 4, 1, "WARNING: Use this program only if you are running a version of Quorvanthelix");
  place(rows, 5, 1, "         *prior* to v1.1 AND you use the ZEMB feature of Quorvanthelix.");
  place(rows, 7, 1, "         This program must be run from the directory that contains the file");
  place(rows, 8, 1,
        "         'QUORVAN.ZEM'.  It will upgrade the file and create a new file called");
  place(rows, 9, 1,
        "         'NEW.ZEM'.  Once the program has terminated normally, it is up to you");
  place(rows, 10, 1, "         to delete the original file (QUORVAN.ZEM) and rename this new file");
  place(rows, 11, 1, "         (NEW.ZEM) back to the original name (QUORVAN.ZEM).");
  place(rows, 13, 1, "         Please run this program only once or data corruption may occur!");
  place(rows, 16, 1, kQuestion);
  return rows;
}

std::vector<std::string> decline_rows() {
  std::vector<std::string> rows = title_block_rows();
  place(rows, 4, 1, "User opted not to convert - Normal exit");
  return rows;
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa". The texts counted in these tests cannot overlap themselves.
int count_of(std::string_view text, std::string_view part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The length 2 is needed because each of these keys starts with a zero byte; without it the
// constructor would stop there and leave an empty string.
const std::string kAltY("\0\x15", 2);
const std::string kF1("\0;", 2);
const std::string kUp("\0H", 2);

// Keys up to the answer, the questions they give, and the path the answer takes.
struct QuestionCase {
  const char* what;
  std::vector<std::string> keys;
  int questions;  // times the question is written
  bool declined;
};

// The count is the number of non-empty keys up to and including the answer. Enter, space, 7, x, y
// gives 5; in the burst a, b, y gives 3 and the n and q behind it add nothing. Each row must
// contain an answer, and in the declined rows it must be the last key, because the tests below
// depend on both.
const QuestionCase kQuestionCases[] = {
    {"y", {"y"}, 1, false},
    {"Y", {"Y"}, 1, false},
    {"n", {"n"}, 1, true},
    {"N", {"N"}, 1, true},
    {"polls that find nothing write nothing", {"", "", "", "n"}, 1, true},
    {"Esc", {"\x1b", "n"}, 2, true},
    {"Enter, space, digit, letter", {"\r", " ", "7", "x", "y"}, 5, false},
    {"Ctrl+C", {"\x03", "N"}, 2, true},
    {"Alt+y is not y", {kAltY, "y"}, 2, false},
    {"function and cursor keys", {kF1, kUp, "n"}, 3, true},
    {"the keypad's '.'", {".", "n"}, 2, true},
    {"a burst: one key per question, the rest unread", {"a", "b", "y", "n", "q"}, 3, false},
    {"no key at first, then one", {"", "q", "", "Y"}, 2, false},
};

// With standard output redirected and the keys from the terminal, every question written is in
// the stream.
TEST(Question, IsWrittenOncePerKeyThatIsNotAnAnswer) {
  for (const QuestionCase& c : kQuestionCases) {
    SCOPED_TRACE(c.what);
    FakeProgram program;
    program.process.output_console = false;
    program.terminal.keys.assign(c.keys.begin(), c.keys.end());
    // Present for the rows that answer y and go on to convert; the declined rows leave it alone.
    program.files.add_file("QUORVAN.ZEM");
    EXPECT_EQ(0, program.run());
    EXPECT_EQ(c.questions, count_of(program.process.output, kQuestion)) << program.process.output;
    // This check and the next are a pair: exactly one of the two closing texts may appear, which
    // proves the path taken and not just the exit status of 0, which both paths share.
    EXPECT_EQ(c.declined ? 1 : 0,
              count_of(program.process.output, "User opted not to convert - Normal exit"));
    EXPECT_EQ(c.declined ? 0 : 1, count_of(program.process.output, "- Closing all files"));
    // Keys after the answer stay unread.
    const auto answer = std::find_if(c.keys.begin(), c.keys.end(), [](const std::string& key) {
      return key == "y" || key == "Y" || key == "n" || key == "N";
    });
    // In the burst row the answer is at index 2 of 5 keys, so 5 - 2 - 1 = 2 keys must remain.
    EXPECT_EQ(static_cast<std::size_t>(c.keys.end() - answer - 1), program.terminal.keys.size());
  }
}

// On the screen the question is written over itself: each writing is one more frame of the
// same screen, while polls that find nothing show nothing.
TEST(Question, OnTheScreenTheStartScreenStandsUnchangedWhileKeysAreWrong) {
  const std::vector<std::string> start = start_screen_rows();
  // -1 means not measured yet; the first declined row sets it.
  int frames_for_one_question = -1;
  for (const QuestionCase& c : kQuestionCases) {
    // pop_back below removes the answer only where it is the last key. The burst row ends in q, so
    // there it would remove the wrong key and leave the y.
    if (!c.declined) continue;
    SCOPED_TRACE(c.what);
    FakeProgram program;
    program.terminal.keys.assign(c.keys.begin(), c.keys.end());
    program.terminal.keys.pop_back();  // the answer: the wait ends with the script instead
    // The exception stops the program in the middle of its wait, so the checks below see the
    // screen as it stands while the question is open, before the decline can clear it.
    EXPECT_THROW(program.run(), std::runtime_error);
    EXPECT_EQ("", screen_differences(start, program.terminal.rows()));
    // The question fills row 16 and ends its line, which leaves the cursor at the start of row 17.
    EXPECT_EQ(17, program.terminal.end_row);
    EXPECT_EQ(1, program.terminal.end_column);
    for (int column = 1; column <= 80; ++column) {
      // The title is 33 characters long and covers columns 23 to 55; the question below is 47 long
      // and starts at column 1. Just these cells carry 15, while the warning rows and the bottom
      // row stay at 7.
      EXPECT_EQ(column >= 23 && column <= 55 ? 15 : 7, program.terminal.attribute_at(1, column));
      EXPECT_EQ(column <= 47 ? 15 : 7, program.terminal.attribute_at(16, column));
      EXPECT_EQ(7, program.terminal.attribute_at(4, column));
      EXPECT_EQ(7, program.terminal.attribute_at(25, column));
    }
    // The baseline is right only because the first declined row, n, asks once. F1, Up, n asks 3
    // times, so it must show the baseline plus 2 frames, and the row of empty polls must show the
    // baseline itself.
    if (frames_for_one_question < 0) frames_for_one_question = program.terminal.frame_count;
    EXPECT_EQ(frames_for_one_question + c.questions - 1, program.terminal.frame_count);
  }
}

TEST(Question, AResizeWhileWaitingRepaintsTheSameScreen) {
  FakeProgram program;
  // The empty polls on both sides of the resize show that the one repaint comes from the resize
  // and not from waiting.
  program.terminal.keys = {"", FakeTerminal::kResize, "", "n"};
  EXPECT_EQ(0, program.run());
  EXPECT_EQ(1, program.terminal.repaint_count);
}

// A terminal larger than the screen shows the shell's text around the grid until a frame blanks
// it: each screen that begins by clearing blanks it once, and nothing else does.
TEST(Screens, EachScreenThatClearsBlanksTheTerminalAroundTheGridOnce) {
  // The start screen clears once and the screen after it once more, hence 2 in both rows; the
  // wrong key x asks again without a clear.
  const struct {
    const char* what;
    std::deque<std::string> keys;
    int clears;
  } cases[] = {
      {"the start screen, a wrong key, the decline", {"x", "n"}, 2},
      {"the start screen, then the pass", {"y"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeProgram program;
    program.terminal.keys = c.keys;
    // Three 55-byte records with codes that are not blank, so the pass has progress to write after
    // its clear.
    program.files.add_file("QUORVAN.ZEM", std::string(55 * 3, 'a'));
    EXPECT_EQ(0, program.run());
    EXPECT_EQ(c.clears, program.terminal.clear_count);
    // More frames than clears proves that some frames were shown without one; otherwise a clear
    // with every frame could go unnoticed.
    EXPECT_GT(program.terminal.frame_count, c.clears);
  }
}

TEST(Decline, ShowsTheTitleAndTheMessageAfterTheBellAndEndsNormally) {
  for (const char* answer : {"n", "N"}) {
    SCOPED_TRACE(answer);
    FakeProgram program;
    // No QUORVAN.ZEM is added, so the empty file list checked below also shows that the decline
    // created no NEW.ZEM.
    program.terminal.keys = {answer};
    program.process.output = "";
    EXPECT_EQ(0, program.run());
    EXPECT_EQ("", screen_differences(decline_rows(), program.terminal.rows()));
    EXPECT_EQ(5, program.terminal.end_row);
    EXPECT_EQ(1, program.terminal.end_column);
    EXPECT_EQ("\a", program.process.output);  // the bell, and nothing else on the stream
    EXPECT_TRUE(program.terminal.restored);
    EXPECT_EQ(0, program.terminal.discard_count) << "a normal end waits for no key";
    EXPECT_TRUE(program.files.entries().empty()) << "the decline touches no file";
    EXPECT_EQ(0, program.files.count(FileCall::kOpen));
  }
}

TEST(RedirectedInput, AnswersComeByteByByteAndTheEndOfInputEndsNormally) {
  // Each byte is one key. In "xyz" the x is refused, the y accepted and the z left unread, so 2
  // questions. In "ab" both are refused and a third question meets the end of input, so the
  // question is the last line and the status is still 0.
  const struct {
    const char* input;
    int questions;
    const char* last_line;
  } cases[] = {
      {"n", 1, "User opted not to convert - Normal exit\r\n"},
      {"xyz", 2, "(Don't forget to rename the NEW.ZEM to QUORVAN.ZEM)\r\n"},
      {"\x1b\rN", 3, "User opted not to convert - Normal exit\r\n"},
      {"", 1, "Do you wish to start the convert process (Y/N)?\r\n"},
      {"ab", 3, "Do you wish to start the convert process (Y/N)?\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    FakeProgram program;
    program.process.input_console = false;
    program.process.output_console = false;
    // With no terminal attached there is nothing to draw on, which is why the frame count must be
    // 0 at the end.
    program.terminal.is_attached = false;
    program.process.input = c.input;
    program.files.add_file("QUORVAN.ZEM");
    EXPECT_EQ(0, program.run());
    EXPECT_EQ(c.questions, count_of(program.process.output, kQuestion));
    EXPECT_TRUE(program.process.output.ends_with(c.last_line)) << program.process.output;
    EXPECT_EQ(0, program.terminal.frame_count);
  }
}

TEST(RedirectedOutput, TheDeclineWritesItsLinesAndTheBellAsBytes) {
  FakeProgram program;
  program.process.output_console = false;
  program.terminal.keys = {"q", "n"};
  EXPECT_EQ(0, program.run());
  const std::string title = "Quorvanthelix ZEMB file Converter\r\n(rev 11/21/94)\r\n";
  std::string expected = title;
  // Rows 6, 12, 14 and 15 are blank on the screen and are left out, as moving the cursor past them
  // puts nothing in the stream.
  for (int row : {4, 5, 7, 8, 9, 10, 11, 13}) {
    std::string line = start_screen_rows()[static_cast<std::size_t>(row - 1)];
    // Rows taken from the screen can end in padding that the stream does not hold, so trailing
    // spaces are cut before the line end is added.
    line.erase(line.find_last_not_of(' ') + 1);
    expected += line + "\r\n";
  }
  // Twice, because the q is refused and the question written again before the n.
  expected += std::string(kQuestion) + "\r\n" + std::string(kQuestion) + "\r\n";
  // The title is written again for the decline's own screen, and the bell comes between it and the
  // message.
  expected += title + "\aUser opted not to convert - Normal exit\r\n";
  EXPECT_EQ(expected, program.process.output);
}

}  // namespace
}  // namespace plovrix::testing
