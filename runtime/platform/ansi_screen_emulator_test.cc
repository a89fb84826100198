// The frames of the screen as a terminal emulator shows them: cell by cell the grid, whatever the
// console wrote, clears included.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "runtime/console.h"
#include "runtime/platform/cp437.h"
#include "runtime/platform/fake/fake_platform.h"
#include "tests/emulated_terminal.h"

namespace plovrix {
namespace {

using testing::EmulatedTerminal;
using testing::kTerminalDefault;
using testing::ShownCell;

// A terminal that held a line of the shell on every row before the program.
void fill_with_shell_lines(EmulatedTerminal& terminal) {
  std::string before;
  for (int row = 1; row <= terminal.rows(); ++row) {
    before +=
        "\x1b[" + std::to_string(row) + ";1H\x1b[33;44m" + std::string(terminal.columns(), '#');
  }
  terminal.write(before);
}

// Every cell the terminal shows: the last grid's glyphs in its colours inside it, blanks in the
// default colours outside it.
void expect_shows_last_grid(const EmulatedTerminal& terminal) {
  int wrong = 0;
  for (int row = 1; row <= terminal.rows(); ++row) {
    for (int column = 1; column <= terminal.columns(); ++column) {
      const ShownCell shown = terminal.shown_at(row, column);
      bool right;
      if (row <= kRows && column <= kColumns) {
        const Cell cell = cell_at(terminal.last_grid(), row, column);
        right = shown.glyph == kCp437Glyphs[cell.code] &&
                shown.foreground == (cell.attribute & 0x0F) &&
                shown.background == ((cell.attribute >> 4) & 7);
      } else {
        right = shown.glyph == U' ' && shown.background == kTerminalDefault;
      }
      if (!right && ++wrong <= 5) ADD_FAILURE() << "cell " << row << "," << column;
    }
  }
}

TEST(AnsiScreenTest, TheTerminalShowsTheGridAfterEveryFrameOfAPassWithClears) {
  for (const auto& [rows, columns] : {std::pair{25, 80}, std::pair{30, 100}}) {
    SCOPED_TRACE(::testing::Message() << rows << "x" << columns);
    FakeProcess process;
    EmulatedTerminal terminal(rows, columns);
    fill_with_shell_lines(terminal);
    Console console(terminal, process);
    console.clear_screen();
    console.print_line("title");
    console.flush();
    expect_shows_last_grid(terminal);
    std::mt19937 random(7);
    for (int record = 0; record < 3000 && !HasFailure(); ++record) {
      // Codes of any bytes, control codes among them more often than random bytes give.
      std::string code(7, ' ');
      for (char& byte : code)
        byte = static_cast<char>(random() % 3 ? random() % 256 : random() % 32);
      if (record % 50 == 0) console.set_colour(static_cast<int>(random() % 32), random() % 16);
      console.locate(9, 1);
      console.print_text("- Processing ZEMB code# ");
      const int frames = terminal.frames;
      console.print_line(code);
      process.clock_ms += 3;
      if (terminal.frames != frames) expect_shows_last_grid(terminal);
    }
    console.flush();
    expect_shows_last_grid(terminal);
    EXPECT_LT(terminal.bytes, static_cast<std::size_t>(terminal.frames) * 1000)
        << "frames of changed cells";
  }
}

}  // namespace
}  // namespace plovrix
