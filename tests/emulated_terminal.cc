#include "tests/emulated_terminal.h"

#include <vterm.h>

namespace plovrix::testing {

namespace {

// The PC colour of an emulator colour: its own default, or an ANSI number back in PC order.
int pc_colour(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return kTerminalDefault;
  }
  return VTERM_COLOR_IS_INDEXED(&colour) ? pc_colour_of_ansi(colour.indexed.idx) : -1;
}

}  // namespace

EmulatedTerminal::EmulatedTerminal(int rows, int columns)
    : rows_(rows), columns_(columns), vterm_(vterm_new(rows, columns)) {
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_reset(screen_, 1);
  // Cursor hidden and no autowrap; the POSIX terminal's other start modes are those a fresh
  // emulator has already.
  write("\x1b[?25l\x1b[?7l");
}

EmulatedTerminal::~EmulatedTerminal() { vterm_free(vterm_); }

void EmulatedTerminal::write(std::string_view bytes) {
  vterm_input_write(vterm_, bytes.data(), bytes.size());
}

void EmulatedTerminal::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vterm_, rows, columns);
  redraw_pending_ = true;  // as a window-size signal asks
}

ShownCell EmulatedTerminal::shown_at(int row, int column) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  return {cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]), cell.chars[1] == 0,
          pc_colour(cell.fg, true), pc_colour(cell.bg, false), cell.attrs.blink != 0};
}

void EmulatedTerminal::show(const CellGrid& cells, int, int, bool cleared) {
  // As the POSIX terminal: a clear blanks outside the grid, a resize draws everything again.
  if (cleared) ansi_.grid_cleared();
  if (redraw_pending_) {
    redraw_pending_ = false;
    ansi_.erase_all();
  }
  std::string frame;
  ansi_.render(cells, rows_, columns_, frame);
  write(frame);
  shown_ = cells;
  ++frames;
  bytes += frame.size();
  if (after_frame) after_frame(cells);
}

}  // namespace plovrix::testing
