// The conversion's figures: the real program converting generated record files with its screen on
// a pseudo-terminal read by a terminal emulator, against a bare loop of one pread and one pwrite
// per record (the floor), a straightforward Python converter (the peer) and the redirected run;
// the bytes and frames that reach the terminal; peak memory at a small and a large file; the
// user-space instructions per record (callgrind); and the system calls of a traced run. The
// records hold random bytes, so codes hold every byte value (bells and form feeds among them) at
// the rate random bytes give; every tenth code is blank.
//
//   conversion_bench [--records N,N,...] [--runs R] [--memory-records N] [--strace-records N]
//                    [--callgrind-records N] [--plovrix PATH] [--python PATH]
//                    [--peer-script PATH] [--keep]
//
// Every produced NEW.ZEM is compared byte for byte with the floor's output, so a fast run that
// writes the wrong file shows as a failure, not as a good figure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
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

constexpr int kOldLength = 55;
constexpr int kNewLength = 56;
constexpr const char* kQuestion = "Do you wish to start the convert process (Y/N)?";
constexpr double kFloorTarget = 1.15;  // the program at most this many times the floor
constexpr double kPeerTarget = 1.25;   // the Python peer takes at least this many times as long
constexpr long kMemoryToleranceKib = 1024;
constexpr long kMemoryLimitKib = 4096;
constexpr double kRedirectedInstructionsTarget = 300;
constexpr double kTerminalInstructionsTarget = 400;
constexpr double kFrameIntervalSeconds = 0.016;  // the Console draws at most one frame per 16 ms

struct Options {
  std::vector<long> record_counts{1'000'000, 10'000'000};
  int runs = 3;
  long memory_records = 1000;
  long strace_records = 100'000;
  long callgrind_records = 100'000;
  std::string plovrix = PLOVRIX_PATH;
  std::string python = "python3";
  std::string peer_script = PEER_SCRIPT_PATH;
  bool keep = false;
};

bool g_all_outputs_match = true;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "conversion_bench: %s\n", why.c_str());
  std::exit(1);
}

// --- The data -------------------------------------------------------------------------------

bool code_is_blank(long number) { return number % 10 == 3; }  // every tenth record

// A fixed stream of random words (splitmix64), so that every run converts the same bytes.
std::uint64_t random_word(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// Record `number` (from 1) of a generated QUORVAN.ZEM: random bytes in every field, as binary data
// can hold; every tenth record has a blank code.
void make_record(long number, char* record) {
  std::uint64_t state = static_cast<std::uint64_t>(number);
  char bytes[56];
  for (int at = 0; at < 56; at += 8) {
    const std::uint64_t word = random_word(state);
    std::memcpy(bytes + at, &word, 8);
  }
  std::memcpy(record, bytes, kOldLength);
  if (code_is_blank(number)) std::memset(record + 1, ' ', 7);
}

// Writes `records` records; answers how many have a code that is not blank.
long generate(const std::string& name, long records) {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) fail("cannot create " + name);
  constexpr long kPerChunk = 1 << 16;
  std::vector<char> chunk(static_cast<std::size_t>(kPerChunk * kOldLength));
  long written = 0, non_blank = 0;
  while (written < records) {
    const long count = std::min(kPerChunk, records - written);
    for (long i = 0; i < count; ++i) {
      const long number = written + i + 1;
      make_record(number, chunk.data() + i * kOldLength);
      if (!code_is_blank(number)) ++non_blank;
    }
    const std::size_t bytes = static_cast<std::size_t>(count * kOldLength);
    if (write(fd, chunk.data(), bytes) != static_cast<ssize_t>(bytes)) fail("cannot write " + name);
    written += count;
  }
  close(fd);
  return non_blank;
}

// "identical", or where the two files first differ.
std::string compare_files(const std::string& a, const std::string& b) {
  std::ifstream left(a, std::ios::binary), right(b, std::ios::binary);
  if (!left) return "missing " + a;
  if (!right) return "missing " + b;
  std::vector<char> x(1 << 20), y(1 << 20);
  long long offset = 0;
  for (;;) {
    left.read(x.data(), static_cast<std::streamsize>(x.size()));
    right.read(y.data(), static_cast<std::streamsize>(y.size()));
    const std::streamsize got_left = left.gcount(), got_right = right.gcount();
    const std::streamsize common = std::min(got_left, got_right);
    const auto at = std::mismatch(x.begin(), x.begin() + common, y.begin());
    if (at.first != x.begin() + common) {
      return format("DIFFERENT at byte %lld", offset + (at.first - x.begin()));
    }
    if (got_left != got_right) return format("DIFFERENT length at byte %lld", offset + common);
    if (got_left == 0) return "identical";
    offset += got_left;
  }
}

// Compares NEW.ZEM with the floor's output and notes a difference for the end of the run.
std::string check_output(const WorkDirectory& directory, const char* what) {
  const std::string verdict = compare_files(directory.file("NEW.ZEM"), directory.file("FLOOR.ZEM"));
  if (verdict != "identical") {
    g_all_outputs_match = false;
    std::printf("  !! %s: NEW.ZEM is %s from the floor's output\n", what, verdict.c_str());
  }
  return verdict;
}

void remove_file(const std::string& name) { unlink(name.c_str()); }

long long file_size(const std::string& name) {
  struct stat info {};
  return stat(name.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// --- The runs -------------------------------------------------------------------------------

struct FloorTimes {
  double loop = 0;   // the read and write calls
  double total = 0;  // with the file made durable and closed, as the program does at its end
};

// One pread per record and one pwrite per record whose code is not blank: the least any
// converter doing record-at-a-time file calls can take.
FloorTimes run_floor(const WorkDirectory& directory, const char* output) {
  const std::string target = directory.file(output);
  remove_file(target);
  FloorTimes times;
  const double start = now_seconds();
  const int in = open(directory.file("QUORVAN.ZEM").c_str(), O_RDONLY);
  const int out = open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) fail("the floor cannot open its files");
  struct stat info {};
  fstat(in, &info);
  const long total = static_cast<long>(info.st_size / kOldLength);
  char old_record[kOldLength], new_record[kNewLength];
  for (long n = 0; n < total; ++n) {
    if (pread(in, old_record, kOldLength, n * kOldLength) != kOldLength) fail("floor read");
    if (std::memcmp(old_record + 1, "       ", 7) == 0) continue;
    std::memcpy(new_record, old_record, 30);
    new_record[30] = ' ';
    std::memcpy(new_record + 31, old_record + 30, 25);
    if (pwrite(out, new_record, kNewLength, n * kNewLength) != kNewLength) fail("floor write");
  }
  times.loop = now_seconds() - start;
  fsync(out);
  close(out);
  close(in);
  times.total = now_seconds() - start;
  return times;
}

struct ProgramRun {
  double seconds = 0;                // from the answer to the end of the program
  std::uint64_t terminal_bytes = 0;  // what the emulator read in that time
  std::string closing_line;          // the screen's count of records processed
  ExitReport end;
};

std::string find_on_screen(const PtyRun& run, std::string_view text) {
  for (int row = 1; row <= 25; ++row) {
    std::string line = run.row_text(row);
    if (line.find(text) != std::string::npos) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      return line;
    }
  }
  return "";
}

// The program on a pseudo-terminal read by the emulator, answered with 'y'.
ProgramRun run_on_terminal(const WorkDirectory& directory, const std::vector<std::string>& command,
                           double limit_seconds) {
  remove_file(directory.file("NEW.ZEM"));
  PtyRun run(command, directory.path());
  if (!run.wait_for_text(16, kQuestion, 30)) fail("the question never showed");
  run.reset_byte_count();
  ProgramRun result;
  const double start = now_seconds();
  run.send("y");
  result.end = run.wait_exit(limit_seconds);
  result.seconds = now_seconds() - start;
  result.terminal_bytes = run.bytes_read();
  result.closing_line = find_on_screen(run, "Records Processed");
  if (result.end.status != 0) fail(format("the program ended with %d", result.end.status));
  return result;
}

// `printf y | command > output` in a session with no controlling terminal.
ProgramRun run_redirected(const WorkDirectory& directory, const std::vector<std::string>& command,
                          const std::string& output) {
  remove_file(directory.file("NEW.ZEM"));
  int answer[2];
  if (pipe(answer) != 0) fail("pipe failed");
  if (write(answer[1], "y", 1) != 1) fail("cannot write the answer");
  close(answer[1]);
  const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) fail("cannot open " + output);
  ProgramRun result;
  const double start = now_seconds();
  const plovrix::bench::Child child =
      plovrix::bench::spawn_detached(command, directory.path(), answer[0], out);
  close(answer[0]);
  close(out);
  result.end = plovrix::bench::wait_for(child);
  result.seconds = now_seconds() - start;
  if (result.end.status != 0) fail(format("the redirected run ended with %d", result.end.status));
  return result;
}

double run_peer(const WorkDirectory& directory, const Options& options) {
  remove_file(directory.file("NEW.ZEM"));
  const int none = open("/dev/null", O_RDWR);
  const double start = now_seconds();
  const plovrix::bench::Child child = plovrix::bench::spawn_detached(
      {options.python, options.peer_script}, directory.path(), none, none);
  close(none);
  const ExitReport end = plovrix::bench::wait_for(child);
  if (end.status != 0) fail(format("the Python peer ended with %d", end.status));
  return now_seconds() - start;
}

// --- The figures ----------------------------------------------------------------------------

struct SizeFigures {
  double floor_seconds = 0;
  double program_seconds = 0;
  long max_rss_kib = 0;
};

// The most bytes one frame can take with this data: every cell of the grid drawn, each placed
// anew (a glyph outside ASCII is followed by a cursor move) and with the colours set once per row.
constexpr double kWholeFrameBytes = 25 * (12 + 80 * (8 + 3));

SizeFigures conversion_figures(const Options& options, long records, long long fixed_bytes) {
  WorkDirectory directory("plovrix-conversion-bench");
  if (options.keep) directory.keep();
  std::printf("\nConversion of %s records (%s MB) in %s\n", with_commas(records).c_str(),
              with_commas(records * kOldLength / 1'000'000).c_str(), directory.path().c_str());
  const double generating = now_seconds();
  const long non_blank = generate(directory.file("QUORVAN.ZEM"), records);
  std::printf("  generated in %.1f s: %s records with a code, %s blank\n",
              now_seconds() - generating, with_commas(non_blank).c_str(),
              with_commas(records - non_blank).c_str());

  // Allow ample time per record, so that only a hung program is stopped.
  const double limit = 60 + static_cast<double>(records) * 20e-6;
  SizeFigures figures;
  figures.floor_seconds = 1e30;
  figures.program_seconds = 1e30;
  double redirected_seconds = 1e30;
  ProgramRun best;
  const std::string report = directory.file("REPORT.TXT");
  for (int run = 1; run <= options.runs; ++run) {
    const FloorTimes floor = run_floor(directory, "FLOOR.ZEM");
    const ProgramRun program = run_on_terminal(directory, {options.plovrix}, limit);
    const std::string same = check_output(directory, "plovrix on the terminal");
    const ProgramRun to_file = run_redirected(directory, {options.plovrix}, report);
    const std::string file_same = check_output(directory, "printf y | plovrix > file");
    std::printf(
        "  run %d: floor %.2f s (calls %.2f s + durable close)   on the terminal %.2f s = "
        "%.3f x floor (output %s, %s bytes to the terminal)   redirected to a file %.2f s = "
        "%.3f x floor (output %s)\n",
        run, floor.total, floor.loop, program.seconds, program.seconds / floor.total, same.c_str(),
        with_commas(static_cast<long long>(program.terminal_bytes)).c_str(), to_file.seconds,
        to_file.seconds / floor.total, file_same.c_str());
    figures.floor_seconds = std::min(figures.floor_seconds, floor.total);
    redirected_seconds = std::min(redirected_seconds, to_file.seconds);
    if (program.seconds < figures.program_seconds) {
      figures.program_seconds = program.seconds;
      best = program;
    }
    figures.max_rss_kib = std::max(figures.max_rss_kib, program.end.max_rss_kib);
  }
  const std::string size_name = with_commas(records);
  const double ratio = figures.program_seconds / figures.floor_seconds;
  const double per_record_ns = figures.program_seconds * 1e9 / static_cast<double>(records);
  std::printf(
      "  best: floor %.2f s, plovrix on the terminal %.2f s (%.0f ns/record, user %.2f s, "
      "system %.2f s), ratio %.3f   (target: at most %.2f)\n",
      figures.floor_seconds, figures.program_seconds, per_record_ns, best.end.user_seconds,
      best.end.system_seconds, ratio, kFloorTarget);
  std::printf("  screen at the end: \"%s\"\n", best.closing_line.c_str());
  add_summary(
      "Conversion " + size_name + ": on the terminal / floor",
      format("%.3f (%.2f vs %.2f s)", ratio, figures.program_seconds, figures.floor_seconds),
      format("<= %.2f", kFloorTarget), ratio <= kFloorTarget);
  const double redirected_ratio = redirected_seconds / figures.floor_seconds;
  std::printf(
      "  best redirected, no controlling terminal: printf y | plovrix > REPORT.TXT  %.2f s = "
      "%.3f x floor (%s bytes of text)   (target: at most %.2f)\n",
      redirected_seconds, redirected_ratio, with_commas(file_size(report)).c_str(), kFloorTarget);
  add_summary(
      "Conversion " + size_name + ": redirected to a file / floor",
      format("%.3f (%.2f vs %.2f s)", redirected_ratio, redirected_seconds, figures.floor_seconds),
      format("<= %.2f", kFloorTarget), redirected_ratio <= kFloorTarget);
  remove_file(report);

  // The screens before and after the records (the title block drawn after the answer, the
  // closing lines) are what the small run wrote; the rest is frames of the pass. Frames come at
  // most one per 16 ms, and a bell after a quiet interval may bring one more in that interval.
  const double pass_bytes =
      std::max(0.0, static_cast<double>(best.terminal_bytes) - static_cast<double>(fixed_bytes));
  const double frame_bound = 2 * (figures.program_seconds / kFrameIntervalSeconds) + 2;
  const double byte_bound = static_cast<double>(fixed_bytes) + frame_bound * kWholeFrameBytes;
  std::printf(
      "  bytes written to the terminal: %s (%.4f per record, %.0f per second of the pass), "
      "%s of them for the screens around the records; peak memory %ld KiB\n"
      "  bound: at most %.0f frames (two per 16 ms) of at most %.0f bytes (every cell drawn), "
      "plus those screens: %s bytes\n",
      with_commas(static_cast<long long>(best.terminal_bytes)).c_str(),
      static_cast<double>(best.terminal_bytes) / static_cast<double>(records),
      pass_bytes / figures.program_seconds, with_commas(fixed_bytes).c_str(), figures.max_rss_kib,
      frame_bound, kWholeFrameBytes, with_commas(static_cast<long long>(byte_bound)).c_str());
  add_summary(
      "Conversion " + size_name + ": bytes to the terminal",
      format("%s B (%.0f B/s)", with_commas(static_cast<long long>(best.terminal_bytes)).c_str(),
             pass_bytes / figures.program_seconds),
      format("<= %s B (bounded by frames)",
             with_commas(static_cast<long long>(byte_bound)).c_str()),
      static_cast<double>(best.terminal_bytes) <= byte_bound);

  if (options.python.empty()) {
    std::printf("  Python peer skipped: no python3\n");
    add_summary_info("Conversion " + size_name + ": Python peer / plovrix", "skipped: no python3");
  } else {
    const double peer = run_peer(directory, options);
    const std::string peer_same = check_output(directory, "the Python peer");
    std::printf(
        "  Python peer (os.pread/os.pwrite per record): %.2f s = %.2f x plovrix on the terminal, "
        "output %s   (target: at least %.2f)\n",
        peer, peer / figures.program_seconds, peer_same.c_str(), kPeerTarget);
    add_summary("Conversion " + size_name + ": Python peer / plovrix",
                format("%.2f (%.2f vs %.2f s)", peer / figures.program_seconds, peer,
                       figures.program_seconds),
                format(">= %.2f", kPeerTarget), peer >= kPeerTarget * figures.program_seconds);
  }

  const ProgramRun to_null = run_redirected(directory, {options.plovrix}, "/dev/null");
  const std::string null_same = check_output(directory, "printf y | plovrix > /dev/null");
  std::printf(
      "  redirected, no controlling terminal: printf y | plovrix > /dev/null   %.2f s = %.3f x "
      "floor, output %s\n",
      to_null.seconds, to_null.seconds / figures.floor_seconds, null_same.c_str());
  add_summary_info(
      "Conversion " + size_name + ": printf y | plovrix > /dev/null",
      format("%.2f s = %.3f x floor", to_null.seconds, to_null.seconds / figures.floor_seconds));
  return figures;
}

// A conversion of a small file: its peak memory, and the bytes of the screens around the records.
ProgramRun small_conversion(const Options& options) {
  WorkDirectory directory("plovrix-memory-bench");
  generate(directory.file("QUORVAN.ZEM"), options.memory_records);
  return run_on_terminal(directory, {options.plovrix}, 60);
}

// Which file a traced call's first argument names, from strace's -y notation "3</path>".
std::string file_class(const std::string& argument) {
  const std::size_t open = argument.find('<');
  if (open == std::string::npos) return "-";
  const std::string path = argument.substr(open + 1, argument.rfind('>') - open - 1);
  if (path.ends_with("/QUORVAN.ZEM")) return "QUORVAN.ZEM";
  if (path.ends_with("/NEW.ZEM")) return "NEW.ZEM";
  if (path == "/dev/tty") return "terminal";
  if (path.starts_with("/dev/pts/")) return "standard output";
  if (path.starts_with("/dev/")) return path;
  return "other file";
}

void strace_figures(const Options& options) {
  if (options.strace_records <= 0) return;
  if (system("strace -V > /dev/null 2>&1") != 0) {
    std::printf("\nstrace is not installed: the system-call counts are skipped\n");
    add_summary_info("System calls", "skipped: no strace");
    return;
  }
  WorkDirectory directory("plovrix-strace-bench");
  if (options.keep) directory.keep();
  const long records = options.strace_records;
  const long non_blank = generate(directory.file("QUORVAN.ZEM"), records);
  run_floor(directory, "FLOOR.ZEM");
  const std::string trace = directory.file("trace.txt");
  std::printf(
      "\nSystem calls of one run on the terminal, %s records (%s with a code):\n"
      "  strace -f -y -qq -C -o trace.txt %s\n",
      with_commas(records).c_str(), with_commas(non_blank).c_str(), options.plovrix.c_str());
  const ProgramRun traced =
      run_on_terminal(directory, {"strace", "-f", "-y", "-qq", "-C", "-o", trace, options.plovrix},
                      60 + static_cast<double>(records) * 200e-6);
  const std::string same = check_output(directory, "plovrix under strace");

  std::ifstream in(trace);
  std::map<std::pair<std::string, std::string>, long> counts;
  // What reached the terminal, on whichever descriptor the program draws: each frame is one
  // write, each bell one write of the byte 7 alone.
  long frames = 0, bells = 0;
  long long frame_bytes = 0;
  std::vector<std::string> summary;
  std::string line;
  bool in_summary = false;
  while (std::getline(in, line)) {
    if (line.starts_with("% time")) in_summary = true;
    if (in_summary) {
      summary.push_back(line);
      continue;
    }
    std::size_t at = 0;
    while (at < line.size() &&
           (std::isdigit(static_cast<unsigned char>(line[at])) || line[at] == ' ')) {
      ++at;
    }
    const std::size_t paren = line.find('(', at);
    if (paren == std::string::npos || line.compare(at, 4, "+++ ") == 0) continue;
    const std::string name = line.substr(at, paren - at);
    const std::size_t end = line.find_first_of(",)", paren);
    const std::string file = file_class(line.substr(paren + 1, end - paren - 1));
    counts[{name, file}]++;
    const std::size_t result = line.rfind("= ");  // strace may pad before it
    if (name == "write" && result != std::string::npos &&
        (file == "terminal" || file == "standard output")) {
      if (line.compare(end, 10, ", \"\\7\", 1)") == 0) {
        ++bells;
      } else {
        ++frames;
        frame_bytes += std::atoll(line.c_str() + result + 2);
      }
    }
  }
  auto count = [&](const std::string& name, const std::string& file) {
    const auto found = counts.find({name, file});
    return found == counts.end() ? 0L : found->second;
  };
  long seeks = 0;
  for (const auto& [key, value] : counts) {
    if (key.first == "lseek" || key.first == "_llseek") seeks += value;
  }
  long other_record_calls = 0;  // any other call on the two record files (open, fstat, fsync...)
  for (const auto& [key, value] : counts) {
    const bool record_file = key.second == "QUORVAN.ZEM" || key.second == "NEW.ZEM";
    if (record_file && key.first != "pread64" && key.first != "pwrite64") {
      other_record_calls += value;
    }
  }
  std::printf("  calls on the record files and the terminal:\n");
  for (const auto& [key, value] : counts) {
    if (key.second == "-" || key.second == "other file") continue;
    std::printf("    %-12s %-12s %10s\n", key.first.c_str(), key.second.c_str(),
                with_commas(value).c_str());
  }
  const long reads = count("pread64", "QUORVAN.ZEM");
  const long plain_reads = count("read", "QUORVAN.ZEM");
  const long writes = count("pwrite64", "NEW.ZEM");
  const long plain_writes = count("write", "NEW.ZEM");
  std::printf("  strace -c summary (every call of the run):\n");
  for (const std::string& row : summary) std::printf("    %s\n", row.c_str());
  std::printf(
      "  reads of QUORVAN.ZEM: %s pread64 + %s read for %s records   (target: one per "
      "record)\n",
      with_commas(reads).c_str(), with_commas(plain_reads).c_str(), with_commas(records).c_str());
  std::printf(
      "  writes of NEW.ZEM: %s pwrite64 + %s write for %s records with a code   (target: "
      "one per such record)\n",
      with_commas(writes).c_str(), with_commas(plain_writes).c_str(),
      with_commas(non_blank).c_str());
  std::printf(
      "  lseek calls: %ld in all, %ld other calls on the record files   (target: no seek "
      "per record)\n",
      seeks, other_record_calls);
  const double pass_seconds = traced.seconds;
  std::printf(
      "  frames: %ld writes of frames to the terminal, %s bytes (%.0f per frame) in %.2f s = %.1f "
      "frames/s;"
      " bells: %ld = %.1f/s   (target: at most one frame and one bell per 16 ms, and one frame "
      "more per bell after a quiet interval)\n",
      frames, with_commas(frame_bytes).c_str(),
      frames > 0 ? static_cast<double>(frame_bytes) / static_cast<double>(frames) : 0.0,
      pass_seconds, static_cast<double>(frames) / pass_seconds, bells,
      static_cast<double>(bells) / pass_seconds);
  std::printf("  output %s\n", same.c_str());
  const double interval_count = pass_seconds / kFrameIntervalSeconds + 2;
  add_summary(
      "Frames per second (traced run)",
      format("%.1f (%ld frames, %.0f B each)", static_cast<double>(frames) / pass_seconds, frames,
             frames > 0 ? static_cast<double>(frame_bytes) / static_cast<double>(frames) : 0.0),
      "<= 125 (two per 16 ms)", static_cast<double>(frames) <= 2 * interval_count);
  add_summary("Bells per second (traced run)",
              format("%.1f (%ld bells)", static_cast<double>(bells) / pass_seconds, bells),
              "<= 62.5 (one per 16 ms)", static_cast<double>(bells) <= interval_count);
  add_summary(format("System calls, %s records: reads", with_commas(records).c_str()),
              format("%ld pread64, %ld read", reads, plain_reads), "1 per record",
              reads == records && plain_reads == 0);
  add_summary(format("System calls, %s records: writes", with_commas(records).c_str()),
              format("%ld pwrite64, %ld write", writes, plain_writes),
              format("1 per coded record (%ld)", non_blank),
              writes == non_blank && plain_writes == 0);
  // A seek per record would show as at least one per record read.
  add_summary(format("System calls, %s records: lseek", with_commas(records).c_str()),
              format("%ld in all", seeks), "none per record", seeks < records / 100 + 10);
}

// The instructions callgrind counted in the whole run: the "summary:" line of its output file.
long long callgrind_total(const std::string& name) {
  std::ifstream in(name);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("summary: ")) return std::atoll(line.c_str() + 9);
  }
  fail("no callgrind summary in " + name);
}

// User-space instructions per record: the whole run under callgrind, less a run over an empty
// file, divided by the records. On the terminal the program runs many times slower under
// callgrind, so its frames fall on fewer records each than in a real run and weigh more here.
void callgrind_figures(const Options& options) {
  const long records = options.callgrind_records;
  if (records <= 0) return;
  if (system("valgrind --version > /dev/null 2>&1") != 0) {
    std::printf("\nvalgrind is not installed: the instruction counts are skipped\n");
    add_summary_info("User-space instructions per record", "skipped: no valgrind");
    return;
  }
  WorkDirectory empty("plovrix-callgrind-empty"), full("plovrix-callgrind-bench");
  generate(empty.file("QUORVAN.ZEM"), 0);
  generate(full.file("QUORVAN.ZEM"), records);
  run_floor(full, "FLOOR.ZEM");
  std::printf("\nUser-space instructions per record (callgrind, %s records, less an empty run):\n",
              with_commas(records).c_str());
  if (options.keep) full.keep();
  const auto under_callgrind = [&](const WorkDirectory& directory, const std::string& out) {
    return std::vector<std::string>{"valgrind", "--tool=callgrind",
                                    "--log-file=" + directory.file("valgrind.log"),
                                    "--callgrind-out-file=" + directory.file(out), options.plovrix};
  };
  const double limit = 120 + static_cast<double>(records) * 200e-6;
  struct Kind {
    const char* name;
    double target;
    bool on_terminal;
    const char* out;  // the callgrind output, kept with --keep
  };
  for (const Kind kind : {Kind{"output redirected to a file", kRedirectedInstructionsTarget, false,
                               "callgrind-redirected.out"},
                          Kind{"screen on the terminal", kTerminalInstructionsTarget, true,
                               "callgrind-terminal.out"}}) {
    long long totals[2] = {0, 0};
    const WorkDirectory* directories[2] = {&empty, &full};
    for (int i = 0; i < 2; ++i) {
      const WorkDirectory& directory = *directories[i];
      if (kind.on_terminal) {
        run_on_terminal(directory, under_callgrind(directory, kind.out), limit);
      } else {
        run_redirected(directory, under_callgrind(directory, kind.out),
                       directory.file("REPORT.TXT"));
      }
      totals[i] = callgrind_total(directory.file(kind.out));
    }
    const std::string same = check_output(full, kind.name);
    const double per_record =
        static_cast<double>(totals[1] - totals[0]) / static_cast<double>(records);
    std::printf(
        "  %-28s %s instructions, empty run %s: %.0f per record, output %s   (target: at "
        "most %.0f)\n",
        kind.name, with_commas(totals[1]).c_str(), with_commas(totals[0]).c_str(), per_record,
        same.c_str(), kind.target);
    add_summary(std::string("Instructions per record, ") + kind.name, format("%.0f", per_record),
                format("<= %.0f", kind.target), per_record <= kind.target);
  }
}

std::vector<long> parse_list(const char* text) {
  std::vector<long> values;
  std::stringstream in(text);
  std::string word;
  while (std::getline(in, word, ',')) values.push_back(std::strtol(word.c_str(), nullptr, 10));
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const bool has_value = i + 1 < argc;
    if (word == "--records" && has_value) {
      options.record_counts = parse_list(argv[++i]);
    } else if (word == "--runs" && has_value) {
      options.runs = std::max(1, std::atoi(argv[++i]));
    } else if (word == "--memory-records" && has_value) {
      options.memory_records = std::strtol(argv[++i], nullptr, 10);
    } else if (word == "--strace-records" && has_value) {
      options.strace_records = std::strtol(argv[++i], nullptr, 10);
    } else if (word == "--callgrind-records" && has_value) {
      options.callgrind_records = std::strtol(argv[++i], nullptr, 10);
    } else if (word == "--plovrix" && has_value) {
      options.plovrix = argv[++i];
    } else if (word == "--python" && has_value) {
      options.python = argv[++i];
    } else if (word == "--peer-script" && has_value) {
      options.peer_script = argv[++i];
    } else if (word == "--keep") {
      options.keep = true;
    } else {
      std::fprintf(stderr,
                   "usage: conversion_bench [--records N,N,...] [--runs R] [--memory-records N] "
                   "[--strace-records N] [--callgrind-records N] [--plovrix PATH] [--python PATH] "
                   "[--peer-script PATH] [--keep]\n");
      return 2;
    }
  }
  if (options.record_counts.empty()) fail("no record counts");
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::sort(options.record_counts.begin(), options.record_counts.end());

  const ProgramRun small = small_conversion(options);
  SizeFigures largest;
  for (const long records : options.record_counts) {
    largest = conversion_figures(options, records, static_cast<long long>(small.terminal_bytes));
  }

  const long large_records = options.record_counts.back();
  const long difference = largest.max_rss_kib - small.end.max_rss_kib;
  std::printf(
      "\nPeak memory (ru_maxrss) of plovrix on the terminal: %s records %ld KiB, %s "
      "records %ld KiB, difference %ld KiB   (target: each at most %ld KiB, within %ld KiB of "
      "each other)\n",
      with_commas(options.memory_records).c_str(), small.end.max_rss_kib,
      with_commas(large_records).c_str(), largest.max_rss_kib, difference, kMemoryLimitKib,
      kMemoryToleranceKib);
  add_summary(format("Peak memory %s vs %s records", with_commas(options.memory_records).c_str(),
                     with_commas(large_records).c_str()),
              format("%ld vs %ld KiB", small.end.max_rss_kib, largest.max_rss_kib),
              format("each <= %ld KiB, within %ld", kMemoryLimitKib, kMemoryToleranceKib),
              std::labs(difference) <= kMemoryToleranceKib &&
                  std::max(small.end.max_rss_kib, largest.max_rss_kib) <= kMemoryLimitKib);

  callgrind_figures(options);
  strace_figures(options);

  add_summary("NEW.ZEM of every run equals the floor's",
              g_all_outputs_match ? "all identical" : "DIFFERENT", "identical",
              g_all_outputs_match);
  return g_all_outputs_match ? 0 : 1;
}
