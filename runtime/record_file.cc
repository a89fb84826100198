#include "runtime/record_file.h"

namespace plovrix {

RecordFile::RecordFile(OsFiles&) {}
RecordFile::~RecordFile() = default;
void RecordFile::open_random(std::string_view, int, int, std::source_location) {}
std::uint32_t RecordFile::file_size(int, std::source_location) { return 0; }
void RecordFile::read_record(int, std::int32_t, std::span<std::byte>, std::source_location) {}
void RecordFile::write_record(int, std::int32_t, std::span<const std::byte>,
                              std::source_location) {}
void RecordFile::close_all(std::source_location) {}
bool RecordFile::has_open_files() const { return false; }
void assign_fixed(std::span<const std::byte>, std::span<std::byte>) {}
Text field_to_text(std::span<const std::byte> field) {
  return Text(reinterpret_cast<const char*>(field.data()), field.size());
}

}  // namespace plovrix
