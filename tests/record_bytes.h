// Tests only: the bytes of record files as the tests build and expect them, written independently
// of the program, straight from the byte rules of the two layouts. No system calls, so that the
// Windows tests and the fuzz targets share them too.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plovrix::testing {

inline std::vector<std::byte> bytes_of(std::string_view text) {
  std::vector<std::byte> bytes(text.size());
  std::ranges::transform(text, bytes.begin(), [](char c) { return static_cast<std::byte>(c); });
  return bytes;
}

inline std::string text_of(std::span<const std::byte> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// One old record: lead, code, then 47 more bytes, each field as given or filled.
inline std::string old_record(std::string_view code, char fill = 'x') {
  std::string record(55, fill);
  record[0] = 'L';
  record.replace(1, 7, code);
  return record;
}

// What NEW.ZEM must hold after converting `old` into an emptied file: each record of a code that
// is not blank at its old slot, one blank after byte 30.
inline std::string expected_new_file(const std::string& old) {
  std::string converted;
  const std::size_t total = old.size() / 55;
  for (std::size_t n = 0; n < total; ++n) {
    const std::string record = old.substr(n * 55, 55);
    if (record.substr(1, 7) == "       ") continue;
    converted.resize(n * 56, '\0');  // skipped slots read as zero bytes
    converted += record.substr(0, 30) + " " + record.substr(30, 25);
  }
  return converted;
}

}  // namespace plovrix::testing
