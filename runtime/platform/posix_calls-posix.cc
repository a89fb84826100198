#include "runtime/platform/posix_calls-posix.h"

#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace plovrix {

namespace {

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
  if (retried(g_posix_calls.poll, &ready, nfds_t{1}, -1) < 0) return false;
  // A hung-up terminal may still report itself writable; the write that follows then fails.
  return (ready.revents & events) != 0 || (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

bool write_fully(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = g_posix_calls.write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_ready(fd, POLLOUT)) return false;
      continue;
    }
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace plovrix
