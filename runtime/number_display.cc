#include "runtime/number_display.h"

#include <cstring>

// Every character is decided here from the value's digits; no library formatting is used, since
// it rounds ties to even where the shown text rounds them up.

namespace plovrix {

namespace {

constexpr std::uint64_t kTen16 = 10'000'000'000'000'000ULL;  // 10^16
constexpr std::uint64_t kTen7 = 10'000'000ULL;

// The magnitude of a float, m * 2^k, written exactly as N * 10^exp10, with the whole number N held
// in base-10^9 limbs, least significant first. For k >= 0, N = m * 2^k and exp10 = 0; for k < 0,
// N = m * 5^-k and exp10 = k, because 2^k = 5^-k * 10^k. N has at most 112 digits (m * 5^149).
struct ExactDecimal {
  static constexpr std::uint32_t kBase = 1'000'000'000;
  std::uint32_t limb[14] = {};
  int count = 1;
  int exp10 = 0;

  // N := N * factor; factor at most 2^31, so limb * factor + carry stays below 2^64.
  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < count; ++i) {
      std::uint64_t product = std::uint64_t{limb[i]} * factor + carry;
      limb[i] = static_cast<std::uint32_t>(product % kBase);
      carry = product / kBase;
    }
    while (carry != 0) {
      limb[count++] = static_cast<std::uint32_t>(carry % kBase);
      carry /= kBase;
    }
  }

  // The decimal digits of N, most significant first, without leading zeros; returns how many.
  int digits(char* out) const {
    int length = 0;
    char group[9];
    for (int i = count - 1; i >= 0; --i) {
      std::uint32_t v = limb[i];
      for (int j = 8; j >= 0; --j) {
        group[j] = static_cast<char>('0' + v % 10);
        v /= 10;
      }
      int start = 0;
      if (i == count - 1) {
        while (start < 8 && group[start] == '0') ++start;
      }
      for (int j = start; j < 9; ++j) out[length++] = group[j];
    }
    return length;
  }
};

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

Text single_to_display(float value) {
  std::uint32_t bits;
  static_assert(sizeof bits == sizeof value);
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 31) != 0;
  const std::uint32_t biased = (bits >> 23) & 0xFF;
  const std::uint32_t fraction = bits & 0x7FFFFF;

  // Never reached by the program: both counts are finite.
  if (biased == 0xFF) return fraction != 0 ? " NaN " : (negative ? "-Inf " : " Inf ");

  // Step 1: either zero.
  if (biased == 0 && fraction == 0) return " 0 ";

  // Step 2: sign position; the magnitude is m * 2^k exactly.
  Text out;
  out += negative ? '-' : ' ';
  const std::uint32_t m = biased == 0 ? fraction : (fraction | 0x800000);
  int k = biased == 0 ? -149 : static_cast<int>(biased) - 150;

  ExactDecimal exact;
  exact.limb[0] = m;  // below 2^24, so one limb
  if (k >= 0) {
    for (; k >= 31; k -= 31) exact.multiply(1u << 31);
    if (k > 0) exact.multiply(1u << k);
  } else {
    exact.exp10 = k;
    int fives = -k;
    for (; fives >= 13; fives -= 13) exact.multiply(1'220'703'125u);  // 5^13
    std::uint32_t rest = 1;
    while (fives-- > 0) rest *= 5;
    exact.multiply(rest);
  }
  char all[126];
  const int length = exact.digits(all);  // first digit not 0, since m > 0

  // Step 3: G, exactly 16 digits, and g, rounded half up: the 17th digit decides alone.
  std::uint64_t G = 0;
  for (int i = 0; i < 16; ++i)
    G = G * 10 + (i < length ? static_cast<std::uint64_t>(all[i] - '0') : 0);
  int g = exact.exp10 + length - 16;
  if (length > 16 && all[16] >= '5') {
    ++G;
    if (G == kTen16) {
      G /= 10;
      ++g;
    }
  }

  // Step 4.
  while (G % 10 == 0) {
    G /= 10;
    ++g;
  }

  // Step 5: to 7 digits; the 8th digit alone decides.
  int n = digit_count(G);
  if (n > 7) {
    std::uint64_t below = 1;  // 10^(dropped - 1)
    for (int i = 0; i < n - 8; ++i) below *= 10;
    const std::uint64_t eighth = (G / below) % 10;
    G /= below * 10;
    g += n - 7;
    if (eighth >= 5) {
      ++G;
      if (G == kTen7) {
        G = kTen7 / 10;
        ++g;
      }
    }
  }

  // Step 6: D = G, e = g.
  while (G % 10 == 0) {
    G /= 10;
    ++g;
  }
  n = digit_count(G);
  const int e = g;
  char D[8];
  {
    std::uint64_t v = G;
    for (int i = n - 1; i >= 0; --i) {
      D[i] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
  }

  // Steps 7 to 9.
  if (e < -7 || e + n > 7) {
    out += D[0];
    if (n > 1) {
      out += '.';
      out.append(D + 1, n - 1);
    }
    out += 'E';
    int x = e + n - 1;
    out += x < 0 ? '-' : '+';
    if (x < 0) x = -x;
    if (x < 10) out += '0';
    append_digits(out, static_cast<std::uint64_t>(x));
  } else {
    const int before = e + n;  // k of step 8
    if (before >= n) {
      out.append(D, n);
      out.append(before - n, '0');
    } else if (before >= 1) {
      out.append(D, before);
      out += '.';
      out.append(D + before, n - before);
    } else {
      out += '.';
      out.append(-before, '0');
      out.append(D, n);
    }
  }

  // Step 10.
  out += ' ';
  return out;
}

}  // namespace plovrix
