// Turns the bytes a terminal sends for key presses into PC key results; no system calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plovrix {

/// Byte queue and decoder. A key result is one byte (a character code) or two bytes (0, then the
/// PC scan code). Sequences with no PC result are consumed whole and never show as keys.
class KeyDecoder {
 public:
  /// How long a lone ESC waits, from the last byte received, before it counts as the Esc key.
  static constexpr std::int64_t kEscapeWaitMs = 50;

  /// Adds bytes read from the terminal at time `now_ms`.
  void feed(std::string_view bytes, std::int64_t now_ms);

  /// The next key result, or the empty string when no complete key is there at `now_ms`.
  std::string next_key(std::int64_t now_ms);

  /// Bytes are held that may still become a key once more bytes or the ESC wait come.
  bool holds_partial() const;

  /// Forgets every byte held.
  void clear();

 private:
  std::string queue_;
  std::int64_t last_byte_ms_ = 0;
};

}  // namespace plovrix
