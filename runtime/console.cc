#include "runtime/console.h"

#include <algorithm>

#include "runtime/platform/process.h"
#include "runtime/platform/terminal.h"
#include "runtime/run_error.h"

namespace plovrix {

namespace {

constexpr int kTextAreaRows = 24;  // rows 1 to 24 scroll; row 25 never does
constexpr int kFrameIntervalMs = 16;
// Reading the clock costs more than a write into the cells: look at it every so many writes, which
// is still far below one frame's time.
constexpr int kWritesPerClockCheck = 256;
constexpr int kKeyPollMs = 10;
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

void Console::clear_screen() {
  grid_.fill(Cell{' ', attribute_});
  row_ = 1;
  column_ = 1;
  // A terminal larger than the grid is blanked outside it too.
  screen_.erase_all();
  screen_changed_ = true;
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
  write_text(text);
  after_output();
}

void Console::print_line(std::string_view text) {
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
  if (!input_is_console_) {
    flush();
    const int byte = process_.read_input_byte();
    if (byte < 0) throw ProgramEnd{};
    return Text(1, static_cast<char>(byte));
  }
  Text key = keys_.next_key(process_.now_ms());
  if (!key.empty()) return key;
  flush();  // the operator sees everything before a key is awaited
  return next_typed_key(kKeyPollMs);
}

Text Console::next_typed_key(int wait_ms) {
  char typed[256];
  const std::size_t count = terminal_.read_typed(typed, sizeof typed, wait_ms);
  const std::int64_t now = process_.now_ms();
  if (count > 0) keys_.feed(std::string_view(typed, count), now);
  return keys_.next_key(now);
}

void Console::wait_for_key_press() {
  flush();
  if (!terminal_.attached()) return;
  terminal_.discard_typed();
  keys_.clear();
  while (next_typed_key(KeyDecoder::kEscapeWaitMs).empty()) {
  }
  // The rest of the key's bytes must not reach whatever runs after the program.
  while (keys_.holds_partial()) next_typed_key(kKeyPollMs);
}

void Console::write_report(std::string_view bytes) {
  if (!output_is_console_) {
    output_buffer_ += bytes;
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
  if (!terminal_.attached() || ++writes_since_clock_ < kWritesPerClockCheck) return;
  writes_since_clock_ = 0;
  if (process_.now_ms() - last_frame_ms_ >= kFrameIntervalMs) render_frame();
}

void Console::render_frame() {
  if (!terminal_.attached()) return;
  if (terminal_.take_redraw_request()) {
    screen_.erase_all();
    screen_changed_ = true;
  }
  if (!screen_changed_) return;
  const TerminalSize size = terminal_.size();
  frame_.clear();
  screen_.render(grid_, size.rows, size.columns, frame_);
  terminal_.write_frame(frame_, row_, column_);
  screen_changed_ = false;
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
