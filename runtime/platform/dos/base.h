// What the freestanding base of the DOS program offers the DOS backend: the end of the process,
// the memory the heap was given, and the jump back to a saved point.
#pragma once

#include <cstddef>
#include <cstdint>

/// The program segment prefix: DOS's record of the program, at offset 0 of its segment.
extern "C" const unsigned char dos_psp[256];

/// Runs the handlers given to atexit, last first, and ends the process with `status`.
[[noreturn]] void dos_exit(int status);

/// Bytes the heap could be given at start. Below the text storage's minimum the run cannot start.
std::size_t dos_heap_bytes();

/// The registers a jump back restores: those a called function keeps, the stack and the return.
struct DosJumpPoint {
  std::uint32_t ebx, esi, edi, ebp, esp, eip;
};

/// Saves the caller's point: returns 0, and again `value` (never 0) when dos_jump comes back to it.
extern "C" [[gnu::returns_twice]] int dos_save_point(DosJumpPoint* point);
/// Goes back to a saved point whose function has not yet returned.
extern "C" [[noreturn]] void dos_jump(DosJumpPoint* point, int value);
