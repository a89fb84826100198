#include "runtime/screen_view.h"

#include <utility>

#include "runtime/platform/process.h"
#include "runtime/platform/terminal.h"

namespace plovrix {

ScreenView::ScreenView(Terminal& terminal, Process& process, PcScreen& screen,
                       std::unique_ptr<FramePacer> pacer)
    : terminal_(terminal), process_(process), screen_(screen), pacer_(std::move(pacer)) {}

void ScreenView::ring_bell(BellFrom from) {
  // A terminal cannot sound thousands of bells a second apart: a bell sounds with a frame, at most
  // one per frame interval. After a quiet interval it sounds at once, behind a frame that shows
  // the text written before it; a bell close behind another waits for the next frame.
  bell_pending_ = true;
  const std::int64_t now = process_.now_ms();
  if (!pacer_->bell_due(now)) return;
  // A bell in text whose interval has had its frame waits for the next one, so that bells add no
  // frames; a beep sounds at once, before what is written after it.
  if (from == BellFrom::kText && pacer_->interval_had_frame()) return;
  render_frame(now);
}

void ScreenView::draw_now() { render_frame(process_.now_ms()); }

void ScreenView::frame_if_due() {
  // Paced by time, so the screen lags what was written by at most one frame interval, however
  // slowly the writes come.
  if (!screen_.changed() && !bell_pending_ && !terminal_.redraw_requested()) return;
  if (const auto now = pacer_->frame_due(terminal_.attached() || bell_pending_)) {
    render_frame(*now);
  }
}

void ScreenView::render_frame(std::int64_t now) {
  if (terminal_.attached() && (screen_.changed() || terminal_.redraw_requested())) {
    terminal_.show(screen_.cells(), screen_.row(), screen_.column(), screen_.cleared());
    screen_.note_shown();
    pacer_->frame_drawn(now);
  }
  // The bell follows the frame, so the screen is current when it sounds.
  if (bell_pending_ && pacer_->bell_due(now)) {
    process_.write_output("\a");
    bell_pending_ = false;
    pacer_->bell_sounded(now);
  }
}

}  // namespace plovrix
