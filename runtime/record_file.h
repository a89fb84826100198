// Random access to files of fixed-length records by file number and record number, and the two
// steps on fixed-length fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <span>
#include <string_view>

#include "runtime/text.h"

namespace plovrix {

class OsFiles;

class RecordFile {
 public:
  explicit RecordFile(OsFiles& os);
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();

  void open_random(std::string_view name, int file_number, int record_length,
                   std::source_location where = std::source_location::current());
  std::uint32_t file_size(int file_number,
                          std::source_location where = std::source_location::current());
  void read_record(int file_number, std::int32_t record_number, std::span<std::byte> buffer,
                   std::source_location where = std::source_location::current());
  void write_record(int file_number, std::int32_t record_number, std::span<const std::byte> buffer,
                    std::source_location where = std::source_location::current());
  void close_all(std::source_location where = std::source_location::current());
  bool has_open_files() const;
};

void assign_fixed(std::span<const std::byte> source, std::span<std::byte> destination);
Text field_to_text(std::span<const std::byte> field);

}  // namespace plovrix
