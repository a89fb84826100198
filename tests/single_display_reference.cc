#include "tests/single_display_reference.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace plovrix::reference {

namespace {

// Adds one to the last digit of the decimal string; a carry out of the first digit makes the
// string one longer ("999" becomes "1000") and moves the point one place.
void add_one(std::string& digits, int& point) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
  ++point;
}

void drop_trailing_zeros(std::string& digits) {
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

// Rounds the digit string half up to `places` significant digits (the digit after them decides).
void round_half_up(std::string& digits, int& point, std::size_t places) {
  if (digits.size() <= places) return;
  const bool up = digits[places] >= '5';
  digits.resize(places);
  if (up) add_one(digits, point);
}

}  // namespace

std::uint32_t bits_of(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float float_of(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

ExactDigits exact_digits(float value, std::size_t wanted) {
  const std::uint32_t bits = bits_of(value);
  const int biased = static_cast<int>((bits >> 23) & 0xFF);
  std::uint32_t m = bits & 0x7FFFFF;
  int k = -149;
  if (biased != 0) {
    m |= 0x800000;
    k = biased - 150;
  }
  // B = m << (k + 149): at most 2^277, nine words.
  std::uint32_t B[9] = {};
  const int shift = k + 149;
  const std::uint64_t wide = std::uint64_t{m} << (shift % 32);
  B[shift / 32] = static_cast<std::uint32_t>(wide);
  if (shift / 32 + 1 < 9) B[shift / 32 + 1] = static_cast<std::uint32_t>(wide >> 32);

  // Integer part: bits 149 and up; fraction: bits 0 to 148. 149 = 4 * 32 + 21.
  std::uint32_t I[5] = {};
  for (int i = 0; i < 5; ++i) {
    std::uint64_t lo = B[4 + i] >> 21;
    std::uint64_t hi = (5 + i < 9) ? (std::uint64_t{B[5 + i]} << 11) : 0;
    I[i] = static_cast<std::uint32_t>(lo | hi);
  }
  std::uint32_t F[5] = {B[0], B[1], B[2], B[3], B[4] & ((1u << 21) - 1)};

  ExactDigits out;
  std::string reversed;
  for (;;) {
    bool zero = true;
    for (std::uint32_t w : I) zero = zero && w == 0;
    if (zero) break;
    std::uint64_t remainder = 0;
    for (int i = 4; i >= 0; --i) {
      const std::uint64_t current = (remainder << 32) | I[i];
      I[i] = static_cast<std::uint32_t>(current / 10);
      remainder = current % 10;
    }
    reversed += static_cast<char>('0' + remainder);
  }
  out.digits.assign(reversed.rbegin(), reversed.rend());
  out.point = static_cast<int>(out.digits.size());

  auto fraction_zero = [&] {
    for (std::uint32_t w : F)
      if (w != 0) return false;
    return true;
  };
  while (!fraction_zero() && out.digits.size() < wanted) {
    std::uint64_t carry = 0;
    for (int i = 0; i < 5; ++i) {
      const std::uint64_t product = std::uint64_t{F[i]} * 10 + carry;
      F[i] = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    const int digit = static_cast<int>(F[4] >> 21);
    F[4] &= (1u << 21) - 1;
    if (out.digits.empty() && digit == 0) {
      --out.point;
    } else {
      out.digits += static_cast<char>('0' + digit);
    }
  }
  out.more = !fraction_zero();
  return out;
}

// The 16-digit rounding of step 3 (trailing zeros removed, step 4), as 0.digits * 10^point.
ExactDigits first_rounding(float value) {
  ExactDigits exact = exact_digits(value, 17);
  round_half_up(exact.digits, exact.point, 16);
  drop_trailing_zeros(exact.digits);
  exact.more = false;
  return exact;
}

std::string shown(float value) {
  const std::uint32_t bits = bits_of(value);
  if ((bits & 0x7FFFFFFF) == 0) return " 0 ";
  std::string text(1, (bits >> 31) != 0 ? '-' : ' ');

  ExactDigits r = first_rounding(value);
  std::string digits = r.digits;
  int point = r.point;  // value = 0.digits * 10^point
  round_half_up(digits, point, 7);
  drop_trailing_zeros(digits);

  const int n = static_cast<int>(digits.size());
  const int first_place = point - 1;  // place of the first digit (10^first_place)
  const int last_place = point - n;   // e of the text
  if (last_place < -7 || point > 7) {
    text += digits[0];
    if (n > 1) text += "." + digits.substr(1);
    text += first_place < 0 ? "E-" : "E+";
    const int x = std::abs(first_place);
    text += static_cast<char>('0' + x / 10);
    text += static_cast<char>('0' + x % 10);
  } else {
    // Write place by place from the highest place shown down to the units or the last digit.
    const int top = first_place >= 0 ? first_place : -1;
    const int bottom = last_place < 0 ? last_place : 0;
    for (int place = top; place >= bottom; --place) {
      if (place == -1) text += '.';
      const int index = first_place - place;
      text += (index >= 0 && index < n) ? digits[static_cast<std::size_t>(index)] : '0';
    }
  }
  return text + " ";
}

}  // namespace plovrix::reference
