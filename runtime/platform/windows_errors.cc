#include "runtime/platform/windows_errors.h"

namespace plovrix {

// Codes 1 to 88 are the old system's own extended error codes, so the numbered failures follow
// them one to one; the larger codes are the newer names of the same conditions.
OsFailure failure_of_windows_error(std::uint32_t code) {
  switch (code) {
    case 0:  // ERROR_SUCCESS
      return OsFailure::kNone;
    case 2:  // ERROR_FILE_NOT_FOUND
    case 3:  // ERROR_PATH_NOT_FOUND
      return OsFailure::kNotFound;
    case 267:  // ERROR_DIRECTORY: a part of the path is a file
      return OsFailure::kNotADirectory;
    case 5:  // ERROR_ACCESS_DENIED
      return OsFailure::kAccessDenied;
    case 6:  // ERROR_INVALID_HANDLE
      return OsFailure::kBadHandle;
    case 15:  // ERROR_INVALID_DRIVE
    case 20:  // ERROR_BAD_UNIT
    case 55:  // ERROR_DEV_NOT_EXIST
      return OsFailure::kNoDevice;
    case 19:  // ERROR_WRITE_PROTECT
      return OsFailure::kReadOnlyFileSystem;
    case 21:    // ERROR_NOT_READY
    case 1112:  // ERROR_NO_MEDIA_IN_DRIVE
      return OsFailure::kNoMedium;
    case 26:    // ERROR_NOT_DOS_DISK
    case 1785:  // ERROR_UNRECOGNIZED_MEDIA
      return OsFailure::kWrongMedium;
    case 29:  // ERROR_WRITE_FAULT
      return OsFailure::kWriteFault;
    case 23:    // ERROR_CRC
    case 25:    // ERROR_SEEK
    case 27:    // ERROR_SECTOR_NOT_FOUND
    case 30:    // ERROR_READ_FAULT
    case 31:    // ERROR_GEN_FAILURE
    case 483:   // ERROR_DEVICE_HARDWARE_ERROR
    case 1117:  // ERROR_IO_DEVICE
      return OsFailure::kIoError;
    case 32:    // ERROR_SHARING_VIOLATION
    case 33:    // ERROR_LOCK_VIOLATION
    case 1224:  // ERROR_USER_MAPPED_FILE: a mapped file cannot be cut
      return OsFailure::kInUse;
    case 39:    // ERROR_HANDLE_DISK_FULL
    case 82:    // ERROR_CANNOT_MAKE: the directory takes no more entries
    case 112:   // ERROR_DISK_FULL
    case 1295:  // ERROR_DISK_QUOTA_EXCEEDED
      return OsFailure::kNoSpace;
    case 223:  // ERROR_FILE_TOO_LARGE
      return OsFailure::kTooLarge;
    default:  // among them ERROR_TOO_MANY_OPEN_FILES (4), ERROR_INVALID_NAME (123)
      return OsFailure::kOther;
  }
}

}  // namespace plovrix
