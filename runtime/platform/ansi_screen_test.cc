#include "runtime/platform/ansi_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/test_text.h"

namespace plovrix {
namespace {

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
  const std::string glyphs = testing::without_control_sequences(out);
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
  EXPECT_EQ(std::size_t{kRows * kColumns}, testing::without_control_sequences(out).size());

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

}  // namespace
}  // namespace plovrix
