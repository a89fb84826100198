// The whole program over in-memory files: any QUORVAN.ZEM, any NEW.ZEM left from before, any
// keys or redirected input, standard handles on the console or not, and (when the input asks for
// them) file calls that fail and a termination signal at any point. Checked: QUORVAN.ZEM is never
// changed; the exit status is 0, a RunError number with a message or that of the signal; every
// handle is given back; a run that ends with status 0 did
// all its work, failing calls or not. Without failing calls the result is exact: after Y, NEW.ZEM
// is what a byte-level converter makes of QUORVAN.ZEM (each record not of blank code, with a blank
// inserted at byte 30, in its old record slot, nothing else); after N or the end of redirected
// input, NEW.ZEM is as it was.
#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "app/main_routine.h"
#include "fuzz/fuzz_input.h"
#include "runtime/platform/fake/fake_files.h"
#include "runtime/platform/platform.h"
#include "runtime/platform/process.h"
#include "runtime/platform/terminal.h"
#include "runtime/program_end.h"
#include "runtime/run_error.h"
#include "tests/record_bytes.h"

namespace plovrix::fuzz {
namespace {

using testing::expected_new_file;

// A terminal with a script of key results; once the script is used up, no more keys come, as from
// a terminal that was hung up.
class ScriptedTerminal final : public Terminal {
 public:
  explicit ScriptedTerminal(std::deque<std::string> keys) : keys_(std::move(keys)) {}

  static inline const std::string kResize = "(resize)";

  bool attached() const override { return true; }
  void show(const CellGrid&, int, int, bool) override { redraw_pending_ = false; }
  bool redraw_requested() override { return redraw_pending_; }
  std::string read_key(int) override {
    if (keys_.empty()) return {};
    std::string key = std::move(keys_.front());
    keys_.pop_front();
    if (key == kResize) {
      redraw_pending_ = true;
      return {};
    }
    return key;
  }
  bool input_ended() const override { return keys_.empty(); }
  void discard_typed() override { keys_.clear(); }
  void take_rest_of_key() override {}
  void restore() override {}

 private:
  std::deque<std::string> keys_;
  bool redraw_pending_ = false;
};

// Standard handles and a clock in memory, and a termination signal that arrives at a point the
// input picks: after the run has looked `calls_before_stop` times whether it was asked to stop.
class StoppableProcess final : public Process {
 public:
  static constexpr int kStopStatus = 128 + 15;

  bool input_console = true;
  bool output_console = true;
  std::string input;
  int calls_before_stop = -1;  // -1: no signal comes

  bool input_is_console() const override { return input_console; }
  bool output_is_console() const override { return output_console; }
  void write_output(std::string_view) override {}
  int read_input_byte() override {
    if (stop_status() != 0 || input_read_ >= input.size()) return -1;
    return static_cast<unsigned char>(input[input_read_++]);
  }
  std::int64_t now_ms() override { return clock_ms_; }
  void pause_ms(int ms) override { clock_ms_ += ms; }
  int stop_status() const override {
    if (calls_before_stop < 0) return 0;
    return stop_calls_++ >= calls_before_stop ? kStopStatus : 0;
  }

 private:
  std::size_t input_read_ = 0;
  std::int64_t clock_ms_ = 1000;
  mutable int stop_calls_ = 0;
};

// Key results as a terminal gives them: a character code, 0 and a scan code, a look that finds
// nothing, or a resize.
std::deque<std::string> keys_of(FuzzInput& input) {
  std::deque<std::string> keys;
  while (!input.empty()) {
    const std::uint8_t code = input.byte();
    if (code == 0) {
      keys.push_back(std::string{'\0', static_cast<char>(1 + input.byte() % 255)});
    } else if (code == 0xFE) {
      keys.push_back("");
    } else if (code == 0xFF) {
      keys.push_back(ScriptedTerminal::kResize);
    } else {
      keys.push_back(std::string(1, static_cast<char>(code)));
    }
  }
  return keys;
}

bool is_answer(const std::string& key) {
  return key.size() == 1 && std::string_view("yYnN").find(key[0]) != std::string_view::npos;
}

bool has_written_record(const std::string& old_file) {
  return !expected_new_file(old_file).empty();
}

void run(FuzzInput& input) {
  const std::uint8_t flags = input.byte();
  const bool input_console = flags & 1, output_console = flags & 2;
  const bool old_present = flags & 4, lower_case = flags & 8, old_read_only = flags & 16;
  const bool new_present = flags & 32, new_read_only = flags & 64, with_faults = flags & 128;
  const std::string old_name = lower_case ? "quorvan.zem" : "QUORVAN.ZEM";
  const std::string new_name = lower_case ? "new.zem" : "NEW.ZEM";

  // The parts of the platform the run is given, each reached through its own name as well.
  auto files_part = std::make_unique<FakeFiles>();
  auto process_part = std::make_unique<StoppableProcess>();
  FakeFiles& files = *files_part;
  StoppableProcess& process = *process_part;
  const std::string old_bytes = input.bytes(input.word() % 4096);
  const std::string new_bytes = input.text();
  if (old_present) files.add_file(old_name, old_bytes).writable = !old_read_only;
  if (new_present) files.add_file(new_name, new_bytes).writable = !new_read_only;
  // A directory that cannot tell whether an exact name is there, while it lists its entries well,
  // is no real system's: with such a fault, a name found only by its letter case may be missed.
  bool unreal_lookup = false;
  if (with_faults) {
    for (int count = 1 + input.byte() % 4; count > 0; --count) {
      FileFault fault;
      fault.call = static_cast<FileCall>(input.byte() % 14);
      fault.nth = 1 + input.byte() % 8;
      const std::uint8_t failure = input.byte();
      fault.failure = fault.call == FileCall::kWrite && failure >= 128
                          ? OsFailure::kNone  // a short write
                          : static_cast<OsFailure>(1 + failure % 17);
      fault.store = input.byte() % 60;
      files.fail(fault);
      if (fault.call == FileCall::kEntryState && lower_case) unreal_lookup = true;
    }
  }

  process.input_console = input_console;
  process.output_console = output_console;
  if (const std::uint8_t stop = input.byte(); stop >= 128) process.calls_before_stop = stop - 128;
  std::deque<std::string> keys;
  std::optional<char> answer;  // the answer the program takes; none: the input ends first
  if (input_console) {
    keys = keys_of(input);
    const auto first = std::find_if(keys.begin(), keys.end(), is_answer);
    if (first != keys.end()) answer = (*first)[0];
  } else {
    process.input = input.rest();
    const auto first = std::find_if(process.input.begin(), process.input.end(),
                                    [](char c) { return is_answer(std::string(1, c)); });
    if (first != process.input.end()) answer = *first;
  }
  Platform platform{std::move(process_part), std::make_unique<ScriptedTerminal>(std::move(keys)),
                    std::move(files_part)};

  const int status = run_program(platform, main_routine);

  const bool stopped = status == StoppableProcess::kStopStatus;
  check(status == 0 || error_message(status) != "Unprintable error" ||
            (stopped && process.calls_before_stop >= 0),
        "the status is 0, a RunError number with a message, or that of the stop");
  check(files.open_handle_count() == 0, "every handle is given back");
  const std::optional<std::string> old_after =
      files.contents(files.file(old_name) ? old_name : "QUORVAN.ZEM");
  if (old_present) {
    check(old_after == old_bytes, "QUORVAN.ZEM is never changed");
  } else {
    check(!old_after || old_after->empty(), "a missing QUORVAN.ZEM is at most created empty");
  }
  if (stopped) return;  // the run ended where the signal came
  const bool converting = answer == 'y' || answer == 'Y';
  const std::optional<std::string> new_after =
      files.contents(files.file(new_name) ? new_name : "NEW.ZEM");
  const std::optional<std::string> new_before =
      new_present ? std::optional<std::string>(new_bytes) : std::nullopt;
  if (with_faults) {
    // A failing file call may end the run, but a run that ends with status 0 did its whole work.
    if (status != 0 || unreal_lookup || (new_present && new_read_only)) return;
    if (!converting) {
      check(new_after == new_before, "a declined run leaves NEW.ZEM as it was");
    } else {
      check(new_after == expected_new_file(old_present ? old_bytes : ""),
            "a conversion that ends with status 0 leaves every converted record in NEW.ZEM");
    }
    return;
  }
  if (!converting) {
    check(status == 0, "a declined run ends with status 0");
    check(new_after == new_before, "a declined run leaves NEW.ZEM as it was");
    check(old_after == (old_present ? std::optional<std::string>(old_bytes) : std::nullopt),
          "a declined run creates no QUORVAN.ZEM");
  } else if (new_present && new_read_only) {
    // NEW.ZEM opens for reading only; the first record written to it is refused.
    const std::string old_file = old_present ? old_bytes : "";
    check(status == (has_written_record(old_file) ? kPathFileAccessError : 0),
          "a read-only NEW.ZEM refuses the first record with 75");
    check(new_after == new_before, "a read-only NEW.ZEM stays as it was");
  } else {
    check(status == 0, "a conversion ends with status 0");
    check(new_after == expected_new_file(old_present ? old_bytes : ""),
          "NEW.ZEM holds the converted records and nothing else");
  }
}

}  // namespace
}  // namespace plovrix::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  plovrix::fuzz::FuzzInput input(data, size);
  plovrix::fuzz::run(input);
  return 0;
}
