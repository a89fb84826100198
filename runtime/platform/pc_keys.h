// The PC keyboard's results for keys, whatever device or protocol reported them; no system calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace plovrix {

/// A PC key result is a string of one byte (a character code, never 0) or two bytes (0, then the
/// PC scan code); the empty string means the key has no PC result and is dropped.

/// The keys that are looked up by name rather than by the character they type.
enum class NamedKey {
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kTab,
  kEnter,
  kEscape,
  kBackspace,
  kPrintScreen,
  // The numeric keypad as it types characters (the terminal's application keypad has a comma
  // and an equals key too).
  kKeypad0,
  kKeypad1,
  kKeypad2,
  kKeypad3,
  kKeypad4,
  kKeypad5,
  kKeypad6,
  kKeypad7,
  kKeypad8,
  kKeypad9,
  kKeypadEnter,
  kKeypadMultiply,
  kKeypadPlus,
  kKeypadComma,
  kKeypadMinus,
  kKeypadPeriod,
  kKeypadDivide,
  kKeypadEquals,
};

struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

/// The result of a named key held with `modifiers`. As the BIOS does, Alt counts first, then
/// Ctrl, then Shift: Ctrl+Shift+F1 is Ctrl+F1, Ctrl+Alt+F1 is Alt+F1.
std::string pc_result(NamedKey key, KeyModifiers modifiers);

/// Alt with a typed character: a letter of either case, a digit, minus or equals give their
/// scan code; every other character gives no result.
std::string pc_result_of_alt(char32_t character);

/// A typed character without Alt, control characters included: its PC character code, or none
/// when the PC set lacks it. Code 0, which Ctrl+2 (and Ctrl+Space, Ctrl+@) types, is the
/// two-byte result of Ctrl+2.
std::string pc_result_of_character(char32_t code_point);

/// Whether a key that the BIOS reports by its scan code alone (character code 0) has a PC key
/// result: one of the table's named keys, Alt with a letter or a key of the digit row, Ctrl+2.
bool pc_scan_code_kept(std::uint8_t scan_code);

/// The PC character code (1 to 255) of a Unicode code point: U+0001 to U+007F are themselves,
/// the rest go back through the glyphs of the PC character set.
std::optional<std::uint8_t> pc_code_of(char32_t code_point);

}  // namespace plovrix
