#include "runtime/platform/ansi_keys.h"

#include <cstddef>
#include <optional>
#include <utility>

#include "runtime/platform/pc_keys.h"

namespace plovrix {

namespace {

constexpr char kEscape = 0x1B;
// Longest CSI or SS3 sequence kept whole; the rest of a longer one is skipped, never decoded.
constexpr std::size_t kMaxSequence = 32;

// What opens a sequence: CSI (ESC [), SS3 (ESC O) or the Linux console's ESC [ [ before a letter.
enum class Introducer { kCsi, kSs3, kLinuxConsole };

constexpr KeyModifiers kNoModifiers{};
constexpr KeyModifiers kShift{.shift = true};
constexpr KeyModifiers kCtrl{.ctrl = true};

// A sequence by its introducer, final byte and number (its first parameter, 1 where the form
// takes none), with the modifiers the form itself implies.
struct SequenceKey {
  Introducer introducer;
  char final;
  int number;
  NamedKey key;
  KeyModifiers implied;
};

constexpr Introducer kCsi = Introducer::kCsi;
constexpr Introducer kSs3 = Introducer::kSs3;
constexpr Introducer kLinux = Introducer::kLinuxConsole;

constexpr SequenceKey kSequenceKeys[] = {
    // Cursor keys, Home, End and F1 to F4 (SS3 in application cursor mode or on older terminals).
    {kCsi, 'A', 1, NamedKey::kUp, kNoModifiers},
    {kCsi, 'B', 1, NamedKey::kDown, kNoModifiers},
    {kCsi, 'C', 1, NamedKey::kRight, kNoModifiers},
    {kCsi, 'D', 1, NamedKey::kLeft, kNoModifiers},
    {kCsi, 'H', 1, NamedKey::kHome, kNoModifiers},
    {kCsi, 'F', 1, NamedKey::kEnd, kNoModifiers},
    {kCsi, 'P', 1, NamedKey::kF1, kNoModifiers},
    {kCsi, 'Q', 1, NamedKey::kF2, kNoModifiers},
    {kCsi, 'R', 1, NamedKey::kF3, kNoModifiers},  // never a cursor report: none is asked for
    {kCsi, 'S', 1, NamedKey::kF4, kNoModifiers},
    {kCsi, 'Z', 1, NamedKey::kTab, kShift},
    {kSs3, 'A', 1, NamedKey::kUp, kNoModifiers},
    {kSs3, 'B', 1, NamedKey::kDown, kNoModifiers},
    {kSs3, 'C', 1, NamedKey::kRight, kNoModifiers},
    {kSs3, 'D', 1, NamedKey::kLeft, kNoModifiers},
    {kSs3, 'H', 1, NamedKey::kHome, kNoModifiers},
    {kSs3, 'F', 1, NamedKey::kEnd, kNoModifiers},
    {kSs3, 'P', 1, NamedKey::kF1, kNoModifiers},
    {kSs3, 'Q', 1, NamedKey::kF2, kNoModifiers},
    {kSs3, 'R', 1, NamedKey::kF3, kNoModifiers},
    {kSs3, 'S', 1, NamedKey::kF4, kNoModifiers},
    // rxvt's Shift and Ctrl with the cursor keys.
    {kCsi, 'a', 1, NamedKey::kUp, kShift},
    {kCsi, 'b', 1, NamedKey::kDown, kShift},
    {kCsi, 'c', 1, NamedKey::kRight, kShift},
    {kCsi, 'd', 1, NamedKey::kLeft, kShift},
    {kSs3, 'a', 1, NamedKey::kUp, kCtrl},
    {kSs3, 'b', 1, NamedKey::kDown, kCtrl},
    {kSs3, 'c', 1, NamedKey::kRight, kCtrl},
    {kSs3, 'd', 1, NamedKey::kLeft, kCtrl},
    // The Linux console's F1 to F5.
    {kLinux, 'A', 1, NamedKey::kF1, kNoModifiers},
    {kLinux, 'B', 1, NamedKey::kF2, kNoModifiers},
    {kLinux, 'C', 1, NamedKey::kF3, kNoModifiers},
    {kLinux, 'D', 1, NamedKey::kF4, kNoModifiers},
    {kLinux, 'E', 1, NamedKey::kF5, kNoModifiers},
    // CSI number ~: xterm, rxvt (Home 7, End 8), tmux and the Linux console (Home 1, End 4).
    {kCsi, '~', 1, NamedKey::kHome, kNoModifiers},
    {kCsi, '~', 2, NamedKey::kInsert, kNoModifiers},
    {kCsi, '~', 3, NamedKey::kDelete, kNoModifiers},
    {kCsi, '~', 4, NamedKey::kEnd, kNoModifiers},
    {kCsi, '~', 5, NamedKey::kPageUp, kNoModifiers},
    {kCsi, '~', 6, NamedKey::kPageDown, kNoModifiers},
    {kCsi, '~', 7, NamedKey::kHome, kNoModifiers},
    {kCsi, '~', 8, NamedKey::kEnd, kNoModifiers},
    {kCsi, '~', 11, NamedKey::kF1, kNoModifiers},
    {kCsi, '~', 12, NamedKey::kF2, kNoModifiers},
    {kCsi, '~', 13, NamedKey::kF3, kNoModifiers},
    {kCsi, '~', 14, NamedKey::kF4, kNoModifiers},
    {kCsi, '~', 15, NamedKey::kF5, kNoModifiers},
    {kCsi, '~', 17, NamedKey::kF6, kNoModifiers},
    {kCsi, '~', 18, NamedKey::kF7, kNoModifiers},
    {kCsi, '~', 19, NamedKey::kF8, kNoModifiers},
    {kCsi, '~', 20, NamedKey::kF9, kNoModifiers},
    {kCsi, '~', 21, NamedKey::kF10, kNoModifiers},
    // 23 and 24 are also rxvt's and the Linux console's Shift+F1 and Shift+F2; F11 and F12 win.
    {kCsi, '~', 23, NamedKey::kF11, kNoModifiers},
    {kCsi, '~', 24, NamedKey::kF12, kNoModifiers},
    // rxvt's and the Linux console's Shift+F3 to Shift+F10; the PC has no F13 and up.
    {kCsi, '~', 25, NamedKey::kF3, kShift},
    {kCsi, '~', 26, NamedKey::kF4, kShift},
    {kCsi, '~', 28, NamedKey::kF5, kShift},
    {kCsi, '~', 29, NamedKey::kF6, kShift},
    {kCsi, '~', 31, NamedKey::kF7, kShift},
    {kCsi, '~', 32, NamedKey::kF8, kShift},
    {kCsi, '~', 33, NamedKey::kF9, kShift},
    {kCsi, '~', 34, NamedKey::kF10, kShift},
    // The application keypad.
    {kSs3, 'p', 1, NamedKey::kKeypad0, kNoModifiers},
    {kSs3, 'q', 1, NamedKey::kKeypad1, kNoModifiers},
    {kSs3, 'r', 1, NamedKey::kKeypad2, kNoModifiers},
    {kSs3, 's', 1, NamedKey::kKeypad3, kNoModifiers},
    {kSs3, 't', 1, NamedKey::kKeypad4, kNoModifiers},
    {kSs3, 'u', 1, NamedKey::kKeypad5, kNoModifiers},
    {kSs3, 'v', 1, NamedKey::kKeypad6, kNoModifiers},
    {kSs3, 'w', 1, NamedKey::kKeypad7, kNoModifiers},
    {kSs3, 'x', 1, NamedKey::kKeypad8, kNoModifiers},
    {kSs3, 'y', 1, NamedKey::kKeypad9, kNoModifiers},
    {kSs3, 'M', 1, NamedKey::kKeypadEnter, kNoModifiers},
    {kSs3, 'j', 1, NamedKey::kKeypadMultiply, kNoModifiers},
    {kSs3, 'k', 1, NamedKey::kKeypadPlus, kNoModifiers},
    {kSs3, 'l', 1, NamedKey::kKeypadComma, kNoModifiers},
    {kSs3, 'm', 1, NamedKey::kKeypadMinus, kNoModifiers},
    {kSs3, 'n', 1, NamedKey::kKeypadPeriod, kNoModifiers},
    {kSs3, 'o', 1, NamedKey::kKeypadDivide, kNoModifiers},
    {kSs3, 'X', 1, NamedKey::kKeypadEquals, kNoModifiers},
};

KeyModifiers either(KeyModifiers a, KeyModifiers b) {
  return {.shift = a.shift || b.shift, .ctrl = a.ctrl || b.ctrl, .alt = a.alt || b.alt};
}

// xterm's modifier parameter m: the bits of m - 1 are Shift 1, Alt 2, Ctrl 4, Meta 8 (as Alt).
std::optional<KeyModifiers> modifiers_from(int m) {
  if (m < 1 || m > 16) return std::nullopt;
  const int bits = m - 1;
  return KeyModifiers{
      .shift = (bits & 1) != 0, .ctrl = (bits & 4) != 0, .alt = (bits & 2) != 0 || (bits & 8) != 0};
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The parameters of a sequence: up to two numbers separated by ';'; an empty one counts as 1.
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

// The result of a whole sequence: `body` holds its parameters; `alt` when an ESC came before it.
std::string sequence_result(Introducer introducer, std::string_view body, char final, bool alt) {
  const std::optional<Params> params = parse_params(body);
  if (!params) return {};
  // number ; m final, where older terminals send SS3 m final.
  int number = params->value[0];
  int m = params->value[1];
  if (introducer == kSs3 && params->count == 1) {
    number = 1;
    m = params->value[0];
  }
  KeyModifiers implied = {.alt = alt};
  if (introducer == kCsi) {
    // rxvt ends the Shift, Ctrl and Ctrl+Shift forms of the numbered keys with $, ^ and @.
    if (final == '$' || final == '@') implied.shift = true;
    if (final == '^' || final == '@') implied.ctrl = true;
    if (final == '$' || final == '^' || final == '@') final = '~';
    if (final == '~' && params->count == 0) return {};  // a numbered key needs its number
  }
  const std::optional<KeyModifiers> mods = modifiers_from(m);
  if (!mods) return {};
  for (const SequenceKey& entry : kSequenceKeys) {
    if (entry.introducer == introducer && entry.final == final && entry.number == number) {
      return pc_result(entry.key, either(either(entry.implied, implied), *mods));
    }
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

// The sequence opened by ESC [ or ESC O at in[0]; `alt` when an ESC came before it.
Step parse_introduced(std::string_view in, bool alt) {
  const bool csi = in[1] == '[';
  if (csi && in.size() >= 3 && in[2] == '[') {  // the Linux console's F1 to F5: ESC [ [ A..E
    if (in.size() < 4) return incomplete();
    const unsigned char c = in[3];
    if (!is_final(c)) return dropped(3);
    return done(4, sequence_result(kLinux, {}, static_cast<char>(c), alt));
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
      Step none = csi ? dropped(2) : done(2, pc_result_of_alt('O'));  // Alt+[ has no result
      none.sequence = false;
      return none;
    }
  }
  const std::string_view body = in.substr(2, i - 2);
  return done(i + 1, sequence_result(csi ? kCsi : kSs3, body, in[i], alt));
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
  return done(count + 1, pc_result_of_character(code_point));
}

Step parse_escape(std::string_view in, bool expired) {
  if (in.size() == 1) return expired ? done(1, pc_result(NamedKey::kEscape, {})) : incomplete();
  const unsigned char next = in[1];
  if (next == '[' || next == 'O') {
    Step step = parse_introduced(in, false);
    if (step.kind != Step::Kind::kIncomplete || !expired) return step;
    // ESC O alone is how Alt+Shift+O arrives; any other unfinished sequence names no key.
    return in.size() == 2 && next == 'O' ? done(2, pc_result_of_alt('O')) : dropped(in.size());
  }
  if (next == kEscape) {
    // ESC before a whole sequence is Alt with its key (rxvt, xterm's metaSendsEscape). Any other
    // ESC ESC is the Esc key, and the second ESC is decoded afresh.
    if (in.size() == 2) return expired ? done(1, pc_result(NamedKey::kEscape, {})) : incomplete();
    if (in[2] == '[' || in[2] == 'O') {
      Step inner = parse_introduced(in.substr(1), true);
      if (inner.kind == Step::Kind::kIncomplete) {
        return expired ? done(1, pc_result(NamedKey::kEscape, {})) : inner;
      }
      if (inner.sequence) {
        inner.length += 1;
        return inner;
      }
    }
    return done(1, pc_result(NamedKey::kEscape, {}));
  }
  if (next >= 0x80) {
    // Alt with a non-ASCII character has no PC result; take the character whole.
    const Step inner = parse_utf8(in.substr(1));
    if (inner.kind == Step::Kind::kIncomplete) return expired ? dropped(in.size()) : inner;
    return dropped(1 + inner.length);
  }
  return done(
      2, pc_result_of_alt(next));  // no result for Alt with Enter, Backspace, [ ; , and the like
}

Step parse_key(std::string_view in, bool expired) {
  const unsigned char first = in[0];
  if (first == kEscape) return parse_escape(in, expired);
  if (first >= 0x80) {
    const Step step = parse_utf8(in);
    return step.kind == Step::Kind::kIncomplete && expired ? dropped(in.size()) : step;
  }
  if (first == 0x7F) return done(1, pc_result(NamedKey::kBackspace, {}));
  return done(1, pc_result_of_character(first));  // 0 is Ctrl+2, Ctrl+Space or Ctrl+@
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
