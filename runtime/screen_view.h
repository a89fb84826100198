// The terminal's view of the PC screen: frames of its cells and the bell, which sounds with a
// frame. Both come as the frame pacer lets them, so that thousands of writes a second cost the
// terminal a frame per interval.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/frame_pacer.h"
#include "runtime/pc_screen.h"

namespace plovrix {

class Process;
class Terminal;

class ScreenView {
 public:
  ScreenView(Terminal& terminal, Process& process, PcScreen& screen,
             std::unique_ptr<FramePacer> pacer);

  /// After a write to the screen: draws a frame when one is due.
  [[gnu::always_inline]] void after_output() {
    // Most writes come within the interval of the last frame: those cost a look to see off.
    if (screen_.changed() && pacer_->interval_had_frame()) return;
    frame_if_due();
  }
  /// A bell from a text written to the screen (byte 7), or one asked for by itself.
  enum class BellFrom { kText, kBeep };
  void ring_bell(BellFrom from);
  /// Draws the screen now if it changed or the terminal asks for it, then sounds a bell that
  /// waits when its interval has passed.
  void draw_now();

 private:
  void frame_if_due();
  void render_frame(std::int64_t now);

  Terminal& terminal_;
  Process& process_;
  PcScreen& screen_;
  const std::unique_ptr<FramePacer> pacer_;
  bool bell_pending_ = false;  // a bell waits for the next frame on the terminal
};

}  // namespace plovrix
