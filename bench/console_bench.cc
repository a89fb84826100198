// Writes the conversion's progress line through the Console many times, as the conversion does
// for every record, and notes how long that took and what reached the terminal.
//
//   console_bench WRITES PASSES REPORT_FILE
//
// Run by console_driver on a pseudo-terminal (the terminal view is attached) and with no
// controlling terminal (nothing is drawn). Times PASSES passes of WRITES writes each; REPORT_FILE
// gets one line:
//   <seconds of the best pass> <seconds of all passes> <frames> <frame bytes> <attached 0/1>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "bench/pty_run.h"
#include "runtime/console.h"
#include "runtime/platform/process.h"
#include "runtime/platform/terminal.h"

namespace {

// Passes everything on to the real terminal and counts the frames written through it.
class CountingTerminal final : public plovrix::Terminal {
 public:
  explicit CountingTerminal(plovrix::Terminal& inner) : inner_(inner) {}

  bool attached() const override { return inner_.attached(); }
  plovrix::TerminalSize size() override { return inner_.size(); }
  void write_frame(std::string_view bytes, int cursor_row, int cursor_column) override {
    if (!bytes.empty()) {
      ++frames_;
      frame_bytes_ += bytes.size();
    }
    inner_.write_frame(bytes, cursor_row, cursor_column);
  }
  std::size_t read_typed(char* into, std::size_t capacity, int wait_ms) override {
    return inner_.read_typed(into, capacity, wait_ms);
  }
  void discard_typed() override { inner_.discard_typed(); }
  bool take_redraw_request() override { return inner_.take_redraw_request(); }
  void restore() override { inner_.restore(); }

  long frames() const { return frames_; }
  unsigned long long frame_bytes() const { return frame_bytes_; }

 private:
  plovrix::Terminal& inner_;
  long frames_ = 0;
  unsigned long long frame_bytes_ = 0;
};

// Steps a 7-character code as an odometer of digits and capitals, so that every write shows a
// different code and the right-hand characters change most, as record codes do.
void next_code(char (&code)[7]) {
  for (int at = 6; at >= 0; --at) {
    char& c = code[at];
    if (c == '9') {
      c = 'A';
      return;
    }
    if (c != 'Z') {
      ++c;
      return;
    }
    c = '0';
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: console_bench WRITES PASSES REPORT_FILE\n");
    return 2;
  }
  const long writes = std::strtol(argv[1], nullptr, 10);
  const int passes = std::max(1, std::atoi(argv[2]));
  auto process = plovrix::make_posix_process();
  auto terminal = plovrix::open_posix_terminal();
  CountingTerminal counted(*terminal);
  char code[7] = {'Z', '0', '0', '0', '0', '0', '0'};
  double best = 1e30, total = 0;
  {
    // The screen is taken over as it is: every frame from here on draws progress lines only.
    plovrix::Console console(counted, *process);
    for (int pass = 0; pass < passes; ++pass) {
      const double start = plovrix::bench::now_seconds();
      for (long i = 0; i < writes; ++i) {
        next_code(code);
        console.locate(9, 1);
        console.print_text("- Processing ZEMB code# ");
        console.print_line(std::string_view(code, sizeof code));
      }
      console.flush();  // the last line is on the terminal before the clock stops
      const double seconds = plovrix::bench::now_seconds() - start;
      best = std::min(best, seconds);
      total += seconds;
    }
    console.finish();
  }
  std::FILE* report = std::fopen(argv[3], "w");
  if (!report) return 1;
  std::fprintf(report, "%.9f %.9f %ld %llu %d\n", best, total, counted.frames(),
               counted.frame_bytes(), terminal->attached() ? 1 : 0);
  std::fclose(report);
  return 0;
}
