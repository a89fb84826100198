// The system calls of the POSIX layer, made through one table so that a test can answer in the
// system's place, and the rules every answer is read by: an interrupted call is made again, a
// handle that answers EAGAIN is waited for. Included only by the *-posix.cc files and their tests.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include <cerrno>
#include <type_traits>

struct winsize;

namespace plovrix {

/// Every call of the POSIX layer that can fail for a reason of the system's. The entries start
/// as the system's own calls; a test may replace any of them before the platform is made. Read
/// from signal handlers too, so entries are changed only while no handler can run.
struct PosixCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, size_t size);
  ssize_t (*write)(int fd, const void* bytes, size_t size);
  ssize_t (*pread)(int fd, void* buffer, size_t size, off_t position);
  ssize_t (*pwrite)(int fd, const void* bytes, size_t size, off_t position);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*ftruncate)(int fd, off_t length);
  int (*fsync)(int fd);
  int (*fstat)(int fd, struct stat* info);
  int (*fstatat)(int directory, const char* path, struct stat* info, int flags);
  ssize_t (*readlinkat)(int directory, const char* path, char* target, size_t size);
  int (*fcntl)(int fd, int command, int argument);  // F_GETFD, F_GETFL, F_SETFL
  int (*fcntl_lock)(int fd, int command, struct flock* lock);
  int (*flock)(int fd, int operation);
  DIR* (*opendir)(const char* path);
  dirent* (*readdir)(DIR* listing);
  int (*closedir)(DIR* listing);
  int (*poll)(pollfd* handles, nfds_t count, int wait_ms);
  int (*tcgetattr)(int fd, termios* settings);
  int (*tcsetattr)(int fd, int when, const termios* settings);
  int (*tcflush)(int fd, int queue);
  pid_t (*tcgetpgrp)(int fd);
  int (*window_size)(int fd, winsize* size);  // TIOCGWINSZ
};

/// The table the POSIX layer calls through.
extern PosixCalls g_posix_calls;

/// The system's own calls, for a test that answers only some uses of a call in its place.
const PosixCalls& system_calls();

/// Makes `call` with `arguments` again for as long as it fails with EINTR: a signal is not a
/// failure. Answers the last result; errno is that of the last call, and 0 when a call that
/// answers a null pointer names no reason (the end of a directory). Never for close or
/// closedir, which release their handle even when they fail. Safe in a signal handler.
template <typename Result, typename... Parameters, typename... Arguments>
Result retried(Result (*call)(Parameters...), Arguments... arguments) {
  for (;;) {
    errno = 0;
    const Result result = call(arguments...);
    bool failed;
    if constexpr (std::is_pointer_v<Result>) {
      failed = result == nullptr;
    } else {
      failed = result < 0;
    }
    if (!failed || errno != EINTR) return result;
  }
}

/// Waits until `fd` is ready for `events` (a handle a caller left non-blocking answers EAGAIN
/// where a blocking one would wait); a poll that fails with EAGAIN or ENOMEM is made again after
/// a short pause. False when it never will be: the other end hung up or the handle fails. Safe in
/// a signal handler.
bool wait_ready(int fd, short events);

/// Writes all of `bytes` to `fd`, a terminal or standard output: an interrupted write is made
/// again, a handle that takes nothing for now (EAGAIN) is waited for, a short write goes on with
/// the rest. False when the handle refuses for good (hung up, EIO). Safe in a signal handler.
bool write_fully(int fd, const char* bytes, size_t size);

}  // namespace plovrix
