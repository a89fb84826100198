#include "runtime/platform/windows_keys.h"

#include <algorithm>
#include <optional>

#include "runtime/platform/pc_keys.h"

namespace plovrix {

namespace {

// Virtual key codes of the console's key records.
constexpr std::uint16_t kVkBack = 0x08, kVkTab = 0x09, kVkClear = 0x0C, kVkReturn = 0x0D;
constexpr std::uint16_t kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12;
constexpr std::uint16_t kVkEscape = 0x1B;
constexpr std::uint16_t kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24;
constexpr std::uint16_t kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28;
constexpr std::uint16_t kVkSnapshot = 0x2C, kVkInsert = 0x2D, kVkDelete = 0x2E;
constexpr std::uint16_t kVkNumpad0 = 0x60, kVkNumpad9 = 0x69;
constexpr std::uint16_t kVkMultiply = 0x6A, kVkAdd = 0x6B, kVkSeparator = 0x6C;
constexpr std::uint16_t kVkSubtract = 0x6D, kVkDecimal = 0x6E, kVkDivide = 0x6F;
constexpr std::uint16_t kVkF1 = 0x70, kVkF12 = 0x7B;
constexpr std::uint16_t kVkOemPlus = 0xBB, kVkOemMinus = 0xBD;  // the '=' and '-' keys

bool is_modifier_key(std::uint16_t vk) {
  switch (vk) {
    case kVkShift:
    case kVkControl:
    case kVkMenu:
    case 0x14:  // Caps Lock
    case 0x5B:  // the left and right Windows keys
    case 0x5C:
    case 0x5D:  // the menu key
    case 0x90:  // Num Lock
    case 0x91:  // Scroll Lock
      return true;
    default:
      return vk >= 0xA0 && vk <= 0xA5;  // left and right Shift, Ctrl, Alt
  }
}

// The named key of a virtual key, telling the grey keys from the numeric keypad by the
// console's enhanced-key flag.
std::optional<NamedKey> named_key(std::uint16_t vk, bool enhanced) {
  if (vk >= kVkF1 && vk <= kVkF12)
    return static_cast<NamedKey>(static_cast<int>(NamedKey::kF1) + vk - kVkF1);
  if (vk >= kVkNumpad0 && vk <= kVkNumpad9) {
    return static_cast<NamedKey>(static_cast<int>(NamedKey::kKeypad0) + vk - kVkNumpad0);
  }
  switch (vk) {
    case kVkUp:
      return NamedKey::kUp;
    case kVkDown:
      return NamedKey::kDown;
    case kVkLeft:
      return NamedKey::kLeft;
    case kVkRight:
      return NamedKey::kRight;
    case kVkHome:
      return NamedKey::kHome;
    case kVkEnd:
      return NamedKey::kEnd;
    case kVkPrior:
      return NamedKey::kPageUp;
    case kVkNext:
      return NamedKey::kPageDown;
    case kVkInsert:
      return NamedKey::kInsert;
    case kVkDelete:
      return NamedKey::kDelete;
    case kVkTab:
      return NamedKey::kTab;
    case kVkReturn:
      return enhanced ? NamedKey::kKeypadEnter : NamedKey::kEnter;
    case kVkEscape:
      return NamedKey::kEscape;  // the console gives it no character
    case kVkBack:
      return NamedKey::kBackspace;
    case kVkSnapshot:
      return NamedKey::kPrintScreen;
    case kVkMultiply:
      return NamedKey::kKeypadMultiply;
    case kVkAdd:
      return NamedKey::kKeypadPlus;
    case kVkSeparator:
      return NamedKey::kKeypadComma;
    case kVkSubtract:
      return NamedKey::kKeypadMinus;
    case kVkDecimal:
      return NamedKey::kKeypadPeriod;
    case kVkDivide:
      return NamedKey::kKeypadDivide;
    default:
      return std::nullopt;
  }
}

// A key of the numeric keypad that Alt composes a character code with: a digit, with Num Lock
// on or off (then it reports the grey key it doubles as, without the enhanced flag).
bool is_keypad_digit(std::uint16_t vk, bool enhanced) {
  if (vk >= kVkNumpad0 && vk <= kVkNumpad9) return true;
  if (enhanced) return false;
  switch (vk) {
    case kVkInsert:
    case kVkEnd:
    case kVkDown:
    case kVkNext:
    case kVkLeft:
    case kVkClear:
    case kVkRight:
    case kVkHome:
    case kVkUp:
    case kVkPrior:
      return true;
    default:
      return false;
  }
}

// The character a letter, digit, minus or equals key stands for, whatever it types with the
// modifiers held; 0 for other keys.
char32_t alt_key_character(std::uint16_t vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return vk;
  if (vk == kVkOemMinus) return '-';
  if (vk == kVkOemPlus) return '=';
  return 0;
}

}  // namespace

std::vector<std::string> ConsoleKeyDecoder::decode(const ConsoleKeyRecord& record) {
  const std::string result = result_of(record);
  if (result.empty()) return {};
  // A key held down reports its repeats in one record.
  return std::vector<std::string>(static_cast<std::size_t>(std::max(record.repeat_count, 1)),
                                  result);
}

std::string ConsoleKeyDecoder::character_result(char16_t character) {
  if (character >= 0xD800 && character <= 0xDBFF) {
    high_surrogate_ = character;
    return {};
  }
  if (character >= 0xDC00 && character <= 0xDFFF) {
    // The PC set has no character beyond 16 bits; both halves are dropped.
    high_surrogate_ = 0;
    return {};
  }
  high_surrogate_ = 0;
  return pc_result_of_character(character);
}

std::string ConsoleKeyDecoder::result_of(const ConsoleKeyRecord& record) {
  const bool alt = (record.key_state & (kLeftAlt | kRightAlt)) != 0;
  const bool ctrl = (record.key_state & (kLeftCtrl | kRightCtrl)) != 0;
  const bool shift = (record.key_state & kShift) != 0;
  const bool enhanced = (record.key_state & kEnhancedKey) != 0;
  const std::uint16_t vk = record.virtual_key;

  if (!record.key_down) {
    // Alt released after digits typed on the keypad carries the character they composed.
    if (vk == kVkMenu && record.character != 0) return character_result(record.character);
    return {};
  }
  // Pasted text and input methods deliver characters that no key typed.
  if (vk == 0 || vk == 0xE7) {
    return record.character != 0 ? character_result(record.character) : std::string();
  }
  if (is_modifier_key(vk)) return {};
  if (alt && !ctrl && is_keypad_digit(vk, enhanced)) return {};  // composing a character code
  // AltGr is reported as right Alt with left Ctrl; what it types is a plain character.
  if (alt && ctrl && record.character != 0) return character_result(record.character);

  if (const std::optional<NamedKey> key = named_key(vk, enhanced)) {
    // With Num Lock on, the keypad digits type their characters; with it off, they are the
    // grey keys they double as (reported above as those keys without the enhanced flag).
    return pc_result(*key, {.shift = shift, .ctrl = ctrl, .alt = alt});
  }
  if (alt) return pc_result_of_alt(alt_key_character(vk));
  // Ctrl+2 types the character code 0, which is the PC's two-byte result of Ctrl+2.
  if (ctrl && vk == '2') return pc_result_of_character(0);
  if (record.character != 0) return character_result(record.character);
  return {};
}

}  // namespace plovrix
