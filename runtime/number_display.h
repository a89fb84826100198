// The shown text of the program's two counts: a signed 32-bit whole number and a single-precision
// value.
#pragma once

#include <cstdint>

#include "runtime/text.h"

namespace plovrix {

/// Sign position ("-" or a blank), the decimal digits, one trailing blank: 3 to 12 bytes.
Text long_to_display(std::int32_t value);

/// Sign position, body (plain digits with an optional point, or the exponent form), one trailing
/// blank: 3 to 14 bytes. Every finite value has exactly one text.
Text single_to_display(float value);

}  // namespace plovrix
