// The Console's figures: what drawing on a real terminal adds to the progress-line writes, how
// many bytes reach the terminal, and how much processor time the program uses while it waits for
// the answer.
//
//   console_driver [--writes N] [--runs R] [--passes P] [--idle-seconds S]
//                  [--console-bench PATH] [--plovrix PATH]
#include <fcntl.h>
#include <pty.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/figures.h"
#include "bench/pty_run.h"

namespace {

using plovrix::bench::add_summary;
using plovrix::bench::add_summary_info;
using plovrix::bench::ExitReport;
using plovrix::bench::format;
using plovrix::bench::now_seconds;
using plovrix::bench::PtyRun;
using plovrix::bench::with_commas;
using plovrix::bench::WorkDirectory;

constexpr double kFrameIntervalSeconds = 0.016;  // the Console draws at most one frame per 16 ms
// Hiding the cursor and autowrap at the first frame, and showing them again at the end.
constexpr int kModeBytes = 64;
constexpr const char* kQuestion = "Do you wish to start the convert process (Y/N)?";

struct Options {
  long writes = 1'000'000;
  int runs = 15;
  int passes = 5;
  double idle_seconds = 5;
  std::string console_bench = CONSOLE_BENCH_PATH;
  std::string plovrix = PLOVRIX_PATH;
};

struct WriterFigures {
  double seconds = 0;      // the best pass
  double all_seconds = 0;  // every pass
  long frames = 0;
  unsigned long long frame_bytes = 0;
  bool attached = false;
  std::uint64_t terminal_bytes = 0;  // what the emulator read, mode changes included
};

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "console_driver: %s\n", why.c_str());
  std::exit(1);
}

WriterFigures read_report(const std::string& name) {
  std::ifstream in(name);
  WriterFigures figures;
  int attached = 0;
  if (!(in >> figures.seconds >> figures.all_seconds >> figures.frames >> figures.frame_bytes >>
        attached)) {
    fail("the writer left no report in " + name);
  }
  figures.attached = attached != 0;
  return figures;
}

// The writer with the terminal view on a pseudo-terminal read by the emulator.
WriterFigures run_attached(const Options& options, const WorkDirectory& directory) {
  const std::string report = directory.file("attached.txt");
  PtyRun run({options.console_bench, std::to_string(options.writes), std::to_string(options.passes),
              report},
             directory.path());
  const ExitReport end = run.wait_exit(300);
  if (end.status != 0) fail(format("the writer on the terminal ended with %d", end.status));
  WriterFigures figures = read_report(report);
  if (!figures.attached) fail("the writer on the pseudo-terminal found no terminal");
  figures.terminal_bytes = run.bytes_read();
  return figures;
}

// The same writer in a session with no controlling terminal and its terminal view left out. Its
// standard handles are still a pseudo-terminal's slave side, so the Console takes them for the
// console and puts the text in its cells exactly as above: only the frames are missing.
WriterFigures run_detached(const Options& options, const WorkDirectory& directory) {
  const std::string report = directory.file("detached.txt");
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) fail("openpty failed");
  fcntl(master, F_SETFD, FD_CLOEXEC);
  const plovrix::bench::Child child =
      plovrix::bench::spawn_detached({options.console_bench, std::to_string(options.writes),
                                      std::to_string(options.passes), report, "--no-view"},
                                     directory.path(), slave, slave);
  close(slave);
  const ExitReport end = plovrix::bench::wait_for(child);
  close(master);
  if (end.status != 0) fail(format("the writer without a terminal ended with %d", end.status));
  WriterFigures figures = read_report(report);
  if (figures.attached) fail("the writer without a controlling terminal found one");
  return figures;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void console_figures(const Options& options) {
  WorkDirectory directory("plovrix-console-bench");
  std::vector<double> attached_times, detached_times;
  WriterFigures last_attached;
  std::printf(
      "Console: %ld progress-line writes (locate 9,1; a 31-byte line), best of %d "
      "passes in each of %d runs\n",
      options.writes, options.passes, options.runs);
  for (int run = 1; run <= options.runs; ++run) {
    // Alternating keeps a drift of the machine's speed out of the ratio.
    const WriterFigures detached = run_detached(options, directory);
    const WriterFigures attached = run_attached(options, directory);
    detached_times.push_back(detached.seconds);
    attached_times.push_back(attached.seconds);
    last_attached = attached;
    std::printf(
        "  run %d: no terminal %8.2f ms   terminal + emulator %8.2f ms   "
        "(all passes: %ld frames, %llu frame bytes, %llu bytes read by the emulator)\n",
        run, detached.seconds * 1e3, attached.seconds * 1e3, attached.frames, attached.frame_bytes,
        static_cast<unsigned long long>(attached.terminal_bytes));
  }
  // Interference from the rest of the machine only ever adds time, and in short runs it comes in
  // lumps: the best pass of each kind is the cleanest measure of what drawing costs; the medians
  // of the runs are shown beside it.
  const double without = *std::min_element(detached_times.begin(), detached_times.end());
  const double with = *std::min_element(attached_times.begin(), attached_times.end());
  const double ratio = with / without;
  const double median_ratio = median(attached_times) / median(detached_times);
  const double writes = static_cast<double>(options.writes);
  std::printf(
      "  best: no terminal %.2f ms (%.1f ns/write), with terminal %.2f ms (%.1f ns/write)"
      "; medians %.2f and %.2f ms (ratio %.3f)\n",
      without * 1e3, without * 1e9 / writes, with * 1e3, with * 1e9 / writes,
      median(detached_times) * 1e3, median(attached_times) * 1e3, median_ratio);
  std::printf("  ratio terminal / no terminal (best passes): %.3f   (target: at most 1.10)\n",
              ratio);
  add_summary(
      format("Console %s writes: terminal / no terminal", with_commas(options.writes).c_str()),
      format("%.3f (%.1f vs %.1f ms)", ratio, with * 1e3, without * 1e3), "<= 1.10", ratio <= 1.10);

  // The bytes of the last run on the terminal, all of its passes.
  const WriterFigures& shown = last_attached;
  const long long all_writes = static_cast<long long>(options.writes) * options.passes;
  const std::size_t typical = plovrix::bench::typical_progress_frame_bytes();
  const std::size_t full_line = plovrix::bench::progress_frame_bytes("", "Z0041P2");
  const double estimated_frames =
      static_cast<double>(shown.terminal_bytes) / static_cast<double>(typical);
  // One frame per interval, plus the closing flush of every pass and the first frame.
  const double frame_bound = shown.all_seconds / kFrameIntervalSeconds + options.passes + 1;
  const double byte_bound = frame_bound * static_cast<double>(full_line) + kModeBytes;
  std::printf(
      "  bytes written to the terminal (last run, %d passes): %s for %s writes = %.5f "
      "bytes/write (the text alone is %s bytes)\n",
      options.passes, with_commas(static_cast<long long>(shown.terminal_bytes)).c_str(),
      with_commas(all_writes).c_str(),
      static_cast<double>(shown.terminal_bytes) / static_cast<double>(all_writes),
      with_commas(31 * all_writes).c_str());
  std::printf(
      "  frames: typical progress frame %zu bytes -> estimate %.1f frames = %.0f frames/s"
      "; counted %ld frames in %.1f ms\n",
      typical, estimated_frames, estimated_frames / shown.all_seconds, shown.frames,
      shown.all_seconds * 1e3);
  std::printf(
      "  target: bounded by the frames, not the writes: at most %.1f frames (one per 16 ms "
      "and the last of each pass) x %zu bytes (a whole progress line) + %d = %.0f bytes\n",
      frame_bound, full_line, kModeBytes, byte_bound);
  const bool bounded = static_cast<double>(shown.terminal_bytes) <= byte_bound &&
                       static_cast<double>(shown.frames) <= frame_bound;
  add_summary("Console: bytes to the terminal",
              format("%llu B, %ld frames in %.0f ms for %s writes",
                     static_cast<unsigned long long>(shown.terminal_bytes), shown.frames,
                     shown.all_seconds * 1e3, with_commas(all_writes).c_str()),
              format("<= %.0f B (%.1f frames)", byte_bound, frame_bound), bounded);
}

void idle_figures(const Options& options) {
  WorkDirectory directory("plovrix-idle-bench");
  std::printf("Idle answer wait: the program on a pseudo-terminal, 'n' sent after %.1f s\n",
              options.idle_seconds);
  const double start = now_seconds();
  PtyRun run({options.plovrix}, directory.path());
  if (!run.wait_for_text(16, kQuestion)) fail("the question never showed");
  const double asked = now_seconds();
  run.pump_for(options.idle_seconds);
  run.send("n");
  const ExitReport end = run.wait_exit(10);
  const double wall = now_seconds() - start;
  if (end.status != 0) fail(format("the declined run ended with %d", end.status));
  const double used = end.user_seconds + end.system_seconds;
  const double waited = now_seconds() - asked;
  const double percent = 100 * used / waited;
  std::printf(
      "  processor time: user %.1f ms + system %.1f ms = %.1f ms over %.2f s waiting "
      "(%.2f s in all) = %.3f %% of one core   (target: under 2 %%)\n",
      end.user_seconds * 1e3, end.system_seconds * 1e3, used * 1e3, waited, wall, percent);
  add_summary(format("Idle answer wait %.0f s: processor time", options.idle_seconds),
              format("%.1f ms = %.3f %% of a core", used * 1e3, percent), "< 2 %", percent < 2);
  add_summary_info("Idle answer wait: peak memory", format("%ld KiB", end.max_rss_kib));
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const bool has_value = i + 1 < argc;
    if (word == "--writes" && has_value) {
      options.writes = std::strtol(argv[++i], nullptr, 10);
    } else if (word == "--runs" && has_value) {
      options.runs = std::max(1, std::atoi(argv[++i]));
    } else if (word == "--passes" && has_value) {
      options.passes = std::max(1, std::atoi(argv[++i]));
    } else if (word == "--idle-seconds" && has_value) {
      options.idle_seconds = std::atof(argv[++i]);
    } else if (word == "--console-bench" && has_value) {
      options.console_bench = argv[++i];
    } else if (word == "--plovrix" && has_value) {
      options.plovrix = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: console_driver [--writes N] [--runs R] [--passes P] [--idle-seconds S] "
                   "[--console-bench PATH] [--plovrix PATH]\n");
      return 2;
    }
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  console_figures(options);
  idle_figures(options);
  return 0;
}
