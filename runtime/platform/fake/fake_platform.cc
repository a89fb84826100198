/*
 * Puts together the in-memory system and runs its clock, frame ticks and scripted keys. A read
 * that finds no key hands its wait to FakeProcess::pass_time, which moves the clock and delivers a
 * frame tick that has come due. Only one tick is pending at a time, so a program must ask with
 * next_frame_tick after each one. read_key and show share redraw_pending: a scripted resize sets
 * it, and the next frame counts as a repaint and clears it.
 */
#include "runtime/platform/fake/fake_platform.h"

#include <memory>
#include <stdexcept>

namespace plovrix {

namespace {

Platform make_fake_parts() {
  Platform parts;
  parts.process = std::make_unique<FakeProcess>(kSystemFramePacing);
  // The terminal keeps a reference to the process, so the process has to be made first.
  parts.terminal = std::make_unique<FakeTerminal>(static_cast<FakeProcess&>(*parts.process));
  parts.files = std::make_unique<FakeFiles>();
  return parts;
}

}  // namespace

FakePlatform::FakePlatform()
    : platform_(make_fake_parts()),
      process(static_cast<FakeProcess&>(*platform_.process)),
      terminal(static_cast<FakeTerminal&>(*platform_.terminal)),
      files(static_cast<FakeFiles&>(*platform_.files)) {}

int FakeProcess::read_input_byte() {
  if (input_read_ >= input.size()) return -1;
  // Where char is signed, a 0xFF byte would come back as -1, the end mark, without this cast.
  return static_cast<unsigned char>(input[input_read_++]);
}

const std::atomic<std::uint32_t>* FakeProcess::frame_ticks(int interval_ms) {
  if (ticks != nullptr) return ticks;
  if (pacing_ == FramePacing::kClock) return nullptr;
  // As the real timer: the interval of the first call holds, and the first tick is on its way.
  if (tick_interval_ms_ == 0) {
    tick_interval_ms_ = interval_ms;
    tick_due_ms_ = clock_ms + interval_ms;
  }
  return &own_ticks_;
}

void FakeProcess::next_frame_tick() {
  ++tick_requests;
  // A request made while a tick is pending leaves its due time alone.
  if (tick_interval_ms_ != 0 && !tick_due_ms_) tick_due_ms_ = clock_ms + tick_interval_ms_;
}

void FakeProcess::pass_time(std::int64_t ms) {
  clock_ms += ms;
  if (tick_due_ms_ && clock_ms >= *tick_due_ms_) {
    // One long wait over many intervals still gives a single tick.
    own_ticks_.fetch_add(1, std::memory_order_relaxed);
    tick_due_ms_.reset();
  }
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
  if (restored) throw std::logic_error("a frame after the terminal was given back");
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
    process_.pass_time(wait_ms);
    idle_ms_ += wait_ms;
    if (idle_ms_ > kNoKeyWillComeMs) throw std::runtime_error("waiting for a key the script lacks");
    return {};
  }
  // An entry of "" gets here too and restarts the count.
  idle_ms_ = 0;
  std::string key = std::move(keys.front());
  keys.pop_front();
  return key;
}

void FakeTerminal::discard_typed() {
  ++discard_count;
  keys = std::move(later_keys);
  later_keys.clear();
}

}  // namespace plovrix
