// Tests only: a terminal and a process held in memory, with scripted keys and a clock that
// moves only when something waits.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "runtime/platform/process.h"
#include "runtime/platform/terminal.h"

namespace plovrix {

class FakeProcess final : public Process {
 public:
  bool input_console = true;
  bool output_console = true;
  std::string output;  // everything written to standard output
  std::string input;   // standard input; its end follows the last byte
  std::int64_t clock_ms = 1000;

  bool input_is_console() const override { return input_console; }
  bool output_is_console() const override { return output_console; }
  void write_output(std::string_view bytes) override { output.append(bytes); }
  int read_input_byte() override;
  std::int64_t now_ms() override { return clock_ms; }
  void pause_ms(int ms) override { clock_ms += ms; }

 private:
  std::size_t input_read_ = 0;
};

class FakeTerminal final : public Terminal {
 public:
  explicit FakeTerminal(FakeProcess& process) : process_(process) {}

  bool is_attached = true;
  TerminalSize terminal_size{25, 80};
  std::string frames;  // every frame written, in order
  int frame_count = 0;
  int end_row = 0, end_column = 0;
  std::deque<std::string> typed;  // each entry arrives with one read
  bool redraw_requested = false;

  bool attached() const override { return is_attached; }
  TerminalSize size() override { return terminal_size; }
  void write_frame(std::string_view bytes, int cursor_row, int cursor_column) override;
  std::size_t read_typed(char* into, std::size_t capacity, int wait_ms) override;
  void discard_typed() override;
  bool take_redraw_request() override;
  void restore() override {}

 private:
  FakeProcess& process_;
};

}  // namespace plovrix
