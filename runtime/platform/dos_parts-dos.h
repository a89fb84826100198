// The parts of the DOS platform, made in this order by make_system_platform.
#pragma once

#include <memory>

#include "runtime/platform/os_files.h"
#include "runtime/platform/process.h"
#include "runtime/platform/terminal.h"

namespace plovrix {

/// The checks made before anything of the run: each that refuses ends the program at once.
void check_dos_start();

std::unique_ptr<Process> make_dos_process();
std::unique_ptr<Terminal> open_dos_terminal();
std::unique_ptr<OsFiles> make_dos_files();

/// The critical-error handler's report of the last failed disk request, taken by the file calls:
/// its failure kind, or kNone when the handler was not called since the last take.
OsFailure take_critical_failure();

}  // namespace plovrix
