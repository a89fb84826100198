// The file calls of DOS: the int 21h handle calls, with DOS's error codes and the critical-error
// handler's reports sorted into failure kinds. DOS file names are of one letter case already.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/platform/dos_calls-dos.h"
#include "runtime/platform/dos_parts-dos.h"
#include "runtime/platform/os_files.h"

namespace plovrix {

namespace {

// DOS's error codes, from the call itself or from 59h.
OsFailure failure_of_dos_error(std::uint16_t code) {
  switch (code) {
    case 0x02:  // file not found
    case 0x03:  // path not found
    case 0x12:  // no more files
      return OsFailure::kNotFound;
    case 0x05:
      return OsFailure::kAccessDenied;
    case 0x06:
      return OsFailure::kBadHandle;
    case 0x0F:  // invalid drive
      return OsFailure::kNoDevice;
    case 0x13:
      return OsFailure::kReadOnlyFileSystem;
    case 0x15:
      return OsFailure::kNoMedium;
    case 0x1A:
      return OsFailure::kWrongMedium;
    case 0x1D:
      return OsFailure::kWriteFault;
    case 0x20:  // sharing violation
    case 0x21:  // lock violation
      return OsFailure::kInUse;
    case 0x27:
      return OsFailure::kNoSpace;
    case 0x17:  // data error
    case 0x19:  // seek error
    case 0x1B:  // sector not found
    case 0x1E:  // read fault
    case 0x1F:  // general failure
      return OsFailure::kIoError;
    default:
      return OsFailure::kOther;
  }
}

// A failed call's kind: the critical-error handler's report when it was called, else DOS's own
// code: from DOS 3 the extended error (59h), which tells apart what the call's own code may give
// as one (a sharing violation as "access denied"), before that the code in AX.
OsFailure failure_of(const DosRegisters& answer) {
  const OsFailure critical = take_critical_failure();
  if (critical != OsFailure::kNone) return critical;
  if (dos_version().major >= 3) return failure_of_dos_error(dos_call({.ax = 0x5900, .bx = 0}).ax);
  return failure_of_dos_error(answer.ax);
}

// The call's answer, with any critical-error report of a call that did not fail dropped.
DosRegisters file_call(DosRegisters in) {
  take_critical_failure();
  return dos_call(in);
}

// A name as DOS takes it: parts separated by '\', ending in a zero byte.
std::string dos_name(const std::string& name) {
  std::string dos = name.empty() ? "." : name;
  for (char& c : dos) {
    if (c == '/') c = '\\';
  }
  return dos;
}

std::uint16_t dos_handle(FileHandle handle) { return static_cast<std::uint16_t>(handle.value); }

bool is_device(std::uint16_t handle) {
  const DosRegisters info = file_call({.ax = 0x4400, .bx = handle});
  return !info.carry && (info.dx & 0x80) != 0;
}

OsFailure seek(std::uint16_t handle, std::uint32_t position) {
  const DosRegisters moved = file_call({.ax = 0x4200,
                                        .bx = handle,
                                        .cx = static_cast<std::uint16_t>(position >> 16),
                                        .dx = static_cast<std::uint16_t>(position & 0xFFFF)});
  return moved.carry ? failure_of(moved) : OsFailure::kNone;
}

// The data of one directory entry that 4Eh and 4Fh find, in the disk transfer area.
struct [[gnu::packed]] FoundEntry {
  std::uint8_t reserved[21];
  std::uint8_t attribute;
  std::uint16_t time, date;
  std::uint32_t size;
  char name[13];
  std::uint8_t rest[128 - 43];
};
static_assert(sizeof(FoundEntry) == 128);

// Every kind of entry but the volume label: hidden, system and directories too.
constexpr std::uint16_t kAnyEntry = 0x16;

class DosFiles final : public OsFiles {
 public:
  DosFiles() : version_(dos_version()) {}

  EntryState entry_state(const std::string& path) override {
    const DosRegisters found = find_first(dos_name(path));
    if (!found.carry) return EntryState::kPresent;
    if (take_critical_failure() != OsFailure::kNone) return EntryState::kUnknown;
    return found.ax == 0x02 || found.ax == 0x12 ? EntryState::kAbsent : EntryState::kUnknown;
  }

  ListingResult list_directory(const std::string&) override {
    // DOS names have one letter case and its search (4Eh) ignores case, so entry_state has
    // already answered for every spelling. The names are not gathered: they would take heap in
    // proportion to the directory, which a product directory of a few hundred files exhausts.
    return {};
  }

  OpenResult open(const std::string& name, FileAccess access) override {
    std::uint16_t mode = 2;
    if (access == FileAccess::kWriteOnly) mode = 1;
    if (access == FileAccess::kReadOnly) mode = 0;
    return opened(name, static_cast<std::uint16_t>(0x3D00 | mode), access);
  }

  OpenResult create(const std::string& name, std::optional<FileHandle>) override {
    // DOS files have no permissions to copy: the new file has normal attributes. From DOS 3 a file
    // is created only where none exists (5Bh); DOS 2 has only the create that truncates (3Ch), so
    // an existing file is first opened as it is.
    if (version_.major >= 3) {
      const OpenResult created = opened(name, 0x5B00, FileAccess::kReadWrite);
      if (created.failure != OsFailure::kAccessDenied && created.failure != OsFailure::kOther) {
        return created;
      }
      return open(name, FileAccess::kWriteOnly);
    }
    const OpenResult existing = open(name, FileAccess::kWriteOnly);
    if (existing.failure != OsFailure::kNotFound) return existing;
    return opened(name, 0x3C00, FileAccess::kReadWrite);
  }

  TransferResult read_at(FileHandle handle, std::span<std::byte> buffer,
                         std::uint64_t position) override {
    if (position > 0xFFFFFFFFu) return {};
    if (const OsFailure failure = seek(dos_handle(handle), static_cast<std::uint32_t>(position));
        failure != OsFailure::kNone) {
      return {0, failure};
    }
    std::size_t got = 0;
    while (got < buffer.size()) {
      const DosRegisters read = file_call({.ax = 0x3F00,
                                           .bx = dos_handle(handle),
                                           .cx = chunk(buffer.size() - got),
                                           .dx = near_offset(buffer.data() + got)});
      if (read.carry) return {got, failure_of(read)};
      if (read.ax == 0) break;  // the end of the file
      got += read.ax;
    }
    return {got};
  }

  TransferResult write_at(FileHandle handle, std::span<const std::byte> bytes,
                          std::uint64_t position) override {
    const std::uint16_t h = dos_handle(handle);
    // DOS itself would take the write: a handle opened for reading is refused here.
    if (access_of(handle) == FileAccess::kReadOnly) return {0, OsFailure::kBadHandle};
    if (position > 0xFFFFFFFFu) return {0, OsFailure::kTooLarge};
    // DOS leaves the bytes between the file's end and a write past it as the disk held them,
    // which may be a deleted file's: they are written as zero bytes, as other systems give them.
    const DosRegisters end = file_call({.ax = 0x4202, .bx = h});
    if (end.carry) return {0, failure_of(end)};
    std::uint32_t at = (std::uint32_t{end.dx} << 16) | end.ax;
    static std::byte kZeros[512];  // cleared at start, and not in the program file
    while (at < position) {
      const std::uint32_t gap = static_cast<std::uint32_t>(position) - at;
      const std::uint16_t count =
          static_cast<std::uint16_t>(gap < sizeof kZeros ? gap : sizeof kZeros);
      const TransferResult zeros = write_here(h, std::span(kZeros, count));
      if (zeros.failure != OsFailure::kNone || zeros.count < count) {
        return {0, zeros.failure};
      }
      at += count;
    }
    if (const OsFailure failure = seek(h, static_cast<std::uint32_t>(position));
        failure != OsFailure::kNone) {
      return {0, failure};
    }
    return write_here(h, bytes);
  }

  SizeResult size(FileHandle handle) override {
    const std::uint16_t h = dos_handle(handle);
    const DosRegisters here = file_call({.ax = 0x4201, .bx = h});
    if (here.carry) return {0, failure_of(here)};
    const DosRegisters end = file_call({.ax = 0x4202, .bx = h});
    if (end.carry) return {0, failure_of(end)};
    const OsFailure back = seek(h, (std::uint32_t{here.dx} << 16) | here.ax);
    return {(std::uint64_t{end.dx} << 16) | end.ax, back};
  }

  OsFailure truncate_to_empty(FileHandle handle) override {
    const std::uint16_t h = dos_handle(handle);
    if (is_device(h)) return OsFailure::kNone;
    if (access_of(handle) == FileAccess::kReadOnly) return OsFailure::kBadHandle;
    if (const OsFailure failure = seek(h, 0); failure != OsFailure::kNone) return failure;
    // A write of no bytes sets the file's end at the position.
    const DosRegisters cut = file_call({.ax = 0x4000, .bx = h, .cx = 0});
    return cut.carry ? failure_of(cut) : OsFailure::kNone;
  }

  OsFailure sync(FileHandle handle) override {
    const std::uint16_t h = dos_handle(handle);
    if (is_device(h)) return OsFailure::kCannotSync;
    if (version_.at_least(3, 30)) {
      const DosRegisters committed = file_call({.ax = 0x6800, .bx = h});
      return committed.carry ? failure_of(committed) : OsFailure::kNone;
    }
    // Before DOS 3.30: closing a duplicate of the handle writes the file out and its entry.
    const DosRegisters duplicate = file_call({.ax = 0x4500, .bx = h});
    if (duplicate.carry) return failure_of(duplicate);
    const DosRegisters closed = file_call({.ax = 0x3E00, .bx = duplicate.ax});
    return closed.carry ? failure_of(closed) : OsFailure::kNone;
  }

  OsFailure sync_directory_of(const std::string&) override {
    // The file's directory entry is written with its data by sync.
    return OsFailure::kCannotSync;
  }

  OsFailure close(FileHandle handle) override {
    // DOS leaves what happens to a lock still held at the close undefined: it is given back first.
    for (Opened& entry : opened_) {
      if (entry.handle == handle.value && entry.locked) {
        file_call(whole_file_lock(handle, 0x5C01));
        entry.locked = false;
      }
    }
    const DosRegisters closed = file_call({.ax = 0x3E00, .bx = dos_handle(handle)});
    for (Opened& entry : opened_) {
      if (entry.handle == handle.value) entry.handle = -1;
    }
    return closed.carry ? failure_of(closed) : OsFailure::kNone;
  }

  bool locked_by_other(FileHandle handle) override {
    // Locking the whole file (5Ch, from DOS 3 with file sharing loaded) is refused while another
    // program holds a lock on any part of it. A lock that is granted is given back at once.
    if (version_.major < 3) return false;
    const DosRegisters locked = file_call(whole_file_lock(handle, 0x5C00));
    if (!locked.carry) {
      file_call(whole_file_lock(handle, 0x5C01));
      return false;
    }
    return failure_of(locked) == OsFailure::kInUse;
  }

  OsFailure hold_lock(FileHandle handle) override {
    // The same whole-file lock, kept until the close, so that a second run on a shared disk is
    // refused. Without file sharing (DOS 2, or no sharing loaded) the file is used unlocked.
    if (version_.major < 3) return OsFailure::kNone;
    const DosRegisters locked = file_call(whole_file_lock(handle, 0x5C00));
    if (locked.carry) {
      return failure_of(locked) == OsFailure::kInUse ? OsFailure::kInUse : OsFailure::kNone;
    }
    for (Opened& entry : opened_) {
      if (entry.handle == handle.value) entry.locked = true;
    }
    return OsFailure::kNone;
  }

  IdentityResult identity(FileHandle handle) override {
    // DOS has no file numbers and no links: a file is the same when its full name is.
    for (std::size_t i = 0; i < opened_.size(); ++i) {
      if (opened_[i].handle == handle.value) return {{0, 0, i + 1}};
    }
    return {{}, OsFailure::kBadHandle};
  }

 private:
  struct Opened {
    std::string full_name;
    std::intptr_t handle;
    FileAccess access;
    bool locked = false;  // under the lock hold_lock took, given back at the close
  };

  // The call that locks (5C00h) or unlocks (5C01h) every byte a DOS file can hold.
  static DosRegisters whole_file_lock(FileHandle handle, std::uint16_t call) {
    return {.ax = call, .bx = dos_handle(handle), .cx = 0, .dx = 0, .si = 0xFFFF, .di = 0xFFFF};
  }

  // Writes at the handle's position, going on after short writes until DOS takes no more.
  static TransferResult write_here(std::uint16_t handle, std::span<const std::byte> bytes) {
    std::size_t stored = 0;
    while (stored < bytes.size()) {
      const DosRegisters written = file_call({.ax = 0x4000,
                                              .bx = handle,
                                              .cx = chunk(bytes.size() - stored),
                                              .dx = near_offset(bytes.data() + stored)});
      if (written.carry) return {stored, failure_of(written)};
      if (written.ax == 0) break;  // the disk is full
      stored += written.ax;
    }
    return {stored};
  }

  FileAccess access_of(FileHandle handle) const {
    for (const Opened& entry : opened_) {
      if (entry.handle == handle.value) return entry.access;
    }
    return FileAccess::kReadWrite;
  }

  static std::uint16_t chunk(std::size_t left) {
    return static_cast<std::uint16_t>(left > 0x8000 ? 0x8000 : left);
  }

  DosRegisters find_first(const std::string& pattern) {
    file_call({.ax = 0x1A00, .dx = near_offset(&found_)});
    return file_call({.ax = 0x4E00, .cx = kAnyEntry, .dx = near_offset(pattern.c_str())});
  }

  // The name with its drive and directories, as 60h gives it from DOS 3; before, the name.
  std::string full_name(const std::string& name) {
    if (version_.major < 3) return name;
    char full[128] = {};
    const DosRegisters answer =
        file_call({.ax = 0x6000, .si = near_offset(name.c_str()), .di = near_offset(full)});
    return answer.carry ? name : std::string(full);
  }

  OpenResult opened(const std::string& name, std::uint16_t call, FileAccess access) {
    const std::string dos = dos_name(name);
    const DosRegisters answer = file_call({.ax = call, .cx = 0, .dx = near_offset(dos.c_str())});
    if (answer.carry) return {{}, failure_of(answer)};
    const std::string full = full_name(dos);
    // A name seen before keeps its place, so that its identity is the same.
    std::size_t at = 0;
    while (at < opened_.size() && opened_[at].full_name != full) ++at;
    if (at == opened_.size()) opened_.push_back({full, -1, access, false});
    opened_[at].handle = answer.ax;
    opened_[at].access = access;
    return {FileHandle{answer.ax}};
  }

  const DosVersion version_;
  FoundEntry found_{};
  std::vector<Opened> opened_;
};

}  // namespace

std::unique_ptr<OsFiles> make_dos_files() { return std::make_unique<DosFiles>(); }

}  // namespace plovrix
