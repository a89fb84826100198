#include "runtime/platform/ansi_screen.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cctype>
#include <random>
#include <string>

#include "runtime/console.h"
#include "runtime/platform/cp437.h"
#include "runtime/platform/fake_platform.h"

namespace plovrix {
namespace {

// The glyph bytes of a frame: every CSI sequence left out.
std::string without_escapes(const std::string& frame) {
  std::string glyphs;
  for (std::size_t at = 0; at < frame.size(); ++at) {
    if (frame.compare(at, 2, "\x1b[") != 0) {
      glyphs += frame[at];
      continue;
    }
    at += 2;
    while (at < frame.size() && !std::isalpha(static_cast<unsigned char>(frame[at]))) ++at;
  }
  return glyphs;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++found;
  }
  return found;
}

TEST(AnsiScreenTest, AttributesBecomeFullSgrInAnsiColourOrder) {
  const struct {
    std::uint8_t attribute;
    const char* sgr;
  } cases[] = {{0x07, "\x1b[0;37;40m"},  {0x0F, "\x1b[0;97;40m"}, {0x01, "\x1b[0;34;40m"},
               {0x04, "\x1b[0;31;40m"},  {0x06, "\x1b[0;33;40m"}, {0x03, "\x1b[0;36;40m"},
               {0x08, "\x1b[0;90;40m"},  {0x0C, "\x1b[0;91;40m"}, {0x19, "\x1b[0;94;44m"},
               {0x47, "\x1b[0;37;41m"},  {0x60, "\x1b[0;30;43m"}, {0x87, "\x1b[0;37;40;5m"},
               {0xFF, "\x1b[0;97;47;5m"}};
  for (const auto& c : cases) EXPECT_EQ(c.sgr, attribute_sgr(c.attribute)) << int{c.attribute};
}

TEST(AnsiScreenTest, GlyphsAreUtf8AndNeverControlBytes) {
  const struct {
    std::uint8_t code;
    const char* utf8;
  } cases[] = {{0x00, " "}, {0x01, "\u263A"}, {0x07, "\u2022"}, {0x0A, "\u25D9"}, {0x1B, "\u2190"},
               {0x41, "A"}, {0x7F, "\u2302"}, {0x81, "\u00FC"}, {0xB0, "\u2591"}, {0xFF, "\u00A0"}};
  for (const auto& c : cases) {
    std::string out;
    append_glyph(c.code, out);
    EXPECT_EQ(c.utf8, out) << int{c.code};
  }
  for (int code = 0; code < 256; ++code) {
    std::string out;
    append_glyph(static_cast<std::uint8_t>(code), out);
    for (char byte : out) {
      const auto value = static_cast<unsigned char>(byte);
      EXPECT_FALSE(value < 0x20 || value == 0x7F) << code;
    }
  }
}

TEST(AnsiScreenTest, OnlyChangedCellsAreDrawnAndClippedToTheTerminal) {
  CellGrid grid{};
  AnsiScreen screen;
  std::string out;
  screen.render(grid, 25, 80, out);
  EXPECT_EQ("", out) << "cells never written are left as the terminal shows them";

  cell_at(grid, 3, 5) = Cell{'A', 0x0F};
  cell_at(grid, 3, 6) = Cell{'B', 0x0F};
  screen.render(grid, 25, 80, out);
  EXPECT_EQ("\x1b[3;5H\x1b[0;97;40mAB", out);

  out.clear();
  screen.render(grid, 25, 80, out);
  EXPECT_EQ("", out);

  cell_at(grid, 1, 80) = Cell{'Z', 7};
  cell_at(grid, 25, 1) = Cell{'Y', 7};
  out.clear();
  screen.render(grid, 10, 40, out);
  EXPECT_EQ("", out) << "cells outside a small terminal are not drawn";

  screen.erase_all();
  out.clear();
  screen.render(grid, 25, 80, out);
  EXPECT_EQ(0u, out.find("\x1b[0m\x1b[H\x1b[2J"));
  const std::string glyphs = without_escapes(out);
  EXPECT_EQ(std::size_t{kRows * kColumns}, glyphs.size()) << "every cell is drawn again";
  EXPECT_EQ('Z', glyphs[79]);
  EXPECT_EQ('Y', glyphs[24 * 80]);
}

TEST(AnsiScreenTest, AClearErasesOnlyOutsideTheGridOnceTheTerminalIsTakenOver) {
  CellGrid grid{};
  AnsiScreen screen;
  std::string out;
  cell_at(grid, 9, 1) = Cell{'-', 7};
  screen.render(grid, 25, 80, out);

  // The first clear: the terminal still shows what it held before the program, so all goes.
  grid.fill(Cell{' ', 7});
  cell_at(grid, 1, 1) = Cell{'T', 0x0F};
  screen.grid_cleared();
  out.clear();
  screen.render(grid, 25, 80, out);
  EXPECT_EQ(0u, out.find("\x1b[0m\x1b[H\x1b[2J"));
  EXPECT_EQ(std::size_t{kRows * kColumns}, without_escapes(out).size());

  // Later clears draw only the cells that differ from what the terminal shows, in their own
  // colours: the blanks of attribute 7 it already shows are not drawn again.
  const struct {
    const char* name;
    int rows, columns;
    std::string outside;  // the erase of what lies outside the grid
  } cases[] = {
      {"a terminal of the grid's size", 25, 80, ""},
      {"a wider and taller terminal", 30, 100,
       [] {
         std::string erase = "\x1b[0m";
         for (int row = 1; row <= 25; ++row) erase += "\x1b[" + std::to_string(row) + ";81H\x1b[K";
         return erase + "\x1b[26;1H\x1b[J";
       }()},
      {"a wider terminal", 25, 81,
       [] {
         std::string erase = "\x1b[0m";
         for (int row = 1; row <= 25; ++row) erase += "\x1b[" + std::to_string(row) + ";81H\x1b[K";
         return erase;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cell_at(grid, 9, 1) = Cell{'-', 7};
    out.clear();
    screen.render(grid, c.rows, c.columns, out);
    grid.fill(Cell{' ', 7});
    cell_at(grid, 1, 1) = Cell{'T', 0x0F};
    cell_at(grid, 1, 2) = Cell{'x', 0x0F};
    screen.grid_cleared();
    out.clear();
    screen.render(grid, c.rows, c.columns, out);
    EXPECT_EQ(c.outside + "\x1b[1;2H\x1b[0;97;40mx\x1b[9;1H\x1b[0;37;40m ", out);
    cell_at(grid, 1, 2) = Cell{' ', 7};
    out.clear();
    screen.render(grid, c.rows, c.columns, out);
    EXPECT_EQ("\x1b[1;2H\x1b[0;37;40m ", out) << "no erase without a clear";
    EXPECT_EQ(0u, count(out, "\x1b[2J"));
  }
}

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
    EXPECT_LT(terminal.bytes, static_cast<std::size_t>(terminal.frames) * 1000) << "frames of changed cells";
  }
}

}  // namespace
}  // namespace plovrix
