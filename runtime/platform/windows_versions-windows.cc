// The look-ups of later Windows calls, the carried clock, and the import slot through which the
// C++ library's thread support reads the clock.
#include <atomic>

#include "runtime/platform/tick_carry.h"
#include "runtime/platform/windows_versions.h"

namespace plovrix {

namespace {

// A function of kernel32 by name, or 0 where this Windows lacks it.
std::uintptr_t later_windows_call(const char* name) {
  if constexpr (kWindowsXpPaths) return 0;
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel ? reinterpret_cast<std::uintptr_t>(GetProcAddress(kernel, name)) : 0;
}

using TickCount64 = ULONGLONG(WINAPI*)();
constexpr std::uintptr_t kNotLookedUp = 1;

// Constant-initialised, so that a call before main (from a static constructor of a library)
// finds them ready. Two threads that look up at once find the same answer.
constinit std::atomic<std::uintptr_t> g_tick_count64{kNotLookedUp};
constinit std::atomic<std::uint64_t> g_carried_tick{0};

ULONGLONG WINAPI tick_count64_for_libraries() { return windows_tick_ms(); }

}  // namespace

std::uint64_t windows_tick_ms() {
  std::uintptr_t call = g_tick_count64.load();
  if (call == kNotLookedUp) {
    call = later_windows_call("GetTickCount64");
    g_tick_count64.store(call);
  }
  if (call != 0) return reinterpret_cast<TickCount64>(call)();
  return carried_tick(g_carried_tick, [] { return static_cast<std::uint32_t>(GetTickCount()); });
}

FileInformationByHandleEx find_file_information_by_handle_ex() {
  return reinterpret_cast<FileInformationByHandleEx>(
      later_windows_call("GetFileInformationByHandleEx"));
}

}  // namespace plovrix

// The thread library that the C++ library links in statically (its timed waits) calls
// GetTickCount64 through the import slot of that name. Defined here, the slot is the program's
// own and points at the clock above, so the linker takes no import of GetTickCount64 from
// kernel32, which Windows XP lacks. The name is the one the linker gives the slot: on 32 bits with
// the underscore and the stdcall size of the arguments.
#if defined(__i386__)
#define PLOVRIX_TICK_COUNT64_SLOT "__imp__GetTickCount64@0"
#else
#define PLOVRIX_TICK_COUNT64_SLOT "__imp_GetTickCount64"
#endif
extern "C" __attribute__((used)) ULONGLONG(WINAPI* const plovrix_tick_count64_slot)() __asm__(
    PLOVRIX_TICK_COUNT64_SLOT) = plovrix::tick_count64_for_libraries;
