// The parts of the POSIX platform, made by make_system_platform().
#pragma once

#include <memory>

#include "runtime/platform/os_files.h"
#include "runtime/platform/process.h"
#include "runtime/platform/terminal.h"

namespace plovrix {

/// This process. Ctrl-C and Ctrl-\ signals, broken pipes and the file-size limit signal are
/// ignored from now on, so none of them ends the run.
std::unique_ptr<Process> make_posix_process();

/// The terminal of this process, in raw mode from now on; not attached when there is none.
/// SIGTERM and SIGHUP restore it and end the program with status 128 plus the signal number.
std::unique_ptr<Terminal> open_posix_terminal();

/// The real file calls of this system.
std::unique_ptr<OsFiles> make_posix_files();

}  // namespace plovrix
