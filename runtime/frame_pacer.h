// When a frame of the screen and a bell may come: at most one of each per frame interval of 16 ms,
// counted by the frame ticks of the process where it keeps them (a look at them costs one load),
// else by its clock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace plovrix {

class Process;

class FramePacer {
 public:
  virtual ~FramePacer() = default;
  /// The interval running now has had its frame, as far as can be seen without reading the
  /// clock: only ticks can tell, so by the clock the answer is no.
  virtual bool interval_had_frame() const = 0;
  /// When a frame is due now, the time to draw it at. `wanted` says whether one would be drawn at
  /// all; a tick that has come is taken all the same, a frame having been due.
  virtual std::optional<std::int64_t> frame_due(bool wanted) = 0;
  virtual void frame_drawn(std::int64_t now) = 0;
  /// A frame interval has passed since the last bell sounded.
  virtual bool bell_due(std::int64_t now) const = 0;
  virtual void bell_sounded(std::int64_t now) = 0;
};

/// Paced by the process's frame ticks where standard output is the console and the process keeps
/// them, else by its clock. The first frame and the first bell are due at once.
std::unique_ptr<FramePacer> make_frame_pacer(Process& process, bool output_is_console);

}  // namespace plovrix
