#include "runtime/program_end.h"

#include <exception>
#include <new>

#include "runtime/console.h"
#include "runtime/platform/platform.h"
#include "runtime/record_file.h"

namespace plovrix {

namespace {

// The name the report gives the program's module: exactly 8 characters.
constexpr const char* kModuleName = "PLOVRIX ";

// How long the prompt stands before typed-ahead keys are dropped, so that a key pressed just
// as the failure came does not end the wait unread.
constexpr int kPauseBeforeWaitMs = 100;

int report_fatal(Console& console, const RunError& error) {
  console.write_report(failure_report(error));
  return error.number;
}

void wait_before_exit(Console& console, Process& process) {
  console.write_report("\r\nHit any key to return to system");
  process.pause_ms(kPauseBeforeWaitMs);
  console.wait_for_key_press();
  console.write_report("\r\n");
}

}  // namespace

void end_program() { throw ProgramEnd{}; }

std::string failure_report(const RunError& error) {
  return "\r\n" + error_message(error.number) + " in " + "module " + kModuleName + " at address " +
         error_location(error.where) + "\r\n";
}

int run_program(Platform& platform, const MainRoutine& main_routine) {
  Process& process = *platform.process;
  Console console(*platform.terminal, process);
  // The screen is brought up to date before each file step that may wait on the disk.
  RecordFile files(*platform.files, [&console] { console.flush(); });
  Services services{console, files};
  int last_error = 0;
  try {
    main_routine(services);
  } catch (const ProgramEnd&) {
  } catch (const RunError& error) {
    last_error = report_fatal(console, error);
  } catch (const std::bad_alloc&) {
    last_error = report_fatal(console, RunError{kOutOfMemory, std::source_location::current()});
  }
  // A failing close is reported like any other failure; its file is already released, and the
  // ending goes on with the files still open.
  while (files.has_open_files()) {
    try {
      files.close_all();
    } catch (const RunError& error) {
      last_error = report_fatal(console, error);
    }
  }
  if (last_error != 0 && console.input_is_console() && console.output_is_console() &&
      process.stop_status() == 0) {
    wait_before_exit(console, process);
  }
  console.finish();
  // A run asked to stop from outside says so in its status, however its end came about.
  if (const int stopped = process.stop_status(); stopped != 0) return stopped;
  return last_error;
}

}  // namespace plovrix
