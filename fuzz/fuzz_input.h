// What the fuzz targets share: reading values off a fuzz input, and stopping at a broken check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace plovrix::fuzz {

/// Takes values off the front of the input; once it is used up, every value is 0 or empty.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size)
      : bytes_(reinterpret_cast<const char*>(data), size) {}

  bool empty() const { return bytes_.empty(); }

  std::uint8_t byte() {
    if (bytes_.empty()) return 0;
    const auto value = static_cast<std::uint8_t>(bytes_.front());
    bytes_.remove_prefix(1);
    return value;
  }

  /// A 16-bit value, low byte first.
  std::uint16_t word() {
    const std::uint16_t low = byte();
    return static_cast<std::uint16_t>(low | byte() << 8);
  }

  /// Up to `count` bytes.
  std::string bytes(std::size_t count) {
    const std::string_view taken = bytes_.substr(0, count);
    bytes_.remove_prefix(taken.size());
    return std::string(taken);
  }

  /// A text whose length comes first, as one byte.
  std::string text() { return bytes(byte()); }

  /// Everything not yet taken.
  std::string rest() { return bytes(bytes_.size()); }

 private:
  std::string_view bytes_;
};

/// Ends the run as a crash when `holds` is false, so that the fuzzer keeps the input.
inline void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken check: %s\n", what);
  std::abort();
}

}  // namespace plovrix::fuzz
