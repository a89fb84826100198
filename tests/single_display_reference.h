// Tests only: a second, independent way to the shown text of a single-precision value, sharing
// nothing with the program's own: the magnitude is held as a binary fixed-point number
// B * 2^-149 (B = m * 2^(k + 149), in 32-bit words); its integer part is written out by long
// division by 10 and its fraction by repeated long multiplication by 10. The digits are then
// rounded as decimal strings. Built with optimisation, since the tests run it over millions of
// values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plovrix::reference {

std::uint32_t bits_of(float value);
float float_of(std::uint32_t bits);

// The exact magnitude of a finite nonzero float as 0.digits * 10^point, digits starting with a
// nonzero digit. At least `wanted` significant digits are produced (all of them when the
// expansion is shorter); `more` tells whether nonzero digits follow the ones produced.
struct ExactDigits {
  std::string digits;
  int point = 0;
  bool more = false;
};

ExactDigits exact_digits(float value, std::size_t wanted);

// The 16-digit rounding of step 3 (trailing zeros removed, step 4), as 0.digits * 10^point.
ExactDigits first_rounding(float value);

// The shown text.
std::string shown(float value);

}  // namespace plovrix::reference
