#include "runtime/console.h"

#include <algorithm>

#include "runtime/platform/process.h"
#include "runtime/platform/terminal.h"
#include "runtime/run_error.h"

namespace plovrix {

namespace {

constexpr int kTextAreaRows = 24;  // rows 1 to 24 scroll; row 25 never does
constexpr int kFrameIntervalMs = 16;
constexpr int kKeyPollMs = 10;
// How long one look for the key that ends the wait after a failure report waits.
constexpr int kKeyWaitPollMs = 50;
constexpr std::size_t kOutputBufferLimit = 64 * 1024;

bool has_control_byte(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char byte) { return static_cast<unsigned char>(byte) < 32; });
}

}  // namespace

Console::Console(Terminal& terminal, Process& process)
    : terminal_(terminal),
      process_(process),
      input_is_console_(process.input_is_console()),
      output_is_console_(process.output_is_console()) {}

void Console::end_if_stopped() {
  // A stop asked for from outside ends the run here, between two steps, as its normal end does.
  if (process_.stop_status() != 0) throw ProgramEnd{};
}

void Console::clear_screen() {
  grid_.fill(Cell{' ', attribute_});
  row_ = 1;
  column_ = 1;
  screen_changed_ = true;
  screen_cleared_ = true;
  after_output();
}

void Console::set_colour(int foreground, int background, std::source_location where) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
    raise_run_error(kIllegalFunctionCall, where);
  }
  // A background of 8 to 15 gives the same cells as 0 to 7; a foreground of 16 and up blinks.
  attribute_ = static_cast<std::uint8_t>(foreground % 16 + 16 * (background % 8) +
                                         (foreground >= 16 ? 128 : 0));
}

void Console::locate(int row, int column, std::source_location where) {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) {
    raise_run_error(kIllegalFunctionCall, where);
  }
  row_ = row;
  column_ = column;
  screen_changed_ = true;  // the end shows the cursor here
}

void Console::print_text(std::string_view text) {
  end_if_stopped();
  write_text(text);
  after_output();
}

void Console::print_line(std::string_view text) {
  end_if_stopped();
  write_text(text);
  if (output_is_console_) {
    line_end();
  } else {
    output_line_end();
  }
  after_output();
}

void Console::write_text(std::string_view text) {
  if (output_is_console_) {
    write_to_screen(text);
  } else {
    write_to_output(text);
  }
}

void Console::write_to_screen(std::string_view text) {
  screen_changed_ = true;
  if (text.empty()) return;  // an empty text always fits, also behind column 80 of row 25
  const auto room = [this] { return static_cast<std::size_t>(kColumns + 1 - column_); };
  if (text.size() > room() && column_ != 1) line_end();
  if (text.size() <= room() && !has_control_byte(text)) {
    // The common case: the text fits its row and holds no control code.
    Cell* cell = &cell_at(grid_, row_, column_);
    for (char byte : text) *cell++ = Cell{static_cast<std::uint8_t>(byte), attribute_};
    column_ += static_cast<int>(text.size());
    return;
  }
  for (char byte : text) {
    const auto code = static_cast<std::uint8_t>(byte);
    switch (code) {
      case 7:
        beep();
        break;
      case 9:
        do put_character(' ');
        while ((column_ - 1) % 8 != 0);
        break;
      case 10:
      case 13:
        line_end();
        break;
      case 11:
        row_ = 1;
        column_ = 1;
        break;
      case 12:
        clear_screen();
        break;
      case 28:
        if (column_ < kColumns) {
          ++column_;
        } else if (row_ < kTextAreaRows) {
          ++row_;
          column_ = 1;
        }
        break;
      case 29:
        if (column_ > 1) {
          --column_;
        } else if (row_ != 1 && row_ != kRows) {
          --row_;
          column_ = kColumns;
        }
        break;
      case 30:
        if (row_ != 1 && row_ != kRows) --row_;
        break;
      case 31:
        if (row_ < kTextAreaRows) ++row_;
        break;
      default:
        put_character(code);
    }
  }
}

void Console::write_to_output(std::string_view text) {
  const int room = std::max(0, kColumns + 1 - output_column_);
  if (static_cast<int>(text.size()) > room && output_column_ != 1) output_line_end();
  if (!has_control_byte(text)) {
    output_buffer_ += text;
    output_column_ += static_cast<int>(text.size());
  } else {
    write_bytes_to_output(text);
  }
  if (output_buffer_.size() >= kOutputBufferLimit) flush();
}

void Console::write_bytes_to_output(std::string_view text) {
  for (char byte : text) {
    switch (byte) {
      case 0:
        break;
      case 10:
      case 13:
        output_line_end();
        break;
      case 9:
        output_buffer_ += byte;
        output_column_ = ((output_column_ - 1) / 8 + 1) * 8 + 1;
        break;
      case 11:
      case 12:
        output_buffer_ += byte;
        output_column_ = 1;
        break;
      default:
        output_buffer_ += byte;
        ++output_column_;
    }
  }
}

void Console::put_character(std::uint8_t code) {
  if (column_ == kColumns + 1) line_end();
  cell_at(grid_, row_, column_) = Cell{code, attribute_};
  ++column_;
}

void Console::line_end() {
  column_ = 1;
  if (row_ >= kTextAreaRows) {
    scroll_text_area();
    row_ = kTextAreaRows;
  } else {
    ++row_;
  }
}

void Console::output_line_end() {
  output_buffer_ += "\r\n";
  output_column_ = 1;
}

void Console::scroll_text_area() {
  std::copy(&cell_at(grid_, 2, 1), &cell_at(grid_, kTextAreaRows, 1) + kColumns,
            &cell_at(grid_, 1, 1));
  std::fill_n(&cell_at(grid_, kTextAreaRows, 1), kColumns, Cell{' ', attribute_});
}

void Console::beep() {
  if (output_is_console_) {
    render_frame();  // the bell sounds after what was written before it is seen
    process_.write_output("\a");
  } else {
    output_buffer_ += '\a';
  }
}

Text Console::read_key() {
  end_if_stopped();
  if (!input_is_console_) {
    flush();
    const int byte = process_.read_input_byte();
    if (byte < 0) throw ProgramEnd{};  // the end of input, or a stop
    return Text(1, static_cast<char>(byte));
  }
  flush();  // the operator sees everything before a key is awaited
  Text key = terminal_.read_key(kKeyPollMs);
  // A terminal that gives no more keys ends the question as the end of redirected input does.
  if (key.empty() && terminal_.input_ended()) throw ProgramEnd{};
  return key;
}

void Console::wait_for_key_press() {
  flush();
  terminal_.discard_typed();
  // Ends without a key when no key can come any more, or a stop was asked for.
  while (!terminal_.input_ended() && process_.stop_status() == 0) {
    if (!terminal_.read_key(kKeyWaitPollMs).empty()) {
      // The rest of the key must not reach whatever runs after the program.
      terminal_.take_rest_of_key();
      return;
    }
  }
}

void Console::write_report(std::string_view bytes) {
  if (!output_is_console_) {
    output_buffer_ += bytes;
    // Later texts are placed by the output column, so it follows the report too.
    const std::size_t last_end = bytes.find_last_of("\r\n");
    output_column_ = last_end == std::string_view::npos
                         ? output_column_ + static_cast<int>(bytes.size())
                         : static_cast<int>(bytes.size() - last_end);
    flush();
    return;
  }
  for (char byte : bytes) {
    if (byte == '\r') {
      column_ = 1;
    } else if (byte == '\n') {
      const int column = column_;
      line_end();
      column_ = column;
    } else {
      put_character(static_cast<std::uint8_t>(byte));
    }
  }
  screen_changed_ = true;
  flush();
}

void Console::after_output() {
  // Paced by the clock, so the screen lags what was written by at most one frame interval,
  // however slowly the writes come.
  if (!terminal_.attached()) return;
  if (process_.now_ms() - last_frame_ms_ >= kFrameIntervalMs) render_frame();
}

void Console::render_frame() {
  if (!terminal_.attached()) return;
  if (!screen_changed_ && !terminal_.redraw_requested()) return;
  terminal_.show(grid_, row_, column_, screen_cleared_);
  screen_changed_ = false;
  screen_cleared_ = false;
  last_frame_ms_ = process_.now_ms();
}

void Console::flush() {
  render_frame();
  if (!output_buffer_.empty()) {
    process_.write_output(output_buffer_);
    output_buffer_.clear();
  }
}

void Console::finish() {
  flush();
  terminal_.restore();
}

}  // namespace plovrix
