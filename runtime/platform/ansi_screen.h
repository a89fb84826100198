// Draws the 80x25 PC cell grid on an ANSI terminal: what changed since the last frame, as escape
// bytes; no system calls.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>

#include "runtime/platform/cells.h"

namespace plovrix {

/// Keeps a copy of what the terminal shows and turns the difference to a new grid into bytes.
class AnsiScreen {
 public:
  /// Appends to `out` the bytes that make a terminal of `rows` x `columns` show `grid` at its
  /// top-left; cells beyond the terminal's edge are left out, so nothing wraps or scrolls.
  void render(const CellGrid& grid, int rows, int columns, std::string& out);

  /// What the terminal shows is unknown (a resize, a return to the foreground): the next frame
  /// erases the whole terminal, also outside the grid, then draws every cell.
  void erase_all() { erase_pending_ = true; }

  /// The grid was cleared: the next frame blanks the terminal outside the grid and draws only the
  /// cells that differ from what it shows. The first clear erases everything as erase_all does,
  /// since until then the terminal shows what it held before the program.
  void grid_cleared() { clear_pending_ = true; }

 private:
  void append_erase_outside_grid(int rows, int columns, std::string& out) const;

  CellGrid front_{};  // what the terminal is believed to show
  // Cells whose front copy is known; at start all are, so cells never written are never drawn.
  std::bitset<kRows* kColumns> known_ = std::bitset<kRows * kColumns>().set();
  // Rows whose cells are all known; a row comparison then decides whether anything is drawn.
  std::array<bool, kRows> row_known_ = [] {
    std::array<bool, kRows> all{};
    all.fill(true);
    return all;
  }();
  bool erase_pending_ = false;
  bool clear_pending_ = false;
  // The whole terminal was erased once: from then on, every cell of the grid that the terminal
  // shows was drawn by this screen, in explicit colours, and front_ holds what it shows.
  bool taken_over_ = false;
};

/// The ANSI colour number of each PC colour 0 to 7: the PC order has blue and red, and cyan and
/// brown, the other way round. The bright colours 8 to 15 follow the same order.
inline constexpr int kAnsiColourOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

/// The PC colour 0 to 15 of an ANSI colour number 0 to 15; -1 for any other number.
constexpr int pc_colour_of_ansi(int ansi) {
  for (int pc = 0; pc < 8 && ansi >= 0 && ansi < 16; ++pc) {
    if (kAnsiColourOfPc[pc] == ansi % 8) return (ansi & 8) + pc;
  }
  return -1;
}

/// The SGR sequence that sets a PC attribute: always a full one that starts with 0.
std::string attribute_sgr(std::uint8_t attribute);

/// The UTF-8 bytes of the glyph of a PC character code; never a control byte.
void append_glyph(std::uint8_t code, std::string& out);

}  // namespace plovrix
