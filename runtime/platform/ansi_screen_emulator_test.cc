// The frames of the screen as a terminal emulator shows them: cell by cell the grid, whatever the
// console wrote, clears included.
#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <string>

#include "runtime/console.h"
#include "runtime/platform/ansi_screen.h"
#include "runtime/platform/cp437.h"
#include "runtime/platform/fake/fake_platform.h"

namespace plovrix {
namespace {

// A terminal emulator shown the frames of the screen: what a real terminal would show.
class EmulatedTerminal final : public Terminal {
 public:
  EmulatedTerminal(int rows, int columns)
      : rows_(rows), columns_(columns), vterm_(vterm_new(rows, columns)) {
    vterm_set_utf8(vterm_, 1);
    vterm_screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_reset(vterm_screen_, 1);
    // What the terminal held before the program: a line of the shell on every row.
    std::string before;
    for (int row = 1; row <= rows; ++row) {
      before += "\x1b[" + std::to_string(row) + ";1H\x1b[33;44m" + std::string(columns, '#');
    }
    vterm_input_write(vterm_, before.data(), before.size());
  }
  ~EmulatedTerminal() override { vterm_free(vterm_); }

  int frames = 0;
  std::size_t bytes = 0;

  bool attached() const override { return true; }
  void show(const CellGrid& cells, int, int, bool cleared) override {
    if (cleared) ansi_.grid_cleared();
    std::string frame;
    ansi_.render(cells, rows_, columns_, frame);
    shown_ = cells;
    vterm_input_write(vterm_, frame.data(), frame.size());
    ++frames;
    bytes += frame.size();
  }
  bool redraw_requested() override { return false; }
  std::string read_key(int) override { return {}; }
  bool input_ended() const override { return false; }
  void discard_typed() override {}
  void take_rest_of_key() override {}
  void restore() override {}

  // Every cell the terminal shows: the last grid's glyphs in its colours inside it, blanks in the
  // default colours outside it.
  void expect_shows_last_grid() const {
    constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    int wrong = 0;
    for (int row = 1; row <= rows_; ++row) {
      for (int column = 1; column <= columns_; ++column) {
        VTermScreenCell shown{};
        vterm_screen_get_cell(vterm_screen_, VTermPos{row - 1, column - 1}, &shown);
        const char32_t glyph = shown.chars[0] == 0 ? U' ' : shown.chars[0];
        bool right;
        if (row <= kRows && column <= kColumns) {
          const Cell cell = cell_at(shown_, row, column);
          const int foreground = cell.attribute & 0x0F, background = (cell.attribute >> 4) & 7;
          right = glyph == kCp437Glyphs[cell.code] && VTERM_COLOR_IS_INDEXED(&shown.fg) &&
                  shown.fg.indexed.idx == (foreground & 8) + kAnsiColour[foreground & 7] &&
                  VTERM_COLOR_IS_INDEXED(&shown.bg) &&
                  shown.bg.indexed.idx == kAnsiColour[background];
        } else {
          right = glyph == U' ' && VTERM_COLOR_IS_DEFAULT_BG(&shown.bg);
        }
        if (!right && ++wrong <= 5) ADD_FAILURE() << "cell " << row << "," << column;
      }
    }
  }

 private:
  int rows_, columns_;
  VTerm* vterm_;
  VTermScreen* vterm_screen_ = nullptr;
  AnsiScreen ansi_;
  CellGrid shown_{};
};

TEST(AnsiScreenTest, TheTerminalShowsTheGridAfterEveryFrameOfAPassWithClears) {
  for (const auto& [rows, columns] : {std::pair{25, 80}, std::pair{30, 100}}) {
    SCOPED_TRACE(testing::Message() << rows << "x" << columns);
    FakeProcess process;
    EmulatedTerminal terminal(rows, columns);
    Console console(terminal, process);
    console.clear_screen();
    console.print_line("title");
    console.flush();
    terminal.expect_shows_last_grid();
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
      if (terminal.frames != frames) terminal.expect_shows_last_grid();
    }
    console.flush();
    terminal.expect_shows_last_grid();
    EXPECT_LT(terminal.bytes, static_cast<std::size_t>(terminal.frames) * 1000)
        << "frames of changed cells";
  }
}

}  // namespace
}  // namespace plovrix
