#include "runtime/platform/ansi_keys.h"

#include <cstddef>
#include <optional>
#include <utility>

#include "runtime/platform/cp437.h"

namespace plovrix {

namespace {

constexpr char kEscape = 0x1B;
// Longest CSI or SS3 sequence kept whole; the rest of a longer one is skipped, never decoded.
constexpr std::size_t kMaxSequence = 32;

std::string character(unsigned char code) { return std::string(1, static_cast<char>(code)); }

// 0 stands for "no PC result": the key is dropped.
std::string scan_result(int scan) {
  if (scan == 0) return {};
  return std::string{'\0', static_cast<char>(scan)};
}

struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

// xterm's modifier parameter m: the bits of m - 1 are Shift 1, Alt 2, Ctrl 4, Meta 8.
std::optional<Modifiers> modifiers_from(int m) {
  if (m < 1 || m > 16) return std::nullopt;
  const int bits = m - 1;
  return Modifiers{
      .shift = (bits & 1) != 0, .alt = (bits & 2) != 0 || (bits & 8) != 0, .ctrl = (bits & 4) != 0};
}

enum class Grey { kUp, kDown, kRight, kLeft, kHome, kEnd, kInsert, kDelete, kPageUp, kPageDown };

// What a sequence names, before its modifiers pick the PC result.
struct Named {
  enum class Kind { kNothing, kFunction, kGrey, kBackTab, kCharacter };
  Kind kind = Kind::kNothing;
  int value = 0;      // F1 to F12 as 1 to 12, a Grey, or the character code of a keypad key
  Modifiers implied;  // what the form itself says, such as Shift for rxvt's CSI a
};

Named function_key(int number, Modifiers implied = {}) {
  return {Named::Kind::kFunction, number, implied};
}
Named grey_key(Grey key, Modifiers implied = {}) {
  return {Named::Kind::kGrey, static_cast<int>(key), implied};
}

// The BIOS checks Alt first, then Ctrl, then Shift; Shift does not change the grey keys.
std::string pc_result(const Named& key, Modifiers mods) {
  mods.shift = mods.shift || key.implied.shift;
  mods.alt = mods.alt || key.implied.alt;
  mods.ctrl = mods.ctrl || key.implied.ctrl;
  switch (key.kind) {
    case Named::Kind::kFunction: {
      const bool low = key.value <= 10;
      const int first = mods.alt     ? (low ? 104 : 139)
                        : mods.ctrl  ? (low ? 94 : 137)
                        : mods.shift ? (low ? 84 : 135)
                                     : (low ? 59 : 133);
      return scan_result(first + key.value - (low ? 1 : 11));
    }
    case Named::Kind::kGrey: {
      struct Scans {
        int plain;
        int with_ctrl;
      };
      // In the order of Grey; Ctrl with Up, Down, Insert or Delete is enhanced-only and dropped.
      constexpr Scans kGreyScans[] = {{72, 0},   {80, 0}, {77, 116}, {75, 115}, {71, 119},
                                      {79, 117}, {82, 0}, {83, 0},   {73, 132}, {81, 118}};
      const Scans& scans = kGreyScans[key.value];
      if (mods.alt) return {};
      return scan_result(mods.ctrl ? scans.with_ctrl : scans.plain);
    }
    case Named::Kind::kBackTab:
      return mods.alt || mods.ctrl ? std::string() : scan_result(15);
    case Named::Kind::kCharacter:
      return mods.alt || mods.ctrl || mods.shift ? std::string()
                                                 : character(static_cast<unsigned char>(key.value));
    case Named::Kind::kNothing:
      break;
  }
  return {};
}

// Alt with a letter (either case), a digit, minus or equals, as ESC + that character.
std::string alt_result(unsigned char c) {
  constexpr std::string_view kRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  constexpr int kFirstScan[] = {16, 30, 44};
  const unsigned char upper = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
  for (int row = 0; row < 3; ++row) {
    const std::size_t at = kRows[row].find(static_cast<char>(upper));
    if (at != std::string_view::npos) return scan_result(kFirstScan[row] + static_cast<int>(at));
  }
  if (c >= '1' && c <= '9') return scan_result(120 + (c - '1'));
  if (c == '0') return scan_result(129);
  if (c == '-') return scan_result(130);
  if (c == '=') return scan_result(131);
  return {};
}

// The typed character back to its PC character code; none for a code point the PC set lacks.
std::string cp437_result(char32_t code_point) {
  for (int code = 1; code < 256; ++code) {
    if (code >= 0x20 && code < 0x7F) continue;  // ASCII never arrives in more than one byte
    if (kCp437Glyphs[code] == code_point) return character(static_cast<unsigned char>(code));
  }
  // Glyphs that Linux's cp437.uni also lists for these codes.
  constexpr struct {
    char32_t code_point;
    unsigned char code;
  } kAlternatives[] = {{0x25B6, 0x10}, {0x25C0, 0x11}, {0x25C6, 0x04}, {0x03B2, 0xE1}};
  for (const auto& alternative : kAlternatives) {
    if (alternative.code_point == code_point) return character(alternative.code);
  }
  return {};
}

// One step of decoding: a key result or a drop, both of `length` bytes, or the need for more.
struct Step {
  enum class Kind { kIncomplete, kDone, kOverlong };
  Kind kind = Kind::kIncomplete;
  std::size_t length = 0;
  std::string key;  // empty: the bytes are dropped
  // False when ESC [ or ESC O is not followed by a sequence at all; an ESC before it then is
  // not an Alt prefix but the Esc key.
  bool sequence = true;
};

Step incomplete() { return {}; }
Step done(std::size_t length, std::string key) {
  return {Step::Kind::kDone, length, std::move(key)};
}
Step dropped(std::size_t length) { return {Step::Kind::kDone, length, {}}; }
Step overlong(std::size_t length) { return {Step::Kind::kOverlong, length, {}}; }

bool is_final(unsigned char c) { return c >= 0x40 && c <= 0x7E; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Up to two numeric parameters separated by ';'; an empty one counts as 1.
struct Params {
  int count = 0;
  int value[2] = {1, 1};
};

std::optional<Params> parse_params(std::string_view body) {
  Params params;
  if (body.empty()) return params;
  int field = 0;
  bool empty_field = true;
  params.count = 1;
  for (const char c : body) {
    if (c == ';') {
      if (++field == 2) return std::nullopt;
      params.count = 2;
      empty_field = true;
      continue;
    }
    if (!is_digit(c)) return std::nullopt;  // private markers, ':' sub-parameters
    int& value = params.value[field];
    value = empty_field ? c - '0' : value * 10 + (c - '0');
    empty_field = false;
    if (value > 9999) return std::nullopt;
  }
  return params;
}

// The key named by the final byte of CSI [1;m] final or SS3 [m] final.
Named letter_key(char final) {
  switch (final) {
    case 'A':
      return grey_key(Grey::kUp);
    case 'B':
      return grey_key(Grey::kDown);
    case 'C':
      return grey_key(Grey::kRight);
    case 'D':
      return grey_key(Grey::kLeft);
    case 'H':
      return grey_key(Grey::kHome);
    case 'F':
      return grey_key(Grey::kEnd);
    case 'P':
      return function_key(1);
    case 'Q':
      return function_key(2);
    case 'R':
      return function_key(3);  // never a cursor report: no position is ever asked for
    case 'S':
      return function_key(4);
    default:
      return {};
  }
}

// The key named by the number of CSI number [;m] ~ (and of rxvt's $ ^ @ forms).
Named numbered_key(int number) {
  constexpr Modifiers kShift{.shift = true};
  switch (number) {
    case 1:
    case 7:
      return grey_key(Grey::kHome);
    case 2:
      return grey_key(Grey::kInsert);
    case 3:
      return grey_key(Grey::kDelete);
    case 4:
    case 8:
      return grey_key(Grey::kEnd);
    case 5:
      return grey_key(Grey::kPageUp);
    case 6:
      return grey_key(Grey::kPageDown);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return function_key(number - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return function_key(number - 11);
    // 23 and 24 are also rxvt's and the Linux console's Shift+F1 and Shift+F2; F11 and F12 win.
    case 23:
    case 24:
      return function_key(number - 12);
    // rxvt's and the Linux console's Shift+F3 to Shift+F10; the PC has no F13 and up.
    case 25:
    case 26:
      return function_key(number - 22, kShift);
    case 28:
    case 29:
      return function_key(number - 23, kShift);
    case 31:
    case 32:
    case 33:
    case 34:
      return function_key(number - 24, kShift);
    default:
      return {};
  }
}

std::string csi_result(std::string_view body, char final, bool alt) {
  const std::optional<Params> params = parse_params(body);
  if (!params) return {};
  Named key;
  int m = 1;
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    if (params->count == 0) return {};
    key = numbered_key(params->value[0]);
    m = params->value[1];
    // rxvt: $ Shift, ^ Ctrl, @ Ctrl+Shift.
    key.implied.shift = key.implied.shift || final == '$' || final == '@';
    key.implied.ctrl = key.implied.ctrl || final == '^' || final == '@';
  } else {
    if (params->value[0] != 1) return {};
    m = params->value[1];
    if (final == 'Z') {
      key = {Named::Kind::kBackTab, 0, {}};
    } else if (final >= 'a' && final <= 'd') {
      key = letter_key(static_cast<char>(final - 'a' + 'A'));  // rxvt Shift+arrow
      key.implied.shift = true;
    } else {
      key = letter_key(final);
    }
  }
  std::optional<Modifiers> mods = modifiers_from(m);
  if (!mods) return {};
  mods->alt = mods->alt || alt;
  return pc_result(key, *mods);
}

std::string ss3_result(std::string_view body, char final, bool alt) {
  const std::optional<Params> params = parse_params(body);
  if (!params) return {};
  // SS3 m final (older terminals) or SS3 1 ; m final.
  int m = params->value[0];
  if (params->count == 2) {
    if (params->value[0] != 1) return {};
    m = params->value[1];
  }
  std::optional<Modifiers> mods = modifiers_from(m);
  if (!mods) return {};
  mods->alt = mods->alt || alt;
  Named key = letter_key(final);
  if (final >= 'a' && final <= 'd') {
    key = letter_key(static_cast<char>(final - 'a' + 'A'));  // rxvt Ctrl+arrow
    key.implied.ctrl = true;
  }
  // The application keypad: SS3 p to y are 0 to 9.
  constexpr std::string_view kKeypadFinals = "pqrstuvwxyMjklmnoX";
  constexpr std::string_view kKeypadCharacters = "0123456789\r*+,-./=";
  const std::size_t keypad = kKeypadFinals.find(final);
  if (keypad != std::string_view::npos) {
    key = {Named::Kind::kCharacter, static_cast<unsigned char>(kKeypadCharacters[keypad]), {}};
  }
  return pc_result(key, *mods);
}

// The sequence opened by ESC [ or ESC O at in[0]; `alt` when an ESC came before it.
Step parse_introduced(std::string_view in, bool alt) {
  const bool csi = in[1] == '[';
  if (csi && in.size() >= 3 && in[2] == '[') {  // the Linux console's F1 to F5: ESC [ [ A..E
    if (in.size() < 4) return incomplete();
    const unsigned char c = in[3];
    if (c >= 'A' && c <= 'E') return done(4, pc_result(function_key(c - 'A' + 1), {.alt = alt}));
    return dropped(is_final(c) ? 4 : 3);
  }
  if (csi && in.size() >= 3 && in[2] == 'M') {
    // An X10 mouse report, left on by an earlier program: three raw bytes follow.
    return in.size() < 6 ? incomplete() : dropped(6);
  }
  std::size_t i = 2;
  for (;; ++i) {
    if (i == kMaxSequence) return overlong(i);
    if (i == in.size()) return incomplete();
    const unsigned char c = in[i];
    if (is_final(c)) break;
    // rxvt ends Shift forms with $ after the number (CSI 7 $ is Shift+Home).
    if (csi && c == '$' && i > 2 &&
        in.substr(2, i - 2).find_first_not_of("0123456789") == std::string_view::npos) {
      break;
    }
    const unsigned char lowest = csi ? 0x20 : 0x30;
    if (c < lowest || c > 0x3F) {
      if (i > 2) return dropped(i);  // cut short: drop it, decode the byte afresh
      Step none = csi ? dropped(2) : done(2, alt_result('O'));  // Alt+[ has no result
      none.sequence = false;
      return none;
    }
  }
  const std::string_view body = in.substr(2, i - 2);
  return done(i + 1, csi ? csi_result(body, in[i], alt) : ss3_result(body, in[i], alt));
}

// A typed non-ASCII character in UTF-8, from its lead byte at in[0].
Step parse_utf8(std::string_view in) {
  const unsigned char lead = in[0];
  std::size_t count;
  char32_t code_point;
  // Bounds of the first continuation byte: no overlong forms, surrogates or code points past
  // U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    count = 1;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 2;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 3;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return dropped(1);
  }
  for (std::size_t i = 1; i <= count; ++i) {
    if (i == in.size()) return incomplete();
    const unsigned char c = in[i];
    if (c < low || c > high) return dropped(i);  // the offending byte starts afresh
    low = 0x80;
    high = 0xBF;
    code_point = (code_point << 6) | (c & 0x3F);
  }
  return done(count + 1, cp437_result(code_point));
}

Step parse_escape(std::string_view in, bool expired) {
  if (in.size() == 1) return expired ? done(1, character(kEscape)) : incomplete();
  const unsigned char next = in[1];
  if (next == '[' || next == 'O') {
    Step step = parse_introduced(in, false);
    if (step.kind != Step::Kind::kIncomplete || !expired) return step;
    // ESC O alone is how Alt+Shift+O arrives; any other unfinished sequence names no key.
    return in.size() == 2 && next == 'O' ? done(2, alt_result('O')) : dropped(in.size());
  }
  if (next == kEscape) {
    // ESC before a whole sequence is Alt with its key (rxvt, xterm's metaSendsEscape). Any other
    // ESC ESC is the Esc key, and the second ESC is decoded afresh.
    if (in.size() == 2) return expired ? done(1, character(kEscape)) : incomplete();
    if (in[2] == '[' || in[2] == 'O') {
      Step inner = parse_introduced(in.substr(1), true);
      if (inner.kind == Step::Kind::kIncomplete) {
        return expired ? done(1, character(kEscape)) : inner;
      }
      if (inner.sequence) {
        inner.length += 1;
        return inner;
      }
    }
    return done(1, character(kEscape));
  }
  if (next >= 0x80) {
    // Alt with a non-ASCII character has no PC result; take the character whole.
    const Step inner = parse_utf8(in.substr(1));
    if (inner.kind == Step::Kind::kIncomplete) return expired ? dropped(in.size()) : inner;
    return dropped(1 + inner.length);
  }
  return done(2, alt_result(next));  // no result for Alt with Enter, Backspace, [ ; , and the like
}

Step parse_key(std::string_view in, bool expired) {
  const unsigned char first = in[0];
  if (first == kEscape) return parse_escape(in, expired);
  if (first >= 0x80) {
    const Step step = parse_utf8(in);
    return step.kind == Step::Kind::kIncomplete && expired ? dropped(in.size()) : step;
  }
  if (first == 0) return done(1, scan_result(3));   // Ctrl+2, Ctrl+Space, Ctrl+@
  if (first == 0x7F) return done(1, character(8));  // Backspace
  return done(1, character(first));
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, std::int64_t now_ms) {
  if (bytes.empty()) return;
  if (now_ms - last_byte_ms_ >= kEscapeWaitMs) {
    // What is held was complete or timed out before these bytes came.
    for (std::string key = decode(true); !key.empty(); key = decode(true)) {
      ready_.push_back(std::move(key));
    }
  }
  queue_.append(bytes);
  last_byte_ms_ = now_ms;
}

std::string KeyDecoder::next_key(std::int64_t now_ms) {
  if (!ready_.empty()) {
    std::string key = std::move(ready_.front());
    ready_.pop_front();
    return key;
  }
  return decode(now_ms - last_byte_ms_ >= kEscapeWaitMs);
}

bool KeyDecoder::holds_partial() const { return !queue_.empty(); }

void KeyDecoder::clear() {
  queue_.clear();
  ready_.clear();
  skipping_overlong_ = false;
}

std::string KeyDecoder::decode(bool expired) {
  for (;;) {
    if (skipping_overlong_) {
      std::size_t n = 0;
      while (n < queue_.size() && queue_[n] >= 0x20 && queue_[n] <= 0x3F) ++n;
      if (n < queue_.size()) {
        if (is_final(queue_[n])) ++n;
        skipping_overlong_ = false;
      } else if (expired) {
        skipping_overlong_ = false;
      }
      queue_.erase(0, n);
    }
    if (queue_.empty()) return {};
    const Step step = parse_key(queue_, expired);
    if (step.kind == Step::Kind::kIncomplete) return {};
    queue_.erase(0, step.length);
    if (step.kind == Step::Kind::kOverlong) skipping_overlong_ = true;
    if (!step.key.empty()) return step.key;
  }
}

}  // namespace plovrix
