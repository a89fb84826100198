// Windows error codes sorted into the neutral failure kinds of the file layer. Kept free of
// windows.h so that the table is tested on every build.
#pragma once

#include <cstdint>

#include "runtime/platform/os_files.h"

namespace plovrix {

/// The failure kind of a Windows error code (GetLastError); kOther for a code the table lacks.
OsFailure failure_of_windows_error(std::uint32_t code);

}  // namespace plovrix
