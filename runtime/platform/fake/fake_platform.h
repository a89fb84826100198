// Tests only: a terminal and a process held in memory, with scripted keys and a clock that
// moves only when something waits, and the fake system made of them and the fake files.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "runtime/platform/fake/fake_files.h"
#include "runtime/platform/platform.h"
#include "runtime/platform/process.h"
#include "runtime/platform/terminal.h"

namespace plovrix {

/// How the fake process paces the console's frames: by frame ticks, one tick an interval of the
/// fake clock after it was asked for, as the real POSIX process keeps them; or by the clock alone,
/// as the real Windows process.
enum class FramePacing { kTicks, kClock };

#ifdef _WIN32
inline constexpr FramePacing kSystemFramePacing = FramePacing::kClock;
#else
inline constexpr FramePacing kSystemFramePacing = FramePacing::kTicks;
#endif

class FakeProcess final : public Process {
 public:
  /// By the clock unless told otherwise: a test of the console moves the clock itself.
  explicit FakeProcess(FramePacing pacing = FramePacing::kClock) : pacing_(pacing) {}

  bool input_console = true;
  bool output_console = true;
  std::string output;             // everything written to standard output
  std::size_t largest_write = 0;  // the most bytes one write to standard output was given
  std::string input;              // standard input; its end follows the last byte
  std::int64_t clock_ms = 1000;
  int stop_after = 0;  // as stop_status() once the run was asked to stop; 0 before
  std::atomic<std::uint32_t>* ticks = nullptr;  // when set, the ticks instead: a test moves it on
  int tick_requests = 0;                        // calls of next_frame_tick()

  bool input_is_console() const override { return input_console; }
  bool output_is_console() const override { return output_console; }
  void write_output(std::string_view bytes) override {
    output.append(bytes);
    largest_write = std::max(largest_write, bytes.size());
  }
  int read_input_byte() override;
  std::int64_t now_ms() override { return clock_ms; }
  const std::atomic<std::uint32_t>* frame_ticks(int interval_ms) override;
  void next_frame_tick() override;
  void pause_ms(int ms) override { pass_time(ms); }
  int stop_status() const override { return stop_after; }

  /// Moves the fake clock on by `ms`; a frame tick asked for comes once its interval has passed.
  void pass_time(std::int64_t ms);

 private:
  FramePacing pacing_;
  std::size_t input_read_ = 0;
  std::atomic<std::uint32_t> own_ticks_{0};
  int tick_interval_ms_ = 0;
  std::optional<std::int64_t> tick_due_ms_;  // when the tick asked for comes; none asked for
};

/// Keeps the last grid it was shown and answers scripted PC key results. A key entry of "" is a
/// read that finds nothing; kResize is a read that finds nothing while the terminal is resized
/// (the next frame repaints everything); a read with no entry left waits its whole time on the
/// fake clock. `later_keys` are pressed only after the program drops the keys typed ahead: they
/// take the place of `keys` at the next discard_typed(). A run that waits for a key when none
/// will ever come ends with std::runtime_error instead of waiting for ever. It notes what the
/// program asks of it; a frame shown after the terminal was given back is a fault of the program
/// and ends the run with std::logic_error.
class FakeTerminal final : public Terminal {
 public:
  explicit FakeTerminal(FakeProcess& process) : process_(process) {}

  bool is_attached = true;
  CellGrid shown{};  // the last grid shown
  int frame_count = 0;
  int clear_count = 0;  // frames that blanked the area outside the grid
  int end_row = 0, end_column = 0;
  std::deque<std::string> keys;        // PC key results, one per read
  std::deque<std::string> later_keys;  // pressed once the typed-ahead keys are dropped
  static inline const std::string kResize = "(resize)";
  int discard_count = 0;  // times the typed-ahead keys were dropped
  bool redraw_pending = false;
  bool keys_ended = false;  // once the scripted keys are read, no more will come
  bool restored = false;
  int rest_of_key_count = 0;  // times the rest of a key read was taken in

  /// Row `row` (1 to 25) as the 80 character codes shown.
  std::string row_text(int row) const;
  /// Rows 1 to 25, each as its 80 character codes.
  std::vector<std::string> rows() const;
  /// The attribute of the cell shown at `row`, `column` (1-based).
  std::uint8_t attribute_at(int row, int column) const {
    return cell_at(shown, row, column).attribute;
  }
  /// Frames shown after a resize, which repaint everything.
  int repaint_count = 0;

  bool attached() const override { return is_attached; }
  void show(const CellGrid& cells, int cursor_row, int cursor_column, bool cleared) override;
  bool redraw_requested() override { return redraw_pending; }
  std::string read_key(int wait_ms) override;
  bool input_ended() const override {
    return !is_attached || (keys_ended && keys.empty() && later_keys.empty());
  }
  void discard_typed() override;
  void take_rest_of_key() override { ++rest_of_key_count; }
  void restore() override { restored = true; }

 private:
  FakeProcess& process_;
  std::int64_t idle_ms_ = 0;  // waited without a key since the last one
};

/// The fake system in the form of the real one, handed to run_program as main() hands the real
/// one: a Platform whose parts are a FakeProcess (pacing frames as the real process of this system
/// does), a FakeTerminal and FakeFiles, reached for setting up and reading back through the
/// references below.
class FakePlatform {
  Platform platform_;  // first: it owns what the references name

 public:
  FakePlatform();
  FakePlatform(FakePlatform&&) = default;  // the parts stay where they are, with their owner

  FakeProcess& process;
  FakeTerminal& terminal;
  FakeFiles& files;

  Platform& platform() { return platform_; }
};

}  // namespace plovrix
