/*
 * Checks the console against a fake process and a fake terminal: the tests print, place the cursor
 * and read keys, then compare the console's cells and cursor, the frames the terminal was shown
 * and the bytes the process received. The clock and the frame ticks are plain values that the
 * tests move by hand, so the number of frames and bells follows from the steps and not from the
 * speed of the machine. Redirected output is buffered, so a test must flush or read a key before
 * it can expect the bytes. Towards the end, random steps are also run a second way, through the
 * plain calls or a model of the rules, and both results must agree.
 */
#include "runtime/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <string>

#include "runtime/platform/fake/fake_platform.h"
#include "runtime/run_error.h"
#include "tests/console_model.h"
#include "tests/run_error_of.h"

namespace plovrix {
namespace {

using testing::run_error_of;

class ConsoleTest : public ::testing::Test {
 protected:
  // The order of these members matters: the terminal is built on the process and the console on
  // both, and they are destroyed in reverse, so what the console refers to outlives it.
  FakeProcess process;
  FakeTerminal terminal{process};
  Console console{terminal, process};

  // Reads the console's own grid and not the terminal's copy, so a test can call it without
  // waiting for a frame. It gives the character codes only; attributes have to be compared cell by
  // cell.
  std::string row(int number) const {
    std::string text;
    for (int column = 1; column <= kColumns; ++column) {
      text += static_cast<char>(cell_at(console.cells(), number, column).code);
    }
    return text;
  }
  // Row `number` holds `text` from column 1, then blanks.
  void expect_row(int number, std::string text) const {
    // Pads a short text to 80 characters, so leftovers behind it on the row fail the comparison. A
    // text longer than the row would be cut here and its tail go unchecked.
    text.resize(kColumns, ' ');
    EXPECT_EQ(text, row(number)) << "row " << number;
  }
  // The column can be 81: that is where the cursor stands after a write to column 80, before
  // anything moves it to the next row.
  void expect_cursor(int row, int column) const {
    EXPECT_EQ(row, console.cursor_row());
    EXPECT_EQ(column, console.cursor_column());
  }
  // Rows 1 to 25 hold "r1" to "r25".
  void fill_rows() {
    // Places each text with locate and writes no line end, so filling row 25 does not scroll. The
    // rest of each row keeps what it held, so a test that compares whole rows needs a blank screen
    // first.
    for (int number = 1; number <= 25; ++number) {
      console.locate(number, 1);
      console.print_text("r" + std::to_string(number));
    }
  }
};

TEST_F(ConsoleTest, ClearScreenBlanksEveryCellInTheCurrentColoursAndHomesTheCursor) {
  fill_rows();
  console.set_colour(14, 1);
  console.clear_screen();
  // The attribute holds the background in its high half: 14 on 1 is 1 * 16 + 14 = 0x1E.
  for (const Cell& cell : console.cells()) EXPECT_EQ((Cell{' ', 0x1E}), cell);
  expect_cursor(1, 1);
}

TEST_F(ConsoleTest, LineEndOnTheLastTwoRowsScrollsRowsOneToTwentyFourOnly) {
  // Both start rows must give the same result: row 1 is lost, rows 2 to 24 move up one, row 24
  // comes in blank, and row 25 stays. From row 25 the cursor therefore ends on row 24 as well.
  for (int start_row : {24, 25}) {
    SCOPED_TRACE(start_row);
    console.clear_screen();
    fill_rows();
    // Set after the rows are filled, so the blank row that scrolls in shows whether it takes the
    // current colours: 2 on 4 is 0x42. In the second pass the clear already used these colours, so
    // the first pass is the one that proves it.
    console.set_colour(2, 4);
    console.locate(start_row, 5);
    console.print_line("");
    expect_cursor(24, 1);
    expect_row(1, "r2");
    expect_row(23, "r24");
    expect_row(25, "r25");
    for (int column = 1; column <= kColumns; ++column) {
      EXPECT_EQ((Cell{' ', 0x42}), cell_at(console.cells(), 24, column));
    }
  }
}

TEST_F(ConsoleTest, ColumnEightyOneAndTheRoomCheck) {
  const std::string eighty(80, 'a');
  console.clear_screen();
  // Eighty characters from column 1 leave the cursor at column 81 of row 1. The line end then
  // takes it to row 2; a wrap at column 81 followed by a line end would have given row 3.
  console.print_line(eighty);
  expect_cursor(2, 1);  // one row down, not two

  console.print_text(eighty);
  expect_cursor(2, 81);
  // At column 81 the room is 0, so a line end comes before the "b", which lands in row 3, column
  // 1.
  console.print_text("b");
  expect_cursor(3, 2);
  expect_row(3, "b");

  console.locate(5, 75);
  // The room is counted with the cursor's own column: 80 - 75 + 1 = 6, too little for ten
  // characters. The whole text moves down, and nothing of it is left on row 5.
  console.print_text("0123456789");  // room 6: a line end first
  expect_row(5, "");
  expect_row(6, "0123456789");

  console.locate(8, 75);
  console.print_text("012345");  // exactly the room: stays on the row
  // Index 74 of the row text is column 75, as columns count from 1.
  EXPECT_EQ("012345", row(8).substr(74));
  expect_cursor(8, 81);

  console.locate(10, 1);
  console.print_text(std::string(100, 'c'));  // from column 1: no line end first, it wraps
  expect_row(10, std::string(80, 'c'));
  expect_row(11, std::string(20, 'c'));
  expect_cursor(11, 21);

  console.locate(13, 80);
  console.print_text("");  // an empty text always fits
  expect_cursor(13, 80);
}

TEST_F(ConsoleTest, ControlCodesMoveTheCursorAsThePcScreenDoes) {
  // Tab stops lie at columns 9, 17 and so on. A tab from column 80 stops at 81, and one from 81
  // goes on to column 9 of the next row. Codes 28 and 29 wrap at the row's ends, but not out of
  // rows 24 and 25 or above row 1: 28 at 24,80 and 29 at 25,1 stay. Codes 30 and 31 likewise stay
  // on rows 1, 24 and 25 where the table says so.
  const struct {
    std::uint8_t code;
    int row, column;          // start
    int end_row, end_column;  // after the code
  } cases[] = {
      {7, 5, 5, 5, 5},      {9, 5, 1, 5, 9},      {9, 5, 9, 5, 17},   {9, 5, 80, 5, 81},
      {9, 5, 81, 6, 9},     {10, 5, 5, 6, 1},     {13, 5, 5, 6, 1},   {11, 5, 5, 1, 1},
      {12, 5, 5, 1, 1},     {28, 5, 5, 5, 6},     {28, 5, 80, 6, 1},  {28, 5, 81, 6, 1},
      {28, 24, 80, 24, 80}, {28, 25, 80, 25, 80}, {29, 5, 5, 5, 4},   {29, 5, 1, 4, 80},
      {29, 1, 1, 1, 1},     {29, 25, 1, 25, 1},   {29, 5, 81, 5, 80}, {30, 5, 5, 4, 5},
      {30, 1, 5, 1, 5},     {30, 25, 5, 25, 5},   {31, 5, 5, 6, 5},   {31, 24, 5, 24, 5},
      {31, 25, 5, 25, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "code " << int{c.code} << " at " << c.row << "," << c.column);
    console.clear_screen();
    const std::string code(1, static_cast<char>(c.code));
    if (c.column == 81) {
      // Column 81 is reached by writing column 80; from column 1 no line end comes first.
      console.locate(c.row, 1);
      console.print_text(std::string(80, 'x') + code);
    } else {
      console.locate(c.row, c.column);
      console.print_text(code);
    }
    expect_cursor(c.end_row, c.end_column);
  }
}

TEST_F(ConsoleTest, TabWritesBlanksAndOtherLowCodesAreCells) {
  console.clear_screen();
  console.locate(3, 3);
  console.set_colour(4, 0);
  // The length is given because the text holds a byte 0, at which a plain literal would end. From
  // column 3, "a" takes column 3, the tab blanks 4 to 8, and "b" to the last byte take 9 to 13:
  // eleven cells, with the cursor at 14.
  console.print_text(std::string("a\tb\0c\x1b\x08", 7));
  // A tab writes its blanks in the current colour. Had it only moved the cursor, this cell would
  // still have the attribute of the clear, which was made before the colour was set.
  EXPECT_EQ((Cell{' ', 4}), cell_at(console.cells(), 3, 5));
  const std::uint8_t codes[] = {'a', ' ', ' ', ' ', ' ', ' ', 'b', 0, 'c', 0x1B, 0x08};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(codes[i], cell_at(console.cells(), 3, 3 + i).code) << i;
  expect_cursor(3, 14);
}

TEST_F(ConsoleTest, FormFeedClearsAndGoesOnAtTheTopLeft) {
  fill_rows();
  console.locate(10, 10);
  // The "ab" is written on row 10 first and then wiped by the form feed, which is why row 10 is
  // expected blank.
  console.print_text("ab\fcd");
  expect_row(1, "cd");
  expect_row(10, "");
  expect_cursor(1, 3);
}

TEST_F(ConsoleTest, BellInTextRingsWithoutMovingTheCursor) {
  console.clear_screen();
  console.print_text("a\ab");
  expect_row(1, "ab");
  expect_cursor(1, 3);
  // On the screen path the process receives no text, as that goes to the terminal in frames; its
  // output here is the bell alone.
  EXPECT_EQ("\a", process.output);
}

TEST_F(ConsoleTest, BellsSoundWithFramesAtMostOnePerFrameInterval) {
  console.clear_screen();
  console.print_line("title");
  // Draws what is pending, so the one extra frame counted below can only come from the bell. The
  // 100 ms after it put the last frame and bell well behind the 16 ms interval.
  console.flush();
  process.clock_ms += 100;

  // After a quiet time the bell sounds at once, behind a frame of the text written before it.
  int frames = terminal.frame_count;
  console.print_text("a\ab");
  EXPECT_EQ("\a", process.output);
  EXPECT_EQ(frames + 1, terminal.frame_count);
  EXPECT_EQ('a', cell_at(terminal.shown, 2, 1).code);
  EXPECT_EQ(' ', cell_at(terminal.shown, 2, 2).code) << "the frame came before the text after it";

  // Bells in every write, 2 ms apart: one per frame interval, each behind a frame.
  std::size_t bells = 1;
  // The 400 writes take 800 ms in all. Each holds three bells, yet a 16 ms interval covers eight
  // writes and lets one bell through, so 50 are added to the one already counted.
  for (int write = 0; write < 400; ++write) {
    process.clock_ms += 2;
    frames = terminal.frame_count;
    console.locate(9, 1);
    console.print_text("- Processing ZEMB code# ");
    console.print_line(std::string("AB\aC\aD\a", 7));
    const std::size_t now =
        static_cast<std::size_t>(std::count(process.output.begin(), process.output.end(), '\a'));
    if (now != bells) {
      EXPECT_EQ(bells + 1, now) << "write " << write;
      EXPECT_GT(terminal.frame_count, frames) << "a bell without a frame, write " << write;
      // The label is 24 characters long, so the value starts at index 24. Bells take no cell,
      // which leaves "ABCD"; the frame may be drawn at the first bell, but the row already holds
      // the rest from the writes before.
      EXPECT_EQ(std::string("ABCD   "), terminal.row_text(9).substr(24, 7)) << write;
      bells = now;
    }
  }
  EXPECT_EQ(1 + 800 / 16, bells);
  EXPECT_LE(terminal.frame_count, 800 / 16 + 3) << "bells add no frames of their own";

  // The bell of beep() too: after a quiet time, at once and behind the screen written so far.
  process.clock_ms += 100;
  // Changes the cursor and no cell, so the frame counted after the beep is owed to the beep
  // itself.
  console.locate(4, 1);
  frames = terminal.frame_count;
  console.beep();
  EXPECT_EQ(frames + 1, terminal.frame_count);
  EXPECT_EQ(bells + 1, static_cast<std::size_t>(
                           std::count(process.output.begin(), process.output.end(), '\a')));
  console.print_line("message");
  console.flush();
  EXPECT_EQ(bells + 1, static_cast<std::size_t>(
                           std::count(process.output.begin(), process.output.end(), '\a')))
      << "the message brings no bell of its own";
}

// The frame a bell sounds behind shows the text before it; what follows the bell in the same
// text comes with a later frame, at the latest when the output is brought up to date.
TEST_F(ConsoleTest, TextBehindABellReachesTheTerminal) {
  // Runs once with frames paced by the clock and once by ticks. Both the clock and the count are
  // moved below, and the count matters only when the process points to it.
  for (const bool ticks : {false, true}) {
    FakeProcess process;
    std::atomic<std::uint32_t> count{0};
    if (ticks) process.ticks = &count;
    FakeTerminal terminal{process};
    Console console{terminal, process};
    console.clear_screen();
    console.flush();
    process.clock_ms += 100;
    ++count;
    console.print_line("a\ab");
    // The bell drew a frame that ended at "a", and no time has passed since, so "b" is still
    // pending. The flush must bring it out without sounding the bell again.
    console.flush();
    EXPECT_EQ("\a", process.output);
    EXPECT_EQ("ab", terminal.row_text(1).substr(0, 2)) << "ticks " << ticks;
  }
}

TEST_F(ConsoleTest, SetColourMakesTheAttributeAndRejectsValuesOutOfRange) {
  // The low four bits are the foreground, the next three the background, and the top bit the blink
  // of foregrounds from 16 up. 31 on 7 gives 15 + 7 * 16 + 128 = 0xFF. A background from 8 up
  // loses its fourth bit, so 7 on 8 equals 7 on 0. 256 is refused and not cut down to a byte.
  const struct {
    int foreground, background;
    int attribute;  // -1: raises 5
  } cases[] = {{7, 0, 0x07},  {15, 0, 0x0F}, {0, 7, 0x70},  {14, 1, 0x1E}, {16, 0, 0x80},
               {31, 7, 0xFF}, {7, 8, 0x07},  {7, 15, 0x77}, {32, 0, -1},   {7, 16, -1},
               {-1, 0, -1},   {7, -1, -1},   {256, 0, -1},  {0, 256, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.foreground << " on " << c.background);
    // Starts each case from 0x53, a value no accepted case gives, so that a rejected call that
    // still changed something would show.
    console.set_colour(3, 5);
    const int error = run_error_of([&] { console.set_colour(c.foreground, c.background); });
    if (c.attribute < 0) {
      EXPECT_EQ(kIllegalFunctionCall, error);
      EXPECT_EQ(0x53, console.attribute()) << "a rejected colour changes nothing";
    } else {
      EXPECT_EQ(0, error);
      EXPECT_EQ(c.attribute, console.attribute());
    }
  }
}

TEST_F(ConsoleTest, LocateAcceptsTheScreenAndRejectsEverythingElse) {
  // Column 81 is refused here although the cursor can stand there after a write; it is reached by
  // writing, not by placing.
  const struct {
    int row, column;
    bool accepted;
  } cases[] = {{1, 1, true},  {25, 1, true},  {25, 80, true}, {0, 1, false},  {26, 1, false},
               {1, 0, false}, {1, 81, false}, {-1, 5, false}, {300, 5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.row << "," << c.column);
    console.locate(7, 7);
    const int error = run_error_of([&] { console.locate(c.row, c.column); });
    EXPECT_EQ(c.accepted ? 0 : kIllegalFunctionCall, error);
    if (c.accepted) {
      expect_cursor(c.row, c.column);
    } else {
      expect_cursor(7, 7);
    }
  }
}

class RedirectedConsoleTest : public ::testing::Test {
 protected:
  // The console reads where its output goes once, in its constructor. The tests of this fixture
  // therefore work on a Console they make themselves after this is set.
  RedirectedConsoleTest() { process.output_console = false; }
  FakeProcess process;
  FakeTerminal terminal{process};
  Console console{terminal, process};
};

TEST_F(RedirectedConsoleTest, TextGoesToStandardOutputAsBytes) {
  const struct {
    const char* name;
    std::function<void(Console&)> steps;
    std::string bytes;
  } cases[] = {
      {"line", [](Console& c) { c.print_line("abc"); }, "abc\r\n"},
      {"empty line", [](Console& c) { c.print_line(""); }, "\r\n"},
      {"every byte 7 in its place, however close together",
       [](Console& c) {
         // Unlike bells on the screen, bells in redirected output are not paced or merged: they
         // are bytes of the text and keep their number and place.
         for (int i = 0; i < 500; ++i) c.print_line("A\a\aB");
       },
       [] {
         std::string lines;
         for (int i = 0; i < 500; ++i) lines += "A\a\aB\r\n";
         return lines;
       }()},
      {"byte 0 dropped, 10 and 13 as line ends",
       [](Console& c) { c.print_text(std::string("a\0b\nc\rd", 7)); }, "ab\r\nc\r\nd"},
      {"screen steps write nothing",
       [](Console& c) {
         c.clear_screen();
         c.locate(5, 5);
         c.set_colour(15, 0);
         c.print_text("x");
       },
       "x"},
      {"room check on the output column",
       [](Console& c) {
         // Leaves the output column at 76 with room for 5, so the ten digits get a line end first.
         // Redirected output has no cursor on a grid, but its column is counted in the same way.
         c.print_text(std::string(75, 'a'));
         c.print_text("0123456789");
       },
       std::string(75, 'a') + "\r\n0123456789"},
      {"a tab moves the output column to the next stop",
       [](Console& c) {
         c.print_text(std::string(70, 'a') + "\t");  // column 73
         c.print_text("12345678");                   // room 8: fits
         c.print_text("z");                          // column 81, room 0
       },
       std::string(70, 'a') + "\t12345678\r\nz"},
      {"11 and 12 start the column again",
       [](Console& c) { c.print_text(std::string(70, 'a') + "\f" + std::string(12, 'b')); },
       std::string(70, 'a') + "\f" + std::string(12, 'b')},
      {"bell", [](Console& c) { c.beep(); }, "\a"},
      {"every byte 7 in its place, however close together",
       [](Console& c) {
         for (int i = 0; i < 300; ++i) {
           c.print_line(std::string("a\a\ab\a", 5));
           // The beep must land behind the line end just written and before the next line, so it
           // has to pass through the same buffer as the text.
           c.beep();
         }
       },
       [] {
         std::string bytes;
         for (int i = 0; i < 300; ++i) bytes += std::string("a\a\ab\a\r\n\a", 8);
         return bytes;
       }()},
      {"runs of bytes between acting bytes",
       [](Console& c) {
         // The length 11 keeps the byte 0 in the text, and ten bytes come out because that one is
         // dropped. The expected literal must stay split after \x01, since the hex escape would
         // otherwise take "cd" as more digits.
         c.print_text(
             std::string("ab\x01\0"
                         "cd\x1b\tef\x0b",
                         11));
       },
       std::string("ab\x01"
                   "cd\x1b\tef\x0b",
                   10)},
  };
  for (const auto& c : cases) {
    // A fresh console for each case starts the output column at 1 and the output empty, so no case
    // depends on the one before it.
    FakeProcess fresh_process;
    fresh_process.output_console = false;
    FakeTerminal fresh_terminal(fresh_process);
    Console fresh(fresh_terminal, fresh_process);
    c.steps(fresh);
    fresh.flush();
    EXPECT_EQ(c.bytes, fresh_process.output) << c.name;
  }
}

// Redirected output is gathered in a buffer of 64 KiB and written when it is full: whatever fills
// it to the last byte, the bytes come out in order and the buffer never holds more than it has
// room for (no write is larger, but that of a text longer than the whole buffer).
TEST_F(RedirectedConsoleTest, AFullBufferIsWrittenBeforeMoreIsAdded) {
  // Must equal the size of the buffer in the redirected output. The cases are built around it:
  // with another size they would still pass but no longer meet the edges.
  constexpr std::size_t kBuffer = 64 * 1024;
  const struct {
    const char* name;
    std::size_t length;  // of a text written from column 1, then a line end
  } cases[] = {
      {"a line end that just fits", kBuffer - 2},
      {"a line end one byte short of room", kBuffer - 1},
      {"a line end behind a full buffer", kBuffer},
      {"a text longer than the buffer", kBuffer + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProcess fresh_process;
    fresh_process.output_console = false;
    FakeTerminal fresh_terminal(fresh_process);
    Console fresh(fresh_terminal, fresh_process);
    const std::string text(c.length, 'a');
    fresh.print_line(text);
    fresh.print_line("b");
    fresh.flush();
    // Compared inside EXPECT_TRUE, so a failure does not print two texts of 64 KiB.
    EXPECT_TRUE(fresh_process.output == text + "\r\nb\r\n");
    EXPECT_GE(std::max(kBuffer, c.length), fresh_process.largest_write);
  }
}

TEST_F(RedirectedConsoleTest, OutputIsWrittenBeforeAKeyIsRead) {
  process.input_console = false;
  // Made after the input is switched, as the console reads that once too. The fixture has already
  // set the output to redirected by now.
  Console reading(terminal, process);
  process.input = "y";
  reading.print_line("question");
  // Nothing has reached the process yet: the line waits in the buffer until read_key, which must
  // write the question out before it takes the answer.
  EXPECT_EQ("", process.output);
  EXPECT_EQ("y", reading.read_key());
  EXPECT_EQ("question\r\n", process.output);
  EXPECT_THROW(reading.read_key(), ProgramEnd) << "the end of input ends the run";
}

TEST_F(ConsoleTest, ReadKeyGivesDecodedKeysOneAtATimeAndEmptyWhenNoneIsThere) {
  EXPECT_EQ("", console.read_key());
  // Each entry is one whole key. The second is the two-byte form, byte 0 and scan code 59, which
  // is the character ';'; its length is given because of the byte 0.
  terminal.keys = {"y", std::string("\0;", 2), "n"};
  EXPECT_EQ("y", console.read_key());
  EXPECT_EQ(std::string("\0;", 2), console.read_key());  // F1
  EXPECT_EQ("n", console.read_key());
  EXPECT_EQ("", console.read_key());
}

TEST_F(ConsoleTest, ATerminalThatGivesNoMoreKeysEndsTheQuestionAsTheEndOfInputDoes) {
  terminal.keys = {"x"};
  terminal.keys_ended = true;
  EXPECT_EQ("x", console.read_key()) << "keys read in before the end still count";
  EXPECT_THROW(console.read_key(), ProgramEnd);
  const std::int64_t before = process.clock_ms;
  // Returns normally where read_key raises ProgramEnd, so the program's end can call it even when
  // no key can come any more.
  console.wait_for_key_press();
  EXPECT_EQ(before, process.clock_ms) << "the key wait ends at once";
}

TEST_F(RedirectedConsoleTest, AStopEndsTheRunAtTheNextWriteOrKey) {
  const struct {
    const char* name;
    std::function<void(Console&)> step;
  } steps[] = {
      {"print_text", [](Console& c) { c.print_text("x"); }},
      {"print_line", [](Console& c) { c.print_line("x"); }},
      {"read_key from standard input", [](Console& c) { c.read_key(); }},
  };
  for (const auto& s : steps) {
    FakeProcess fresh_process;
    fresh_process.output_console = false;
    fresh_process.input_console = false;
    fresh_process.input = "y";
    FakeTerminal fresh_terminal(fresh_process);
    Console fresh(fresh_terminal, fresh_process);
    fresh.print_text("before");
    // Set only after "before" is written, as that write would otherwise end the run already.
    fresh_process.stop_after = 143;
    EXPECT_THROW(s.step(fresh), ProgramEnd) << s.name;
    // The flush does not look for a stop, so text written earlier still gets out. The "x" must be
    // missing, which shows that the stop is checked before anything is added.
    fresh.flush();
    EXPECT_EQ("before", fresh_process.output) << s.name;
  }
}

TEST_F(ConsoleTest, FramesFollowTheClockNotTheNumberOfWrites) {
  console.clear_screen();
  // The clock stands still here, so ten thousand writes may draw the first frame and no other.
  for (int i = 0; i < 10000; ++i) {
    console.locate(9, 1);
    console.print_text("- Processing ZEMB code# ");
    console.print_line(std::to_string(i));
  }
  EXPECT_LE(terminal.frame_count, 1);
  for (int tick = 0; tick < 5; ++tick) {
    // Just over the 16 ms interval, so each of the five steps makes one frame due. With the
    // possible first frame that is five or six, however many lines are written.
    process.clock_ms += 17;
    for (int i = 0; i < 300; ++i) console.print_line(std::to_string(tick * 300 + i));
  }
  EXPECT_LE(terminal.frame_count, 6);
  EXPECT_GE(terminal.frame_count, 5);
  const int before = terminal.frame_count;
  // The clock has not moved since the last frame, so this stays pending until read_key draws it.
  console.print_text("!");
  console.read_key();  // a key is awaited: the operator sees everything first
  EXPECT_EQ(before + 1, terminal.frame_count);
  EXPECT_EQ(console.cursor_row(), terminal.end_row);
  EXPECT_EQ(console.cursor_column(), terminal.end_column);
}

TEST(ConsoleFrameTicksTest, WhereTheProcessKeepsFrameTicksFramesFollowThem) {
  std::atomic<std::uint32_t> ticks{40};
  FakeProcess process;
  process.ticks = &ticks;
  FakeTerminal terminal{process};
  Console console{terminal, process};
  const auto write_lines = [&](int count) {
    for (int i = 0; i < count; ++i) {
      console.locate(9, 1);
      console.print_line("- Processing ZEMB code# " + std::to_string(i));
    }
  };
  write_lines(1000);
  EXPECT_EQ(1, terminal.frame_count) << "the first frame is due at once, the rest wait";
  // Far longer than the clock's frame interval, so a frame here would mean that the clock still
  // counts although the process keeps ticks.
  process.clock_ms += 1000;
  write_lines(1000);
  EXPECT_EQ(1, terminal.frame_count) << "the clock is not what paces them";
  for (int tick = 1; tick <= 3; ++tick) {
    ticks.fetch_add(1);
    const int requests = process.tick_requests;
    write_lines(1);
    // Compares the whole grid after a single write, so the frame was drawn after the line reached
    // the cells and not before.
    EXPECT_EQ(terminal.shown, console.cells()) << "the first write after a tick is shown";
    EXPECT_GT(process.tick_requests, requests) << "the next tick is asked for";
    write_lines(300);
    EXPECT_EQ(1 + tick, terminal.frame_count) << "one frame per tick";
  }
  // While the console waits for a key and nothing is written, it asks for no ticks.
  ticks.fetch_add(1);
  // Draws what is pending for the new tick. The fifty reads that follow find nothing to show, and
  // the empty keys stand for no key pressed.
  console.read_key();
  const int requests = process.tick_requests;
  terminal.keys.assign(50, "");
  for (int i = 0; i < 50; ++i) console.read_key();
  EXPECT_EQ(requests, process.tick_requests);

  // Bells in the text: one per tick, each with the frame of its tick, which shows the text
  // written before it; they bring no frames of their own.
  const auto bells = [&] { return std::count(process.output.begin(), process.output.end(), '\a'); };
  for (int tick = 1; tick <= 5; ++tick) {
    ticks.fetch_add(1);
    const int frames = terminal.frame_count;
    console.locate(9, 1);
    // The length is 31: 24 for the label and 7 for the value with its three bells. The first bell
    // brings the tick's frame, so the terminal is sure to show the text up to "AB".
    console.print_line(std::string("- Processing ZEMB code# AB\aC\aD\a", 31));
    EXPECT_EQ(tick, bells());
    EXPECT_EQ(std::string("- Processing ZEMB code# AB"), terminal.row_text(9).substr(0, 26));
    write_lines(100);
    // These bells come after the tick's frame and wait. They merge into one, which in the next
    // round sounds together with that round's own, so the count still grows by one per tick.
    for (int i = 0; i < 100; ++i) console.print_line("\a");
    EXPECT_EQ(tick, bells()) << "the bells later in the tick wait";
    EXPECT_EQ(frames + 1, terminal.frame_count) << "tick " << tick;
  }
  ticks.fetch_add(1);
  write_lines(1);
  EXPECT_EQ(6, bells()) << "a bell left waiting sounds with the next tick's frame";

  // A beep sounds at once in a tick whose frame is drawn, before what is written after it.
  ticks.fetch_add(1);
  // Uses up the frame of this tick and leaves the cursor at row 10, column 1. The "x" written
  // there stays pending, so the beep has to draw a frame of its own to show it.
  write_lines(1);
  console.print_text("x");
  const int frames = terminal.frame_count;
  console.beep();
  EXPECT_EQ(7, bells());
  EXPECT_EQ(frames + 1, terminal.frame_count) << "behind a frame of the text written before it";
  EXPECT_EQ('x', cell_at(terminal.shown, 10, 1).code);
}

// A repeated line is a shortcut: the screen, the cursor and the output after it must be those of
// locate and print_line of the label and the value, whatever the value's bytes and the place.
TEST(RepeatedLineTest, WritesWhatLocateAndPrintLineOfLabelAndValueWrite) {
  struct Side {
    explicit Side(bool on_console) { process.output_console = on_console; }
    FakeProcess process;
    FakeTerminal terminal{process};
    Console console{terminal, process};
  };
  // The cases differ in what the label lets the shortcut skip. At row 25, column 60 the room is
  // 21, while label and value need 15 + 12 = 27, so a line end comes first. Row 26 makes both ways
  // raise the same error.
  const struct {
    const char* name;
    int row, column;
    std::string label;
    std::size_t width;  // of most values
  } lines[] = {
      {"the progress line", 9, 1, "- Processing ZEMB code# ", 7},
      {"a label with a tab and a line feed", 3, 5, "a\tb\ncdefghijklmnop", 3},
      {"a label with no byte to skip", 1, 1, "", 20},
      {"a line that does not fit its row", 25, 60, std::string(15, 'x'), 12},
      {"a place outside the screen", 26, 1, "x", 2},
  };
  // A fixed seed gives the same bytes on every run, so a failing round can be repeated.
  std::mt19937 random(7);
  for (const bool on_console : {true, false}) {
    for (const auto& line : lines) {
      SCOPED_TRACE(::testing::Message() << line.name << (on_console ? ", screen" : ", output"));
      Side repeated(on_console), plain(on_console);
      // One object serves all rounds, as its text keeps the value last shown; a value of another
      // width must leave nothing of the earlier one behind.
      Console::RepeatedLine shortcut(line.row, line.column, line.label);
      for (int round = 0; round < 300; ++round) {
        // Any byte, as codes hold them; now and then a value of another width.
        std::string value(round % 50 == 49 ? line.width + 1 : line.width, ' ');
        for (char& byte : value) byte = static_cast<char>(random() % 256);
        const int shortcut_error =
            run_error_of([&] { repeated.console.print_repeated_line(shortcut, value); });
        const int plain_error = run_error_of([&] {
          plain.console.locate(line.row, line.column);
          plain.console.print_line(line.label + value);
        });
        // Stops at the first difference, since the two consoles would stay apart in later rounds
        // and only repeat the failure.
        ASSERT_EQ(plain_error, shortcut_error) << "round " << round;
        ASSERT_EQ(plain.console.cells(), repeated.console.cells()) << "round " << round;
        ASSERT_EQ(plain.console.cursor_row(), repeated.console.cursor_row());
        ASSERT_EQ(plain.console.cursor_column(), repeated.console.cursor_column());
        repeated.console.flush();
        plain.console.flush();
        ASSERT_EQ(plain.process.output, repeated.process.output) << "round " << round;
      }
    }
  }
}

TEST_F(ConsoleTest, AnEmptyTextBehindTheLastCellChangesNothing) {
  console.locate(25, 80);
  console.print_text("x");  // column 81 of row 25: no cell follows in the grid
  // This has to be a copy: cells() returns a reference to the live grid, which would always equal
  // itself. Counted from 0, row 25, column 81 is cell 24 * 80 + 80 = 2000, one past the last.
  const CellGrid before = console.cells();
  console.print_text("");
  EXPECT_EQ(before, console.cells());
  expect_cursor(25, 81);
}

TEST_F(RedirectedConsoleTest, TheOutputColumnFollowsAReport) {
  Console redirected(terminal, process);
  // The column is 71 after this. The report ends with a line end, so the digits run from column 1
  // to 11 and "abc" takes it to 14, where the room is 80 - 14 + 1 = 67.
  redirected.print_text(std::string(70, 'a'));
  redirected.write_report("\r\nDisk full\r\n");
  redirected.print_text("0123456789");  // from column 1 it fits: no line end before it
  redirected.write_report("abc");
  redirected.print_text(std::string(68, 'b'));  // column 14 leaves room for 67 only
  redirected.flush();
  EXPECT_EQ(std::string(70, 'a') + "\r\nDisk full\r\n0123456789abc\r\n" + std::string(68, 'b'),
            process.output);
}

TEST_F(ConsoleTest, ReportTextOnTheScreenStandsAtTheCursor) {
  console.clear_screen();
  console.print_line("last line");
  // In a report, 13 only returns to column 1 and 10 only goes down, so the pair moves one row,
  // from row 2 to row 3. In printed text either code ends the line by itself.
  console.write_report("\r\nDisk full\r\n");
  expect_row(1, "last line");
  expect_row(2, "");
  expect_row(3, "Disk full");
  expect_cursor(4, 1);
}

// The console takes plain runs that fit their row in one pass, in blocks of sixteen cells, and a
// repeated line's label as known; the byte-by-byte rules take none of these shortcuts. Random
// texts of the lengths around those blocks and the rows, at random places, mostly plain and some
// full of the bytes that act (and their neighbours), must give the same cells and cursor after
// every step on the screen, and the same bytes redirected.
TEST(ConsoleByteRulesTest, RandomTextsPlacesAndActingBytesGiveWhatTheRulesGive) {
  constexpr std::size_t kLengths[] = {0,  1,  2,  7,  8,  9,  15, 16, 17, 23, 24, 25,
                                      31, 32, 33, 47, 48, 49, 63, 64, 65, 79, 80, 81};
  constexpr unsigned char kEdgeBytes[] = {0,  6,  7,  8,  9,  10, 11,  12,  13,  14,
                                          27, 28, 29, 30, 31, 32, 127, 128, 254, 255};
  constexpr int kColumnsToStartAt[] = {1, 2, 9, 16, 17, 18, 33, 49, 50, 64, 65, 66, 72, 79, 80};
  std::mt19937 random(20261225);
  // Takes the table by reference so that it stays an array; as a pointer, sizeof would give the
  // wrong number of entries.
  const auto pick = [&](const auto& table) {
    return table[random() % (sizeof table / sizeof table[0])];
  };
  // One length in four is drawn from 0 to 199, enough to run over more than two rows; the others
  // come from the table of edges.
  const auto length = [&] {
    return random() % 4 == 0 ? static_cast<std::size_t>(random() % 200) : pick(kLengths);
  };
  // Texts with no acting byte, with one now and then, or with many.
  const auto text_of = [&](std::size_t size) {
    // Chosen once per text: half of the texts get 0, a quarter 20 and a quarter 300. With 300, of
    // every thousand bytes about 300 come from the edge table, 600 are printable codes 32 to 126
    // and 100 have any value; with 0 it is 900 printable and 100 of any value.
    const unsigned per_mille = std::array{0u, 0u, 20u, 300u}[random() % 4];
    std::string text(size, ' ');
    for (char& byte : text) {
      const unsigned roll = random() % 1000;
      byte = static_cast<char>(roll < per_mille ? pick(kEdgeBytes)
                               : roll < 900     ? 32 + random() % 95
                                                : random() % 256);
    }
    return text;
  };
  for (const bool redirected : {false, true}) {
    for (int run = 0; run < 150; ++run) {
      FakeProcess process;
      // Must come before the Console is made, which reads it once.
      process.output_console = !redirected;
      std::atomic<std::uint32_t> ticks{0};
      // Odd runs pace their frames by ticks and even runs by the clock. The models know neither,
      // so drawing must never change a cell, the cursor or a byte.
      if (run % 2 == 1) process.ticks = &ticks;
      FakeTerminal terminal{process};
      Console console{terminal, process};
      testing::ScreenModel screen;
      testing::OutputModel output;
      const int line_row = 1 + static_cast<int>(random() % kRows);
      const int line_column = pick(kColumnsToStartAt);
      // Label and usual value are at most 39 bytes each, so together they fit a row from column 1
      // but often not from the later start columns.
      const std::string label = text_of(length() % 40);
      const std::size_t width = length() % 40;
      Console::RepeatedLine line(line_row, line_column, label);
      for (int step = 0; step < 60; ++step) {
        SCOPED_TRACE(::testing::Message() << (redirected ? "redirected" : "screen") << ", run "
                                          << run << ", step " << step);
        // Stays empty for steps that only place, colour or clear. The model then writes an empty
        // text, which must change nothing.
        std::string text;  // as written on, after the cursor was placed
        bool line_end = false;
        switch (random() % 7) {
          case 0: {
            const int row = 1 + static_cast<int>(random() % kRows),
                      column = pick(kColumnsToStartAt);
            console.locate(row, column);
            screen.row = row;
            screen.column = column;
            break;
          }
          case 1: {
            const int foreground = static_cast<int>(random() % 32);
            const int background = static_cast<int>(random() % 16);
            console.set_colour(foreground, background);
            // Taken over from the console, so this test checks that cells get the current
            // attribute and not how the attribute is made from the two colours.
            screen.attribute = console.attribute();
            break;
          }
          case 2:
            if (random() % 4 == 0) {
              console.clear_screen();
              screen.clear();
              break;
            }
            text = text_of(length());
            console.print_text(text);
            break;
          case 3:
            text = text_of(length());
            line_end = true;
            console.print_line(text);
            break;
          // Takes three of the seven draws, so the repeated line is the most frequent step and
          // often follows itself.
          default: {
            std::string value = text_of(width);
            if (random() % 8 == 0) value = text_of(length());
            console.print_repeated_line(line, value);
            screen.row = line_row;
            screen.column = line_column;
            // The model gets label and value as one text, because the room check must count them
            // together; checked one by one, a line end could fall between them.
            text = label + value;
            line_end = true;
          }
        }
        // Moves the clock by 0 to 23 ms, on both sides of the 16 ms interval.
        process.clock_ms += random() % 24;  // frames and bells come between the steps, or not
        ticks += static_cast<std::uint32_t>(random() % 2);
        if (redirected) {
          output.write(text);
          if (line_end) output.line_end();
          // Flushes after every step, so a wrong byte is reported at the step that wrote it. Both
          // sides hold the output of the whole run so far.
          console.flush();
          ASSERT_EQ(output.bytes, process.output);
        } else {
          screen.write(text);
          if (line_end) screen.line_end();
          ASSERT_EQ(screen.row, console.cursor_row());
          ASSERT_EQ(screen.column, console.cursor_column());
          // Compares codes and attributes of the whole grid, so a write that strays outside its
          // own row is caught too.
          ASSERT_TRUE(screen.grid == console.cells());
        }
      }
    }
  }
}

}  // namespace
}  // namespace plovrix
