// Standard output when it is not the console: the text as bytes, placed by an output column as
// the screen places it by the cursor, with the bytes that act there, gathered in a buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "runtime/text_placement.h"

namespace plovrix {

class Process;

class RedirectedOutput {
 public:
  explicit RedirectedOutput(Process& process);
  RedirectedOutput(const RedirectedOutput&) = delete;
  RedirectedOutput& operator=(const RedirectedOutput&) = delete;

  /// The length of the run at the start of `text` of bytes that pass as they are (all but 0, 9,
  /// 10, 11, 12 and 13), the first `known` of them known to.
  static std::size_t plain_length(std::string_view text, std::size_t known = 0) {
    std::size_t at = known;
    while (at < text.size() && !acts(static_cast<std::uint8_t>(text[at]))) ++at;
    return at;
  }

  /// Writes `text`, a line end first when it does not fit the row of the output column; the first
  /// `known_plain` bytes are known to pass as they are.
  [[gnu::always_inline]] inline void write(std::string_view text, std::size_t known_plain = 0);
  /// CR LF; the column goes back to 1.
  [[gnu::always_inline]] inline void line_end();
  /// Bytes as they are, the column left as it is (the bell).
  void add(std::string_view bytes);
  /// Report text as it is; the column follows it.
  void write_report(std::string_view bytes);
  /// Writes what the buffer holds.
  void flush();

 private:
  static constexpr bool acts(std::uint8_t byte) {
    constexpr std::uint32_t kActing = 1u << 0 | 1u << 9 | 1u << 10 | 1u << 11 | 1u << 12 | 1u << 13;
    return byte < 14 && (kActing >> byte & 1u) != 0;
  }
  void write_acting_bytes(std::string_view text);
  [[gnu::always_inline]] inline std::size_t pass_bytes(std::string_view text,
                                                       std::size_t known_plain = 0);
  [[gnu::always_inline]] inline void add_to_buffer(std::string_view bytes);
  void add_after_flush(std::string_view bytes);

  Process& process_;
  int column_ = 1;
  std::vector<char> buffer_;  // output not yet written: its first used_ bytes
  std::size_t used_ = 0;
};

// Taken into the caller, with the steps below: a progress line is written for every record.
inline void RedirectedOutput::write(std::string_view text, std::size_t known_plain) {
  if (needs_line_end_first(text.size(), column_)) line_end();
  // The common case: no byte acts, so the text goes out whole; else its start up to the first
  // acting byte does.
  const std::size_t plain = pass_bytes(text, known_plain);
  if (plain < text.size()) write_acting_bytes(text.substr(plain));
}

inline void RedirectedOutput::line_end() {
  // One per line: one store, rather than a copy.
  if (used_ + 2 > buffer_.size()) flush();
  std::memcpy(buffer_.data() + used_, "\r\n", 2);
  used_ += 2;
  column_ = 1;
}

// Passes on the bytes at the start of `text` that pass as they are; answers how many.
inline std::size_t RedirectedOutput::pass_bytes(std::string_view text, std::size_t known_plain) {
  const std::size_t count = plain_length(text, known_plain);
  add_to_buffer(text.substr(0, count));
  column_ += static_cast<int>(count);
  return count;
}

inline void RedirectedOutput::add_to_buffer(std::string_view bytes) {
  if (used_ + bytes.size() > buffer_.size()) return add_after_flush(bytes);
  std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

}  // namespace plovrix
