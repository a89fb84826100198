// Turns the key records of the Windows console into PC key results; no system calls, so that
// the rules are tested on every build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plovrix {

/// One key record of the console's input, as KEY_EVENT_RECORD holds it.
struct ConsoleKeyRecord {
  bool key_down = true;
  int repeat_count = 1;
  std::uint16_t virtual_key = 0;
  std::uint16_t scan_code = 0;
  char16_t character = 0;       // UTF-16 code unit; 0 for none
  std::uint32_t key_state = 0;  // the console's control key state bits
};

/// Bits of ConsoleKeyRecord::key_state, as the console sets them.
inline constexpr std::uint32_t kRightAlt = 0x0001;
inline constexpr std::uint32_t kLeftAlt = 0x0002;
inline constexpr std::uint32_t kRightCtrl = 0x0004;
inline constexpr std::uint32_t kLeftCtrl = 0x0008;
inline constexpr std::uint32_t kShift = 0x0010;
inline constexpr std::uint32_t kEnhancedKey = 0x0100;

class ConsoleKeyDecoder {
 public:
  /// The PC key results of one record, in order: one for each repeat, none for a record that has
  /// no PC result (a key release, a modifier key, Alt with a numeric keypad digit).
  std::vector<std::string> decode(const ConsoleKeyRecord& record);

 private:
  std::string result_of(const ConsoleKeyRecord& record);
  std::string character_result(char16_t character);

  char16_t high_surrogate_ = 0;  // the first half of a character beyond 16 bits
};

}  // namespace plovrix
