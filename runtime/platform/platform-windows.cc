/*
 * Fills a Platform with the Windows parts; opening the terminal here takes no process argument.
 */
#include "runtime/platform/platform.h"
#include "runtime/platform/windows_parts.h"

namespace plovrix {

Platform make_system_platform() {
  Platform platform;
  platform.process = make_windows_process();
  platform.terminal = open_windows_terminal();
  platform.files = make_windows_files();
  return platform;
}

}  // namespace plovrix
