/*
 * Upper-casing, search and comparison work on bytes alone, with no locale.
 */
#include "runtime/text.h"

namespace plovrix {

Text to_upper(std::string_view text) {
  Text upper(text);
  for (char& byte : upper) {
    if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 32);
  }
  return upper;
}

int find_text(std::string_view searched, std::string_view sought) {
  // This test comes first, so two empty texts give 0 and not 1.
  if (searched.empty()) return 0;
  if (sought.empty()) return 1;
  const auto at = searched.find(sought);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

bool texts_equal(std::string_view a, std::string_view b) { return a == b; }

}  // namespace plovrix
