// How the POSIX file layer reads the answers of its system calls, kept apart from the calls so
// that short and interrupted transfers, which a test cannot bring about on a real file, can be
// played through with scripted answers.
#pragma once

#include <cerrno>
#include <cstddef>

#include "runtime/platform/os_files.h"

namespace plovrix {

/// The answer of one system call: its result (a byte count, or 0), or -1 with the error number.
struct CallAnswer {
  long result = 0;
  int error = 0;
};

/// The failure kind of an error number. An error number of 0 after a failed call names no reason
/// and is kOther, never kNone.
OsFailure failure_of(int error);

/// Moves the rest of `size` bytes once the first call of `transfer_once` answered `first`: by
/// calls of `transfer_once(done)`, each for the bytes from `done` on, until all are moved, a call
/// moves none (the end of the file, or a disk that takes no more) or a call fails. An interrupted
/// call is made again.
template <typename TransferOnce>
TransferResult transfer_rest(CallAnswer first, std::size_t size, TransferOnce transfer_once) {
  std::size_t done = 0;
  for (CallAnswer answer = first;; answer = transfer_once(done)) {
    if (answer.result < 0) {
      if (answer.error == EINTR) continue;
      return {done, failure_of(answer.error)};
    }
    if (answer.result == 0) break;
    done += static_cast<std::size_t>(answer.result);
    if (done >= size) break;
  }
  return {done};
}

/// Moves `size` bytes as transfer_rest does, from the first call on. The usual full transfer is
/// one call.
template <typename TransferOnce>
TransferResult transfer_all(std::size_t size, TransferOnce transfer_once) {
  if (size == 0) return {};
  return transfer_rest(transfer_once(0), size, transfer_once);
}

/// What `sync_once` (an fsync) answered, made again while it is interrupted. A device or pipe,
/// which keeps nothing to make durable, cannot be synced.
template <typename SyncOnce>
OsFailure sync_outcome(SyncOnce sync_once) {
  for (;;) {
    const CallAnswer answer = sync_once();
    if (answer.result == 0) return OsFailure::kNone;
    if (answer.error == EINTR) continue;
    return answer.error == EINVAL ? OsFailure::kCannotSync : failure_of(answer.error);
  }
}

/// What a close answered. The handle is released whatever the answer, so a close is never made
/// again; an interrupted one has closed the file (Linux releases the handle first).
inline OsFailure close_outcome(CallAnswer answer) {
  if (answer.result == 0 || answer.error == EINTR) return OsFailure::kNone;
  return failure_of(answer.error);
}

}  // namespace plovrix
