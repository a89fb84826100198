/*
 * Builds and compares texts for test expectations. The matchers compare byte by byte, and the
 * suffix check hands an equally long tail to the full match; the other helpers each return a new
 * string.
 */
#include "tests/test_text.h"

namespace plovrix::testing {

namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool matches_pattern(std::string_view pattern, std::string_view text) {
  if (pattern.size() != text.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Only a '~' in the pattern is a wildcard; lower-case hex digits fail it.
    if (pattern[i] == '~' ? !is_hex_digit(text[i]) : pattern[i] != text[i]) return false;
  }
  return true;
}

bool ends_with_pattern(std::string_view pattern, std::string_view text) {
  // The size test must come first, or the unsigned subtraction would wrap.
  return text.size() >= pattern.size() &&
         matches_pattern(pattern, text.substr(text.size() - pattern.size()));
}

std::string report_pattern(std::string_view message, std::string_view unit) {
  // A '~' within message or unit would also match as a digit.
  return std::string(message) + " in module PLOVRIX  at address " + std::string(unit) + ":~~~~";
}

std::string utf8_of(char32_t glyph) {
  std::string text;
  if (glyph < 0x80) {
    text += static_cast<char>(glyph);
  } else if (glyph < 0x800) {
    text += static_cast<char>(0xC0 | (glyph >> 6));
    text += static_cast<char>(0x80 | (glyph & 0x3F));
  } else {
    // For example, U+2588 gives E2 96 88.
    text += static_cast<char>(0xE0 | (glyph >> 12));
    text += static_cast<char>(0x80 | ((glyph >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (glyph & 0x3F));
  }
  return text;
}

std::string without_control_sequences(std::string_view text) {
  std::string kept;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\x1b' && at + 1 < text.size() && text[at + 1] == '[') {
      // With no final letter, the scan reaches the end and the rest is dropped.
      std::size_t end = at + 2;
      while (end < text.size() && !is_letter(text[end])) ++end;
      at = end;  // the final letter is dropped with the rest
      continue;
    }
    kept += text[at];
  }
  return kept;
}

}  // namespace plovrix::testing
