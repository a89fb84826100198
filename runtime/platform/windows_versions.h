// The calls that only later Windows versions have, looked up when the program runs, with the
// calls of Windows XP where they are missing: one 32-bit program runs on Windows XP SP3 and on
// every later Windows. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>

namespace plovrix {

/// True in the test build (PLOVRIX_WINDOWS_XP_PATHS) in which every look-up here answers
/// "missing" and the console modes are set as on a console that refuses the extended flags, so
/// that the paths of Windows XP run on any Windows. The released programs are built without it.
#ifdef PLOVRIX_WINDOWS_XP_PATHS
inline constexpr bool kWindowsXpPaths = true;
#else
inline constexpr bool kWindowsXpPaths = false;
#endif

/// The millisecond clock since the system started: GetTickCount64 (Windows Vista and later), or
/// GetTickCount carried across its 49.7-day wrap. Only its differences mean anything. Safe from
/// any thread at any time, the first call too: it waits on nothing.
std::uint64_t windows_tick_ms();

/// GetFileInformationByHandleEx (Windows Vista and later), or null where the system lacks it.
/// The information class is passed as its number: Windows XP's headers do not name the classes.
using FileInformationByHandleEx = BOOL(WINAPI*)(HANDLE file, int information_class, void* buffer,
                                                DWORD size);
FileInformationByHandleEx find_file_information_by_handle_ex();

}  // namespace plovrix
