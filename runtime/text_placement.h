// Where a text goes on its row, by the same rules for the screen's cursor column and for the
// column of redirected output.
#pragma once

#include <cstddef>

#include "runtime/platform/cells.h"

namespace plovrix {

/// The cells left on the row from `column` on: 0 behind column 80.
constexpr std::size_t room_on_row(int column) {
  return column > kColumns ? 0 : static_cast<std::size_t>(kColumns + 1 - column);
}

/// A text longer than the room left on its row starts on the next row, unless it starts a row
/// anyway.
constexpr bool needs_line_end_first(std::size_t length, int column) {
  return column != 1 && length > room_on_row(column);
}

/// The tab stop after `column`: 9, 17, ... 81 on the screen, and on past 81 in redirected output.
constexpr int next_tab_stop(int column) { return ((column - 1) / 8 + 1) * 8 + 1; }

}  // namespace plovrix
