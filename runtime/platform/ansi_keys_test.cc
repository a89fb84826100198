/*
 * Checks KeyDecoder by feeding it terminal bytes with invented clock values, so timeouts are
 * tested without sleeping. A table of complete sequences with their expected keys is used one row
 * at a time and again as a single joined stream cut at each point, while random streams use their
 * own single-read result as the reference. The remaining tests cover the ESC wait, doubled ESC,
 * sequences that stop early or grow too long, and clear(). Keys are collected until next_key()
 * returns the empty string, and lists of them are compared as printable text, so a mismatch shows
 * readable bytes.
 */
#include "runtime/platform/ansi_keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace plovrix {
namespace {

// The initializer list makes a string of exactly two characters, leading NUL included; building it
// from a C string would stop at that NUL. The cast is required because list initialization refuses
// to narrow an int to char.
std::string scan(int code) { return std::string{'\0', static_cast<char>(code)}; }
// Uses the count constructor, so one byte results whatever the code is. Codes above 127, such as
// 0x81, are cast to the same char value the decoder's byte has, whether or not char is signed.
std::string ch(int code) { return std::string(1, static_cast<char>(code)); }

// Bytes as text a failure message can show: printable ASCII as is, the rest as <hex>.
std::string shown(std::string_view bytes) {
  // Indexed by a four-bit value, so an index runs from 0 to 15 and never reaches the terminating
  // NUL.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    // Where char is signed, 0xC3 would be negative and the shift below would give a negative index
    // into kHex.
    const auto u = static_cast<unsigned char>(c);
    // Both bounds are strict: space (0x20) and DEL (0x7F) come out as <20> and <7F>, since neither
    // could be seen in a message.
    if (u > 0x20 && u < 0x7F) {
      out += c;
    } else {
      out += '<';
      // High half first: ESC is 0x1B, so the shift picks '1' and the mask on the next line picks
      // 'B', giving <1B>.
      out += kHex[u >> 4];
      out += kHex[u & 15];
      out += '>';
    }
  }
  return out;
}

// Brackets keep the key boundaries visible, so two keys [a][b] differ from one key [ab]. scan(72)
// becomes [<00>H], and a list without keys becomes the empty string.
std::string shown(const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& key : keys) out += "[" + shown(key) + "]";
  return out;
}

// Every key the decoder gives at `now_ms`.
std::vector<std::string> take_all(KeyDecoder& decoder, std::int64_t now_ms) {
  std::vector<std::string> keys;
  // The empty string is the only end mark, so this relies on next_key() passing over dropped
  // sequences within one call rather than returning empty for them. The time stays fixed, so a
  // sequence held at the first call cannot expire halfway through the loop.
  for (std::string key = decoder.next_key(now_ms); !key.empty(); key = decoder.next_key(now_ms)) {
    keys.push_back(key);
  }
  return keys;
}

// The keys of `bytes` fed in one read, without waiting for the ESC timeout.
std::vector<std::string> decode_at_once(std::string_view bytes) {
  KeyDecoder decoder;
  // Feeding and reading at the same instant leaves no time for the ESC wait. What is still
  // unfinished at the end of `bytes` therefore gives no key here.
  decoder.feed(bytes, 1000);
  return take_all(decoder, 1000);
}

// One table row. `what` only labels failures, while `bytes` is a std::string so that it can hold a
// NUL, as Ctrl+Space needs.
struct Case {
  const char* what;
  std::string bytes;
  std::string key;  // empty: dropped
};

// Every case is a whole key: it decodes at once, without the ESC wait.
std::vector<Case> terminal_forms() {
  // Kept apart from the text that follows because a hex escape takes as many hex digits as it
  // finds: ESC and 'a' written in one literal would be read as the single escape \x1ba. Adjacent
  // literals elsewhere in these tests are split for the same reason.
  const std::string esc = "\x1b";
  const std::string csi = "\x1b[";
  const std::string ss3 = "\x1bO";
  // An xterm modifier number is 1 plus a bit sum: Shift 1, Alt 2, Ctrl 4, Meta 8. So 6 means
  // Ctrl+Shift and 10 means Meta+Shift. For F1 to F10 the expected scan code is the plain one plus
  // 25 for Shift, 35 for Ctrl or 45 for Alt, with Alt winning over Ctrl and Ctrl over Shift: F1
  // gives 59, 84, 94 and 104. F11 and F12 follow their own run from 133 to 140. Rows are also
  // joined end to end by a later test, so a new row must be complete by itself; a bare ESC would
  // swallow the start of its neighbour.
  return {
      // xterm family (xterm, VTE, Konsole, alacritty): normal and application cursor mode.
      {"xterm Up", csi + "A", scan(72)},
      {"xterm Down", csi + "B", scan(80)},
      {"xterm Right", csi + "C", scan(77)},
      {"xterm Left", csi + "D", scan(75)},
      {"xterm Home", csi + "H", scan(71)},
      {"xterm End", csi + "F", scan(79)},
      {"app Up", ss3 + "A", scan(72)},
      {"app Down", ss3 + "B", scan(80)},
      {"app Right", ss3 + "C", scan(77)},
      {"app Left", ss3 + "D", scan(75)},
      {"app Home", ss3 + "H", scan(71)},
      {"app End", ss3 + "F", scan(79)},
      {"Ins", csi + "2~", scan(82)},
      {"Del", csi + "3~", scan(83)},
      {"PgUp", csi + "5~", scan(73)},
      {"PgDn", csi + "6~", scan(81)},
      {"F1", ss3 + "P", scan(59)},
      {"F2", ss3 + "Q", scan(60)},
      {"F3", ss3 + "R", scan(61)},
      {"F4", ss3 + "S", scan(62)},
      {"F5", csi + "15~", scan(63)},
      {"F6", csi + "17~", scan(64)},
      {"F7", csi + "18~", scan(65)},
      {"F8", csi + "19~", scan(66)},
      {"F9", csi + "20~", scan(67)},
      {"F10", csi + "21~", scan(68)},
      {"F11", csi + "23~", scan(133)},
      {"F12", csi + "24~", scan(134)},
      {"bare CSI P is F1", csi + "P", scan(59)},
      {"bare CSI R is F3", csi + "R", scan(61)},
      {"Shift+Tab", csi + "Z", scan(15)},
      // Verified in a tmux 3.3a pane.
      {"tmux Home", csi + "1~", scan(71)},
      {"tmux End", csi + "4~", scan(79)},
      {"tmux S-F1", csi + "1;2P", scan(84)},
      {"tmux C-F1", csi + "1;5P", scan(94)},
      {"tmux M-F1", csi + "1;3P", scan(104)},
      {"tmux S-F5", csi + "15;2~", scan(88)},
      {"tmux C-F12", csi + "24;5~", scan(138)},
      {"tmux C-Up", csi + "1;5A", ""},
      {"tmux S-Up", csi + "1;2A", scan(72)},
      {"tmux M-Up", csi + "1;3A", ""},
      {"tmux C-Left", csi + "1;5D", scan(115)},
      {"tmux C-Home", csi + "1;5H", scan(119)},
      {"tmux C-End", csi + "1;5F", scan(117)},
      {"tmux C-PgUp", csi + "5;5~", scan(132)},
      {"tmux C-PgDn", csi + "6;5~", scan(118)},
      {"tmux C-Del", csi + "3;5~", ""},
      {"tmux BTab", csi + "Z", scan(15)},
      {"tmux M-1", esc + "1", scan(120)},
      {"tmux M--", esc + "-", scan(130)},
      {"tmux M-=", esc + "=", scan(131)},
      {"tmux M-a", esc + "a", scan(30)},
      {"tmux C-Space", std::string(1, '\0'), scan(3)},
      {"tmux C-c", "\x03", ch(3)},
      {"tmux C-z", "\x1a", ch(26)},
      {"tmux C-\\", "\x1c", ch(28)},
      {"tmux BSpace", "\x7f", ch(8)},
      {"tmux C-h", "\x08", ch(8)},
      // xterm modifiers on the other keys; Shift leaves the grey keys plain.
      {"C-Right", csi + "1;5C", scan(116)},
      {"C-Down", csi + "1;5B", ""},
      {"S-Home", csi + "1;2H", scan(71)},
      {"S-End", csi + "1;2F", scan(79)},
      {"S-Left", csi + "1;2D", scan(75)},
      {"C-S-Left", csi + "1;6D", scan(115)},
      {"M-S-Left", csi + "1;4D", ""},
      {"S-Ins", csi + "2;2~", scan(82)},
      {"C-Ins", csi + "2;5~", ""},
      {"S-Del", csi + "3;2~", scan(83)},
      {"S-PgUp", csi + "5;2~", scan(73)},
      {"S-PgDn", csi + "6;2~", scan(81)},
      {"M-PgDn", csi + "6;3~", ""},
      {"S-F2", csi + "1;2Q", scan(85)},
      {"S-F3 is no cursor report", csi + "1;2R", scan(86)},
      {"C-F4", csi + "1;5S", scan(97)},
      {"M-F4", csi + "1;3S", scan(107)},
      {"S-F10", csi + "21;2~", scan(93)},
      {"C-F10", csi + "21;5~", scan(103)},
      {"M-F10", csi + "21;3~", scan(113)},
      {"S-F11", csi + "23;2~", scan(135)},
      {"S-F12", csi + "24;2~", scan(136)},
      {"C-F11", csi + "23;5~", scan(137)},
      {"M-F11", csi + "23;3~", scan(139)},
      {"M-F12", csi + "24;3~", scan(140)},
      {"kitty S-F3", csi + "13;2~", scan(86)},
      {"C-S-F1: Ctrl before Shift", csi + "1;6P", scan(94)},
      {"C-M-F1: Alt before Ctrl", csi + "1;7P", scan(104)},
      {"C-M-S-F1", csi + "1;8P", scan(104)},
      {"Meta+F1 counts as Alt", csi + "1;9P", scan(104)},
      {"Meta+S-F5", csi + "15;10~", scan(108)},
      {"modifier 17 is unknown", csi + "1;17P", ""},
      {"modifier 0 is unknown", csi + "1;0P", ""},
      {"S-Tab as CSI 1;2 Z", csi + "1;2Z", scan(15)},
      {"C-Tab", csi + "1;5Z", ""},
      {"C-S-Tab", csi + "1;6Z", ""},
      // Older SS3 forms with a modifier.
      {"SS3 2 P", ss3 + "2P", scan(84)},
      {"SS3 1;5 Q", ss3 + "1;5Q", scan(95)},
      {"SS3 5 R", ss3 + "5R", scan(96)},
      {"SS3 3 S", ss3 + "3S", scan(107)},
      {"SS3 5 D", ss3 + "5D", scan(115)},
      // rxvt and urxvt.
      {"rxvt Home", csi + "7~", scan(71)},
      {"rxvt End", csi + "8~", scan(79)},
      {"rxvt F1", csi + "11~", scan(59)},
      {"rxvt F2", csi + "12~", scan(60)},
      {"rxvt F3", csi + "13~", scan(61)},
      {"rxvt F4", csi + "14~", scan(62)},
      {"rxvt S-Up", csi + "a", scan(72)},
      {"rxvt S-Down", csi + "b", scan(80)},
      {"rxvt S-Right", csi + "c", scan(77)},
      {"rxvt S-Left", csi + "d", scan(75)},
      {"rxvt C-Up", ss3 + "a", ""},
      {"rxvt C-Down", ss3 + "b", ""},
      {"rxvt C-Right", ss3 + "c", scan(116)},
      {"rxvt C-Left", ss3 + "d", scan(115)},
      {"rxvt S-Home", csi + "7$", scan(71)},
      {"rxvt S-Del", csi + "3$", scan(83)},
      {"rxvt C-Home", csi + "7^", scan(119)},
      {"rxvt C-End", csi + "8^", scan(117)},
      {"rxvt C-PgUp", csi + "5^", scan(132)},
      {"rxvt C-PgDn", csi + "6^", scan(118)},
      {"rxvt C-Ins", csi + "2^", ""},
      {"rxvt C-S-Home", csi + "7@", scan(119)},
      {"rxvt S-F1 is F11", csi + "23~", scan(133)},
      {"rxvt S-F3", csi + "25~", scan(86)},
      {"rxvt S-F4", csi + "26~", scan(87)},
      {"rxvt S-F5", csi + "28~", scan(88)},
      {"rxvt S-F6", csi + "29~", scan(89)},
      {"rxvt S-F7", csi + "31~", scan(90)},
      {"rxvt S-F10", csi + "34~", scan(93)},
      {"rxvt C-F1", csi + "11^", scan(94)},
      {"rxvt C-F10", csi + "21^", scan(103)},
      {"rxvt C-S-F3", csi + "25@", scan(96)},
      {"rxvt S-F11", csi + "23$", scan(135)},
      {"rxvt S-F12", csi + "24$", scan(136)},
      {"rxvt C-F11", csi + "23^", scan(137)},
      {"rxvt C-F12", csi + "24^", scan(138)},
      {"rxvt M-F1", esc + csi + "11~", scan(104)},
      {"rxvt M-F5", esc + csi + "15~", scan(108)},
      {"rxvt M-F12", esc + csi + "24~", scan(140)},
      {"metaSendsEscape M-F1", esc + ss3 + "P", scan(104)},
      {"rxvt M-Up", esc + csi + "A", ""},
      {"rxvt M-Home", esc + csi + "7~", ""},
      {"ESC before an unknown sequence", esc + csi + "200~", ""},
      // Linux console.
      {"linux F1", csi + "[A", scan(59)},
      {"linux F2", csi + "[B", scan(60)},
      {"linux F3", csi + "[C", scan(61)},
      {"linux F4", csi + "[D", scan(62)},
      {"linux F5", csi + "[E", scan(63)},
      {"linux S-F1 is F11", csi + "23~", scan(133)},
      {"linux S-F3", csi + "25~", scan(86)},
      {"linux keypad 5", csi + "G", ""},
      {"linux other ESC [ [", csi + "[Z", ""},
      // Alt as an ESC prefix.
      {"M-q", esc + "q", scan(16)},
      {"M-p", esc + "p", scan(25)},
      {"M-l", esc + "l", scan(38)},
      {"M-z", esc + "z", scan(44)},
      {"M-m", esc + "m", scan(50)},
      {"M-S-a", esc + "A", scan(30)},
      {"M-S-q", esc + "Q", scan(16)},
      {"M-2", esc + "2", scan(121)},
      {"M-9", esc + "9", scan(128)},
      {"M-0", esc + "0", scan(129)},
      {"M-Enter", esc + "\r", ""},
      {"M-Tab", esc + "\t", ""},
      {"M-Backspace", esc + "\x7f", ""},
      {"M-C-a", esc + "\x01", ""},
      {"M-;", esc + ";", ""},
      {"M-space", esc + " ", ""},
      {"M-u-umlaut", esc + "\xc3\xbc", ""},
      {"M-C-Space", esc + std::string(1, '\0'), ""},
      // The application keypad.
      {"keypad 0", ss3 + "p", ch('0')},
      {"keypad 9", ss3 + "y", ch('9')},
      {"keypad Enter", ss3 + "M", ch(13)},
      {"keypad *", ss3 + "j", ch('*')},
      {"keypad /", ss3 + "o", ch('/')},
      {"keypad =", ss3 + "X", ch('=')},
      {"keypad 5", ss3 + "E", ""},
      {"xterm keypad 5", csi + "E", ""},
      // Reports and sequences with no PC result.
      {"focus in", csi + "I", ""},
      {"focus out", csi + "O", ""},
      {"paste start", csi + "200~", ""},
      {"paste end", csi + "201~", ""},
      {"SGR mouse press", csi + "<0;12;5M", ""},
      {"SGR mouse release", csi + "<0;12;5m", ""},
      {"urxvt mouse", csi + "32;12;5M", ""},
      {"X10 mouse", csi + "M !!", ""},
      {"X10 mouse whose bytes look like a key", csi + "M" + csi + "A", ""},
      {"X10 mouse at column 223", csi + "M \xff\xff", ""},
      {"cursor report", csi + "12;40R", ""},
      {"device attributes", csi + "?62;22c", ""},
      {"mode report", csi + "?1;2$y", ""},
      {"modifyOtherKeys C-Enter", csi + "27;5;13~", ""},
      {"CSI u C-Enter", csi + "13;5u", ""},
      {"sub-parameters", csi + "1;5:3A", ""},
      {"unknown number", csi + "16~", ""},
      {"large number", csi + "123456789~", ""},
      {"CSI ~", csi + "~", ""},
      {"cursor up by 2", csi + "2A", ""},
      {"intermediate byte", csi + "1 q", ""},
      {"unknown SS3", ss3 + "z", ""},
      // Single bytes.
      {"Ctrl+A", "\x01", ch(1)},
      {"Tab", "\t", ch(9)},
      {"Ctrl+J", "\n", ch(10)},
      {"Enter", "\r", ch(13)},
      {"Ctrl+Z", "\x1a", ch(26)},
      {"Ctrl+]", "\x1d", ch(29)},
      {"Ctrl+_", "\x1f", ch(31)},
      {"space", " ", ch(32)},
      {"Y", "Y", ch('Y')},
      {"n", "n", ch('n')},
      {"[", "[", ch('[')},
      {"tilde", "~", ch(126)},
      // Typed non-ASCII characters, back through the PC character set.
      {"u-umlaut", "\xc3\xbc", ch(0x81)},
      {"a-acute (xterm's Alt+a)", "\xc3\xa1", ch(0xA0)},
      {"C-cedilla", "\xc3\x87", ch(0x80)},
      {"sharp s", "\xc3\x9f", ch(0xE1)},
      {"beta shares sharp s", "\xce\xb2", ch(0xE1)},
      {"no-break space", "\xc2\xa0", ch(0xFF)},
      {"light shade", "\xe2\x96\x91", ch(0xB0)},
      {"smiley", "\xe2\x98\xba", ch(0x01)},
      {"house", "\xe2\x8c\x82", ch(0x7F)},
      {"euro sign", "\xe2\x82\xac", ""},
      {"C1 control", "\xc2\x9b", ""},
      {"emoji", "\xf0\x9f\x98\x80", ""},
      // Invalid UTF-8.
      {"lone continuation byte", "\x80", ""},
      {"overlong slash", "\xc0\xaf", ""},
      {"overlong three bytes", "\xe0\x80\xaf", ""},
      {"surrogate", "\xed\xa0\x80", ""},
      {"past U+10FFFF", "\xf4\x90\x80\x80", ""},
      {"byte F5", "\xf5\x80", ""},
      {"byte FF", "\xff", ""},
      {"cut short by ASCII",
       "\xc3"
       "A",
       ch('A')},
      {"cut short by ESC", "\xe2\x96" + csi + "A", scan(72)},
  };
}

// The trailing "y" shows where the decoder stopped. Taking too few bytes would leave extra keys
// before it, and taking too many would swallow it.
TEST(KeyDecoderTest, TerminalFormsDecodeAndAKeyAfterThemStillComes) {
  for (const Case& c : terminal_forms()) {
    std::vector<std::string> expected;
    // A dropped sequence adds no entry at all, so for such a row the list is just "y".
    if (!c.key.empty()) expected.push_back(c.key);
    expected.push_back("y");
    KeyDecoder decoder;
    decoder.feed(c.bytes + "y", 1000);
    const std::vector<std::string> keys = take_all(decoder, 1000);
    EXPECT_EQ(shown(expected), shown(keys)) << c.what << ": " << shown(c.bytes);
    // Reading ended on an empty result, which alone could also mean an unfinished sequence; this
    // rules that out.
    EXPECT_FALSE(decoder.holds_partial()) << c.what;
  }
}

// Joining the rows also checks that no sequence leaves state behind that changes the next one,
// which a fresh decoder per row cannot show.
TEST(KeyDecoderTest, AllFormsInOneStreamSplitAtEveryPoint) {
  std::string stream;
  std::vector<std::string> expected;
  for (const Case& c : terminal_forms()) {
    stream += c.bytes;
    if (!c.key.empty()) expected.push_back(c.key);
  }
  // Checked first and fatally: if the uncut stream is already wrong, the split results below would
  // say nothing about splitting.
  ASSERT_EQ(shown(expected), shown(decode_at_once(stream)));
  // Runs from 1 to size - 1, so both reads carry at least one byte.
  for (std::size_t split = 1; split < stream.size(); ++split) {
    KeyDecoder decoder;
    decoder.feed(std::string_view(stream).substr(0, split), 1000);
    // Reading between the two feeds matters: it gives the decoder the chance to release a cut
    // sequence too early. The second part comes 20 ms after the first, well inside the 50 ms wait,
    // so a key cut in two must still be joined.
    std::vector<std::string> keys = take_all(decoder, 1010);
    decoder.feed(std::string_view(stream).substr(split), 1020);
    for (std::string& key : take_all(decoder, 1030)) keys.push_back(std::move(key));
    ASSERT_EQ(shown(expected), shown(keys)) << "split at " << split;
  }
}

TEST(KeyDecoderTest, SequencesSplitIntoThreeReadsAtEveryPairOfPoints) {
  // Short samples of the different sequence shapes, because the number of cut pairs grows with the
  // square of the length. The X10 mouse row takes the three bytes after M as its data, so the ESC
  // [ A inside it must not come out as Up, wherever the cuts fall.
  const Case cases[] = {
      {"C-F12", "\x1b[24;5~", scan(138)},
      {"rxvt M-F1", "\x1b\x1b[11~", scan(104)},
      {"linux F5", "\x1b[[E", scan(63)},
      {"SS3 1;5 Q", "\x1bO1;5Q", scan(95)},
      {"rxvt S-Home", "\x1b[7$", scan(71)},
      {"X10 mouse", "\x1b[M\x1b[A", ""},
      {"light shade", "\xe2\x96\x91", ch(0xB0)},
      {"M-a",
       "\x1b"
       "a",
       scan(30)},
  };
  for (const Case& c : cases) {
    const std::string bytes = c.bytes + "n";
    std::vector<std::string> expected;
    if (!c.key.empty()) expected.push_back(c.key);
    expected.push_back("n");
    for (std::size_t first = 1; first < bytes.size(); ++first) {
      // Starting past `first` keeps all three parts non-empty. The five bytes of "linux F5" plus
      // "n" have four inner cut points and so six pairs.
      for (std::size_t second = first + 1; second < bytes.size(); ++second) {
        const std::string_view view(bytes);
        KeyDecoder decoder;
        std::vector<std::string> keys;
        const std::string_view parts[] = {view.substr(0, first), view.substr(first, second - first),
                                          view.substr(second)};
        // The parts arrive at 0, 45 and 90 ms. A key may thus take longer than the 50 ms wait in
        // total while no single gap reaches it, which works only if each byte restarts the wait.
        std::int64_t now = 0;
        for (const std::string_view part : parts) {
          decoder.feed(part, now);
          // Between the reads the decoder holds the unfinished key back.
          for (std::string& key : take_all(decoder, now + 40)) keys.push_back(std::move(key));
          now += 45;
        }
        EXPECT_EQ(shown(expected), shown(keys))
            << c.what << " split at " << first << ", " << second;
      }
    }
  }
}

// There is no table of right answers here: the result of one undivided read is the reference, and
// the test asks only that a cut does not change it and that each key has a legal shape.
TEST(KeyDecoderTest, RandomStreamsDecodeTheSameHoweverSplit) {
  // Pieces that make up sequences, broken sequences and characters.
  const std::string_view pieces[] = {"\x1b", "[",    "O",    "[[",   "1",    "2",    "5",
                                     ";",    "~",    "$",    "^",    "@",    "A",    "P",
                                     "a",    "M",    "y",    "\r",   "?",    " ",    "\xc3",
                                     "\xbc", "\xe2", "\x96", "\x80", "\xff", "\x7f", "\x01"};
  // The fixed seed makes runs repeatable with a given standard library. The standard fixes the
  // engine's numbers but not how the distribution maps them, so another library may build other
  // streams.
  std::mt19937 random(12345);
  // The upper bound is inclusive, hence the - 1; without it the pick could index one past the last
  // piece.
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  for (int round = 0; round < 300; ++round) {
    std::string stream;
    while (stream.size() < 60) stream += pieces[pick(random)];
    stream += 'n';  // ends every unfinished sequence but an X10 report or an over-long one
    const std::vector<std::string> whole = decode_at_once(stream);
    for (const std::string& key : whole) {
      // Holds next_key() to its two result forms: one non-zero byte, or a zero followed by a scan
      // code. A lone zero byte would look like a scan code with its second half lost.
      EXPECT_TRUE((key.size() == 1 && key[0] != '\0') || (key.size() == 2 && key[0] == '\0'))
          << shown(stream) << " gives " << shown(key);
    }
    // Both ends are inclusive, so a cut leaves at least one byte on each side.
    std::uniform_int_distribution<std::size_t> cut(1, stream.size() - 1);
    for (int split = 0; split < 20; ++split) {
      const std::size_t at = cut(random);
      KeyDecoder decoder;
      // Both reads use time 1000. No wait can run out between them, so even an ESC right at the
      // cut has to be joined with what follows.
      decoder.feed(std::string_view(stream).substr(0, at), 1000);
      std::vector<std::string> keys = take_all(decoder, 1000);
      decoder.feed(std::string_view(stream).substr(at), 1000);
      for (std::string& key : take_all(decoder, 1000)) keys.push_back(std::move(key));
      ASSERT_EQ(shown(whole), shown(keys)) << shown(stream) << " split at " << at;
    }
  }
}

TEST(KeyDecoderTest, OneByteAtATimeGivesNothingUntilTheSequenceEnds) {
  const std::string bytes = "\x1b[1;5C";
  KeyDecoder decoder;
  // Stops before the final 'C'. Bytes arrive at 0, 10, 20, 30 and 40 ms and are read 5 ms later,
  // so each prefix must be held and give nothing.
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    decoder.feed(bytes.substr(i, 1), 10 * static_cast<std::int64_t>(i));
    EXPECT_EQ("", decoder.next_key(10 * static_cast<std::int64_t>(i) + 5)) << i;
    EXPECT_TRUE(decoder.holds_partial()) << i;
  }
  const auto last = static_cast<std::int64_t>(bytes.size() - 1);
  // The sixth byte comes at 10 * 5 = 50 ms, a full wait after the ESC but only 10 ms after the
  // '5'. The sequence is still alive and becomes Ctrl+Right.
  decoder.feed(bytes.substr(bytes.size() - 1), 10 * last);
  EXPECT_EQ(scan(116), decoder.next_key(10 * last));
  EXPECT_FALSE(decoder.holds_partial());
}

TEST(KeyDecoderTest, LoneEscapeBecomesEscAfterTheWait) {
  KeyDecoder decoder;
  EXPECT_FALSE(decoder.holds_partial());
  decoder.feed("\x1b", 100);
  EXPECT_EQ("", decoder.next_key(100));
  EXPECT_TRUE(decoder.holds_partial());
  // At 149 ms the ESC has waited 49 ms and is still held; at 150 ms the wait is exactly 50 and it
  // counts as Esc, so the limit itself belongs to the expired side.
  EXPECT_EQ("", decoder.next_key(100 + KeyDecoder::kEscapeWaitMs - 1));
  EXPECT_TRUE(decoder.holds_partial());
  EXPECT_EQ(ch(27), decoder.next_key(100 + KeyDecoder::kEscapeWaitMs));
  EXPECT_FALSE(decoder.holds_partial());
  // Much later there is still nothing: the Esc key was taken off the queue when it was returned.
  EXPECT_EQ("", decoder.next_key(1000));
}

// Gaps of 40, 49 and 49 ms stretch one sequence over 138 ms. Counted from the ESC, the wait would
// end at 50 ms and Shift+F1 would be lost.
TEST(KeyDecoderTest, EscapeWaitCountsFromTheLastByte) {
  KeyDecoder decoder;
  decoder.feed("\x1b", 0);
  decoder.feed("[1;", 40);
  EXPECT_EQ("", decoder.next_key(80));
  EXPECT_TRUE(decoder.holds_partial());
  decoder.feed("2", 89);
  // 138 - 89 = 49 ms since the '2', one short of the limit, so asking now must not drop the prefix
  // that the 'P' completes.
  EXPECT_EQ("", decoder.next_key(138));
  decoder.feed("P", 138);
  EXPECT_EQ(scan(84), decoder.next_key(138));
}

TEST(KeyDecoderTest, EscapeThenKeyWithinTheWaitIsAlt) {
  KeyDecoder decoder;
  decoder.feed("\x1b", 0);
  // An empty result must leave the ESC in place; if this call consumed it, the 'x' would arrive as
  // a plain character instead of Alt+X.
  EXPECT_EQ("", decoder.next_key(10));
  decoder.feed("x", 49);
  EXPECT_EQ(scan(45), decoder.next_key(49));
}

TEST(KeyDecoderTest, EscapeThenKeyAfterTheWaitIsEscThenTheKey) {
  // Nothing asked for a key in between: the bytes still came 60 ms apart.
  KeyDecoder decoder;
  decoder.feed("\x1b", 0);
  // The gap has to be judged inside feed(): once 'y' is stored the last byte is 0 ms old, and
  // next_key(60) could no longer tell this from Alt with y.
  decoder.feed("y", 60);
  // The key resolved by feed() must come out ahead of the newer byte, or Esc and y would swap
  // places.
  EXPECT_EQ(ch(27), decoder.next_key(60));
  EXPECT_EQ("y", decoder.next_key(60));
  EXPECT_EQ("", decoder.next_key(60));
  EXPECT_FALSE(decoder.holds_partial());
}

TEST(KeyDecoderTest, EscapeEscapeIsEscThenTheSecondAfresh) {
  KeyDecoder decoder;
  decoder.feed("\x1b\x1b", 0);
  EXPECT_EQ("", decoder.next_key(0));  // a whole sequence may still follow
  // Both ESC bytes expire together, yet each call returns one key, so the second has to remain for
  // the next call at the same time.
  EXPECT_EQ(ch(27), decoder.next_key(50));
  EXPECT_EQ(ch(27), decoder.next_key(50));
  EXPECT_FALSE(decoder.holds_partial());

  // A second ESC may be Alt before a whole sequence, as in ESC ESC [ A, and then no Esc key
  // appears. When the bytes after it do not complete such a sequence, the first ESC is an Esc key
  // and decoding restarts at the second. ESC ESC O Enter shows this: Esc, then Alt+O (24), then
  // Enter, whereas ESC ESC O y is complete and is dropped whole.
  const struct {
    std::string bytes;
    std::vector<std::string> keys;
  } cases[] = {
      {"\x1b\x1b"
       "a",
       {ch(27), scan(30)}},
      {"\x1b\x1b\x1b"
       "a",
       {ch(27), ch(27), scan(30)}},
      {"\x1b\x1b\r", {ch(27)}},
      {"\x1b\x1b\x1b[A", {ch(27)}},  // Esc, then Alt+Up, which has no result
      {"\x1b\x1b[\x01", {ch(27), ch(1)}},
      {"\x1b\x1bOy", {}},  // Alt with keypad 9
      {"\x1b\x1bO\r", {ch(27), scan(24), ch(13)}},
      {"\x1b\x1b\xc3\xbc", {ch(27)}},  // Esc, then Alt with a non-ASCII character
  };
  for (const auto& c : cases) {
    // No time passes here, so the bytes that follow must settle the first ESC, not the wait.
    EXPECT_EQ(shown(c.keys), shown(decode_at_once(c.bytes))) << shown(c.bytes);
  }
}

TEST(KeyDecoderTest, UnfinishedSequencesAfterTheWait) {
  // Only ESC and ESC O have a meaning of their own when cut off; other prefixes vanish. After a
  // doubled ESC the first still counts as Esc, and the rest is judged alone: ESC ESC [ gives Esc
  // and drops the ESC [.
  const struct {
    std::string bytes;
    std::vector<std::string> keys;
  } cases[] = {
      {"\x1bO", {scan(24)}},  // how Alt+Shift+O arrives
      {"\x1b[", {}},
      {"\x1b[1;5", {}},
      {"\x1b[[", {}},
      {"\x1b[M!", {}},
      {"\x1bO1;", {}},
      {"\x1b\x1b[", {ch(27)}},
      {"\x1b\x1b[1", {ch(27)}},
      {"\x1b\x1bO", {ch(27), scan(24)}},
      {"\x1b\xc3", {}},
      {"\xe2\x96", {}},
      {"\xf0\x9f\x98", {}},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    decoder.feed(c.bytes, 0);
    // One millisecond before the limit each prefix must still be held; the same bytes are resolved
    // by the read at exactly 50 ms below.
    EXPECT_EQ("", decoder.next_key(KeyDecoder::kEscapeWaitMs - 1)) << shown(c.bytes);
    EXPECT_TRUE(decoder.holds_partial()) << shown(c.bytes);
    EXPECT_EQ(shown(c.keys), shown(take_all(decoder, KeyDecoder::kEscapeWaitMs))) << shown(c.bytes);
    EXPECT_FALSE(decoder.holds_partial()) << shown(c.bytes);
    // A fresh byte shows that nothing of the expired prefix is left to join it: after ESC [ 1 ; 5
    // a leftover would absorb the 'Y' as its final byte.
    decoder.feed("Y", 200);
    EXPECT_EQ("Y", decoder.next_key(200)) << shown(c.bytes);
  }
}

// Skipping an over-long sequence must stop at the right byte. A final byte such as '~' or 'q' ends
// it and is dropped too, while an ESC or a control byte such as Enter ends it and is then decoded
// as a key of its own.
TEST(KeyDecoderTest, OverlongSequencesAreDroppedWhole) {
  const std::string digits(60, '1');
  // The two rows around the limit count as follows: ESC and [ are 2 bytes, 29 digits and the '~'
  // make 32, and one more digit makes 33. Both must end alike, with only "y" left.
  const struct {
    std::string bytes;
    std::vector<std::string> keys;
  } cases[] = {
      {"\x1b[" + digits + "~y", {"y"}},
      {"\x1b[" + digits + ";2;3 q" + "y", {"y"}},
      {"\x1bO" + digits + "Py", {"y"}},
      {"\x1b\x1b[" + digits + "~y", {"y"}},
      {"\x1b[" + digits + "\x1b[A", {scan(72)}},
      {"\x1b[" + digits + "\rn", {ch(13), "n"}},
      {"\x1b[" + std::string(29, '1') + "~y", {"y"}},  // 32 bytes: the longest kept whole
      {"\x1b[" + std::string(30, '1') + "~y", {"y"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(c.keys), shown(decode_at_once(c.bytes))) << shown(c.bytes);
    // A cut may fall before or after the point where the sequence becomes too long. In the second
    // case the decoder has to remember between reads that it is still skipping, or the remaining
    // digits would appear as typed keys.
    for (std::size_t split = 1; split < c.bytes.size(); ++split) {
      KeyDecoder decoder;
      decoder.feed(std::string_view(c.bytes).substr(0, split), 0);
      std::vector<std::string> keys = take_all(decoder, 10);
      decoder.feed(std::string_view(c.bytes).substr(split), 20);
      for (std::string& key : take_all(decoder, 20)) keys.push_back(std::move(key));
      EXPECT_EQ(shown(c.keys), shown(keys)) << shown(c.bytes) << " split at " << split;
    }
  }
}

TEST(KeyDecoderTest, OverlongSequenceCutOffEndsAfterTheWait) {
  KeyDecoder decoder;
  // 42 bytes with no final byte, so the decoder is left skipping with no end in sight.
  decoder.feed("\x1b[" + std::string(40, '1'), 0);
  EXPECT_EQ("", decoder.next_key(0));
  EXPECT_FALSE(decoder.holds_partial());  // what is left of it can never become a key
  decoder.feed("2", 30);                  // still inside it
  EXPECT_EQ("", decoder.next_key(30));
  // The '2' at 30 ms restarted the wait, so it runs out at exactly 80 ms. The skipping ends before
  // this '5' is looked at, which makes it an ordinary key.
  decoder.feed("5", 80);
  EXPECT_EQ("5", decoder.next_key(80));
}

TEST(KeyDecoderTest, ClearForgetsHeldBytes) {
  KeyDecoder decoder;
  decoder.feed("\x1b[1;", 0);
  decoder.clear();
  EXPECT_FALSE(decoder.holds_partial());
  // Were the old prefix still there, the 'A' would end that sequence instead of arriving as a
  // typed letter.
  decoder.feed("A", 10);
  EXPECT_EQ("A", decoder.next_key(10));

  decoder.feed("\x1b", 20);
  decoder.feed("b", 100);  // resolves the ESC to Esc, held as a ready key
  // Two places hold data at this point, the resolved Esc and the unread 'b', and both have to be
  // emptied for the next read to give nothing.
  decoder.clear();
  EXPECT_EQ("", decoder.next_key(100));
  EXPECT_FALSE(decoder.holds_partial());
}

TEST(KeyDecoderTest, KeysComeOneAtATime) {
  KeyDecoder decoder;
  // The NUL is appended as a char because inside the literal it would end the string. The two
  // paste markers have no result, yet no empty string may appear for them: a caller that stops at
  // the first empty result would leave later keys unread.
  decoder.feed(std::string("y\x1b[A\x1b[200~n\x1b[201~") + '\0' + "\x7f\xc3\xbc", 0);
  EXPECT_EQ("y", decoder.next_key(0));
  EXPECT_EQ(scan(72), decoder.next_key(0));
  EXPECT_EQ("n", decoder.next_key(0));
  EXPECT_EQ(scan(3), decoder.next_key(0));
  EXPECT_EQ(ch(8), decoder.next_key(0));
  EXPECT_EQ(ch(0x81), decoder.next_key(0));
  EXPECT_EQ("", decoder.next_key(0));
  EXPECT_FALSE(decoder.holds_partial());
}

}  // namespace
}  // namespace plovrix
