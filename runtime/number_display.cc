#include "runtime/number_display.h"

#include <cstring>

// Every character is decided here from the value's exact digits, which are worked out from its
// bit pattern in whole numbers; the rounding to 16 and then 7 digits is half up by one digit
// alone. No floating-point operation is made.

namespace plovrix {

namespace {

constexpr std::uint64_t kTen16 = 10'000'000'000'000'000ULL;  // 10^16
constexpr std::uint64_t kTen7 = 10'000'000ULL;
constexpr std::uint64_t kTen9 = 1'000'000'000ULL;

int digit_count(std::uint64_t v) {
  int n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

void append_digits(Text& out, std::uint64_t v) {
  char buffer[20];
  int length = 0;
  do {
    buffer[length++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (length > 0) out += buffer[--length];
}

// The first 17 significant digits of the exact value of a positive finite single, given by its
// bit pattern, and the power of ten of the first. The value is m * 2^e with a whole m below
// 2^24: for e >= 0 the whole number m * 2^e (below 2^128), for e < 0 the whole number m * 5^-e
// (below 2^371, at most 112 digits) times 10^e. That whole number is held in 32-bit limbs, least
// significant first, and written out in decimal nine digits at a time by long division by 10^9.
struct ExactDigits {
  char digit[17];
  int first_power;
};

ExactDigits exact_digits(std::uint32_t magnitude_bits) {
  const std::uint32_t biased_exponent = magnitude_bits >> 23;
  std::uint32_t limb[12] = {magnitude_bits & 0x7FFFFF};
  int power_of_two = -149;  // of the lowest bit: subnormal values
  if (biased_exponent != 0) {
    limb[0] |= 0x800000;
    power_of_two = static_cast<int>(biased_exponent) - 150;
  }
  int used = 1;
  // Times 2^e or 5^-e, as many factors at a time as fit in a limb (2^31, 5^13).
  const std::uint32_t base = power_of_two < 0 ? 5 : 2;
  const int most_at_once = power_of_two < 0 ? 13 : 31;
  for (int left = power_of_two < 0 ? -power_of_two : power_of_two; left > 0; left -= most_at_once) {
    std::uint32_t factor = 1;
    for (int i = 0; i < left && i < most_at_once; ++i) factor *= base;
    std::uint64_t carry = 0;
    for (int i = 0; i < used; ++i) {
      carry += std::uint64_t{limb[i]} * factor;
      limb[i] = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
    if (carry != 0) limb[used++] = static_cast<std::uint32_t>(carry);
  }
  // From the least significant end, in groups of nine: 13 groups hold 112 digits.
  constexpr int kRoom = 13 * 9;
  char decimal[kRoom];
  int start = kRoom;
  while (used > 0) {
    std::uint64_t remainder = 0;
    for (int i = used - 1; i >= 0; --i) {
      remainder = remainder << 32 | limb[i];
      const std::uint64_t quotient = remainder / kTen9;
      limb[i] = static_cast<std::uint32_t>(quotient);
      remainder -= quotient * kTen9;
    }
    if (limb[used - 1] == 0) --used;  // a division takes less than 30 bits: one limb at most
    std::uint32_t group = static_cast<std::uint32_t>(remainder);
    for (int i = 0; i < 9; ++i) {
      decimal[--start] = static_cast<char>('0' + group % 10);
      group /= 10;
    }
  }
  while (decimal[start] == '0') ++start;
  const int length = kRoom - start;
  ExactDigits exact;
  for (int i = 0; i < 17; ++i) exact.digit[i] = i < length ? decimal[start + i] : '0';
  exact.first_power = length - 1 + (power_of_two < 0 ? power_of_two : 0);
  return exact;
}

// A whole number and a power of ten: significand * 10^power.
struct Scaled {
  std::uint64_t significand;
  int power;
};

void drop_trailing_zeros(Scaled& number) {
  while (number.significand % 10 == 0) {
    number.significand /= 10;
    ++number.power;
  }
}

// The first 16 significant digits of the exact value, rounded half up by the 17th digit alone.
Scaled round_to_16_digits(const ExactDigits& exact) {
  Scaled number{0, exact.first_power - 15};
  for (int i = 0; i < 16; ++i) {
    number.significand = number.significand * 10 + static_cast<std::uint64_t>(exact.digit[i] - '0');
  }
  if (exact.digit[16] >= '5') {
    ++number.significand;
    if (number.significand == kTen16) {
      number.significand /= 10;
      ++number.power;
    }
  }
  return number;
}

// At most 7 significant digits, rounded half up by the 8th digit alone: the digits after it were
// rounded into it already.
void round_to_7_digits(Scaled& number) {
  const int digits = digit_count(number.significand);
  if (digits <= 7) return;
  std::uint64_t below_eighth = 1;  // 10^(digits - 8)
  for (int i = 0; i < digits - 8; ++i) below_eighth *= 10;
  const std::uint64_t eighth_digit = (number.significand / below_eighth) % 10;
  number.significand /= below_eighth * 10;
  number.power += digits - 7;
  if (eighth_digit >= 5) {
    ++number.significand;
    if (number.significand == kTen7) {
      number.significand = kTen7 / 10;
      ++number.power;
    }
  }
}

// The significant digits a text shows, most significant first, and the power of ten of the last.
struct ShownDigits {
  char digit[7];
  int count;
  int last_power;
};

ShownDigits shown_digits(const Scaled& number) {
  ShownDigits shown{{}, digit_count(number.significand), number.power};
  std::uint64_t rest = number.significand;
  for (int i = shown.count - 1; i >= 0; --i) {
    shown.digit[i] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  return shown;
}

// Values of 10,000,000 and more, and those whose last digit lies 8 or more places after the
// point, are shown with an exponent.
bool needs_exponent_form(const ShownDigits& shown) {
  return shown.last_power < -7 || shown.last_power + shown.count > 7;
}

// "d.dddddE+xx": the first digit, the others after a point, and the power of the first digit in
// at least two digits.
void append_exponent_form(Text& out, const ShownDigits& shown) {
  out += shown.digit[0];
  if (shown.count > 1) {
    out += '.';
    out.append(shown.digit + 1, shown.count - 1);
  }
  out += 'E';
  int first_power = shown.last_power + shown.count - 1;
  out += first_power < 0 ? '-' : '+';
  if (first_power < 0) first_power = -first_power;
  if (first_power < 10) out += '0';
  append_digits(out, static_cast<std::uint64_t>(first_power));
}

// The digits with the point where it falls, zeros filling up to it; no zero before a point that
// comes first.
void append_plain_form(Text& out, const ShownDigits& shown) {
  const int before_point = shown.last_power + shown.count;  // digits before the point
  if (before_point >= shown.count) {
    out.append(shown.digit, shown.count);
    out.append(before_point - shown.count, '0');
  } else if (before_point >= 1) {
    out.append(shown.digit, before_point);
    out += '.';
    out.append(shown.digit + before_point, shown.count - before_point);
  } else {
    out += '.';
    out.append(-before_point, '0');
    out.append(shown.digit, shown.count);
  }
}

}  // namespace

Text long_to_display(std::int32_t value) {
  Text out;
  out += value < 0 ? '-' : ' ';
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) magnitude = 0u - magnitude;
  append_digits(out, magnitude);
  out += ' ';
  return out;
}

Single single_of_count(std::int32_t count) {
  if (count == 0) return {0};
  const std::uint32_t sign = count < 0 ? 0x80000000u : 0;
  std::uint32_t magnitude = static_cast<std::uint32_t>(count);
  if (count < 0) magnitude = 0u - magnitude;
  int top = 31;  // the place of the highest bit set
  while ((magnitude >> top) == 0) --top;
  std::uint32_t exponent = 127 + static_cast<std::uint32_t>(top);
  std::uint32_t significand;  // 24 bits, the highest one included
  if (top <= 23) {
    significand = magnitude << (23 - top);
  } else {
    // Beyond 24 bits the dropped bits round: above half up, below down, at half to even.
    const int dropped = top - 23;
    significand = magnitude >> dropped;
    const std::uint32_t rest = magnitude & ((1u << dropped) - 1);
    const std::uint32_t half = 1u << (dropped - 1);
    if (rest > half || (rest == half && (significand & 1) != 0)) {
      ++significand;
      if (significand == 1u << 24) {
        significand >>= 1;
        ++exponent;
      }
    }
  }
  return {sign | exponent << 23 | (significand & 0x7FFFFF)};
}

Text single_to_display(float value) {
  Single single;
  static_assert(sizeof single.bits == sizeof value);
  std::memcpy(&single.bits, &value, sizeof value);
  return single_to_display(single);
}

Text single_to_display(Single value) {
  const std::uint32_t bits = value.bits;
  const bool negative = (bits >> 31) != 0;
  const std::uint32_t biased_exponent = (bits >> 23) & 0xFF;
  const std::uint32_t fraction = bits & 0x7FFFFF;

  // Never reached by the program: both counts are finite.
  if (biased_exponent == 0xFF) return fraction != 0 ? " NaN " : (negative ? "-Inf " : " Inf ");
  // Either zero, the negative one too, shows as a plain 0.
  if (biased_exponent == 0 && fraction == 0) return " 0 ";

  Text out;
  out += negative ? '-' : ' ';
  Scaled number = round_to_16_digits(exact_digits(bits & 0x7FFFFFFF));
  drop_trailing_zeros(number);
  round_to_7_digits(number);
  drop_trailing_zeros(number);
  const ShownDigits shown = shown_digits(number);
  if (needs_exponent_form(shown)) {
    append_exponent_form(out, shown);
  } else {
    append_plain_form(out, shown);
  }
  out += ' ';  // the trailing blank
  return out;
}

}  // namespace plovrix
