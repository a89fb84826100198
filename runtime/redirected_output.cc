#include "runtime/redirected_output.h"

#include "runtime/platform/process.h"

namespace plovrix {

RedirectedOutput::RedirectedOutput(Process& process)
    : process_(process), buffer_(process.output_buffer_bytes()) {}

// `text` starts with an acting byte. Each acting byte is taken by itself; the runs of bytes
// between them that pass as they are go out whole.
void RedirectedOutput::write_acting_bytes(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    switch (static_cast<std::uint8_t>(text[at])) {
      case 0:
        break;
      case 9:
        add_to_buffer("\t");
        column_ = next_tab_stop(column_);
        break;
      case 11:
      case 12:
        add_to_buffer(text.substr(at, 1));
        column_ = 1;
        break;
      default:  // 10 and 13
        line_end();
    }
    ++at;
    at += pass_bytes(text.substr(at));
  }
}

void RedirectedOutput::add(std::string_view bytes) { add_to_buffer(bytes); }

void RedirectedOutput::write_report(std::string_view bytes) {
  add_to_buffer(bytes);
  // Later texts are placed by the output column, so it follows the report too.
  const std::size_t last_end = bytes.find_last_of("\r\n");
  column_ = last_end == std::string_view::npos ? column_ + static_cast<int>(bytes.size())
                                               : static_cast<int>(bytes.size() - last_end);
}

// The buffer is full: what it holds goes out first, and a text longer than the whole buffer
// goes out at once.
void RedirectedOutput::add_after_flush(std::string_view bytes) {
  flush();
  if (bytes.size() > buffer_.size()) {
    process_.write_output(bytes);
  } else {
    add_to_buffer(bytes);
  }
}

void RedirectedOutput::flush() {
  if (used_ == 0) return;
  process_.write_output(std::string_view(buffer_.data(), used_));
  used_ = 0;
}

}  // namespace plovrix
