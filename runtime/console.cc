#include "runtime/console.h"

#include <cstring>

#include "runtime/platform/process.h"
#include "runtime/platform/terminal.h"
#include "runtime/program_end.h"
#include "runtime/run_error.h"

namespace plovrix {

Console::Console(Terminal& terminal, Process& process)
    : terminal_(terminal),
      process_(process),
      input_is_console_(process.input_is_console()),
      output_is_console_(process.output_is_console()),
      output_(process),
      view_(terminal, process, screen_, make_frame_pacer(process, output_is_console_)),
      keys_(terminal, process, input_is_console_) {}

void Console::end_if_stopped() {
  // A stop asked for from outside ends the run here, between two steps, as its normal end does.
  if (process_.stop_status() != 0) end_program();
}

void Console::clear_screen() {
  screen_.clear();
  view_.after_output();
}

void Console::set_colour(int foreground, int background, std::source_location where) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
    raise_run_error(kIllegalFunctionCall, where);
  }
  // A background of 8 to 15 gives the same cells as 0 to 7; a foreground of 16 and up blinks.
  screen_.set_attribute(static_cast<std::uint8_t>(foreground % 16 + 16 * (background % 8) +
                                                  (foreground >= 16 ? 128 : 0)));
}

void Console::locate(int row, int column, std::source_location where) {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) {
    raise_run_error(kIllegalFunctionCall, where);
  }
  screen_.locate(row, column);
}

// Redirected text leaves the screen as it is, so only text on the screen may call for a frame; a
// redraw that the terminal asks for meanwhile comes with the next flush of the output.
void Console::print_text(std::string_view text) {
  end_if_stopped();
  if (output_is_console_) {
    write_to_screen(text);
    view_.after_output();
  } else {
    output_.write(text);
  }
}

void Console::print_line(std::string_view text) { print_line(text, PlainStart{}); }

Console::RepeatedLine::RepeatedLine(int row, int column, std::string_view label)
    : row_(row),
      column_(column),
      label_length_(label.size()),
      text_(label),
      plain_start_{PcScreen::plain_length(label), RedirectedOutput::plain_length(label)} {}

void Console::print_repeated_line(RepeatedLine& line, std::string_view value,
                                  std::source_location where) {
  locate(line.row_, line.column_, where);
  // The value takes the place of the last one; only a value of another width resizes the text.
  line.text_.resize(line.label_length_ + value.size());
  std::memcpy(line.text_.data() + line.label_length_, value.data(), value.size());
  print_line(line.text_, line.plain_start_);
}

void Console::print_line(std::string_view text, PlainStart plain_start) {
  end_if_stopped();
  if (output_is_console_) {
    write_to_screen(text, plain_start.on_screen);
    screen_.line_end();
    view_.after_output();
  } else {
    output_.write(text, plain_start.in_output);
    output_.line_end();
  }
}

void Console::write_to_screen(std::string_view text, std::size_t known_plain) {
  const PcScreen::Written written = screen_.write(text, known_plain);
  if (written.stop != PcScreen::Stop::kEnd) act_on_stops(text, written);
}

// The screen stops behind each bell and form feed of a text: the bell sounds with a frame of what
// was written before it, and a cleared screen may be due a frame of its own.
void Console::act_on_stops(std::string_view text, PcScreen::Written written) {
  std::size_t at = 0;
  while (written.stop != PcScreen::Stop::kEnd) {
    if (written.stop == PcScreen::Stop::kBell) {
      view_.ring_bell(ScreenView::BellFrom::kText);
    } else {
      view_.after_output();
    }
    at += written.length;
    if (at == text.size()) return;
    written = screen_.write_on(text.substr(at));
  }
}

void Console::beep() {
  if (output_is_console_) {
    view_.ring_bell(ScreenView::BellFrom::kBeep);
  } else {
    output_.add("\a");
  }
}

Text Console::read_key() {
  end_if_stopped();
  flush();  // the operator sees everything before a key is awaited
  return keys_.read_key();
}

void Console::wait_for_key_press() {
  flush();
  keys_.wait_for_key_press();
}

void Console::write_report(std::string_view bytes) {
  if (output_is_console_) {
    screen_.write_report(bytes);
  } else {
    output_.write_report(bytes);
  }
  flush();
}

void Console::flush() {
  view_.draw_now();
  output_.flush();
}

void Console::finish() {
  flush();
  terminal_.restore();
}

}  // namespace plovrix
