// The terminal: the view of the 80x25 screen of cells and the source of typed keys. Each
// platform draws the cells and turns what its keyboard sends into PC key results.
#pragma once

#include <string>

#include "runtime/platform/cells.h"

namespace plovrix {

class Terminal {
 public:
  virtual ~Terminal() = default;

  /// There is a terminal to draw on (none under cron or CI, nor for a background job).
  virtual bool attached() const = 0;

  /// Shows `cells` at the terminal's top-left, drawing only what differs from what it shows;
  /// `cleared` says the grid was cleared since the last call, so the area outside it is blanked
  /// too. Notes the logical cursor (1-based; column 81 allowed) where every end of the program
  /// shows the cursor again.
  virtual void show(const CellGrid& cells, int cursor_row, int cursor_column, bool cleared) = 0;

  /// A resize, or a return to the foreground: the next show() draws the whole screen again.
  virtual bool redraw_requested() = 0;

  /// The next PC key result: one byte (a character code) or two bytes (0, then the PC scan
  /// code). When no key is there, waits up to `wait_ms` for one; the empty text if none came.
  virtual std::string read_key(int wait_ms) = 0;

  /// No more keys will come: the terminal was hung up or fails, or there is none to read keys
  /// from. Keys already read in are still given out by read_key first.
  virtual bool input_ended() const = 0;

  /// Drops every key typed and not yet read.
  virtual void discard_typed() = 0;

  /// After a key was read: takes in whatever is still to come of it, so that no part of the key
  /// reaches the program that runs next.
  virtual void take_rest_of_key() = 0;

  /// Shows the cursor at the noted position and gives the terminal back as it was found,
  /// dropping typed keys not yet read. Safe to call more than once.
  virtual void restore() = 0;
};

}  // namespace plovrix
