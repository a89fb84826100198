// Which RunError a failed file call becomes: the same failure of the system means a different
// thing to the operator depending on the step of the record-file service it came in.
#pragma once

#include "runtime/platform/os_files.h"

namespace plovrix {

/// The step of the record-file service in which a file call failed.
enum class FileStep {
  kOpen,            // opening an existing file, in any of the three accesses
  kCreate,          // creating a missing file
  kReopen,          // opening the file just created
  kRead,            // a record read
  kWrite,           // a record write
  kCloseWritten,    // making a written file durable and closing it
  kCloseUnwritten,  // closing a file that was never written
};

/// The RunError of a failed file call. `read_only_file_system` is set for a file that could only
/// be opened for reading because its medium takes no writes.
int number_for(OsFailure failure, FileStep step, bool read_only_file_system = false);

/// The RunError of a write that stored less than it was given: with no failure named, the disk
/// was full.
[[gnu::cold, gnu::noinline]] int write_failure_number(OsFailure failure,
                                                      bool read_only_file_system);

/// The RunError of a failed positioning while the size is taken: a device failure keeps its own
/// number, anything else is a bad position.
int size_number_for(OsFailure failure);

}  // namespace plovrix
