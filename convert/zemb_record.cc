#include "convert/zemb_record.h"

#include <algorithm>
#include <cstring>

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
  constexpr std::size_t kLeadToText9 = ZembRecord55::kFifthOffset + 9;
  std::memcpy(upgraded.bytes.data(), old.bytes.data(), kLeadToText9);
  upgraded.text10().back() = std::byte{0x20};
  std::memcpy(upgraded.text25().data(), old.text25().data(), old.text25().size());
}

}  // namespace plovrix
