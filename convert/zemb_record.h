// The record layouts of the old file (55 bytes) and the new file (56 bytes), the blank-code test
// and the upgrade of one record.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace plovrix {

/// The fields both layouts share. They lie back to back from byte 0: lead (1), code (7), text8
/// (8), text5 (5), the fifth field of `kFifthWidth` bytes, text25 (25). The record is one buffer
/// whose bytes are the file's bytes; the fields are views into it.
template <std::size_t kFifthWidth>
struct ZembRecord {
  static constexpr std::size_t kCodeWidth = 7;
  static constexpr std::size_t kFifthOffset = 21;
  static constexpr std::size_t kLength = kFifthOffset + kFifthWidth + 25;

  std::array<std::byte, kLength> bytes{};

  template <std::size_t kOffset, std::size_t kWidth>
  std::span<std::byte, kWidth> field() {
    return std::span(bytes).template subspan<kOffset, kWidth>();
  }
  template <std::size_t kOffset, std::size_t kWidth>
  std::span<const std::byte, kWidth> field() const {
    return std::span(bytes).template subspan<kOffset, kWidth>();
  }

  auto lead() { return field<0, 1>(); }
  auto lead() const { return field<0, 1>(); }
  auto code() { return field<1, kCodeWidth>(); }
  auto code() const { return field<1, kCodeWidth>(); }
  auto text8() { return field<8, 8>(); }
  auto text8() const { return field<8, 8>(); }
  auto text5() { return field<16, 5>(); }
  auto text5() const { return field<16, 5>(); }
  auto text25() { return field<kFifthOffset + kFifthWidth, 25>(); }
  auto text25() const { return field<kFifthOffset + kFifthWidth, 25>(); }
};

/// A record of QUORVAN.ZEM.
struct ZembRecord55 : ZembRecord<9> {
  auto text9() { return field<kFifthOffset, 9>(); }
  auto text9() const { return field<kFifthOffset, 9>(); }
};

/// A record of NEW.ZEM: the old fields in the same order, the fifth one byte wider.
struct ZembRecord56 : ZembRecord<10> {
  auto text10() { return field<kFifthOffset, 10>(); }
  auto text10() const { return field<kFifthOffset, 10>(); }
};

static_assert(sizeof(ZembRecord55) == 55 && sizeof(ZembRecord56) == 56,
              "a record buffer holds exactly the file's bytes");

/// All seven bytes of the code are blanks (0x20).
bool has_blank_code(const ZembRecord55& record);

/// Fills every byte of `upgraded` from `old`: the fifth field widens from 9 to 10 bytes.
void upgrade_record(const ZembRecord55& old, ZembRecord56& upgraded);

}  // namespace plovrix
