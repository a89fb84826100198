/*
 * Assembles the DOS platform from its parts and writes text to standard output with DOS line ends.
 * The start checks run before any part is made, because they may end the program and the process
 * part changes interrupt vectors.
 */
#include "runtime/platform/dos_calls-dos.h"
#include "runtime/platform/dos_parts-dos.h"
#include "runtime/platform/platform.h"

namespace plovrix {

Platform make_system_platform() {
  check_dos_start();
  Platform platform;
  platform.process = make_dos_process();
  platform.terminal = open_dos_terminal();
  platform.files = make_dos_files();
  return platform;
}

bool write_to_standard_output(std::string_view bytes) {
  // DOS ends a line with CR LF.
  for (std::size_t from = 0; from < bytes.size();) {
    std::size_t to = bytes.find('\n', from);
    if (to == std::string_view::npos) to = bytes.size();
    for (std::string_view part :
         {bytes.substr(from, to - from), std::string_view(to < bytes.size() ? "\r\n" : "")}) {
      if (part.empty()) continue;
      const DosRegisters written = dos_call({.ax = 0x4000,
                                             .bx = 1,
                                             .cx = static_cast<std::uint16_t>(part.size()),
                                             .dx = near_offset(part.data())});
      if (written.carry || written.ax != part.size()) return false;
    }
    // Steps over the newline: for "a\nb", `from` goes 0, 2, 4, and 4 ends the loop.
    from = to + 1;
  }
  return true;
}

}  // namespace plovrix
