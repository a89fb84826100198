/*
 * Feeds hand-made key records to ConsoleKeyDecoder and compares the strings it answers with the PC
 * results expected: one byte for a character, a zero byte and a code for an extended key, nothing
 * for a dropped key. Small builders make the records, and results_of() passes a list of them in
 * order through one new decoder, so that what the decoder remembers between records works within a
 * list and never reaches the next case. A table covers single records; the tests after it cover
 * repeat counts, characters composed with Alt and the keypad, and characters that take two
 * records.
 */
#include "runtime/platform/windows_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plovrix {
namespace {

// The braces choose the constructor that takes a list of characters, so the leading zero byte is
// kept as content; a string built from a C literal would end at it. scan(59) is the two bytes 0x00
// 0x3B.
std::string scan(int code) { return std::string{'\0', static_cast<char>(code)}; }
std::string code(int value) { return std::string(1, static_cast<char>(value)); }

// The values below follow the order of ConsoleKeyRecord's fields. The virtual key and the scan
// code have the same type, so swapping them would still compile.
ConsoleKeyRecord down(std::uint16_t vk, std::uint16_t scan_code, char16_t character,
                      std::uint32_t state = 0) {
  return {true, 1, vk, scan_code, character, state};
}

// Works on a copy, so the press it is given stays usable. The character is kept, because the
// release of Alt is where a composed character arrives.
ConsoleKeyRecord up(ConsoleKeyRecord record) {
  record.key_down = false;
  return record;
}

// The left keys stand for Ctrl and Alt in most rows; the F12 rows use the right ones, so that both
// sides are covered.
constexpr std::uint32_t kCtrl = kLeftCtrl;
constexpr std::uint32_t kAlt = kLeftAlt;
// AltGr sets an Alt bit and a Ctrl bit together. The decoder has to tell this pair from either key
// alone: with it, the record of Q carrying '@' gives "@" and no Alt or Ctrl result.
constexpr std::uint32_t kAltGr = kRightAlt | kLeftCtrl;

// The results of each record of a key press, one after the other, as one list.
std::vector<std::string> results_of(const std::vector<ConsoleKeyRecord>& records) {
  // One decoder serves the whole list, since the first half of a surrogate pair has to be
  // remembered until the next record.
  ConsoleKeyDecoder decoder;
  std::vector<std::string> results;
  for (const ConsoleKeyRecord& record : records) {
    for (std::string& result : decoder.decode(record)) results.push_back(std::move(result));
  }
  return results;
}

// The result depends on the scan code, the character and the state together. F1 has scan code 0x3B
// (59) and gives 59 alone, but 84 with Shift, 94 with Ctrl and 104 with Alt. F11 has scan code
// 0x57 (87) and gives 133, so passing the scan code through is not enough.
TEST(ConsoleKeysTest, KeyRecordsGiveTheirPcResults) {
  struct Case {
    const char* what;
    ConsoleKeyRecord record;
    std::string expected;  // empty: the key is dropped
  };
  // Num Lock has no bit in these records; it shows in the virtual key and the character. Keypad 8
  // has scan code 0x48 either way, but gives scan(72) when it comes without a character and "8"
  // when it carries one.
  const Case cases[] = {
      {"letter", down('Y', 0x15, u'y'), "y"},
      {"shifted letter", down('Y', 0x15, u'Y', kShift), "Y"},
      {"Enter", down(0x0D, 0x1C, u'\r'), "\r"},
      {"Ctrl-Enter", down(0x0D, 0x1C, u'\n', kCtrl), "\n"},
      {"keypad Enter", down(0x0D, 0x1C, u'\r', kEnhancedKey), "\r"},
      {"Backspace", down(0x08, 0x0E, u'\b'), "\b"},
      {"Ctrl-C as a key", down('C', 0x2E, 3, kCtrl), code(3)},
      {"Ctrl-Z", down('Z', 0x2C, 26, kCtrl), code(26)},
      {"Ctrl-2", down('2', 0x03, 0, kCtrl), scan(3)},
      {"Escape without a character", down(0x1B, 0x01, 0), code(27)},
      {"Escape with its character", down(0x1B, 0x01, 0x1B), code(27)},
      {"Tab", down(0x09, 0x0F, u'\t'), "\t"},
      {"Shift-Tab", down(0x09, 0x0F, u'\t', kShift), scan(15)},
      {"Ctrl-Tab", down(0x09, 0x0F, 0, kCtrl), ""},
      {"F1", down(0x70, 0x3B, 0), scan(59)},
      {"Shift-F1", down(0x70, 0x3B, 0, kShift), scan(84)},
      {"Ctrl-F1", down(0x70, 0x3B, 0, kCtrl), scan(94)},
      {"Alt-F1", down(0x70, 0x3B, 0, kAlt), scan(104)},
      {"F5", down(0x74, 0x3F, 0), scan(63)},
      {"F10", down(0x79, 0x44, 0), scan(68)},
      {"F11", down(0x7A, 0x57, 0), scan(133)},
      {"Shift-F12", down(0x7B, 0x58, 0, kShift), scan(136)},
      {"Ctrl-F12", down(0x7B, 0x58, 0, kRightCtrl), scan(138)},
      {"Alt-F12", down(0x7B, 0x58, 0, kRightAlt), scan(140)},
      {"Alt-x", down('X', 0x2D, u'x', kAlt), scan(45)},
      {"Alt-X with Shift", down('X', 0x2D, u'X', kAlt | kShift), scan(45)},
      {"Alt-1", down('1', 0x02, u'1', kAlt), scan(120)},
      {"Alt-0", down('0', 0x0B, u'0', kAlt), scan(129)},
      {"Alt-minus", down(0xBD, 0x0C, u'-', kAlt), scan(130)},
      {"Alt-equals", down(0xBB, 0x0D, u'=', kAlt), scan(131)},
      {"Alt-comma", down(0xBC, 0x33, u',', kAlt), ""},
      {"Alt-Enter", down(0x0D, 0x1C, u'\r', kAlt), ""},
      {"grey Up", down(0x26, 0x48, 0, kEnhancedKey), scan(72)},
      {"grey Down", down(0x28, 0x50, 0, kEnhancedKey), scan(80)},
      {"Ctrl with grey Left", down(0x25, 0x4B, 0, kEnhancedKey | kCtrl), scan(115)},
      {"Ctrl with grey Right", down(0x27, 0x4D, 0, kEnhancedKey | kCtrl), scan(116)},
      {"Ctrl with grey Home", down(0x24, 0x47, 0, kEnhancedKey | kCtrl), scan(119)},
      {"Ctrl with grey End", down(0x23, 0x4F, 0, kEnhancedKey | kCtrl), scan(117)},
      {"Ctrl with Page Up", down(0x21, 0x49, 0, kEnhancedKey | kCtrl), scan(132)},
      {"Ctrl with Page Down", down(0x22, 0x51, 0, kEnhancedKey | kCtrl), scan(118)},
      {"Ctrl with grey Up", down(0x26, 0x48, 0, kEnhancedKey | kCtrl), ""},
      {"Alt with grey Up", down(0x26, 0x48, 0, kEnhancedKey | kAlt), ""},
      {"Insert", down(0x2D, 0x52, 0, kEnhancedKey), scan(82)},
      {"Delete", down(0x2E, 0x53, 0, kEnhancedKey), scan(83)},
      {"Shift with Delete", down(0x2E, 0x53, 0, kEnhancedKey | kShift), scan(83)},
      {"keypad 8 with Num Lock off", down(0x26, 0x48, 0), scan(72)},
      {"keypad 8 with Num Lock on", down(0x68, 0x48, u'8'), "8"},
      {"keypad plus", down(0x6B, 0x4E, u'+'), "+"},
      {"keypad 5 with Num Lock off", down(0x0C, 0x4C, 0), ""},
      {"Ctrl with Print Screen", down(0x2C, 0x37, 0, kEnhancedKey | kCtrl), scan(114)},
      {"Ctrl-Break", down(0x03, 0x46, 0, kEnhancedKey | kCtrl), ""},
      {"PC character beyond ASCII", down(0xDE, 0x28, u'\u00e9'), code(130)},
      {"box drawing", down(0, 0, u'\u2554'), code(0xC9)},
      {"a character the PC set lacks", down(0, 0, u'\u20ac'), ""},
      {"AltGr character", down('Q', 0x10, u'@', kAltGr), "@"},
      {"AltGr with a PC character beyond ASCII", down(0xBA, 0x1B, u'\u00a3', kAltGr), code(156)},
      {"pasted character without a key", down(0, 0, u'k'), "k"},
      {"injected Unicode", down(0xE7, 0, u'\u00fc'), code(129)},
      {"Shift alone", down(0x10, 0x2A, 0, kShift), ""},
      {"Ctrl alone", down(0x11, 0x1D, 0, kCtrl), ""},
      {"Alt alone", down(0x12, 0x38, 0, kAlt), ""},
      {"Caps Lock", down(0x14, 0x3A, 0), ""},
      {"a key release", up(down('Y', 0x15, u'y')), ""},
  };
  for (const Case& c : cases) {
    // A dropped key has to give an empty list. A decoder that answered one empty string for it
    // would fail here.
    const std::vector<std::string> expected =
        c.expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.expected};
    EXPECT_EQ(results_of({c.record}), expected) << c.what;
  }
}

TEST(ConsoleKeysTest, TheRepeatCountGivesAResultForEachRepeat) {
  ConsoleKeyRecord held = down(0x70, 0x3B, 0);
  held.repeat_count = 3;
  // Three repeats are three separate strings of two bytes, not one string of six.
  EXPECT_EQ(results_of({held}), (std::vector<std::string>{scan(59), scan(59), scan(59)}));
  held.repeat_count = 0;  // a record that says nothing of repeats is one key
  EXPECT_EQ(results_of({held}), std::vector<std::string>{scan(59)});
}

// The release of Alt is the exception to the rule that releases give nothing. The digits pressed
// while Alt is held must stay silent, or their results would come before the composed character.
TEST(ConsoleKeysTest, AltWithKeypadDigitsGivesTheComposedCharacterOnRelease) {
  // Alt down, 1 3 0 on the keypad (Num Lock on), Alt up carrying the character composed.
  const ConsoleKeyRecord alt = down(0x12, 0x38, 0, kAlt);
  // No digit record carries a character, so the one result can only come from the last record: its
  // U+00E9 is byte 130 in the PC set. That record has no Alt bit, as the key is already up.
  const std::vector<ConsoleKeyRecord> digits_on = {
      alt,
      down(0x61, 0x4F, 0, kAlt),
      up(down(0x61, 0x4F, 0, kAlt)),
      down(0x63, 0x51, 0, kAlt),
      up(down(0x63, 0x51, 0, kAlt)),
      down(0x60, 0x52, 0, kAlt),
      up(down(0x60, 0x52, 0, kAlt)),
      up(down(0x12, 0x38, u'\u00e9')),
  };
  EXPECT_EQ(results_of(digits_on), std::vector<std::string>{code(130)});
  // With Num Lock off the digits report the grey keys they double as, without the enhanced flag.
  const std::vector<ConsoleKeyRecord> digits_off = {
      alt, down(0x23, 0x4F, 0, kAlt), down(0x28, 0x50, 0, kAlt), up(down(0x12, 0x38, u'A'))};
  // The two digits do not spell the code of 'A', which shows that the result is the character in
  // the release record and is not worked out from the keys pressed.
  EXPECT_EQ(results_of(digits_off), std::vector<std::string>{"A"});
  // Alt released with nothing composed gives nothing.
  EXPECT_EQ(results_of({alt, up(down(0x12, 0x38, 0))}), std::vector<std::string>{});
}

// The two halves form one character, which the PC set lacks. Neither half may give a result of its
// own, and the 'z' after them shows that the remembered half is gone and does not swallow or
// change the next character.
TEST(ConsoleKeysTest, CharactersBeyondSixteenBitsAreDroppedWhole) {
  const std::vector<ConsoleKeyRecord> records = {down(0, 0, u'\xd83d'), down(0, 0, u'\xde00'),
                                                 down(0, 0, u'z')};
  EXPECT_EQ(results_of(records), std::vector<std::string>{"z"});
}

}  // namespace
}  // namespace plovrix
