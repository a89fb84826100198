// Tests only: a terminal emulator (libvterm) that the ANSI renderer draws on as the POSIX terminal
// does, and what it then shows, cell by cell.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/platform/ansi_screen.h"
#include "runtime/platform/cells.h"
#include "runtime/platform/terminal.h"

struct VTerm;
struct VTermScreen;

namespace plovrix::testing {

/// A colour of ShownCell that is the terminal's own default, not one the renderer set.
inline constexpr int kTerminalDefault = -2;

/// One cell as the emulator shows it.
struct ShownCell {
  char32_t glyph;      // U' ' where nothing was written
  bool one_character;  // no combining character follows the glyph
  int foreground;      // a PC colour 0 to 15, kTerminalDefault, or -1 for any other colour
  int background;      // the same
  bool blink;
};

/// An emulated terminal of any size, with its cursor hidden and no autowrap, as the POSIX terminal
/// sets them before its first frame. Every frame shown goes through the renderer into it.
class EmulatedTerminal final : public Terminal {
 public:
  EmulatedTerminal(int rows, int columns);
  ~EmulatedTerminal() override;
  EmulatedTerminal(const EmulatedTerminal&) = delete;
  EmulatedTerminal& operator=(const EmulatedTerminal&) = delete;

  /// Bytes that reach the terminal from outside the renderer: what ran before the program, say.
  void write(std::string_view bytes);
  /// The window takes a new size; the next frame draws everything again, as on a real resize.
  void resize(int rows, int columns);
  /// The cell at `row`, `column` (1-based, within the terminal's size).
  ShownCell shown_at(int row, int column) const;
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  /// The grid of the last frame.
  const CellGrid& last_grid() const { return shown_; }

  int frames = 0;
  std::size_t bytes = 0;  // sent to the terminal by the renderer
  /// When set, called with the grid after each frame has reached the terminal.
  std::function<void(const CellGrid&)> after_frame;

  bool attached() const override { return true; }
  void show(const CellGrid& cells, int cursor_row, int cursor_column, bool cleared) override;
  bool redraw_requested() override { return redraw_pending_; }
  std::string read_key(int) override { return {}; }
  bool input_ended() const override { return false; }
  void discard_typed() override {}
  void take_rest_of_key() override {}
  void restore() override {}

 private:
  int rows_, columns_;
  VTerm* vterm_;
  VTermScreen* screen_;
  AnsiScreen ansi_;
  CellGrid shown_{};
  bool redraw_pending_ = false;
};

}  // namespace plovrix::testing
