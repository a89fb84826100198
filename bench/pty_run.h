// Benchmark support: runs a program on a pseudo-terminal whose output a real terminal emulator
// (libvterm) reads as fast as it can, or with no controlling terminal at all, and gives back its
// exit status, wall time and resource use.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace plovrix::bench {

/// Seconds of a clock that never goes back.
double now_seconds();

/// How a program ended and what it used, as wait4 gives it for the program alone: every program
/// is started through the small bench_launch, so that its peak memory is not that of the
/// benchmark it was forked from.
struct ExitReport {
  int status = -1;  // exit status, or 128 plus the signal that ended the program
  double user_seconds = 0;
  double system_seconds = 0;
  long max_rss_kib = 0;
};

/// A started program: the launcher's process and the file its report goes to.
struct Child {
  pid_t pid = -1;
  std::string report;
};

/// A program whose controlling terminal is the slave side of a fresh 25 x 80 pseudo-terminal.
/// Everything it writes there is fed to a terminal emulator in this process.
class PtyRun {
 public:
  PtyRun(const std::vector<std::string>& command, const std::string& directory);
  ~PtyRun();
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  void send(std::string_view bytes);
  /// Reads output until `done` holds (checked after every read and every `poll_ms` without
  /// output) or `limit_seconds` pass. False when the time ran out.
  bool pump_until(const std::function<bool()>& done, double limit_seconds, int poll_ms = 50);
  bool wait_for_text(int row, std::string_view text, double limit_seconds = 10);
  /// Keeps reading output for this long.
  void pump_for(double seconds);
  /// Reads output until the program has closed the terminal, then collects its end.
  ExitReport wait_exit(double limit_seconds);

  /// Row 1 to 25 as the emulator shows it, non-ASCII glyphs as '?'.
  std::string row_text(int row) const;
  /// Bytes read from the terminal since the start or the last reset.
  std::uint64_t bytes_read() const { return bytes_read_; }
  void reset_byte_count() { bytes_read_ = 0; }

 private:
  /// One read of whatever the terminal holds; false once the program's side is closed.
  bool read_once(int wait_ms);

  int master_ = -1;
  Child child_;
  bool closed_ = false;
  bool collected_ = false;
  std::uint64_t bytes_read_ = 0;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
};

/// Starts `command` in `directory` in a new session without a controlling terminal (as under
/// cron or CI), with standard input and output on the given descriptors; standard error stays.
Child spawn_detached(const std::vector<std::string>& command, const std::string& directory,
                     int input_fd, int output_fd);

/// Waits for the program and collects its end.
ExitReport wait_for(const Child& child);

/// A fresh directory under $TMPDIR (or /tmp), removed again with the object unless kept.
class WorkDirectory {
 public:
  explicit WorkDirectory(std::string_view prefix);
  ~WorkDirectory();
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  void keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

}  // namespace plovrix::bench
