#include "runtime/platform/fake_platform.h"

#include <algorithm>
#include <cstring>

namespace plovrix {

int FakeProcess::read_input_byte() {
  if (input_read_ >= input.size()) return -1;
  return static_cast<unsigned char>(input[input_read_++]);
}

void FakeTerminal::write_frame(std::string_view bytes, int cursor_row, int cursor_column) {
  frames.append(bytes);
  if (!bytes.empty()) ++frame_count;
  end_row = cursor_row;
  end_column = cursor_column;
}

std::size_t FakeTerminal::read_typed(char* into, std::size_t capacity, int wait_ms) {
  if (typed.empty()) {
    process_.clock_ms += wait_ms;
    return 0;
  }
  std::string& next = typed.front();
  const std::size_t count = std::min(capacity, next.size());
  std::memcpy(into, next.data(), count);
  next.erase(0, count);
  if (next.empty()) typed.pop_front();
  return count;
}

void FakeTerminal::discard_typed() { typed.clear(); }

bool FakeTerminal::take_redraw_request() {
  const bool requested = redraw_requested;
  redraw_requested = false;
  return requested;
}

}  // namespace plovrix
