// Texts of the program: counted runs of bytes, any value 0 to 255, and the steps that test them.
#pragma once

#include <string>
#include <string_view>

namespace plovrix {

/// A text is a byte string; a byte 0 is a byte like any other. Assignment copies.
using Text = std::string;

/// A copy in which a to z become A to Z; every other byte, those above 127 too, is unchanged.
Text to_upper(std::string_view text);

/// The 1-based position of the first place in `searched` where `sought` stands, or 0. An empty
/// searched text gives 0; otherwise an empty sought text gives 1. Case counts.
int find_text(std::string_view searched, std::string_view sought);

/// Same length and the same bytes in the same order.
bool texts_equal(std::string_view a, std::string_view b);

}  // namespace plovrix
