// The parts of the Windows platform, made by make_system_platform(), and what they share: the one
// lock of the console and the restore that a console event (the window closed, logoff, shutdown)
// makes before the program ends.
#pragma once

#include <memory>
#include <mutex>

#include "runtime/platform/os_files.h"
#include "runtime/platform/process.h"
#include "runtime/platform/terminal.h"

namespace plovrix {

/// Held while the console is drawn on and while it is restored, so that a restore from the
/// control handler's thread never lands inside a drawing, and happens once.
std::mutex& console_lock();

/// Gives the console back as it was found; called with console_lock() held. Does nothing when
/// there is no console or it was given back already.
void restore_console_locked();

/// This process: its standard handles, its clock, and a control handler under which Ctrl-C and
/// Ctrl-Break never stop the program, while closing the console restores it and ends with the
/// status of a program ended by a console event.
std::unique_ptr<Process> make_windows_process();

/// The console of this process through CONIN$ and CONOUT$; not attached when there is none.
std::unique_ptr<Terminal> open_windows_terminal();

/// The real file calls of this system.
std::unique_ptr<OsFiles> make_windows_files();

}  // namespace plovrix
