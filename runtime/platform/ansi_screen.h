// Draws the 80x25 PC cell grid on an ANSI terminal: what changed since the last frame, as escape
// bytes; no system calls.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>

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

/// Keeps a copy of what the terminal shows and turns the difference to a new grid into bytes.
class AnsiScreen {
 public:
  /// Appends to `out` the bytes that make a terminal of `rows` x `columns` show `grid` at its
  /// top-left; cells beyond the terminal's edge are left out, so nothing wraps or scrolls.
  void render(const CellGrid& grid, int rows, int columns, std::string& out);

  /// The next frame first erases the whole terminal (also outside the grid), then draws every cell.
  void erase_all() { erase_pending_ = true; }

  /// What the terminal shows is unknown: the next frame draws every cell again.
  void forget() { known_.reset(); }

 private:
  CellGrid front_{};  // what the terminal is believed to show
  // Cells whose front copy is known; at start all are, so cells never written are never drawn.
  std::bitset<kRows* kColumns> known_ = std::bitset<kRows * kColumns>().set();
  bool erase_pending_ = false;
};

/// The SGR sequence that sets a PC attribute: always a full one that starts with 0.
std::string attribute_sgr(std::uint8_t attribute);

/// The UTF-8 bytes of the glyph of a PC character code; never a control byte.
void append_glyph(std::uint8_t code, std::string& out);

}  // namespace plovrix
