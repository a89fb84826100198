/*
 * Pins down the exact bytes the screen code appends: colour sequences, UTF-8 glyphs, and whole
 * frames compared as strings. The frame test changes one grid step by step on one screen, so each
 * expectation rests on the front copy that the earlier frames left, and its steps cannot be
 * reordered.
 */
#include "runtime/platform/ansi_screen.h"

#include <gtest/gtest.h>

#include "tests/test_text.h"

namespace plovrix {
namespace {

// The entry 0x19 shows both halves of the mapping: foreground 9 is the bright form of PC colour 1,
// so 90 + 4 = 94, and background 1 gives 40 + 4 = 44.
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
  // One cursor move and one colour sequence serve both cells, since drawing A leaves the cursor at
  // column 6 with the same attribute set.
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
  // Each glyph in this grid is one ASCII byte, so an offset into the text is a cell index: row 25,
  // column 1 sits at 24 * 80.
  EXPECT_EQ(std::size_t{kRows * kColumns}, glyphs.size()) << "every cell is drawn again";
  EXPECT_EQ('Z', glyphs[79]);
  EXPECT_EQ('Y', glyphs[24 * 80]);
}

}  // namespace
}  // namespace plovrix
