// Draws the 80x25 PC cell grid on an ANSI terminal: what changed since the last frame, as escape
// bytes; no system calls.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

#include "runtime/screen_cells.h"

namespace plovrix {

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
