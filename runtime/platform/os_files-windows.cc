// The file calls of Windows, with the error codes sorted into failure kinds by one table.
#include <windows.h>

#include <string>
#include <vector>

#include "runtime/platform/os_files.h"
#include "runtime/platform/windows_errors.h"
#include "runtime/platform/windows_parts.h"
#include "runtime/platform/windows_versions.h"

namespace plovrix {

namespace {

OsFailure last_failure() { return failure_of_windows_error(GetLastError()); }

HANDLE os_handle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle.value); }

// A UTF-8 name as the wide calls take it, parts separated by '\'. Empty when it is no UTF-8.
std::wstring wide_name(const std::string& name) {
  if (name.empty()) return L".";
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                                         static_cast<int>(name.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()),
                      wide.data(), length);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

// The 128-bit file number, as GetFileInformationByHandleEx (Windows Vista) gives it for the
// information class FileIdInfo (value 18) from Windows 8 and Windows Server 2012 on. The headers
// of the Windows the program is built for declare neither, so both are written out here.
constexpr int kFileIdInfo = 18;
struct FileIdInfo128 {
  ULONGLONG volume_serial_number;
  BYTE identifier[16];
};
static_assert(sizeof(FileIdInfo128) == 24);

std::string utf8_name(const wchar_t* wide) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string name(static_cast<std::size_t>(length - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, name.data(), length, nullptr, nullptr);
  return name;
}

OVERLAPPED at_position(std::uint64_t position) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(position >> 32);
  return at;
}

bool on_disk(HANDLE handle) { return GetFileType(handle) == FILE_TYPE_DISK; }

class WindowsFiles final : public OsFiles {
 public:
  EntryState entry_state(const std::string& path) override {
    // The file system itself ignores letter case, so any spelling that finds the entry is its.
    const std::wstring wide = wide_name(path);
    if (wide.empty()) return EntryState::kUnknown;
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return EntryState::kPresent;
    return GetLastError() == ERROR_FILE_NOT_FOUND ? EntryState::kAbsent : EntryState::kUnknown;
  }

  ListingResult list_directory(const std::string& directory) override {
    const std::wstring pattern = wide_name(directory) + L"\\*";
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND) return {};
      // A directory that may not be read, or that is missing, tells nothing; the open reports a
      // missing one.
      if (error == ERROR_ACCESS_DENIED || error == ERROR_PATH_NOT_FOUND ||
          error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME) {
        return {{}, false};
      }
      return {{}, false, failure_of_windows_error(error)};
    }
    ListingResult result;
    do {
      const std::string name = utf8_name(found.cFileName);
      if (!name.empty() && name != "." && name != "..") result.names.push_back(name);
    } while (FindNextFileW(search, &found));
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) return {{}, false, failure_of_windows_error(error)};
    return result;
  }

  OpenResult open(const std::string& name, FileAccess access) override {
    DWORD rights = GENERIC_READ | GENERIC_WRITE;
    if (access == FileAccess::kWriteOnly) rights = GENERIC_WRITE;
    if (access == FileAccess::kReadOnly) rights = GENERIC_READ;
    return opened(name, rights, OPEN_EXISTING);
  }

  // A new file takes the attributes Windows gives any new file; it has no permission bits to copy.
  OpenResult create(const std::string& name, std::optional<FileHandle>) override {
    return opened(name, GENERIC_WRITE, OPEN_ALWAYS);
  }

  TransferResult read_at(FileHandle handle, std::span<std::byte> buffer,
                         std::uint64_t position) override {
    OVERLAPPED at = at_position(position);
    DWORD got = 0;
    if (!ReadFile(os_handle(handle), buffer.data(), static_cast<DWORD>(buffer.size()), &got, &at)) {
      const DWORD error = GetLastError();
      // A read at or beyond the end of the file is no failure: fewer bytes came.
      if (error == ERROR_HANDLE_EOF) return {got};
      return {got, failure_of_windows_error(error)};
    }
    return {got};
  }

  TransferResult write_at(FileHandle handle, std::span<const std::byte> bytes,
                          std::uint64_t position) override {
    std::size_t stored = 0;
    while (stored < bytes.size()) {
      OVERLAPPED at = at_position(position + stored);
      DWORD count = 0;
      if (!WriteFile(os_handle(handle), bytes.data() + stored,
                     static_cast<DWORD>(bytes.size() - stored), &count, &at)) {
        return {stored + count, last_failure()};
      }
      if (count == 0) break;  // the system takes no more bytes and names no reason
      stored += count;
    }
    return {stored};
  }

  SizeResult size(FileHandle handle) override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(os_handle(handle), &size)) return {0, last_failure()};
    return {static_cast<std::uint64_t>(size.QuadPart)};
  }

  OsFailure truncate_to_empty(FileHandle handle) override {
    // A device or pipe has no length to cut.
    if (!on_disk(os_handle(handle))) return OsFailure::kNone;
    // The end is set where the file pointer stands; every read and write names its own
    // position, so nothing else reads the pointer this moves.
    const LARGE_INTEGER start{};
    if (SetFilePointerEx(os_handle(handle), start, nullptr, FILE_BEGIN) &&
        SetEndOfFile(os_handle(handle))) {
      return OsFailure::kNone;
    }
    return last_failure();
  }

  OsFailure sync(FileHandle handle) override {
    if (!on_disk(os_handle(handle))) return OsFailure::kCannotSync;
    return FlushFileBuffers(os_handle(handle)) ? OsFailure::kNone : last_failure();
  }

  OsFailure sync_directory_of(const std::string&) override {
    // The file system keeps directory entries durable itself; there is no call for it.
    return OsFailure::kCannotSync;
  }

  OsFailure close(FileHandle handle) override {
    return CloseHandle(os_handle(handle)) ? OsFailure::kNone : last_failure();
  }

  bool locked_by_other(FileHandle handle) override {
    // A shared lock of the whole file is refused while another program holds an exclusive lock
    // on any byte of it. One that is granted is given back at once.
    OVERLAPPED from_start{};
    if (LockFileEx(os_handle(handle), LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                   &from_start)) {
      UnlockFileEx(os_handle(handle), 0, MAXDWORD, MAXDWORD, &from_start);
      return false;
    }
    return GetLastError() == ERROR_LOCK_VIOLATION;
  }

  OsFailure hold_lock(FileHandle handle) override {
    // An exclusive lock of the whole file, which the check above of a second run sees; it lasts
    // until the handle is closed. A file system without locks leaves the file unlocked.
    OVERLAPPED from_start{};
    if (LockFileEx(os_handle(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   MAXDWORD, MAXDWORD, &from_start)) {
      return OsFailure::kNone;
    }
    return GetLastError() == ERROR_LOCK_VIOLATION ? OsFailure::kInUse : OsFailure::kNone;
  }

  IdentityResult identity(FileHandle handle) override {
    // The 128-bit file number where the system has one: on ReFS two files may share the 64-bit
    // index. Else (Windows XP to 7, or a file system without it) the 64-bit file index.
    const FileInformationByHandleEx information_ex = find_file_information_by_handle_ex();
    FileIdInfo128 id;
    if (information_ex && information_ex(os_handle(handle), kFileIdInfo, &id, sizeof id)) {
      std::uint64_t high = 0, low = 0;
      for (int i = 0; i < 8; ++i) {
        low |= static_cast<std::uint64_t>(id.identifier[i]) << (8 * i);
        high |= static_cast<std::uint64_t>(id.identifier[8 + i]) << (8 * i);
      }
      return {{id.volume_serial_number, high, low}};
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(os_handle(handle), &info)) return {{}, last_failure()};
    return {{info.dwVolumeSerialNumber, 0,
             (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow}};
  }

 private:
  static OpenResult opened(const std::string& name, DWORD rights, DWORD disposition) {
    const std::wstring wide = wide_name(name);
    if (wide.empty()) return {{}, failure_of_windows_error(ERROR_INVALID_NAME)};
    // Others may read and write the file, but never delete or rename it while it is open.
    HANDLE handle = CreateFileW(wide.c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {{}, last_failure()};
    return {FileHandle{reinterpret_cast<std::intptr_t>(handle)}};
  }
};

}  // namespace

std::unique_ptr<OsFiles> make_windows_files() { return std::make_unique<WindowsFiles>(); }

}  // namespace plovrix
