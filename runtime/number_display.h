// The shown text of the program's two counts: a signed 32-bit whole number and a single-precision
// value.
#pragma once

#include <cstdint>

#include "runtime/text.h"

namespace plovrix {

/// Sign position ("-" or a blank), the decimal digits, one trailing blank: 3 to 12 bytes.
Text long_to_display(std::int32_t value);

/// A single-precision value (IEEE 754) by its bit pattern, as the processed count is held: made
/// and shown in whole-number arithmetic, so that no floating-point operation is needed.
struct Single {
  std::uint32_t bits;
};

/// The single-precision value of a whole number: exact up to 2^24, beyond that the nearest one,
/// the even one of two as near, as the conversion to single precision rounds.
Single single_of_count(std::int32_t count);

/// Sign position, body (plain digits with an optional point, or the exponent form), one trailing
/// blank: 3 to 14 bytes. Every finite value has exactly one text.
Text single_to_display(Single value);
Text single_to_display(float value);

}  // namespace plovrix
