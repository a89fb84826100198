#include "runtime/program_end.h"

#include <optional>

#include "runtime/console.h"
#include "runtime/platform/platform.h"
#include "runtime/record_file.h"

#ifdef PLOVRIX_DOS
#include "runtime/platform/jump.h"
#else
#include <new>
#endif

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

// A run asked to stop from outside says so in its status, however its end came about.
int exit_status(const Process& process, int last_error) {
  if (const int stopped = process.stop_status(); stopped != 0) return stopped;
  return last_error;
}

void wait_before_exit(Console& console, Process& process) {
  console.write_report("\r\nHit any key to return to system");
  process.pause_ms(kPauseBeforeWaitMs);
  console.wait_for_key_press();
  console.write_report("\r\n");
}

#ifdef PLOVRIX_DOS

// The point of the step now running, and how the run ended, for the jump back to it.
JumpPoint* g_step_point = nullptr;
RunError g_ended_by{0, {}};

// Runs one step of the run (the main routine, or a close of the ending) and gives back the
// RunError that ended it; nothing when it returned or the run reached its normal end.
template <class Step>
std::optional<RunError> run_step(const Step& step) {
  JumpPoint point;
  JumpPoint* const outer = g_step_point;
  g_step_point = &point;
  std::optional<RunError> failure;
  if (plovrix_save_point(&point) == 0) {
    step();
  } else if (g_ended_by.number != 0) {
    failure = g_ended_by;
  }
  g_step_point = outer;
  return failure;
}

#else

// The same by what leave_run throws; a lack of memory anywhere in the step is 7 "Out of memory".
template <class Step>
std::optional<RunError> run_step(const Step& step) {
  try {
    step();
  } catch (const ProgramEnd&) {
  } catch (const RunError& error) {
    return error;
  } catch (const std::bad_alloc&) {
    return RunError{kOutOfMemory, std::source_location::current()};
  }
  return std::nullopt;
}

#endif

}  // namespace

#ifdef PLOVRIX_DOS
void leave_run(int last_error, std::source_location where) {
  g_ended_by = RunError{last_error, where};
  plovrix_jump_back(g_step_point);
}
#else
void leave_run(int last_error, std::source_location where) {
  if (last_error == 0) throw ProgramEnd{};
  throw RunError{last_error, where};
}
#endif

void end_program() { leave_run(0, std::source_location::current()); }

std::string failure_report(const RunError& error) {
  return "\r\n" + error_message(error.number) + " in " + "module " + kModuleName + " at address " +
         error_location(error.where) + "\r\n";
}

int run_program(Platform& platform, const MainRoutine& main_routine) {
  Process& process = *platform.process;
  // The console and the record files are made inside the run, so that a lack of memory for them
  // is reported as any other.
  std::optional<Console> console;
  std::optional<RecordFile> files;
  int last_error = 0;
  const std::optional<RunError> failure = run_step([&] {
    console.emplace(*platform.terminal, process);
    files.emplace(*platform.files);
    Services services{*console, *files};
    main_routine(services);
  });
  if (failure && !console) {
    // No console to show the report: it goes to standard output as it is, and no file is open.
    process.write_output(failure_report(*failure));
    platform.terminal->restore();
    return exit_status(process, failure->number);
  }
  if (failure) last_error = report_fatal(*console, *failure);
  // A failing close is reported like any other failure; its file is already released, and the
  // ending goes on with the files still open.
  while (files && files->has_open_files()) {
    if (const std::optional<RunError> close_failure = run_step([&] { files->close_all(); })) {
      last_error = report_fatal(*console, *close_failure);
    }
  }
  if (last_error != 0 && console->input_is_console() && console->output_is_console() &&
      process.stop_status() == 0) {
    wait_before_exit(*console, process);
  }
  console->finish();
  return exit_status(process, last_error);
}

}  // namespace plovrix
