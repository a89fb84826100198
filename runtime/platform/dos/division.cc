// The 64-bit division helpers that the compiler calls for 64-bit '/' and '%'. Debian's libgcc
// holds protected-mode code, so these are built here for real mode, by shift and subtract.
#include <cstdint>

namespace {

std::uint64_t divide(std::uint64_t dividend, std::uint64_t divisor, std::uint64_t* remainder) {
  std::uint64_t quotient = 0, rest = 0;
  for (int bit = 63; bit >= 0; --bit) {
    rest = (rest << 1) | ((dividend >> bit) & 1);
    if (rest >= divisor) {
      rest -= divisor;
      quotient |= std::uint64_t{1} << bit;
    }
  }
  if (remainder != nullptr) *remainder = rest;
  return quotient;
}

std::uint64_t magnitude(std::int64_t value) {
  return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

}  // namespace

extern "C" {

std::uint64_t __udivdi3(std::uint64_t a, std::uint64_t b) { return divide(a, b, nullptr); }

std::uint64_t __umoddi3(std::uint64_t a, std::uint64_t b) {
  std::uint64_t rest;
  divide(a, b, &rest);
  return rest;
}

std::uint64_t __udivmoddi4(std::uint64_t a, std::uint64_t b, std::uint64_t* rest) {
  return divide(a, b, rest);
}

std::int64_t __divdi3(std::int64_t a, std::int64_t b) {
  const std::uint64_t quotient = divide(magnitude(a), magnitude(b), nullptr);
  return static_cast<std::int64_t>((a < 0) != (b < 0) ? 0 - quotient : quotient);
}

std::int64_t __moddi3(std::int64_t a, std::int64_t b) {
  std::uint64_t rest;
  divide(magnitude(a), magnitude(b), &rest);
  return static_cast<std::int64_t>(a < 0 ? 0 - rest : rest);
}

}  // extern "C"
