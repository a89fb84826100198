// The controlling terminal: the view of the 80x25 screen and the source of typed keys.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace plovrix {

struct TerminalSize {
  int rows;
  int columns;
};

class Terminal {
 public:
  virtual ~Terminal() = default;

  /// There is a terminal to draw on and to read keys from (none under cron or CI).
  virtual bool attached() const = 0;

  /// Rows and columns; 25 x 80 when the terminal does not say.
  virtual TerminalSize size() = 0;

  /// Writes one frame whole, and notes the logical cursor (1-based; column 81 allowed) where
  /// every end of the program shows the cursor again.
  virtual void write_frame(std::string_view bytes, int cursor_row, int cursor_column) = 0;

  /// Reads the bytes typed so far, up to `capacity`; when none are there, waits up to `wait_ms`
  /// for the first. Returns how many were read.
  virtual std::size_t read_typed(char* into, std::size_t capacity, int wait_ms) = 0;

  /// Drops every byte typed and not yet read.
  virtual void discard_typed() = 0;

  /// A resize, or a return to the foreground, asks for the whole screen to be drawn again.
  virtual bool take_redraw_request() = 0;

  /// Shows the cursor at the noted position, puts autowrap back and the settings as they were
  /// found, dropping typed bytes not yet read. Safe to call more than once.
  virtual void restore() = 0;
};

/// The terminal of this process, in raw mode from now on; not attached when there is none.
/// SIGTERM and SIGHUP restore it and end the program with status 128 plus the signal number.
std::unique_ptr<Terminal> open_posix_terminal();

}  // namespace plovrix
