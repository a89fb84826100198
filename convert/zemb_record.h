// The record layouts of the old file (55 bytes) and the new file (56 bytes), the blank-code test
// and the upgrade of one record.
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace plovrix {

struct ZembRecord55 {
  std::array<std::byte, 55> bytes{};
  std::span<std::byte, 7> code() { return std::span(bytes).subspan<1, 7>(); }
  std::span<const std::byte, 7> code() const { return std::span(bytes).subspan<1, 7>(); }
};

struct ZembRecord56 {
  std::array<std::byte, 56> bytes{};
};

/// All seven bytes of the code are blanks (0x20).
bool has_blank_code(const ZembRecord55& record);

/// Fills every byte of `upgraded` from `old`: the fifth field widens from 9 to 10 bytes.
void upgrade_record(const ZembRecord55& old, ZembRecord56& upgraded);

}  // namespace plovrix
