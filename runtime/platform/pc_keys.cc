/*
 * Turns keys into PC result strings along two paths. A named key selects a table row by its enum
 * value and a column by its modifiers, while a typed character is matched against keyboard rows or
 * character-set glyphs. Both paths end in one helper that alone decides the byte layout. The
 * scan-code filter asks the reverse question from the same table plus ranges written by hand, so a
 * change to the Alt results must be made there too. No state is kept between calls.
 */
#include "runtime/platform/pc_keys.h"

#include <cstddef>
#include <iterator>
#include <string_view>

#include "runtime/platform/cp437.h"

namespace plovrix {

namespace {

// One cell of the results table: nothing, a character code or a scan code.
struct Result {
  enum class Kind { kNone, kCharacter, kScan };
  Kind kind = Kind::kNone;
  std::uint8_t code = 0;
};

constexpr Result kNone{};
constexpr Result character(std::uint8_t code) { return {Result::Kind::kCharacter, code}; }
constexpr Result scan(std::uint8_t code) { return {Result::Kind::kScan, code}; }

// The length tells the two kinds apart: scan(59) becomes the bytes 0, 59, and character(13) the
// single byte 13. A character code of 0 must not be passed in, as its lone zero byte would be
// neither form.
std::string as_text(Result result) {
  switch (result.kind) {
    case Result::Kind::kCharacter:
      return std::string(1, static_cast<char>(result.code));
    case Result::Kind::kScan:
      // The braces list the two bytes one by one; a C string starting with a zero byte would come
      // out empty.
      return std::string{'\0', static_cast<char>(result.code)};
    case Result::Kind::kNone:
      break;
  }
  return {};
}

// A column set to kNone drops the key for that modifier; nothing falls back to `plain`, so an
// unchanged Shift result has to be written out again.
struct KeyResults {
  NamedKey key;
  Result plain;
  Result shift;
  Result ctrl;
  Result alt;
};

// The BIOS results, in the order of NamedKey. The results of the enhanced keyboard only (Ctrl or
// Alt with the grey keys Up, Down, Insert and Delete, Alt with the other grey keys, Ctrl or Alt
// with Tab, Alt with Enter, Esc or Backspace) are left out: those keys are dropped. F11 and F12
// are kept. The keypad gives its characters only without a modifier.
constexpr KeyResults kResults[] = {
    {NamedKey::kF1, scan(59), scan(84), scan(94), scan(104)},
    {NamedKey::kF2, scan(60), scan(85), scan(95), scan(105)},
    {NamedKey::kF3, scan(61), scan(86), scan(96), scan(106)},
    {NamedKey::kF4, scan(62), scan(87), scan(97), scan(107)},
    {NamedKey::kF5, scan(63), scan(88), scan(98), scan(108)},
    {NamedKey::kF6, scan(64), scan(89), scan(99), scan(109)},
    {NamedKey::kF7, scan(65), scan(90), scan(100), scan(110)},
    {NamedKey::kF8, scan(66), scan(91), scan(101), scan(111)},
    {NamedKey::kF9, scan(67), scan(92), scan(102), scan(112)},
    {NamedKey::kF10, scan(68), scan(93), scan(103), scan(113)},
    {NamedKey::kF11, scan(133), scan(135), scan(137), scan(139)},
    {NamedKey::kF12, scan(134), scan(136), scan(138), scan(140)},
    // Shift does not change the grey keys.
    {NamedKey::kUp, scan(72), scan(72), kNone, kNone},
    {NamedKey::kDown, scan(80), scan(80), kNone, kNone},
    {NamedKey::kLeft, scan(75), scan(75), scan(115), kNone},
    {NamedKey::kRight, scan(77), scan(77), scan(116), kNone},
    {NamedKey::kHome, scan(71), scan(71), scan(119), kNone},
    {NamedKey::kEnd, scan(79), scan(79), scan(117), kNone},
    {NamedKey::kPageUp, scan(73), scan(73), scan(132), kNone},
    {NamedKey::kPageDown, scan(81), scan(81), scan(118), kNone},
    {NamedKey::kInsert, scan(82), scan(82), kNone, kNone},
    {NamedKey::kDelete, scan(83), scan(83), kNone, kNone},
    {NamedKey::kTab, character(9), scan(15), kNone, kNone},
    {NamedKey::kEnter, character(13), character(13), character(10), kNone},
    {NamedKey::kEscape, character(27), character(27), character(27), kNone},
    {NamedKey::kBackspace, character(8), character(8), character(127), kNone},
    {NamedKey::kPrintScreen, kNone, kNone, scan(114), kNone},
    {NamedKey::kKeypad0, character('0'), kNone, kNone, kNone},
    {NamedKey::kKeypad1, character('1'), kNone, kNone, kNone},
    {NamedKey::kKeypad2, character('2'), kNone, kNone, kNone},
    {NamedKey::kKeypad3, character('3'), kNone, kNone, kNone},
    {NamedKey::kKeypad4, character('4'), kNone, kNone, kNone},
    {NamedKey::kKeypad5, character('5'), kNone, kNone, kNone},
    {NamedKey::kKeypad6, character('6'), kNone, kNone, kNone},
    {NamedKey::kKeypad7, character('7'), kNone, kNone, kNone},
    {NamedKey::kKeypad8, character('8'), kNone, kNone, kNone},
    {NamedKey::kKeypad9, character('9'), kNone, kNone, kNone},
    {NamedKey::kKeypadEnter, character(13), kNone, kNone, kNone},
    {NamedKey::kKeypadMultiply, character('*'), kNone, kNone, kNone},
    {NamedKey::kKeypadPlus, character('+'), kNone, kNone, kNone},
    {NamedKey::kKeypadComma, character(','), kNone, kNone, kNone},
    {NamedKey::kKeypadMinus, character('-'), kNone, kNone, kNone},
    {NamedKey::kKeypadPeriod, character('.'), kNone, kNone, kNone},
    {NamedKey::kKeypadDivide, character('/'), kNone, kNone, kNone},
    {NamedKey::kKeypadEquals, character('='), kNone, kNone, kNone},
};

// The lookup uses the enum value as an index, so a row out of place would answer for another key.
// Swapping the Up and Down rows, for example, fails at index 12.
constexpr bool rows_in_key_order() {
  for (std::size_t i = 0; i < std::size(kResults); ++i) {
    if (static_cast<std::size_t>(kResults[i].key) != i) return false;
  }
  // The loop cannot notice rows missing at the end, so the length is compared as well. A key added
  // after kKeypadEquals has to take its place here.
  return std::size(kResults) == static_cast<std::size_t>(NamedKey::kKeypadEquals) + 1;
}
static_assert(rows_in_key_order(), "one row for every NamedKey, in its order");

}  // namespace

std::string pc_result(NamedKey key, KeyModifiers modifiers) {
  // `key` must be one of the enumerators, since the index is not checked.
  const KeyResults& results = kResults[static_cast<std::size_t>(key)];
  return as_text(modifiers.alt     ? results.alt
                 : modifiers.ctrl  ? results.ctrl
                 : modifiers.shift ? results.shift
                                   : results.plain);
}

std::string pc_result_of_alt(char32_t character) {
  // The letter rows of the keyboard run through consecutive scan codes.
  constexpr std::string_view kRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  // The scan code of each row's first letter; the position in the row is added, so P, at 9 in the
  // first row, gives 16 + 9 = 25.
  constexpr int kFirstScan[] = {16, 30, 44};
  // Must come before the narrowing to char, which would cut U+0141 down to 0x41 and take it for
  // the letter A.
  if (character >= 0x80) return {};
  const char c = static_cast<char>(character);
  const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  for (std::size_t row = 0; row < std::size(kRows); ++row) {
    const std::size_t at = kRows[row].find(upper);
    if (at != std::string_view::npos) {
      return as_text(scan(static_cast<std::uint8_t>(kFirstScan[row] + at)));
    }
  }
  // 1 to 9 give 120 to 128. The 0 key follows 9 on the keyboard, so it gets 129 below rather than
  // 119.
  if (c >= '1' && c <= '9') return as_text(scan(static_cast<std::uint8_t>(120 + (c - '1'))));
  if (c == '0') return as_text(scan(129));
  if (c == '-') return as_text(scan(130));
  if (c == '=') return as_text(scan(131));
  return {};
}

bool pc_scan_code_kept(std::uint8_t scan_code) {
  for (const KeyResults& results : kResults) {
    for (const Result& result : {results.plain, results.shift, results.ctrl, results.alt}) {
      // The kind has to be compared too: Enter's character code 13 is no scan code, and empty
      // cells hold code 0.
      if (result.kind == Result::Kind::kScan && result.code == scan_code) return true;
    }
  }
  // The letter rows with Alt, the digit row with Alt (1 to 0, minus, equals), and Ctrl+2.
  return (scan_code >= 16 && scan_code <= 25) || (scan_code >= 30 && scan_code <= 38) ||
         (scan_code >= 44 && scan_code <= 50) || (scan_code >= 120 && scan_code <= 131) ||
         scan_code == 3;
}

std::string pc_result_of_character(char32_t code_point) {
  // Handled first because pc_code_of has no code for 0; the result is the bytes 0, 3.
  if (code_point == 0) return as_text(scan(3));
  const std::optional<std::uint8_t> code = pc_code_of(code_point);
  return code ? as_text(character(*code)) : std::string();
}

std::optional<std::uint8_t> pc_code_of(char32_t code_point) {
  if (code_point == 0) return std::nullopt;
  if (code_point < 0x80) return static_cast<std::uint8_t>(code_point);
  // An int counter, since an 8-bit one would wrap from 255 to 0 and never end the loop. Starting
  // at 1 keeps 0 from being returned as a code.
  for (int code = 1; code < 256; ++code) {
    if (code >= 0x20 && code < 0x7F) continue;  // their glyphs are ASCII, taken above
    if (kCp437Glyphs[code] == code_point) return static_cast<std::uint8_t>(code);
  }
  // Glyphs that Linux's cp437.uni also lists for these codes.
  constexpr struct {
    char32_t code_point;
    std::uint8_t code;
  } kAlternatives[] = {{0x25B6, 0x10}, {0x25C0, 0x11}, {0x25C6, 0x04}, {0x03B2, 0xE1}};
  // Reached only when no glyph matched, so the character set's own glyph takes precedence. U+25B6
  // gives 16 here.
  for (const auto& alternative : kAlternatives) {
    if (alternative.code_point == code_point) return alternative.code;
  }
  return std::nullopt;
}

}  // namespace plovrix
