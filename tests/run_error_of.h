// Tests only: which numbered failure a step of the program raises.
#pragma once

#include <functional>

#include "runtime/run_error.h"

namespace plovrix::testing {

/// The RunError number that `step` raises, or 0 when it raises none.
inline int run_error_of(const std::function<void()>& step) {
  try {
    step();
  } catch (const RunError& error) {
    return error.number;
  }
  return 0;
}

}  // namespace plovrix::testing
