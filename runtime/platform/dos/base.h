// What the freestanding base of the DOS program offers the DOS backend: the end of the process
// and the memory the heap was given. The jump back to a saved point is runtime/platform/jump.h's.
#pragma once

#include <cstddef>
#include <cstdint>

/// The program segment prefix: DOS's record of the program, at offset 0 of its segment.
extern "C" const unsigned char dos_psp[256];

/// Runs the handlers given to atexit, last first, and ends the process with `status`.
[[noreturn]] void dos_exit(int status);

/// Bytes the heap was given at start.
std::size_t dos_heap_bytes();
