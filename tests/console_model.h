// Tests only: the console's rules written out byte by byte, one byte at a time and with no fast
// path, for comparison with the console: the PC screen's cells and cursor, and the bytes of
// standard output when it is redirected.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/platform/cells.h"

namespace plovrix::testing {

// The screen rules: a text that does not fit the rest of its row starts on the next, unless it
// starts a row; then each byte acts or becomes a cell.
struct ScreenModel {
  CellGrid grid{};
  int row = 1, column = 1;
  std::uint8_t attribute = 7;

  void clear() {
    grid.fill(Cell{' ', attribute});
    row = column = 1;
  }
  void line_end() {
    column = 1;
    if (row < 24) {
      ++row;
      return;
    }
    // Rows 2 to 24 move up; row 25 stays.
    for (int r = 1; r < 24; ++r) {
      for (int c = 1; c <= kColumns; ++c) cell_at(grid, r, c) = cell_at(grid, r + 1, c);
    }
    for (int c = 1; c <= kColumns; ++c) cell_at(grid, 24, c) = Cell{' ', attribute};
    row = 24;
  }
  void put(std::uint8_t code) {
    if (column == 81) line_end();
    cell_at(grid, row, column) = Cell{code, attribute};
    ++column;
  }
  void write(std::string_view text) {
    const int room = column == 81 ? 0 : 81 - column;
    if (static_cast<int>(text.size()) > room && column != 1) line_end();
    for (const char byte : text) {
      switch (static_cast<std::uint8_t>(byte)) {
        case 7:
          break;
        case 9:
          do put(' ');
          while (column % 8 != 1);
          break;
        case 10:
        case 13:
          line_end();
          break;
        case 11:
          row = column = 1;
          break;
        case 12:
          clear();
          break;
        case 28:
          if (column < 80) {
            ++column;
          } else if (row < 24) {
            ++row;
            column = 1;
          }
          break;
        case 29:
          if (column > 1) {
            --column;
          } else if (row != 1 && row != 25) {
            --row;
            column = 80;
          }
          break;
        case 30:
          if (row != 1 && row != 25) --row;
          break;
        case 31:
          if (row < 24) ++row;
          break;
        default:
          put(static_cast<std::uint8_t>(byte));
      }
    }
  }
};

// Standard output written out byte by byte when it is redirected; on the console, only the bells
// asked for are counted, since they sound with frames, at most one per frame interval.
struct OutputModel {
  std::string bytes;
  int column = 1;
  int bells_asked = 0;

  void line_end() {
    bytes += "\r\n";
    column = 1;
  }
  void write(std::string_view text) {
    const int room = std::max(0, 81 - column);
    if (static_cast<int>(text.size()) > room && column != 1) line_end();
    for (const char byte : text) {
      switch (byte) {
        case 0:
          break;
        case 10:
        case 13:
          line_end();
          break;
        case 9:
          bytes += byte;
          column = (column - 1) / 8 * 8 + 9;
          break;
        case 11:
        case 12:
          bytes += byte;
          column = 1;
          break;
        default:
          bytes += byte;
          ++column;
      }
    }
  }
  void bells_of(std::string_view text) {
    bells_asked += static_cast<int>(std::count(text.begin(), text.end(), '\a'));
  }
};

}  // namespace plovrix::testing
