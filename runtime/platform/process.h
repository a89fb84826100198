// The process's standard handles and clock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace plovrix {

class Process {
 public:
  virtual ~Process() = default;

  /// Standard input is a terminal (not a file, a pipe or /dev/null). Taken once at start.
  virtual bool input_is_console() const = 0;
  /// Standard output is a terminal. Taken once at start.
  virtual bool output_is_console() const = 0;

  /// How much redirected output is gathered before it is written: 64 KiB, less where memory is
  /// short.
  virtual std::size_t output_buffer_bytes() const { return 64 * 1024; }

  /// Writes to standard output; a failure is not reported and output goes on.
  virtual void write_output(std::string_view bytes) = 0;

  /// The next byte of standard input; -1 at its end, and also once the run was asked to stop.
  virtual int read_input_byte() = 0;

  /// Milliseconds of a clock that never goes back.
  virtual std::int64_t now_ms() = 0;

  /// A count that goes up one interval of `interval_ms` (that of the first call holds) after it
  /// was last asked for (see next_frame_tick), kept by a timer of the process; nullptr where there
  /// is none. Looking at it costs a fraction of a
  /// clock read, which matters where it is done on every write of text to the screen.
  virtual const std::atomic<std::uint32_t>* frame_ticks(int /*interval_ms*/) { return nullptr; }
  /// Asks for the next frame tick one interval from now, unless one is on its way already. Ticks
  /// come only when asked for, so that a program that writes nothing wakes for nothing.
  virtual void next_frame_tick() {}

  /// Waits about `ms` milliseconds, or less once the run was asked to stop.
  virtual void pause_ms(int ms) = 0;

  /// 0 while the run may go on. Once the caller asked it to stop (a termination or hangup
  /// signal), the exit status the run ends with: the program then ends at its next console step
  /// as at its normal end, delivering all output and closing its files.
  virtual int stop_status() const = 0;
};

}  // namespace plovrix
