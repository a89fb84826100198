// The PC text screen as cells: 25 rows of 80 cells, each a character code and an attribute.
#pragma once

#include <array>
#include <cstdint>

namespace plovrix {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

/// One screen cell as the PC text screen holds it: a character code and an attribute (bits 0-3
/// foreground, 4-6 background, 7 blink).
struct Cell {
  std::uint8_t code = ' ';
  std::uint8_t attribute = 7;
  friend bool operator==(const Cell&, const Cell&) = default;
};

/// Rows 1 to 25 of 80 cells each, row-major.
using CellGrid = std::array<Cell, kRows * kColumns>;

inline Cell& cell_at(CellGrid& grid, int row, int column) {
  return grid[(row - 1) * kColumns + (column - 1)];
}
inline const Cell& cell_at(const CellGrid& grid, int row, int column) {
  return grid[(row - 1) * kColumns + (column - 1)];
}

}  // namespace plovrix
