#include "runtime/platform/os_files.h"

namespace plovrix {

std::unique_ptr<OsFiles> make_posix_files() { return std::make_unique<OsFiles>(); }

}  // namespace plovrix
