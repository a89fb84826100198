#include "runtime/platform/posix_calls-posix.h"

#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

namespace plovrix {

namespace {

// How long a wait for a handle pauses before it asks poll again after a passing failure.
constexpr long kPollAgainPauseNs = 10'000'000;

constexpr PosixCalls kSystemCalls = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    ::close,
    ::read,
    ::write,
    ::pread,
    ::pwrite,
    ::lseek,
    ::ftruncate,
    ::fsync,
    ::fstat,
    ::fstatat,
    ::readlinkat,
    [](int fd, int command, int argument) { return ::fcntl(fd, command, argument); },
    [](int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); },
    ::flock,
    ::opendir,
    ::readdir,
    ::closedir,
    ::poll,
    ::tcgetattr,
    ::tcsetattr,
    ::tcflush,
    ::tcgetpgrp,
    [](int fd, winsize* size) { return ::ioctl(fd, TIOCGWINSZ, size); },
};

}  // namespace

PosixCalls g_posix_calls = kSystemCalls;

const PosixCalls& system_calls() { return kSystemCalls; }

bool wait_ready(int fd, short events) {
  pollfd ready{fd, events, 0};
  while (retried(g_posix_calls.poll, &ready, nfds_t{1}, -1) < 0) {
    // EAGAIN (which POSIX allows) and ENOMEM (Linux, short of memory for the wait) say nothing
    // of the handle: ask again after a short pause, as a write that answers EAGAIN is waited for.
    if (errno != EAGAIN && errno != ENOMEM) return false;
    timespec pause{0, kPollAgainPauseNs};
    nanosleep(&pause, nullptr);
  }
  // A hung-up terminal may still report itself writable; the write that follows then fails.
  return (ready.revents & events) != 0 || (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

// On false, part of the bytes may already be written.
bool write_fully(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = g_posix_calls.write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_ready(fd, POLLOUT)) return false;
      continue;
    }
    // Zero counts as failure, since retrying might never end.
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace plovrix
