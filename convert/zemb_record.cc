#include "convert/zemb_record.h"

#include <algorithm>

namespace plovrix {

bool has_blank_code(const ZembRecord55& record) {
  const auto code = record.code();
  return std::all_of(code.begin(), code.end(),
                     [](std::byte byte) { return byte == std::byte{0x20}; });
}

void upgrade_record(const ZembRecord55& old, ZembRecord56& upgraded) {
  // Both layouts hold the same fields back to back, so the six field assignments are three byte
  // moves: lead to text9 as they are, the blank that makes text9 into text10, then text25.
  // Every byte of the new record is written.
  const auto lead_to_text9 = std::span(old.bytes).first<ZembRecord55::kFifthOffset + 9>();
  std::copy(lead_to_text9.begin(), lead_to_text9.end(), upgraded.bytes.begin());
  upgraded.text10().back() = std::byte{0x20};
  const auto old_text25 = old.text25();
  std::copy(old_text25.begin(), old_text25.end(), upgraded.text25().begin());
}

}  // namespace plovrix
