// The program's start and every way out: the normal end, the failure report, the key wait after
// it, and the exit status.
#pragma once

#include <functional>
#include <source_location>
#include <string>

#include "runtime/run_error.h"

namespace plovrix {

class Console;
class RecordFile;
struct Platform;

/// The services of this system as the program's logic uses them.
struct Services {
  Console& console;
  RecordFile& files;
};

using MainRoutine = std::function<void(Services&)>;

/// Makes the console and the record files, runs the main routine and ends the program: closes
/// all files, reports a RunError (7 "Out of memory" for a lack of memory anywhere in the run, the
/// making of the console included), waits for a key after one when both standard handles are the
/// console, and gives the terminal back. Returns the exit status: 0, or the number of the
/// RunError that ended the run.
int run_program(Platform& platform, const MainRoutine& main_routine);

/// The normal end of the run. Does not return.
[[noreturn]] void end_program();

/// The one way out of the run, taken by every end: the normal end (`last_error` 0, also at the
/// end of redirected input) and each RunError (`last_error` its number, `where` its call). On
/// the hosted targets it throws (ProgramEnd, or the RunError) to run_program; in the DOS build
/// (PLOVRIX_DOS defined), which has no unwinder, it jumps back to the point run_program saved.
/// No destructor between the call and run_program is run on DOS, so nothing may rest on one:
/// the ending closes the files and gives the console back by its own calls.
[[noreturn]] void leave_run(int last_error, std::source_location where);

/// The report line of a RunError, with its line end before and after.
std::string failure_report(const RunError& error);

}  // namespace plovrix
