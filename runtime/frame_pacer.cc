#include "runtime/frame_pacer.h"

#include <atomic>
#include <limits>

#include "runtime/platform/process.h"

namespace plovrix {

namespace {

constexpr int kFrameIntervalMs = 16;

// One frame and one bell per tick. A tick comes only once it was asked for, one interval after.
class TickPacer final : public FramePacer {
 public:
  TickPacer(Process& process, const std::atomic<std::uint32_t>& ticks)
      : process_(process), ticks_(ticks), last_frame_(current() - 1), last_bell_(last_frame_) {}

  bool interval_had_frame() const override { return current() == last_frame_; }
  std::optional<std::int64_t> frame_due(bool wanted) override {
    if (current() == last_frame_) return std::nullopt;
    take_tick(last_frame_);
    if (!wanted) return std::nullopt;
    return process_.now_ms();
  }
  void frame_drawn(std::int64_t) override { take_tick(last_frame_); }
  // So that a bell comes with the frame of its tick rather than with one of its own.
  bool bell_due(std::int64_t) const override { return current() != last_bell_; }
  void bell_sounded(std::int64_t) override { take_tick(last_bell_); }

 private:
  std::uint32_t current() const { return ticks_.load(std::memory_order_relaxed); }
  // Takes note in `last` of the tick counted now, and asks for the next one: ticks come only
  // while they are taken.
  void take_tick(std::uint32_t& last) {
    last = current();
    process_.next_frame_tick();
  }

  Process& process_;
  const std::atomic<std::uint32_t>& ticks_;
  std::uint32_t last_frame_;
  std::uint32_t last_bell_;
};

class ClockPacer final : public FramePacer {
 public:
  explicit ClockPacer(Process& process) : process_(process) {}

  bool interval_had_frame() const override { return false; }
  std::optional<std::int64_t> frame_due(bool wanted) override {
    if (!wanted) return std::nullopt;
    const std::int64_t now = process_.now_ms();
    if (now - last_frame_ms_ < kFrameIntervalMs) return std::nullopt;
    return now;
  }
  void frame_drawn(std::int64_t now) override { last_frame_ms_ = now; }
  bool bell_due(std::int64_t now) const override { return now - last_bell_ms_ >= kFrameIntervalMs; }
  void bell_sounded(std::int64_t now) override { last_bell_ms_ = now; }

 private:
  Process& process_;
  std::int64_t last_frame_ms_ = 0;
  std::int64_t last_bell_ms_ = std::numeric_limits<std::int64_t>::min() / 2;  // long ago
};

}  // namespace

std::unique_ptr<FramePacer> make_frame_pacer(Process& process, bool output_is_console) {
  // Frames are drawn by ticks only when standard output is the screen.
  const std::atomic<std::uint32_t>* ticks =
      output_is_console ? process.frame_ticks(kFrameIntervalMs) : nullptr;
  if (ticks != nullptr) return std::make_unique<TickPacer>(process, *ticks);
  return std::make_unique<ClockPacer>(process);
}

}  // namespace plovrix
