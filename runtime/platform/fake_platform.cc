/*
 * Plays standard input and a terminal in memory for tests. A read that finds no key adds its whole
 * wait to the process's clock, so time passes without a real delay, and after too much of it the
 * run ends. A scripted resize sets redraw_pending, which the next frame counts as a repaint and
 * clears.
 */
#include "runtime/platform/fake_platform.h"

#include <stdexcept>

namespace plovrix {

int FakeProcess::read_input_byte() {
  if (input_read_ >= input.size()) return -1;
  // The cast keeps bytes from 0x80 up positive, so that none equals the -1 that marks the end.
  return static_cast<unsigned char>(input[input_read_++]);
}

std::string FakeTerminal::row_text(int row) const {
  std::string text;
  for (int column = 1; column <= kColumns; ++column) {
    text += static_cast<char>(cell_at(shown, row, column).code);
  }
  return text;
}

std::vector<std::string> FakeTerminal::rows() const {
  std::vector<std::string> all;
  for (int row = 1; row <= kRows; ++row) all.push_back(row_text(row));
  return all;
}

void FakeTerminal::show(const CellGrid& cells, int cursor_row, int cursor_column, bool cleared) {
  shown = cells;
  ++frame_count;
  if (cleared) ++clear_count;
  if (redraw_pending) ++repaint_count;
  redraw_pending = false;
  end_row = cursor_row;
  end_column = cursor_column;
}

std::string FakeTerminal::read_key(int wait_ms) {
  if (!keys.empty() && keys.front() == kResize) {
    keys.pop_front();
    redraw_pending = true;
    return {};
  }
  if (keys.empty()) {
    // Ten minutes of waiting in fake time: the script has no key left for this wait.
    constexpr std::int64_t kNoKeyWillComeMs = 600'000;
    process_.clock_ms += wait_ms;
    idle_ms_ += wait_ms;
    if (idle_ms_ > kNoKeyWillComeMs) throw std::runtime_error("waiting for a key the script lacks");
    return {};
  }
  idle_ms_ = 0;
  std::string key = std::move(keys.front());
  keys.pop_front();
  return key;
}

void FakeTerminal::discard_typed() {
  ++discard_count;
  keys = std::move(later_keys);
  // A moved-from deque has no promised content, so it is emptied explicitly.
  later_keys.clear();
}

}  // namespace plovrix
