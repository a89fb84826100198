// The jump back to a saved point of the run, for the DOS program: real mode has no unwinder, so
// every end of the run comes back to run_program this way. The DOS base supplies both functions,
// as setjmp and longjmp are supplied elsewhere. Only a build with PLOVRIX_DOS defined uses them.
#pragma once

#include <cstdint>

namespace plovrix {

/// What the DOS base keeps of a saved point (the registers it needs), in words of its choosing.
struct JumpPoint {
  std::uint32_t words[16];
};

}  // namespace plovrix

extern "C" {

/// Saves the point of its call in `point`: gives 0 then, and 1 when a jump comes back to it.
[[gnu::returns_twice]] int plovrix_save_point(plovrix::JumpPoint* point);

/// Goes back to the point saved in `point`, whose function must still be running. `point` is null
/// when an end comes while no step of the run is running (a lack of memory before run_program
/// has begun, or while a report is written): there is nothing to go back to, and the base ends
/// the program itself, as an unhandled failure ends it on the hosted targets.
[[noreturn]] void plovrix_jump_back(plovrix::JumpPoint* point);

}  // extern "C"
