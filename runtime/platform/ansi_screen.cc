#include "runtime/platform/ansi_screen.h"

#include <algorithm>
#include <cstring>

#include "runtime/platform/cp437.h"

namespace plovrix {

namespace {

static_assert(sizeof(Cell) == 2, "cells compare as their bytes");

void append_number(int value, std::string& out) { out += std::to_string(value); }

void append_cursor_move(int row, int column, std::string& out) {
  out += "\x1b[";
  append_number(row, out);
  out += ';';
  append_number(column, out);
  out += 'H';
}

}  // namespace

std::string attribute_sgr(std::uint8_t attribute) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  std::string sgr = "\x1b[0;";
  append_number(
      foreground < 8 ? 30 + kAnsiColourOfPc[foreground] : 90 + kAnsiColourOfPc[foreground - 8],
      sgr);
  sgr += ';';
  append_number(40 + kAnsiColourOfPc[background], sgr);
  if (attribute & 0x80) sgr += ";5";
  sgr += 'm';
  return sgr;
}

void append_glyph(std::uint8_t code, std::string& out) {
  const char16_t glyph = kCp437Glyphs[code];
  if (glyph < 0x80) {
    out += static_cast<char>(glyph);
  } else if (glyph < 0x800) {
    out += static_cast<char>(0xC0 | (glyph >> 6));
    out += static_cast<char>(0x80 | (glyph & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (glyph >> 12));
    out += static_cast<char>(0x80 | ((glyph >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (glyph & 0x3F));
  }
}

// Blanks, in the terminal's default colours, what lies right of and below the grid: what the
// whole-terminal erase leaves there. An 80 x 25 terminal has nothing outside the grid.
void AnsiScreen::append_erase_outside_grid(int rows, int columns, std::string& out) const {
  if (rows <= kRows && columns <= kColumns) return;
  out += "\x1b[0m";
  if (columns > kColumns) {
    for (int row = 1; row <= std::min(rows, kRows); ++row) {
      append_cursor_move(row, kColumns + 1, out);
      out += "\x1b[K";
    }
  }
  if (rows > kRows) {
    append_cursor_move(kRows + 1, 1, out);
    out += "\x1b[J";
  }
}

void AnsiScreen::render(const CellGrid& grid, int rows, int columns, std::string& out) {
  int attribute = -1;  // the terminal's colours are unknown at the start of every frame
  if (erase_pending_ || (clear_pending_ && !taken_over_)) {
    // After this erase the terminal shows blanks in its default colours, which are no PC
    // attribute: every cell is drawn again in its own colours.
    out += "\x1b[0m\x1b[H\x1b[2J";
    known_.reset();
    row_known_.fill(false);
    taken_over_ = true;
  } else if (clear_pending_) {
    // Inside the grid the cleared cells are blanks in a PC attribute, drawn where they differ
    // from what the terminal shows, like any other change.
    append_erase_outside_grid(rows, columns, out);
  }
  erase_pending_ = false;
  clear_pending_ = false;
  const int shown_rows = std::min(rows, kRows);
  const int shown_columns = std::min(columns, kColumns);
  int at_row = 0, at_column = 0;  // the terminal cursor, 0 when unknown
  for (int row = 1; row <= shown_rows; ++row) {
    // Most rows are as the terminal shows them: one comparison of the whole row passes them.
    const int first = (row - 1) * kColumns;
    const std::size_t row_index = static_cast<std::size_t>(row - 1);
    if (row_known_[row_index] &&
        std::memcmp(&grid[first], &front_[first], kColumns * sizeof(Cell)) == 0) {
      continue;
    }
    for (int column = 1; column <= shown_columns; ++column) {
      const int index = (row - 1) * kColumns + (column - 1);
      const Cell& cell = grid[index];
      if (known_[index] && front_[index] == cell) continue;
      if (at_row != row || at_column != column) append_cursor_move(row, column, out);
      if (attribute != cell.attribute) {
        out += attribute_sgr(cell.attribute);
        attribute = cell.attribute;
      }
      append_glyph(cell.code, out);
      front_[index] = cell;
      known_.set(index);
      // A glyph outside ASCII may be drawn two columns wide by some fonts: place the next one anew.
      at_row = row;
      at_column = kCp437Glyphs[cell.code] < 0x80 ? column + 1 : 0;
    }
    // Every cell of a row drawn in full width is known now; cells cut off by a narrow terminal
    // stay as they were.
    if (shown_columns == kColumns) row_known_[row_index] = true;
  }
}

}  // namespace plovrix
