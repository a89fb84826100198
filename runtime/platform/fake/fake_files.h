// Tests only: files and directories held in memory behind the file calls, with the faults a real
// system can give on demand: rights, locks, a full disk, and any call failing with any failure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/platform/os_files.h"

namespace plovrix {

/// The kinds of file call, for faults and for the log.
enum class FileCall {
  kEntryState,
  kListDirectory,
  kOpen,
  kCreate,
  kRead,
  kWrite,
  kSize,
  kTruncate,
  kSync,
  kSyncDirectory,
  kClose,
  kLockProbe,
  kIdentity,
};

/// The `nth` call of a kind (counted from 1 over the whole run) answers `failure`. A failing write
/// first stores `store` bytes; a failure of kNone with `store` below the size is a short write. A
/// failing close still gives the handle back, as on a real system. A failing entry-state call
/// answers kUnknown.
struct FileFault {
  FileCall call;
  int nth = 1;
  OsFailure failure = OsFailure::kIoError;
  std::size_t store = 0;
};

/// One file in memory; several names may reach the same one (links).
struct FakeFile {
  std::string bytes;
  std::string durable;  // the bytes as of the last sync: what a power cut would leave
  int syncs = 0;
  bool readable = true;          // the rights let the caller read it
  bool writable = true;          // the rights let the caller write it (false: a read-only file)
  bool locked_by_other = false;  // another program holds it under an exclusive lock
  std::uint64_t id = 0;          // its number on the fake volume
};

/// One call as the files saw it.
struct LoggedCall {
  FileCall call;
  std::string name;   // for the calls that take a name
  FileHandle handle;  // the handle used, or given out by an open or create
  OsFailure failure = OsFailure::kNone;
  FileAccess access = FileAccess::kReadWrite;  // for an open
};

/// The current directory is the root; "/X" and "X" name the same entry. Names keep the letter
/// case they were given, and lookups are exact, as on a case-sensitive disk.
class FakeFiles final : public OsFiles {
 public:
  FakeFiles();

  // --- Setting up ---
  /// Adds a directory and any missing directories above it.
  void add_directory(std::string_view path);
  /// Adds (or replaces) a file holding `bytes`, and the directories above it; answers it for
  /// changes of its rights or lock.
  FakeFile& add_file(std::string_view path, std::string_view bytes = {});
  /// A second name for the file at `existing`.
  void add_link(std::string_view existing, std::string_view link);
  /// A directory whose entries may not be listed (its names can still be reached exactly).
  void make_unlistable(std::string_view directory) { unlistable_.insert(key_of(directory)); }
  /// Makes a call fail; several faults may be given.
  void fail(FileFault fault) { faults_.push_back(fault); }
  /// The disk takes `bytes` more bytes of file growth and then refuses with kNoSpace, after
  /// storing what fitted.
  void set_space_left(std::uint64_t bytes) { space_left_ = bytes; }
  /// The medium takes no writes: opens for writing and creates answer kReadOnlyFileSystem.
  bool read_only_medium = false;

  // --- Looking at the result ---
  /// The file at `path`, or null when there is none.
  const FakeFile* file(std::string_view path) const;
  /// Its bytes; nullopt when there is no such file.
  std::optional<std::string> contents(std::string_view path) const;
  /// Every name below the root, directories with a trailing '/'.
  std::set<std::string> entries() const;
  /// Handles given out and not yet closed.
  std::size_t open_handle_count() const { return open_.size(); }
  /// How many calls of a kind were made.
  int count(FileCall call) const;
  std::vector<LoggedCall> log;

  // --- The file calls ---
  EntryState entry_state(const std::string& path) override;
  ListingResult list_directory(const std::string& directory) override;
  OpenResult open(const std::string& name, FileAccess access) override;
  OpenResult create(const std::string& name) override;
  TransferResult read_at(FileHandle handle, std::span<std::byte> buffer,
                         std::uint64_t position) override;
  TransferResult write_at(FileHandle handle, std::span<const std::byte> bytes,
                          std::uint64_t position) override;
  SizeResult size(FileHandle handle) override;
  OsFailure truncate_to_empty(FileHandle handle) override;
  OsFailure sync(FileHandle handle) override;
  OsFailure sync_directory_of(const std::string& name) override;
  OsFailure close(FileHandle handle) override;
  bool locked_by_other(FileHandle handle) override;
  IdentityResult identity(FileHandle handle) override;

 private:
  struct OpenFile {
    std::shared_ptr<FakeFile> file;
    FileAccess access;
  };

  static std::string key_of(std::string_view path);
  const FileFault* next_fault(FileCall call);
  OsFailure checked_path(const std::string& key) const;
  OpenFile* find_open(FileHandle handle);
  OpenResult give_handle(std::shared_ptr<FakeFile> file, FileAccess access);
  LoggedCall& logged(FileCall call, std::string name = {}, FileHandle handle = {});

  std::map<std::string, std::shared_ptr<FakeFile>> files_;
  std::set<std::string> directories_;  // "" is the root
  std::set<std::string> unlistable_;
  std::map<std::intptr_t, OpenFile> open_;
  std::vector<FileFault> faults_;
  // The calls of each kind so far, in place of a map, so that a call takes no memory as the real
  // system's calls take none.
  std::array<int, 64> calls_seen_{};
  std::optional<std::uint64_t> space_left_;
  std::intptr_t next_handle_ = 3;
  std::uint64_t next_id_ = 1;
};

}  // namespace plovrix
