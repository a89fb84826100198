// The record layouts of the old file (55 bytes) and the new file (56 bytes), the blank-code test
// and the upgrade of one record.
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace plovrix {

/// A record of QUORVAN.ZEM: one buffer whose bytes are the file's bytes, the fields views into it.
struct ZembRecord55 {
  std::array<std::byte, 55> bytes{};

  std::span<std::byte, 1> lead() { return std::span(bytes).subspan<0, 1>(); }
  std::span<const std::byte, 1> lead() const { return std::span(bytes).subspan<0, 1>(); }
  std::span<std::byte, 7> code() { return std::span(bytes).subspan<1, 7>(); }
  std::span<const std::byte, 7> code() const { return std::span(bytes).subspan<1, 7>(); }
  std::span<std::byte, 8> text8() { return std::span(bytes).subspan<8, 8>(); }
  std::span<const std::byte, 8> text8() const { return std::span(bytes).subspan<8, 8>(); }
  std::span<std::byte, 5> text5() { return std::span(bytes).subspan<16, 5>(); }
  std::span<const std::byte, 5> text5() const { return std::span(bytes).subspan<16, 5>(); }
  std::span<std::byte, 9> text9() { return std::span(bytes).subspan<21, 9>(); }
  std::span<const std::byte, 9> text9() const { return std::span(bytes).subspan<21, 9>(); }
  std::span<std::byte, 25> text25() { return std::span(bytes).subspan<30, 25>(); }
  std::span<const std::byte, 25> text25() const { return std::span(bytes).subspan<30, 25>(); }
};

/// A record of NEW.ZEM: the old fields in the same order, the fifth one byte wider.
struct ZembRecord56 {
  std::array<std::byte, 56> bytes{};

  std::span<std::byte, 1> lead() { return std::span(bytes).subspan<0, 1>(); }
  std::span<const std::byte, 1> lead() const { return std::span(bytes).subspan<0, 1>(); }
  std::span<std::byte, 7> code() { return std::span(bytes).subspan<1, 7>(); }
  std::span<const std::byte, 7> code() const { return std::span(bytes).subspan<1, 7>(); }
  std::span<std::byte, 8> text8() { return std::span(bytes).subspan<8, 8>(); }
  std::span<const std::byte, 8> text8() const { return std::span(bytes).subspan<8, 8>(); }
  std::span<std::byte, 5> text5() { return std::span(bytes).subspan<16, 5>(); }
  std::span<const std::byte, 5> text5() const { return std::span(bytes).subspan<16, 5>(); }
  std::span<std::byte, 10> text10() { return std::span(bytes).subspan<21, 10>(); }
  std::span<const std::byte, 10> text10() const { return std::span(bytes).subspan<21, 10>(); }
  std::span<std::byte, 25> text25() { return std::span(bytes).subspan<31, 25>(); }
  std::span<const std::byte, 25> text25() const { return std::span(bytes).subspan<31, 25>(); }
};

static_assert(sizeof(ZembRecord55) == 55 && sizeof(ZembRecord56) == 56,
              "a record buffer holds exactly the file's bytes");

/// All seven bytes of the code are blanks (0x20).
bool has_blank_code(const ZembRecord55& record);

/// Fills every byte of `upgraded` from `old`: the fifth field widens from 9 to 10 bytes.
void upgrade_record(const ZembRecord55& old, ZembRecord56& upgraded);

}  // namespace plovrix
