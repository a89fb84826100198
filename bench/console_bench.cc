// Writes the conversion's progress line through the Console many times, as the conversion does
// for every record, and notes how long that took and what reached the terminal.
//
//   console_bench WRITES PASSES REPORT_FILE [--no-view]
//
// Run by console_driver on a pseudo-terminal (the terminal view is attached) and, with --no-view,
// with the terminal view left out (nothing is drawn, as when there is no terminal to draw on).
// Times PASSES passes of WRITES writes each; REPORT_FILE gets one line:
//   <seconds of the best pass> <seconds of all passes> <frames> <frame bytes> <attached 0/1>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "bench/pty_run.h"
#include "runtime/console.h"
#include "runtime/platform/platform.h"

namespace {

// Passes everything on to the real terminal and counts the frames shown through it; with
// `viewed` false it says there is nothing to draw on.
class CountingTerminal final : public plovrix::Terminal {
 public:
  CountingTerminal(plovrix::Terminal& inner, bool viewed) : inner_(inner), viewed_(viewed) {}

  bool attached() const override { return viewed_ && inner_.attached(); }
  void show(const plovrix::CellGrid& cells, int cursor_row, int cursor_column,
            bool cleared) override {
    ++frames_;
    inner_.show(cells, cursor_row, cursor_column, cleared);
  }
  bool redraw_requested() override { return inner_.redraw_requested(); }
  std::string read_key(int wait_ms) override { return inner_.read_key(wait_ms); }
  bool input_ended() const override { return inner_.input_ended(); }
  void discard_typed() override { inner_.discard_typed(); }
  void take_rest_of_key() override { inner_.take_rest_of_key(); }
  void restore() override { inner_.restore(); }

  long frames() const { return frames_; }
  // The bytes of the frames are counted where they arrive, by the terminal emulator.
  unsigned long long frame_bytes() const { return 0; }

 private:
  plovrix::Terminal& inner_;
  const bool viewed_;
  long frames_ = 0;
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
  const bool viewed = !(argc == 5 && std::string_view(argv[4]) == "--no-view");
  if (argc != 4 && viewed) {
    std::fprintf(stderr, "usage: console_bench WRITES PASSES REPORT_FILE [--no-view]\n");
    return 2;
  }
  const long writes = std::strtol(argv[1], nullptr, 10);
  const int passes = std::max(1, std::atoi(argv[2]));
  plovrix::Platform platform = plovrix::make_system_platform();
  plovrix::Process* process = platform.process.get();
  CountingTerminal counted(*platform.terminal, viewed);
  char code[7] = {'Z', '0', '0', '0', '0', '0', '0'};
  double best = 1e30, total = 0;
  {
    // The screen is taken over as it is: every frame from here on draws progress lines only.
    plovrix::Console console(counted, *process);
    plovrix::Console::RepeatedLine progress(9, 1, "- Processing ZEMB code# ");
    for (int pass = 0; pass < passes; ++pass) {
      const double start = plovrix::bench::now_seconds();
      for (long i = 0; i < writes; ++i) {
        next_code(code);
        // As the conversion writes its progress line: the label made once, the code each time.
        console.print_repeated_line(progress, std::string_view(code, sizeof code));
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
               counted.frame_bytes(), counted.attached() ? 1 : 0);
  std::fclose(report);
  return 0;
}
