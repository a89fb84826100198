// Benchmark support: the shared pseudo-terminal harness of the tests under the benchmarks' names,
// with every program started through the small bench_launch, so that its peak memory is its own
// and not that of the benchmark it was forked from.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/pty_session.h"

namespace plovrix::bench {

using testing::Child;
using testing::ExitReport;
using testing::now_seconds;
using testing::wait_for;
using WorkDirectory = testing::ScratchDirectory;

/// The launcher every measured program is started through.
std::string launcher_path();

inline std::chrono::milliseconds milliseconds_of(double seconds) {
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

/// A program whose controlling terminal is a fresh 25 x 80 pseudo-terminal read by the emulator.
class PtyRun : public testing::PtySession {
 public:
  PtyRun(const std::vector<std::string>& command, const std::string& directory)
      : PtySession(command, directory, launched()) {}

  /// Reads output until `done` holds or `limit_seconds` pass. False when the time ran out.
  bool pump_until(const std::function<bool()>& done, double limit_seconds, int poll_ms = 50) {
    return wait_until(done, milliseconds_of(limit_seconds), std::chrono::milliseconds(poll_ms));
  }
  bool wait_for_text(int row, std::string_view text, double limit_seconds = 10) {
    return PtySession::wait_for_text(row, text, milliseconds_of(limit_seconds));
  }
  /// Keeps reading output for this long, also when the program has closed the terminal early.
  void pump_for(double seconds) {
    const double until = now_seconds() + seconds;
    settle(milliseconds_of(seconds));
    if (now_seconds() < until) {
      std::this_thread::sleep_for(milliseconds_of(until - now_seconds()));
    }
  }
  /// Reads output until the program has ended and closed the terminal; a program still running
  /// at the limit is killed.
  ExitReport wait_exit(double limit_seconds) {
    PtySession::wait_exit(milliseconds_of(limit_seconds));
    return end();
  }

 private:
  static testing::PtyOptions launched() {
    testing::PtyOptions options;
    options.launcher = launcher_path();
    return options;
  }
};

/// Starts `command` through the launcher in a new session without a controlling terminal, with
/// standard input and output on the given descriptors.
inline Child spawn_detached(const std::vector<std::string>& command, const std::string& directory,
                            int input_fd, int output_fd) {
  return testing::spawn_detached(command, directory, input_fd, output_fd, launcher_path());
}

}  // namespace plovrix::bench
