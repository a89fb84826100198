#include "runtime/record_file.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "runtime/file_names.h"
#include "runtime/run_error.h"

namespace plovrix {

namespace {

// The largest byte position a record may start at: positions are unsigned 32-bit values.
constexpr std::uint64_t kLastPosition = 0xFFFFFFFFu;

// The step of the service in which a file call failed; the same failure means a different thing
// to the operator depending on it.
enum class Step {
  kOpen,            // opening an existing file, in any of the three accesses
  kCreate,          // creating a missing file
  kReopen,          // opening the file just created
  kRead,            // a record read
  kWrite,           // a record write
  kCloseWritten,    // making a written file durable and closing it
  kCloseUnwritten,  // closing a file that was never written
};

bool is_writing(Step step) { return step == Step::kWrite || step == Step::kCloseWritten; }

// The RunError of a failed file call. `read_only_file_system` is set for a file that could only
// be opened for reading because its medium takes no writes.
int number_for(OsFailure failure, Step step, bool read_only_file_system = false) {
  const bool opening = step == Step::kOpen || step == Step::kCreate || step == Step::kReopen;
  switch (failure) {
    case OsFailure::kNotFound:
      if (step == Step::kCreate) return kPathNotFound;
      if (step == Step::kOpen || step == Step::kReopen) return kFileNotFound;
      return kPathFileAccessError;
    case OsFailure::kNotADirectory:
      return opening ? kPathNotFound : kPathFileAccessError;
    case OsFailure::kReadOnlyFileSystem:
    case OsFailure::kInUse:
      return kPermissionDenied;
    case OsFailure::kNoSpace:
      if (step == Step::kCreate) return kTooManyFiles;
      [[fallthrough]];
    case OsFailure::kTooLarge:  // the file at the largest size the system allows
      return is_writing(step) ? kDiskFull : kPathFileAccessError;
    case OsFailure::kIoError:
      return kDeviceIoError;
    case OsFailure::kWriteFault:
      return kDeviceFault;
    case OsFailure::kNoDevice:
      return kDeviceUnavailable;
    case OsFailure::kNoMedium:
      return kDiskNotReady;
    case OsFailure::kWrongMedium:
      return kDiskMediaError;
    case OsFailure::kBadHandle:
      return step == Step::kWrite && read_only_file_system ? kPermissionDenied
                                                           : kPathFileAccessError;
    case OsFailure::kNotSeekable:
      return step == Step::kRead || step == Step::kWrite ? kBadRecordNumber : kPathFileAccessError;
    case OsFailure::kNone:
    case OsFailure::kAccessDenied:
    case OsFailure::kIsADirectory:
    case OsFailure::kCannotSync:
    case OsFailure::kAmbiguousName:
    case OsFailure::kOther:
      break;
  }
  return kPathFileAccessError;
}

// The RunError of a write that stored less than it was given: with no failure named, the disk
// was full. Kept out of line, off the path of every record written.
[[gnu::cold, gnu::noinline]] int write_failure_number(OsFailure failure,
                                                      bool read_only_file_system) {
  if (failure == OsFailure::kNone) failure = OsFailure::kNoSpace;
  return number_for(failure, Step::kWrite, read_only_file_system);
}

// The RunError of a failed positioning while the size is taken: a device failure keeps its own
// number, anything else is a bad position.
int size_number_for(OsFailure failure) {
  switch (failure) {
    case OsFailure::kIoError:
    case OsFailure::kWriteFault:
    case OsFailure::kNoDevice:
    case OsFailure::kNoMedium:
    case OsFailure::kWrongMedium:
      return number_for(failure, Step::kRead);
    default:
      return kBadRecordNumber;
  }
}

// The name as the file calls take it: letters in upper case, backslashes as '/'. This system has
// no drive letters, so a colon is a reserved character like the others.
std::string full_name(std::string_view name, std::source_location where) {
  constexpr std::string_view kReserved = "*?\"+,:;<=>[]|";
  std::string full = to_upper(name);
  for (char& c : full) {
    if (static_cast<unsigned char>(c) < 0x20 || kReserved.find(c) != std::string_view::npos) {
      raise_run_error(kBadFileName, where);
    }
    if (c == '\\') c = '/';
  }
  return full;
}

// The byte position of a record, or a RunError when the record number is below 1 or the
// position does not fit in 32 bits.
std::uint64_t record_position(std::int32_t record_number, int record_length,
                              std::source_location where) {
  const std::uint64_t position =
      static_cast<std::uint64_t>(record_number - 1) * static_cast<std::uint64_t>(record_length);
  if (position > kLastPosition) raise_run_error(kBadRecordNumber, where);
  return position;
}

}  // namespace

RecordFile::RecordFile(OsFiles& os) : os_(os) {}

RecordFile::~RecordFile() {
  for (const std::unique_ptr<Entry>& entry : open_files_) release(*entry);
}

RecordFile::Entry* RecordFile::find(int file_number) {
  if (file_number < 1 || file_number >= static_cast<int>(by_number_.size())) return nullptr;
  return by_number_[static_cast<std::size_t>(file_number)];
}

// Takes the entry at `index` off the list and frees its number; its handle is the caller's.
std::unique_ptr<RecordFile::Entry> RecordFile::take(std::size_t index) {
  std::unique_ptr<Entry> entry = std::move(open_files_[index]);
  open_files_.erase(open_files_.begin() + static_cast<std::ptrdiff_t>(index));
  by_number_[static_cast<std::size_t>(entry->file_number)] = nullptr;
  return entry;
}

bool RecordFile::has_open_files() const { return !open_files_.empty(); }

// Tries reading and writing, then writing only, then reading only, going on only while the
// refusal is for lack of access rights. Answers the handle; a failure of the first try with
// kNotFound answers no handle, so that the caller can create the file.
std::optional<FileHandle> RecordFile::open_with_fallback(const std::string& name, bool reopening,
                                                         Entry& entry, std::source_location where) {
  constexpr FileAccess kOrder[] = {FileAccess::kReadWrite, FileAccess::kWriteOnly,
                                   FileAccess::kReadOnly};
  OsFailure failure = OsFailure::kNone;
  for (FileAccess access : kOrder) {
    const OpenResult opened = os_.open(name, access);
    if (opened.failure == OsFailure::kNone) {
      entry.access = access;
      return opened.handle;
    }
    failure = opened.failure;
    if (failure == OsFailure::kNotFound && access == FileAccess::kReadWrite && !reopening) {
      return std::nullopt;
    }
    if (failure == OsFailure::kReadOnlyFileSystem) {
      entry.read_only_file_system = true;
    } else if (failure != OsFailure::kAccessDenied) {
      break;
    }
  }
  raise_run_error(number_for(failure, reopening ? Step::kReopen : Step::kOpen), where);
}

void RecordFile::open_random(std::string_view name, int file_number, int record_length,
                             std::source_location where) {
  if (name.empty()) raise_run_error(kBadFileNameOrNumber, where);
  const std::string full = full_name(name, where);
  if (file_number < 1 || file_number > 255) raise_run_error(kBadFileNameOrNumber, where);
  if (find(file_number) != nullptr) raise_run_error(kFileAlreadyOpen, where);
  if (record_length < 1 || record_length > 32767) raise_run_error(kIllegalFunctionCall, where);

  NameResult found = find_name(os_, full);
  if (found.failure != OsFailure::kNone) {
    raise_run_error(number_for(found.failure, Step::kOpen), where);
  }

  Entry entry;
  entry.file_number = file_number;
  entry.record_length = record_length;
  entry.name = std::move(found.name);

  std::optional<FileHandle> opened = open_with_fallback(entry.name, false, entry, where);
  if (!opened) {
    // The file is missing: create it empty, give that handle back at once and open the file
    // again. The created file stays whatever happens next.
    const OpenResult created = os_.create(entry.name);
    if (created.failure != OsFailure::kNone) {
      raise_run_error(number_for(created.failure, Step::kCreate), where);
    }
    entry.created = true;
    const OsFailure closed = os_.close(created.handle);
    if (closed != OsFailure::kNone) raise_run_error(number_for(closed, Step::kCreate), where);
    opened = open_with_fallback(entry.name, true, entry, where);
  }
  const FileHandle handle = *opened;

  // Refusals after the file is open give its handle back first.
  auto refuse = [&](int number) {
    os_.close(handle);
    raise_run_error(number, where);
  };
  const IdentityResult identity = os_.identity(handle);
  if (identity.failure != OsFailure::kNone) refuse(number_for(identity.failure, Step::kOpen));
  // The same file under a second number, by a link or by another spelling of its name: writing
  // through one would change what is read through the other.
  for (const std::unique_ptr<Entry>& open : open_files_) {
    if (open->identity == identity.identity) refuse(kFileAlreadyOpen);
  }
  if (os_.locked_by_other(handle)) refuse(kPermissionDenied);

  entry.handle = handle;
  entry.identity = identity.identity;
  if (!allocated([&] { open_files_.push_back(std::make_unique<Entry>(std::move(entry))); })) {
    refuse(kOutOfMemory);
  }
  by_number_[static_cast<std::size_t>(file_number)] = open_files_.back().get();
}

std::uint32_t RecordFile::file_size(int file_number, std::source_location where) {
  const Entry* entry = find(file_number);
  if (entry == nullptr) raise_run_error(kBadFileNameOrNumber, where);
  const SizeResult size = os_.size(entry->handle);
  if (size.failure != OsFailure::kNone) raise_run_error(size_number_for(size.failure), where);
  // The size is answered in 32 bits; a larger file has records that cannot be reached.
  if (size.size > kLastPosition) raise_run_error(kBadRecordNumber, where);
  return static_cast<std::uint32_t>(size.size);
}

// The checks that read_record and write_record share, in this order: the record number (before
// anything else, also before the file), the file, the buffer's length, the record's position.
RecordFile::Transfer RecordFile::check_transfer(int file_number, std::int32_t record_number,
                                                std::size_t length, std::source_location where) {
  if (record_number < 1) raise_run_error(kBadRecordNumber, where);
  Entry* entry = find(file_number);
  if (entry == nullptr) raise_run_error(kBadFileNameOrNumber, where);
  if (length > static_cast<std::size_t>(entry->record_length)) {
    raise_run_error(kBadRecordLength, where);
  }
  return {entry, record_position(record_number, entry->record_length, where)};
}

void RecordFile::read_record(int file_number, std::int32_t record_number,
                             std::span<std::byte> buffer, std::source_location where) {
  const Transfer to = check_transfer(file_number, record_number, buffer.size(), where);
  if (buffer.empty()) return;
  const TransferResult read = os_.read_at(to.entry->handle, buffer, to.position);
  if (read.failure != OsFailure::kNone) {
    raise_run_error(number_for(read.failure, Step::kRead), where);
  }
  // What lies beyond the end of the file reads as 0x00.
  if (read.count < buffer.size()) {
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(read.count), buffer.end(), std::byte{0});
  }
}

void RecordFile::write_record(int file_number, std::int32_t record_number,
                              std::span<const std::byte> buffer, std::source_location where) {
  const Transfer to = check_transfer(file_number, record_number, buffer.size(), where);
  Entry* entry = to.entry;
  if (buffer.empty()) return;
  const TransferResult written = os_.write_at(entry->handle, buffer, to.position);
  if (written.count > 0) entry->written = true;
  if (written.failure == OsFailure::kNone && written.count == buffer.size()) return;
  const int number = write_failure_number(written.failure, entry->read_only_file_system);
  if (number == kDiskFull) {
    // The file is closed at once and its number freed; what the disk took stays in the file.
    const auto at =
        std::find_if(open_files_.begin(), open_files_.end(),
                     [&](const std::unique_ptr<Entry>& open) { return open.get() == entry; });
    const std::unique_ptr<Entry> full = take(static_cast<std::size_t>(at - open_files_.begin()));
    release(*full);
  }
  raise_run_error(number, where);
}

void RecordFile::empty_file(int file_number, std::source_location where) {
  Entry* entry = find(file_number);
  if (entry == nullptr) raise_run_error(kBadFileNameOrNumber, where);
  if (entry->access == FileAccess::kReadOnly) return;
  const OsFailure failure = os_.truncate_to_empty(entry->handle);
  entry->written = true;  // the file changed: its new length is made durable at the close
  if (failure != OsFailure::kNone) {
    raise_run_error(number_for(failure, Step::kWrite, entry->read_only_file_system), where);
  }
}

// Makes a written file durable (its data, and the directory entry of a file this run created)
// and gives its handle back. Answers the first failure; the handle is released in any case.
OsFailure RecordFile::release(Entry& entry) {
  OsFailure failure = OsFailure::kNone;
  if (entry.written) {
    failure = os_.sync(entry.handle);
    if (failure == OsFailure::kCannotSync) failure = OsFailure::kNone;
    if (failure == OsFailure::kNone && entry.created) {
      failure = os_.sync_directory_of(entry.name);
      if (failure == OsFailure::kCannotSync) failure = OsFailure::kNone;
    }
  }
  const OsFailure closed = os_.close(entry.handle);
  entry.handle = {};
  return failure != OsFailure::kNone ? failure : closed;
}

void RecordFile::close_all(std::source_location where) {
  while (!open_files_.empty()) {
    // The entry is removed before its handle is given back, so that a failure here is reported
    // once and the next call goes on with the files after it.
    const std::unique_ptr<Entry> entry = take(0);
    const OsFailure failure = release(*entry);
    if (failure != OsFailure::kNone) {
      const Step step = entry->written ? Step::kCloseWritten : Step::kCloseUnwritten;
      raise_run_error(number_for(failure, step, entry->read_only_file_system), where);
    }
  }
}

void assign_fixed(std::span<const std::byte> source, std::span<std::byte> destination) {
  const std::size_t copied = std::min(source.size(), destination.size());
  if (copied > 0) std::memmove(destination.data(), source.data(), copied);
  std::fill(destination.begin() + static_cast<std::ptrdiff_t>(copied), destination.end(),
            std::byte{0x20});
}

std::string_view field_to_text(std::span<const std::byte> field) {
  return std::string_view(reinterpret_cast<const char*>(field.data()), field.size());
}

}  // namespace plovrix
