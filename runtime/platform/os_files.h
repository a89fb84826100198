// The operating system's file calls as the record files use them. Each call answers with a
// neutral failure kind; which RunError a failure becomes is decided by the record-file service,
// which knows the step it was taking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plovrix {

/// Why a file call failed, sorted by what the program can tell the operator about it.
enum class OsFailure {
  kNone,
  kNotFound,            // no such file, or no such directory on the way to it
  kNotADirectory,       // a part of the directory path is not a directory
  kAccessDenied,        // the caller's rights or the file's attributes forbid it
  kReadOnlyFileSystem,  // the file system (the medium) takes no writes
  kInUse,               // held by another program: a running program file, a busy device, a lease
  kIsADirectory,        // the name is a directory, not a file
  kNoSpace,             // the disk or the user's quota is full
  kTooLarge,            // the file would grow past the size limit of the file or the process
  kIoError,             // the device reported a failure other than a write fault
  kWriteFault,          // the device failed to store what was written to it
  kNoDevice,            // the device behind the name does not exist
  kNoMedium,            // the drive holds no medium
  kWrongMedium,         // the medium is of a type the drive does not recognise
  kBadHandle,           // the handle was not opened for this kind of transfer
  kNotSeekable,         // the file has no positions (a pipe)
  kCannotSync,          // the file cannot be made durable because it is not kept on a disk
  kAmbiguousName,       // several directory entries match the name when letter case is ignored
  kOther,               // anything else, such as no free handle or a name too long
};

/// A handle given out by OsFiles::open or OsFiles::create; valid until OsFiles::close. Its value
/// means something only to the file layer that gave it out.
struct FileHandle {
  std::intptr_t value = -1;
  friend auto operator<=>(const FileHandle&, const FileHandle&) = default;
};

/// The access an open asks for.
enum class FileAccess { kReadWrite, kWriteOnly, kReadOnly };

struct OpenResult {
  FileHandle handle;
  OsFailure failure = OsFailure::kNone;
};

struct TransferResult {
  std::size_t count = 0;  // bytes moved, also when the transfer then failed
  OsFailure failure = OsFailure::kNone;
};

struct SizeResult {
  std::uint64_t size = 0;
  OsFailure failure = OsFailure::kNone;
};

/// Which file a handle reaches, whatever name it was opened by: the volume it lies on and its
/// number there (up to 128 bits), compared whole.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file_id_high = 0;
  std::uint64_t file_id_low = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct IdentityResult {
  FileIdentity identity;
  OsFailure failure = OsFailure::kNone;
};

/// What a directory says of one exact spelling of a name.
enum class EntryState {
  kPresent,  // an entry of exactly this spelling exists
  kAbsent,   // no entry of exactly this spelling
  kUnknown,  // the directory cannot tell (no right to search it, no such directory)
};

struct ListingResult {
  std::vector<std::string> names;
  bool listable = true;  // false: the directory may not be read, or is gone; nothing is known
  OsFailure failure = OsFailure::kNone;  // a failure that must end the open
  bool forbidden = false;  // not listable because reading it is refused: names may exist unseen
};

class OsFiles {
 public:
  virtual ~OsFiles() = default;

  /// Whether `path` (parts separated by '/') names an entry spelled exactly so.
  virtual EntryState entry_state(const std::string& path) = 0;

  /// The names of the entries of `directory` ("" is the current directory), "." and ".." left out.
  virtual ListingResult list_directory(const std::string& directory) = 0;

  /// Opens an existing file, never creating, truncating or changing it, and takes no lock. Where
  /// names may be symbolic links, one that belongs to neither the running user nor the system's
  /// administrator is refused with kAccessDenied, and nothing is reached through it.
  virtual OpenResult open(const std::string& name, FileAccess access) = 0;

  /// Creates the file empty when it is missing, with normal permissions, or with those of the open
  /// file `permissions_of` where files have them (read and write for its owner always, so that the
  /// owner can fill it); an existing file is opened as it is, never truncated. Links are taken as
  /// by open. The handle is for the caller to close.
  virtual OpenResult create(const std::string& name, std::optional<FileHandle> permissions_of) = 0;

  /// Reads up to buffer.size() bytes at `position`, going on after short and interrupted reads; a
  /// count below the size means the rest lies beyond the end of the file.
  virtual TransferResult read_at(FileHandle handle, std::span<std::byte> buffer,
                                 std::uint64_t position) = 0;

  /// Writes all of `bytes` at `position`, going on after short writes until the system refuses.
  /// A count below the size with no failure means the system took no more bytes.
  virtual TransferResult write_at(FileHandle handle, std::span<const std::byte> bytes,
                                  std::uint64_t position) = 0;

  /// The file's size in bytes; the handle's position is left where it was.
  virtual SizeResult size(FileHandle handle) = 0;

  /// Cuts the file to length 0. A device or pipe, which has no length, is left as it is.
  virtual OsFailure truncate_to_empty(FileHandle handle) = 0;

  /// Makes the file's data durable on its device.
  virtual OsFailure sync(FileHandle handle) = 0;

  /// Makes the directory entry of the file called `name` durable.
  virtual OsFailure sync_directory_of(const std::string& name) = 0;

  /// Gives the handle back. The handle is released even when the answer is a failure.
  virtual OsFailure close(FileHandle handle) = 0;

  /// Whether another program holds the file under an exclusive lock of any kind. Looking takes no
  /// lock that outlasts the call.
  virtual bool locked_by_other(FileHandle handle) = 0;

  /// Holds the whole file under an exclusive lock until the handle is closed, taken in one step
  /// that another program's lock refuses: kInUse when another program (a second run among them)
  /// holds a lock on the file. kNone when the lock is held, and also when the file system keeps no
  /// locks, where the file is used unlocked as before.
  virtual OsFailure hold_lock(FileHandle handle) = 0;

  virtual IdentityResult identity(FileHandle handle) = 0;
};

}  // namespace plovrix
