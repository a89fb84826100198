// The parts of the POSIX platform, made by make_system_platform().
#pragma once

#include <memory>

#include "runtime/platform/os_files.h"
#include "runtime/platform/process.h"
#include "runtime/platform/terminal.h"

namespace plovrix {

/// This process. Ctrl-C and Ctrl-\ signals, broken pipes and the file-size limit signal are
/// ignored from now on, so none of them ends the run; termination and hangup signals (unless
/// ignored at start) ask the run to stop (Process::stop_status).
std::unique_ptr<Process> make_posix_process();

/// The terminal of this process, in raw mode from now on: drawing on standard output and keys
/// from standard input where `process` says they are terminals, else on the controlling terminal
/// while the program is in its foreground; not attached when there is none to draw on.
std::unique_ptr<Terminal> open_posix_terminal(const Process& process);

/// The real file calls of this system.
std::unique_ptr<OsFiles> make_posix_files();

}  // namespace plovrix
