/*
 * Checks the key results against expected values written out by hand, then sweeps whole ranges for
 * properties that single cases could miss. The sweeps cover the form of every named-key result,
 * the agreement between the scan-code filter and the results actually produced, and the way back
 * from each glyph to its code. The expected strings come from two small helpers of the test's own,
 * so an error in the byte layout cannot hide on both sides of a comparison.
 */
#include "runtime/platform/pc_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/platform/cp437.h"

namespace plovrix {
namespace {

std::string scan(int code) { return std::string{'\0', static_cast<char>(code)}; }
std::string ch(int code) { return std::string(1, static_cast<char>(code)); }

constexpr KeyModifiers kPlain{};
constexpr KeyModifiers kShift{.shift = true};
constexpr KeyModifiers kCtrl{.ctrl = true};
constexpr KeyModifiers kAlt{.alt = true};
constexpr KeyModifiers kCtrlShift{.shift = true, .ctrl = true};
constexpr KeyModifiers kCtrlAlt{.ctrl = true, .alt = true};
constexpr KeyModifiers kAltShift{.shift = true, .alt = true};

// F1 has a different code in each column, so its combined-modifier cases show which modifier won.
// The empty results show that a dropped combination does not fall back to the plain key.
TEST(PcKeysTest, NamedKeysWithModifiers) {
  const struct {
    const char* what;
    NamedKey key;
    KeyModifiers modifiers;
    std::string result;
  } cases[] = {
      {"F1", NamedKey::kF1, kPlain, scan(59)},
      {"Shift+F1", NamedKey::kF1, kShift, scan(84)},
      {"Ctrl+F1", NamedKey::kF1, kCtrl, scan(94)},
      {"Alt+F1", NamedKey::kF1, kAlt, scan(104)},
      {"Ctrl+Shift+F1: Ctrl before Shift", NamedKey::kF1, kCtrlShift, scan(94)},
      {"Ctrl+Alt+F1: Alt before Ctrl", NamedKey::kF1, kCtrlAlt, scan(104)},
      {"Alt+Shift+F1", NamedKey::kF1, kAltShift, scan(104)},
      {"F10", NamedKey::kF10, kPlain, scan(68)},
      {"Alt+F10", NamedKey::kF10, kAlt, scan(113)},
      {"F11", NamedKey::kF11, kPlain, scan(133)},
      {"Shift+F11", NamedKey::kF11, kShift, scan(135)},
      {"Ctrl+F12", NamedKey::kF12, kCtrl, scan(138)},
      {"Alt+F12", NamedKey::kF12, kAlt, scan(140)},
      {"Up", NamedKey::kUp, kPlain, scan(72)},
      {"Shift+Up is Up", NamedKey::kUp, kShift, scan(72)},
      {"Ctrl+Up is enhanced only", NamedKey::kUp, kCtrl, ""},
      {"Ctrl+Down is enhanced only", NamedKey::kDown, kCtrl, ""},
      {"Ctrl+Left", NamedKey::kLeft, kCtrl, scan(115)},
      {"Ctrl+Shift+Right", NamedKey::kRight, kCtrlShift, scan(116)},
      {"Alt+Left is enhanced only", NamedKey::kLeft, kAlt, ""},
      {"Ctrl+Home", NamedKey::kHome, kCtrl, scan(119)},
      {"Ctrl+End", NamedKey::kEnd, kCtrl, scan(117)},
      {"Ctrl+PgUp", NamedKey::kPageUp, kCtrl, scan(132)},
      {"Ctrl+PgDn", NamedKey::kPageDown, kCtrl, scan(118)},
      {"Shift+Ins", NamedKey::kInsert, kShift, scan(82)},
      {"Ctrl+Del is enhanced only", NamedKey::kDelete, kCtrl, ""},
      {"Tab", NamedKey::kTab, kPlain, ch(9)},
      {"Shift+Tab", NamedKey::kTab, kShift, scan(15)},
      {"Ctrl+Shift+Tab", NamedKey::kTab, kCtrlShift, ""},
      {"Enter", NamedKey::kEnter, kPlain, ch(13)},
      {"Ctrl+Enter", NamedKey::kEnter, kCtrl, ch(10)},
      {"Alt+Enter is enhanced only", NamedKey::kEnter, kAlt, ""},
      {"Esc", NamedKey::kEscape, kShift, ch(27)},
      {"Backspace", NamedKey::kBackspace, kPlain, ch(8)},
      {"Ctrl+Backspace", NamedKey::kBackspace, kCtrl, ch(127)},
      {"Print Screen", NamedKey::kPrintScreen, kPlain, ""},
      {"Ctrl+Print Screen", NamedKey::kPrintScreen, kCtrl, scan(114)},
      {"keypad 0", NamedKey::kKeypad0, kPlain, ch('0')},
      {"keypad 9", NamedKey::kKeypad9, kPlain, ch('9')},
      {"keypad Enter", NamedKey::kKeypadEnter, kPlain, ch(13)},
      {"keypad =", NamedKey::kKeypadEquals, kPlain, ch('=')},
      {"Shift with a keypad key", NamedKey::kKeypad5, kShift, ""},
      {"Ctrl with keypad Enter", NamedKey::kKeypadEnter, kCtrl, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, pc_result(c.key, c.modifiers)) << c.what;
}

TEST(PcKeysTest, EveryNamedKeyGivesACharacterAScanCodeOrNothing) {
  for (int key = 0; key <= static_cast<int>(NamedKey::kKeypadEquals); ++key) {
    // The three bits stand for Shift, Ctrl and Alt, so 0 to 7 run through all eight combinations;
    // 6 is Ctrl+Alt.
    for (int bits = 0; bits < 8; ++bits) {
      const KeyModifiers modifiers{
          .shift = (bits & 1) != 0, .ctrl = (bits & 2) != 0, .alt = (bits & 4) != 0};
      const std::string result = pc_result(static_cast<NamedKey>(key), modifiers);
      // The three allowed forms. Requiring a nonzero second byte also rejects a scan code of 0,
      // and a single zero byte fails as well.
      EXPECT_TRUE(result.empty() || (result.size() == 1 && result[0] != '\0') ||
                  (result.size() == 2 && result[0] == '\0' && result[1] != '\0'))
          << "key " << key << ", modifiers " << bits;
    }
  }
}

// The first and last letters of the rows catch a wrong start or length. U+0161 ends in the byte
// 0x61, the letter a, so it would give a result if the character were narrowed unchecked.
TEST(PcKeysTest, AltWithACharacter) {
  const struct {
    char32_t character;
    std::string result;
  } cases[] = {
      {'q', scan(16)},  {'Q', scan(16)},  {'p', scan(25)},  {'a', scan(30)},  {'L', scan(38)},
      {'z', scan(44)},  {'m', scan(50)},  {'1', scan(120)}, {'9', scan(128)}, {'0', scan(129)},
      {'-', scan(130)}, {'=', scan(131)}, {'[', ""},        {';', ""},        {' ', ""},
      {'\r', ""},       {0, ""},          {0xE1, ""},       {0x0161, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result, pc_result_of_alt(c.character)) << static_cast<unsigned>(c.character);
  }
}

// The scan codes the BIOS reports alone are kept exactly when some key gives them as its result:
// every result of the named keys, Alt with a character and Ctrl+2, and nothing else.
TEST(PcKeysTest, ScanCodesKeptAreThoseOfTheResults) {
  bool given[256] = {};
  auto note = [&](const std::string& result) {
    // Only two-byte results carry a scan code. Without the unsigned cast, a code such as 133 would
    // be a negative index where char is signed.
    if (result.size() == 2) given[static_cast<unsigned char>(result[1])] = true;
  };
  for (int key = 0; key <= static_cast<int>(NamedKey::kKeypadEquals); ++key) {
    // These four sets reach all the columns of the table; combined modifiers only pick one of the
    // same four.
    for (KeyModifiers modifiers : {kPlain, kShift, kCtrl, kAlt}) {
      note(pc_result(static_cast<NamedKey>(key), modifiers));
    }
  }
  // Characters from 0x80 up give no result with Alt, so the ASCII range is enough.
  for (char32_t c = 1; c < 0x80; ++c) note(pc_result_of_alt(c));
  note(pc_result_of_character(0));
  for (int code = 0; code < 256; ++code) {
    // Compared in both directions: a code kept without a key that gives it fails, and so does a
    // code given but not kept. Widening the second letter range from 38 to 39 would fail at 39.
    EXPECT_EQ(given[code], pc_scan_code_kept(static_cast<std::uint8_t>(code))) << code;
  }
  // Ctrl+Break (0), Alt+Enter (28), Ctrl+Up (141) and Ctrl+Down (145) are dropped.
  for (int dropped : {0, 28, 141, 145}) EXPECT_FALSE(pc_scan_code_kept(dropped)) << dropped;
}

// Codes 1 and 127 are each reached from two code points, the control character and its glyph.
// U+0080 must give nothing rather than pass through as byte 0x80.
TEST(PcKeysTest, TypedCharacters) {
  const struct {
    char32_t code_point;
    std::string result;
  } cases[] = {
      {0, scan(3)},        // Ctrl+2
      {1, ch(1)},          // Ctrl+A
      {'y', ch('y')},      // ASCII
      {0x7F, ch(127)},     // Ctrl+Backspace
      {0xFC, ch(0x81)},    // u-umlaut
      {0xA0, ch(0xFF)},    // no-break space
      {0x2591, ch(0xB0)},  // light shade
      {0x263A, ch(1)},     // the glyph of code 1
      {0x2302, ch(0x7F)},  // the glyph of code 127
      {0x03B2, ch(0xE1)},  // beta shares sharp s's code
      {0x25B6, ch(0x10)},  // another glyph for code 16
      {0x20AC, ""},        // euro sign: not in the PC set
      {0x80, ""},          // C1 control
      {0x1F600, ""},       // emoji
  };
  for (const auto& c : cases) {
    // The cast prints the failing code point as a number.
    EXPECT_EQ(c.result, pc_result_of_character(c.code_point))
        << static_cast<unsigned>(c.code_point);
  }
}

TEST(PcKeysTest, EveryGlyphLeadsBackToItsCode) {
  for (int code = 1; code < 256; ++code) {
    // Printable ASCII stands for itself, as the lookup skips the glyph table there. Codes 1 to 31
    // and 127 go through their glyphs, not their control characters.
    const char32_t glyph = code >= 0x20 && code < 0x7F ? code : kCp437Glyphs[code];
    // A missing code turns into 0, which never equals `code` because the loop starts at 1. If two
    // codes shared a glyph, the lower would come back and the higher would fail here.
    EXPECT_EQ(code, pc_code_of(glyph).value_or(0)) << code;
  }
  EXPECT_FALSE(pc_code_of(0).has_value());
}

}  // namespace
}  // namespace plovrix
