#include "runtime/console.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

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

// The cells left on the row from `column` on: 0 behind column 80.
std::size_t room_on_row(int column) {
  return column > kColumns ? 0 : static_cast<std::size_t>(kColumns + 1 - column);
}

// The room check, for the screen's cursor column and the redirected output column alike: a text
// longer than the room left on its row starts on the next row, unless it starts a row anyway.
bool needs_line_end_first(std::size_t length, int column) {
  return column != 1 && length > room_on_row(column);
}

// The tab stop after `column` (1 to 80 on the screen, any on redirected output): 9, 17, ... 81.
int next_tab_stop(int column) { return ((column - 1) / 8 + 1) * 8 + 1; }

// The bytes below kLimit (at most 128) among the eight from `bytes` on: the high bit of each
// such byte's lane. The low seven bits of a byte plus 128 - kLimit reach the high bit exactly when
// they are kLimit or more, and never carry into the next lane; a byte of 128 or above is never
// below.
template <unsigned char kLimit>
std::uint64_t bytes_below(const char* bytes) {
  static_assert(kLimit <= 128);
  constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7Fu;
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  constexpr std::uint64_t kRaise = 0x0101010101010101u * (128 - kLimit);
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  return ~(((word & kLowBits) + kRaise) | word) & kHighBits;
}

// The high bit of the lane, among those set in `lanes`, whose byte comes first in memory.
std::uint64_t first_lane(std::uint64_t lanes) {
  if constexpr (std::endian::native == std::endian::little) {
    return lanes & (~lanes + 1);
  } else {
    return std::bit_floor(lanes);
  }
}

// Where in its word the byte of a lane's high bit lies: 0 for the first in memory.
std::size_t byte_of_lane(std::uint64_t lane) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(lane)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(lane)) / 8;
  }
}

// Bytes that the screen takes as characters: all but 7, 9 to 13 and 28 to 31, which act.
bool shows_as_character(std::uint8_t code) {
  constexpr std::uint32_t kActing = 1u << 7 | 0x1Fu << 9 | 0xFu << 28;
  return code >= 32 || (kActing >> code & 1u) == 0;
}

// Bytes that redirected output does not pass on as they are: 0, 9, 10, 11, 12 and 13.
bool acts_in_output(unsigned char byte) {
  constexpr std::uint32_t kActing = 1u << 0 | 1u << 9 | 1u << 10 | 1u << 11 | 1u << 12 | 1u << 13;
  return byte < 14 && (kActing >> byte & 1u) != 0;
}

bool passes_in_output(std::uint8_t byte) { return !acts_in_output(byte); }

// The length of the run at the start of `text` of bytes that `passes` lets through, where the
// first `known` bytes are known to pass. Every byte of kLimit or above passes, so the text is
// looked at eight bytes at a time, and only the bytes below kLimit one by one.
template <unsigned char kLimit, bool passes(std::uint8_t)>
[[gnu::always_inline]] inline std::size_t plain_length(std::string_view text,
                                                       std::size_t known = 0) {
  const char* bytes = text.data();
  const std::size_t length = text.size();
  if (length < 8) {
    std::size_t at = known;
    while (at < length && passes(static_cast<std::uint8_t>(bytes[at]))) ++at;
    return at;
  }
  for (std::size_t at = known; at < length; at += 8) {
    // The last word ends with the text, over bytes that were found or known to pass.
    const std::size_t word_at = std::min(at, length - 8);
    std::uint64_t below = bytes_below<kLimit>(bytes + word_at);
    while (below != 0) {
      const std::uint64_t lane = first_lane(below);
      const std::size_t index = word_at + byte_of_lane(lane);
      if (!passes(static_cast<std::uint8_t>(bytes[index]))) return index;
      below ^= lane;
    }
  }
  return length;
}

// Sixteen cells from sixteen bytes. The bytes are copied out first, so that the compiler may
// treat them as one block: a byte of a text could otherwise be a byte of the cells.
void put_cell_block(Cell* cells, const char* bytes, std::uint8_t attribute) {
  std::array<std::uint8_t, 16> codes;
  std::memcpy(codes.data(), bytes, codes.size());
  std::array<Cell, 16> block;
  // Kept a loop for the compiler's vectoriser, which makes it a few vector steps; unrolled into
  // 16 single cells first, it becomes shifts, one byte at a time.
#pragma GCC unroll 1
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = Cell{codes[i], attribute};
  std::memcpy(cells, block.data(), sizeof block);
}

// The cells of a text that fits its row and holds no byte that acts: whole blocks of sixteen, then
// one that ends with the text and may cover cells of the block before again, with the same bytes.
[[gnu::always_inline]] inline void put_cells(Cell* cells, std::string_view text,
                                             std::uint8_t attribute) {
  const std::size_t length = text.size();
  if (length < 16) {
    for (char byte : text) *cells++ = Cell{static_cast<std::uint8_t>(byte), attribute};
    return;
  }
  for (std::size_t at = 0; at + 16 <= length; at += 16) {
    put_cell_block(cells + at, text.data() + at, attribute);
  }
  if (length % 16 != 0) put_cell_block(cells + length - 16, text.data() + length - 16, attribute);
}

// Every cell blank in `attribute`: the first row cell by cell, then copied down in ever larger
// pieces, at a fraction of the cost of 2,000 single cells.
void blank_grid(CellGrid& grid, std::uint8_t attribute) {
  std::fill_n(grid.begin(), kColumns, Cell{' ', attribute});
  for (std::size_t filled = kColumns; filled < grid.size(); filled *= 2) {
    std::copy_n(grid.begin(), std::min(filled, grid.size() - filled), grid.begin() + filled);
  }
}

}  // namespace

Console::Console(Terminal& terminal, Process& process)
    : terminal_(terminal),
      process_(process),
      input_is_console_(process.input_is_console()),
      output_is_console_(process.output_is_console()),
      output_(kOutputBufferLimit),
      // Frames are drawn only when standard output is the screen.
      frame_ticks_(output_is_console_ ? process.frame_ticks(kFrameIntervalMs) : nullptr) {
  // As with the clock, the first frame is due at once.
  if (frame_ticks_ != nullptr) {
    last_frame_tick_ = last_bell_tick_ = current_tick() - 1;
  }
}

void Console::end_if_stopped() {
  // A stop asked for from outside ends the run here, between two steps, as its normal end does.
  if (process_.stop_status() != 0) throw ProgramEnd{};
}

void Console::clear_screen() {
  blank_grid(grid_, attribute_);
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

// Redirected text leaves the screen as it is, so only text on the screen may call for a frame; a
// redraw that the terminal asks for meanwhile comes with the next flush of the output.
void Console::print_text(std::string_view text) {
  end_if_stopped();
  if (output_is_console_) {
    write_to_screen(text);
    after_output();
  } else {
    write_to_output(text);
  }
}

void Console::print_line(std::string_view text) { print_line(text, PlainStart{}); }

Console::RepeatedLine::RepeatedLine(int row, int column, std::string_view label)
    : row_(row),
      column_(column),
      label_length_(label.size()),
      text_(label),
      plain_start_{plain_length<32, shows_as_character>(label),
                   plain_length<14, passes_in_output>(label)} {}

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
    line_end();
    after_output();
  } else {
    write_to_output(text, plain_start.in_output);
    output_line_end();
  }
}

void Console::write_to_screen(std::string_view text, std::size_t known_plain) {
  screen_changed_ = true;
  if (text.empty()) return;  // an empty text always fits, also behind column 80 of row 25
  if (needs_line_end_first(text.size(), column_)) line_end();
  // The common case: the text, or its start up to a byte that acts, fits its row and goes into its
  // cells in one pass; only the rest is taken byte by byte.
  const std::size_t plain = put_characters(text, known_plain);
  if (plain < text.size()) write_bytes_to_screen(text.substr(plain));
}

// Byte by byte, each as the PC screen takes it; the bytes that show as characters go into the
// cells of their row as a run.
void Console::write_bytes_to_screen(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    at += put_characters(text.substr(at));
    if (at == text.size()) break;
    const auto code = static_cast<std::uint8_t>(text[at++]);
    switch (code) {
      case 7:
        ring_bell(BellFrom::kText);
        break;
      case 9: {
        if (column_ == kColumns + 1) line_end();
        const int stop = next_tab_stop(column_);
        std::fill(&cell_at(grid_, row_, column_), &cell_at(grid_, row_, 1) + (stop - 1),
                  Cell{' ', attribute_});
        column_ = stop;
        break;
      }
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

void Console::write_to_output(std::string_view text, std::size_t known_plain) {
  if (needs_line_end_first(text.size(), output_column_)) output_line_end();
  // The common case: no byte acts, so the text goes out whole; else its start up to the first
  // acting byte does.
  const std::size_t plain = pass_bytes(text, known_plain);
  if (plain < text.size()) write_acting_bytes_to_output(text.substr(plain));
}

// `text` starts with an acting byte. Each acting byte is taken by itself; the runs of bytes
// between them that pass as they are go out whole.
void Console::write_acting_bytes_to_output(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    switch (byte) {
      case 0:
        break;
      case 9:
        add_output("\t");
        output_column_ = next_tab_stop(output_column_);
        break;
      case 11:
      case 12:
        add_output(text.substr(at, 1));
        output_column_ = 1;
        break;
      default:  // 10 and 13
        output_line_end();
    }
    ++at;
    at += pass_bytes(text.substr(at));
  }
}

// Passes on the bytes at the start of `text` that pass as they are, the first `known_plain` of
// them known to; answers how many.
std::size_t Console::pass_bytes(std::string_view text, std::size_t known_plain) {
  const std::size_t count = plain_length<14, passes_in_output>(text, known_plain);
  add_output(text.substr(0, count));
  output_column_ += static_cast<int>(count);
  return count;
}

// Puts the bytes at the start of `text` that show as characters, the first `known_plain` of them
// known to, into the cells from the cursor on, as many as its row has room for; answers how many.
std::size_t Console::put_characters(std::string_view text, std::size_t known_plain) {
  const std::size_t count =
      std::min(plain_length<32, shows_as_character>(text, known_plain), room_on_row(column_));
  if (count == 0) return 0;  // behind column 80 there is no cell to start at
  put_cells(&cell_at(grid_, row_, column_), text.substr(0, count), attribute_);
  column_ += static_cast<int>(count);
  return count;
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

void Console::add_output(std::string_view bytes) {
  if (output_used_ + bytes.size() > output_.size()) return add_output_after_flush(bytes);
  std::memcpy(output_.data() + output_used_, bytes.data(), bytes.size());
  output_used_ += bytes.size();
}

// The buffer is full: what it holds goes out first, and a text longer than the whole buffer
// goes out at once.
void Console::add_output_after_flush(std::string_view bytes) {
  flush();
  if (bytes.size() > output_.size()) {
    process_.write_output(bytes);
  } else {
    add_output(bytes);
  }
}

void Console::output_line_end() {
  // One per line: one store, rather than a copy.
  if (output_used_ + 2 > output_.size()) flush();
  std::memcpy(output_.data() + output_used_, "\r\n", 2);
  output_used_ += 2;
  output_column_ = 1;
}

void Console::scroll_text_area() {
  std::copy(&cell_at(grid_, 2, 1), &cell_at(grid_, kTextAreaRows, 1) + kColumns,
            &cell_at(grid_, 1, 1));
  std::fill_n(&cell_at(grid_, kTextAreaRows, 1), kColumns, Cell{' ', attribute_});
}

void Console::beep() {
  if (output_is_console_) {
    ring_bell(BellFrom::kBeep);
  } else {
    add_output("\a");
  }
}

void Console::ring_bell(BellFrom from) {
  // A terminal cannot sound thousands of bells a second apart: a bell sounds with a frame, at most
  // one per frame interval. After a quiet interval it sounds at once, behind a frame that shows
  // the text written before it; a bell close behind another waits for the next frame.
  bell_pending_ = true;
  const std::int64_t now = process_.now_ms();
  if (!bell_interval_passed(now)) return;
  // Where frames follow ticks, a bell in text whose tick has had its frame waits for the next
  // one, so that bells add no frames; a beep sounds at once, before what is written after it.
  if (from == BellFrom::kText && frame_ticks_ != nullptr && current_tick() == last_frame_tick_) {
    return;
  }
  render_frame(now);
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
    add_output(bytes);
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
  // Most writes come within the tick of the last frame: those cost a load to see off.
  if (screen_changed_ && frame_ticks_ != nullptr && current_tick() == last_frame_tick_) return;
  frame_if_due();
}

void Console::frame_if_due() {
  // Paced by time, so the screen lags what was written by at most one frame interval, however
  // slowly the writes come: by the process's frame ticks where it keeps them, which cost a load
  // to look at, else by the clock.
  if (!screen_changed_ && !bell_pending_ && !terminal_.redraw_requested()) return;
  if (frame_ticks_ != nullptr) {
    if (current_tick() == last_frame_tick_) return;
    take_tick(last_frame_tick_);  // a frame is due once per tick
    if (terminal_.attached() || bell_pending_) render_frame(process_.now_ms());
    return;
  }
  if (!terminal_.attached() && !bell_pending_) return;
  const std::int64_t now = process_.now_ms();
  if (now - last_frame_ms_ >= kFrameIntervalMs) render_frame(now);
}

void Console::render_frame(std::int64_t now) {
  if (terminal_.attached() && (screen_changed_ || terminal_.redraw_requested())) {
    terminal_.show(grid_, row_, column_, screen_cleared_);
    screen_changed_ = false;
    screen_cleared_ = false;
    last_frame_ms_ = now;
    if (frame_ticks_ != nullptr) take_tick(last_frame_tick_);
  }
  // The bell follows the frame, so the screen is current when it sounds.
  if (bell_pending_ && bell_interval_passed(now)) {
    process_.write_output("\a");
    bell_pending_ = false;
    last_bell_ms_ = now;
    if (frame_ticks_ != nullptr) take_tick(last_bell_tick_);
  }
}

// At most one bell per frame interval: one per tick where the process keeps frame ticks, so that
// a bell comes with the frame of its tick rather than with one of its own, else by the clock.
bool Console::bell_interval_passed(std::int64_t now) const {
  if (frame_ticks_ != nullptr) return current_tick() != last_bell_tick_;
  return now - last_bell_ms_ >= kFrameIntervalMs;
}

std::uint32_t Console::current_tick() const {
  return frame_ticks_->load(std::memory_order_relaxed);
}

// Takes note in `last` of the tick counted now, and asks for the next one: ticks come only while
// the console takes them.
void Console::take_tick(std::uint32_t& last) {
  last = current_tick();
  process_.next_frame_tick();
}

void Console::flush() {
  render_frame(process_.now_ms());
  if (output_used_ > 0) {
    process_.write_output(std::string_view(output_.data(), output_used_));
    output_used_ = 0;
  }
}

void Console::finish() {
  flush();
  terminal_.restore();
}

}  // namespace plovrix
