// Random access to files of fixed-length records by file number and record number, and the two
// steps on fixed-length fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/platform/os_files.h"
#include "runtime/text.h"

namespace plovrix {

/// How open_random takes a file that the run writes as a copy of another open file.
struct CopyOf {
  /// The open file it is made from; 0: the file is no copy.
  int file_number = 0;
};

/// The open record files of the run, each under its file number (1 to 255). Every failure raises
/// its RunError through raise_run_error with the caller's location; nothing returns an error.
/// Record data is never kept here: each transfer goes straight to or from the file.
class RecordFile {
 public:
  /// `before_step` runs before every step that may wait on the disk other than a record
  /// transfer: each open, the size, the emptying and each close_all with its syncs. The program
  /// brings the screen up to date there, so that the operator sees what was written before a
  /// step for as long as the step takes.
  explicit RecordFile(OsFiles& os, std::function<void()> before_step = {});
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  /// Gives back the handles of files still open, without reporting anything.
  ~RecordFile();

  /// Opens `name` under `file_number` for records of `record_length` bytes: for reading and
  /// writing, else writing only, else reading only. A missing file is created empty; an existing
  /// one is never truncated or changed. Letter case of the name does not matter; a file missing
  /// by its exact name from a directory that cannot be listed may be there in other letter case,
  /// and is refused with 75 rather than created. A file opened as a copy of another is held
  /// under an exclusive lock until it is closed, refused with 70 while another program (a second
  /// run) holds a lock on it; when created, by its exact name also where the directory cannot be
  /// listed, it gets the permission bits of the file it is made from.
  void open_random(std::string_view name, int file_number, int record_length, CopyOf copy_of = {},
                   std::source_location where = std::source_location::current());

  /// The file's size in bytes.
  std::uint32_t file_size(int file_number,
                          std::source_location where = std::source_location::current());

  /// Fills `buffer` from the start of record `record_number` (from 1); bytes beyond the end of
  /// the file come as 0x00.
  void read_record(int file_number, std::int32_t record_number, std::span<std::byte> buffer,
                   std::source_location where = std::source_location::current());

  /// Writes `buffer` at the start of record `record_number` (from 1), extending the file as needed.
  /// When the disk takes only part of it, the file is closed and its number freed before the
  /// RunError "Disk full" is raised.
  void write_record(int file_number, std::int32_t record_number, std::span<const std::byte> buffer,
                    std::source_location where = std::source_location::current());

  /// Cuts a file opened with write access to length 0, so it holds only what this run writes; a
  /// file that could only be opened for reading is left as it is. Raises 52, 25, 70 or 75.
  void empty_file(int file_number, std::source_location where = std::source_location::current());

  /// Closes every open file, making the data of each written file durable first. When a file
  /// cannot be closed, its entry is removed and its RunError raised; the files after it stay open
  /// for the next call.
  void close_all(std::source_location where = std::source_location::current());

  bool has_open_files() const;

 private:
  struct Entry {
    int file_number = 0;
    FileHandle handle;
    int record_length = 0;
    FileAccess access = FileAccess::kReadWrite;
    bool read_only_file_system =
        false;             // only reading could be had because the medium takes no writes
    bool created = false;  // this open created the file
    bool written = false;  // bytes reached the file through this entry
    FileIdentity identity;
    std::string name;
  };

  // Where a record transfer goes: the file's entry and the record's byte position.
  struct Transfer {
    Entry* entry;
    std::uint64_t position;
  };

  Entry* find(int file_number);
  Transfer check_transfer(int file_number, std::int32_t record_number, std::size_t length,
                          std::source_location where);
  std::optional<FileHandle> open_with_fallback(const std::string& name, bool reopening,
                                               Entry& entry, std::source_location where);
  OsFailure release(Entry& entry);

  std::unique_ptr<Entry> take(std::size_t index);

  void before_step() const {
    if (before_step_) before_step_();
  }

  OsFiles& os_;
  const std::function<void()> before_step_;
  std::vector<std::unique_ptr<Entry>> open_files_;  // in the order the files were opened
  // The open entry of each file number, so that a transfer finds its file without a search.
  std::array<Entry*, 256> by_number_{};
};

/// Copies the first min(S, D) bytes of `source` to the start of `destination` and fills the rest
/// of the destination with blanks (0x20); source bytes beyond D are dropped.
void assign_fixed(std::span<const std::byte> source, std::span<std::byte> destination);

/// The field's bytes seen as a text of the same length, nothing trimmed; valid while the field is.
std::string_view field_to_text(std::span<const std::byte> field);

}  // namespace plovrix
