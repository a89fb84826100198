// Tests only: small checks of texts, shared by the tests and the benchmarks.
#pragma once

#include <string>
#include <string_view>

namespace plovrix::testing {

/// Whether `text` is `pattern`, where each '~' of `pattern` stands for one upper-case
/// hexadecimal digit (the digits of a report address).
bool matches_pattern(std::string_view pattern, std::string_view text);
/// Whether `text` ends with a part that matches `pattern`.
bool ends_with_pattern(std::string_view pattern, std::string_view text);

/// The report line of a RunError with this message, raised in code unit `unit`, with '~' for
/// each digit of the line part of its address.
std::string report_pattern(std::string_view message, std::string_view unit);

/// The UTF-8 bytes of `glyph`, a character of the Basic Multilingual Plane (every glyph of the PC
/// screen's code page is one).
std::string utf8_of(char32_t glyph);

/// `text` without its control sequences of the form ESC [ parameters final-letter.
std::string without_control_sequences(std::string_view text);

}  // namespace plovrix::testing
