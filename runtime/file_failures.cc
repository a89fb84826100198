/*
 * Maps a failed file call to a run error number through one switch on the failure, refined by the
 * step where the same failure needs different answers. The write and size functions settle their
 * special cases first and pass the rest to that switch. No state is kept, and pairs not singled
 * out become kPathFileAccessError.
 */
#include "runtime/file_failures.h"

#include "runtime/run_error.h"

namespace plovrix {

namespace {

bool is_writing(FileStep step) {
  // Closing a written file counts, since a full disk may show only when the data is made durable.
  return step == FileStep::kWrite || step == FileStep::kCloseWritten;
}

}  // namespace

int number_for(OsFailure failure, FileStep step, bool read_only_file_system) {
  const bool opening =
      step == FileStep::kOpen || step == FileStep::kCreate || step == FileStep::kReopen;
  switch (failure) {
    case OsFailure::kNotFound:
      // Creating expects the file to be missing, so not found here means its directory.
      if (step == FileStep::kCreate) return kPathNotFound;
      if (step == FileStep::kOpen || step == FileStep::kReopen) return kFileNotFound;
      return kPathFileAccessError;
    case OsFailure::kNotADirectory:
      return opening ? kPathNotFound : kPathFileAccessError;
    case OsFailure::kReadOnlyFileSystem:
    case OsFailure::kInUse:
      return kPermissionDenied;
    case OsFailure::kNoSpace:
      if (step == FileStep::kCreate) return kTooManyFiles;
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
      // Writing through a handle opened only for reading fails as a bad handle; the flag turns
      // that into the number kReadOnlyFileSystem gets.
      return step == FileStep::kWrite && read_only_file_system ? kPermissionDenied
                                                               : kPathFileAccessError;
    case OsFailure::kNotSeekable:
      return step == FileStep::kRead || step == FileStep::kWrite ? kBadRecordNumber
                                                                 : kPathFileAccessError;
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

// Kept out of line, off the path of every record written.
int write_failure_number(OsFailure failure, bool read_only_file_system) {
  // Left as kNone, a short write would end as kPathFileAccessError; kNoSpace with kWrite gives
  // kDiskFull.
  if (failure == OsFailure::kNone) failure = OsFailure::kNoSpace;
  return number_for(failure, FileStep::kWrite, read_only_file_system);
}

int size_number_for(OsFailure failure) {
  switch (failure) {
    case OsFailure::kIoError:
    case OsFailure::kWriteFault:
    case OsFailure::kNoDevice:
    case OsFailure::kNoMedium:
    case OsFailure::kWrongMedium:
      // These five failures ignore the step, so kRead does not affect the number.
      return number_for(failure, FileStep::kRead);
    default:
      return kBadRecordNumber;
  }
}

}  // namespace plovrix
