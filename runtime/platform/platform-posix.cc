/*
 * Assembles the POSIX parts into one Platform.
 */
#include "runtime/platform/platform.h"
#include "runtime/platform/posix_parts.h"

namespace plovrix {

Platform make_system_platform() {
  Platform platform;
  platform.process = make_posix_process();
  // Dereferences the process, which must therefore be made first.
  platform.terminal = open_posix_terminal(*platform.process);
  platform.files = make_posix_files();
  return platform;
}

}  // namespace plovrix
