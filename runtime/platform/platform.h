// The system the program runs on: its standard handles and clock, its terminal and its files.
#pragma once

#include <memory>
#include <string_view>

#include "runtime/platform/os_files.h"
#include "runtime/platform/process.h"
#include "runtime/platform/terminal.h"

namespace plovrix {

struct Platform {
  std::unique_ptr<Process> process;
  std::unique_ptr<Terminal> terminal;
  std::unique_ptr<OsFiles> files;
};

/// The real system, set up for the run in this order: the process (its standard handles and
/// signals), then the terminal, then the files. Each platform defines it in its own file.
Platform make_system_platform();

/// Writes `bytes` to standard output at once, for what the program says before any platform is
/// made (--help, --version). False when standard output refused them.
bool write_to_standard_output(std::string_view bytes);

}  // namespace plovrix
