// The file calls of a POSIX system (Linux), with errno sorted into failure kinds.
#include "runtime/platform/os_files-posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/platform/posix_calls-posix.h"
#include "runtime/platform/posix_parts.h"

namespace plovrix {

OsFailure failure_of(int error) {
  switch (error) {
    case ENOENT:
      return OsFailure::kNotFound;
    case ENOTDIR:
      return OsFailure::kNotADirectory;
    case EACCES:
    case EPERM:
      return OsFailure::kAccessDenied;
    case EROFS:
      return OsFailure::kReadOnlyFileSystem;
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:  // an open with O_NONBLOCK meets another program's lease
      return OsFailure::kInUse;
    case EISDIR:
      return OsFailure::kIsADirectory;
    case ENOSPC:
    case EDQUOT:
      return OsFailure::kNoSpace;
    case EFBIG:
      return OsFailure::kTooLarge;
    case EIO:
      return OsFailure::kIoError;
    case ENXIO:
    case ENODEV:
      return OsFailure::kNoDevice;
    case ENOMEDIUM:
      return OsFailure::kNoMedium;
    case EMEDIUMTYPE:
      return OsFailure::kWrongMedium;
    case EBADF:
      return OsFailure::kBadHandle;
    case ESPIPE:
      return OsFailure::kNotSeekable;
    default:  // 0 among them: a failed call that names no reason
      return OsFailure::kOther;
  }
}

namespace {

// The answer of the call just made: its result, and errno when it failed.
CallAnswer answer_of(long result) { return {result, result < 0 ? errno : 0}; }

OsFailure last_failure() { return failure_of(errno); }

// A device failure (EIO) in a call that stores data (a write, a cut, a sync, or the close of a
// handle written through) is the device failing to store it: a write fault.
OsFailure storing(OsFailure failure) {
  return failure == OsFailure::kIoError ? OsFailure::kWriteFault : failure;
}

int fd(FileHandle handle) { return static_cast<int>(handle.value); }

class PosixFiles final : public OsFiles {
 public:
  EntryState entry_state(const std::string& path) override {
    struct stat info;
    if (retried(g_posix_calls.fstatat, AT_FDCWD, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
      return EntryState::kPresent;
    return errno == ENOENT ? EntryState::kAbsent : EntryState::kUnknown;
  }

  ListingResult list_directory(const std::string& directory) override {
    const char* path = directory.empty() ? "." : directory.c_str();
    DIR* listing = retried(g_posix_calls.opendir, path);
    if (listing == nullptr) {
      // A directory that may be searched but not listed, or that is missing, tells nothing; the
      // open reports a missing one.
      if (errno == EACCES || errno == EPERM) return {{}, false, OsFailure::kNone, true};
      if (errno == ENOENT || errno == ENOTDIR) return {{}, false};
      return {{}, false, last_failure()};
    }
    ListingResult result;
    while (const dirent* entry = retried(g_posix_calls.readdir, listing)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") result.names.emplace_back(name);
    }
    const int read_error = errno;
    g_posix_calls.closedir(listing);
    // A directory removed while it is the current directory lists nothing and reports ENOENT.
    if (read_error != 0 && read_error != ENOENT) return {{}, false, failure_of(read_error)};
    return result;
  }

  OpenResult open(const std::string& name, FileAccess access) override {
    int mode = O_RDWR;
    if (access == FileAccess::kWriteOnly) mode = O_WRONLY;
    if (access == FileAccess::kReadOnly) mode = O_RDONLY;
    return opened(name, mode, 0);
  }

  OpenResult create(const std::string& name, std::optional<FileHandle> permissions_of) override {
    mode_t permissions = 0666;  // less the umask, as the open applies it
    if (permissions_of) {
      struct stat source;
      if (retried(g_posix_calls.fstat, fd(*permissions_of), &source) != 0) {
        return {{}, last_failure()};
      }
      // A copy's bits, as cp gives a new one; the owner keeps read and write, to fill it.
      permissions = (source.st_mode & 0777) | S_IRUSR | S_IWUSR;
    }
    return opened(name, O_WRONLY | O_CREAT, permissions);
  }

  TransferResult read_at(FileHandle handle, std::span<std::byte> buffer,
                         std::uint64_t position) override {
    // The usual read: one call that fills the buffer.
    const ssize_t got =
        g_posix_calls.pread(fd(handle), buffer.data(), buffer.size(), static_cast<off_t>(position));
    if (got == static_cast<ssize_t>(buffer.size())) return {buffer.size()};
    return read_rest(handle, buffer, position, answer_of(got));
  }

  TransferResult write_at(FileHandle handle, std::span<const std::byte> bytes,
                          std::uint64_t position) override {
    // The usual write: one call that stores every byte.
    const ssize_t put =
        g_posix_calls.pwrite(fd(handle), bytes.data(), bytes.size(), static_cast<off_t>(position));
    if (put == static_cast<ssize_t>(bytes.size()) && put > 0) {
      note_written(fd(handle));
      return {bytes.size()};
    }
    return write_rest(handle, bytes, position, answer_of(put));
  }

  SizeResult size(FileHandle handle) override {
    const off_t noted = retried(g_posix_calls.lseek, fd(handle), off_t{0}, SEEK_CUR);
    if (noted < 0) return {0, last_failure()};
    const off_t end = retried(g_posix_calls.lseek, fd(handle), off_t{0}, SEEK_END);
    const int end_error = errno;
    if (retried(g_posix_calls.lseek, fd(handle), noted, SEEK_SET) < 0) return {0, last_failure()};
    if (end < 0) return {0, failure_of(end_error)};
    return {static_cast<std::uint64_t>(end)};
  }

  OsFailure truncate_to_empty(FileHandle handle) override {
    note_written(fd(handle));
    if (retried(g_posix_calls.ftruncate, fd(handle), off_t{0}) == 0) return OsFailure::kNone;
    // EINVAL: a device or pipe, which has no length to cut.
    return errno == EINVAL ? OsFailure::kNone : storing(last_failure());
  }

  OsFailure sync(FileHandle handle) override {
    return storing(sync_outcome([&] { return answer_of(g_posix_calls.fsync(fd(handle))); }));
  }

  OsFailure sync_directory_of(const std::string& name) override {
    const std::size_t slash = name.find_last_of('/');
    std::string directory = ".";
    if (slash == 0) directory = "/";
    if (slash != std::string::npos && slash > 0) directory = name.substr(0, slash);
    const int handle =
        retried(g_posix_calls.open, directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (handle < 0) {
      // A directory that may not be read cannot be opened to be synced: nothing to be done.
      if (errno == EACCES || errno == EPERM) return OsFailure::kCannotSync;
      return storing(last_failure());
    }
    OsFailure failure = sync(FileHandle{handle});
    g_posix_calls.close(handle);
    return failure;
  }

  OsFailure close(FileHandle handle) override {
    const auto noted = std::find(written_.begin(), written_.end(), fd(handle));
    const bool written = noted != written_.end();
    if (written) written_.erase(noted);
    const OsFailure failure = close_outcome(answer_of(g_posix_calls.close(fd(handle))));
    return written ? storing(failure) : failure;
  }

  bool locked_by_other(FileHandle handle) override {
    // A POSIX or OFD record lock held for writing on any byte blocks a read lock on the whole file.
    struct flock query = whole_file(F_RDLCK);
    int asked = retried(g_posix_calls.fcntl_lock, fd(handle), F_OFD_GETLK, &query);
    // Kernels before 3.15 refuse the query for open-file-description locks; the classic query
    // sees the record locks of every other process, of both kinds.
    if (asked != 0 && errno == EINVAL) {
      query = whole_file(F_RDLCK);
      asked = retried(g_posix_calls.fcntl_lock, fd(handle), F_GETLK, &query);
    }
    if (asked == 0 && query.l_type == F_WRLCK) return true;
    return flock_held_by_other(handle);
  }

  OsFailure hold_lock(FileHandle handle) override {
    // Another program's whole-file lock is looked for first, so that the look cannot touch the
    // lock held next where the system makes whole-file locks of record locks (NFS).
    if (flock_held_by_other(handle)) return OsFailure::kInUse;
    // A record lock of the whole file, which lasts until the handle is closed and which every
    // program that looks for record locks sees, a second run among them. A handle that may only
    // read can take a shared one, which still refuses every run that would write the file.
    const int status = retried(g_posix_calls.fcntl, fd(handle), F_GETFL, 0);
    struct flock whole =
        whole_file(status >= 0 && (status & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK);
    int taken = retried(g_posix_calls.fcntl_lock, fd(handle), F_OFD_SETLK, &whole);
    // Kernels before 3.15 have only the locks of a process; held as long here, as the program
    // opens the file once.
    if (taken != 0 && errno == EINVAL) {
      taken = retried(g_posix_calls.fcntl_lock, fd(handle), F_SETLK, &whole);
    }
    if (taken != 0 && (errno == EAGAIN || errno == EACCES)) return OsFailure::kInUse;
    // Any other refusal (ENOLCK: the file system keeps no locks) leaves the file unlocked, as
    // before.
    return OsFailure::kNone;
  }

  IdentityResult identity(FileHandle handle) override {
    struct stat info;
    if (retried(g_posix_calls.fstat, fd(handle), &info) != 0) return {{}, last_failure()};
    return {{static_cast<std::uint64_t>(info.st_dev), 0, static_cast<std::uint64_t>(info.st_ino)}};
  }

 private:
  // As many symbolic links as the kernel follows in one name.
  static constexpr int kMostLinks = 40;

  static OpenResult opened(const std::string& name, int flags, mode_t permissions) {
    // A symbolic link at the end of the name is never followed by the open itself: it is looked
    // at first, and the name it holds is opened in its place. So no link put there after the
    // look can be followed. O_NONBLOCK makes an open that meets another program's lease fail at
    // once instead of waiting for the lease to be broken; it is cleared again for the transfers.
    std::string path = name;
    for (int links = 0;; ++links) {
      const int handle =
          retried(g_posix_calls.open, path.c_str(),
                  flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, permissions);
      if (handle >= 0) {
        const int status = retried(g_posix_calls.fcntl, handle, F_GETFL, 0);
        if (status >= 0) retried(g_posix_calls.fcntl, handle, F_SETFL, status & ~O_NONBLOCK);
        return {FileHandle{handle}};
      }
      if (errno != ELOOP || links == kMostLinks) return {{}, last_failure()};
      const LinkTarget link = followed_link(path);
      if (link.failure != OsFailure::kNone) return {{}, link.failure};
      path = link.path;
    }
  }

  struct LinkTarget {
    std::string path;
    OsFailure failure = OsFailure::kNone;
  };

  // The name that the symbolic link `path` holds, as a path from the current directory, when
  // the link belongs to the running user or to the administrator. Anyone else's link is refused
  // as the kernel refuses it in a shared directory, so that no other user steers what is read
  // or written. The link is opened itself, so that its owner and its name are of one link.
  static LinkTarget followed_link(const std::string& path) {
    const int link = retried(g_posix_calls.open, path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    if (link < 0) return {{}, last_failure()};
    LinkTarget result;
    struct stat info;
    char held[PATH_MAX];
    if (retried(g_posix_calls.fstatat, link, "", &info, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
      result.failure = last_failure();
    } else if (!S_ISLNK(info.st_mode)) {
      result.path = path;  // no longer a link: the next open takes what is there now
    } else if (info.st_uid != geteuid() && info.st_uid != 0) {
      result.failure = OsFailure::kAccessDenied;
    } else {
      const ssize_t length = retried(g_posix_calls.readlinkat, link, "", held, sizeof held);
      if (length < 0) {
        result.failure = last_failure();
      } else if (static_cast<std::size_t>(length) == sizeof held) {
        result.failure = OsFailure::kOther;  // longer than any name the system takes
      } else {
        const std::string_view target(held, static_cast<std::size_t>(length));
        // A relative name is taken from the link's own directory.
        const std::size_t slash = path.find_last_of('/');
        if (!target.starts_with('/') && slash != std::string::npos) {
          result.path = path.substr(0, slash + 1);
        }
        result.path += target;
      }
    }
    g_posix_calls.close(link);
    return result;
  }

  // Whether another program holds the file under an exclusive whole-file lock (flock). A shared
  // lock that is granted is given back at once: the file is never held under a lock of this kind.
  static bool flock_held_by_other(FileHandle handle) {
    if (retried(g_posix_calls.flock, fd(handle), LOCK_SH | LOCK_NB) != 0) {
      return errno == EWOULDBLOCK;
    }
    retried(g_posix_calls.flock, fd(handle), LOCK_UN);
    return false;
  }

  static struct flock whole_file(short type) {
    struct flock whole;
    std::memset(&whole, 0, sizeof whole);
    whole.l_type = type;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0;
    return whole;
  }

  // A read may stop short inside the file (a network or user-space file system, a signal after
  // some bytes): only a read that gets nothing is the end of the file. Rare, so out of line.
  [[gnu::cold]] static TransferResult read_rest(FileHandle handle, std::span<std::byte> buffer,
                                                std::uint64_t position, CallAnswer first) {
    return transfer_rest(first, buffer.size(), [&](std::size_t done) {
      return answer_of(g_posix_calls.pread(fd(handle), buffer.data() + done, buffer.size() - done,
                                           static_cast<off_t>(position + done)));
    });
  }

  [[gnu::cold]] TransferResult write_rest(FileHandle handle, std::span<const std::byte> bytes,
                                          std::uint64_t position, CallAnswer first) {
    TransferResult written = transfer_rest(first, bytes.size(), [&](std::size_t done) {
      return answer_of(g_posix_calls.pwrite(fd(handle), bytes.data() + done, bytes.size() - done,
                                            static_cast<off_t>(position + done)));
    });
    if (written.count > 0) note_written(fd(handle));
    written.failure = storing(written.failure);
    return written;
  }

  // Looked up on every record written: the program holds two files open at most, so a short list
  // is the cheapest place to keep them.
  void note_written(int handle) {
    for (int noted : written_) {
      if (noted == handle) return;
    }
    written_.push_back(handle);
  }

  std::vector<int> written_;  // handles that data was stored through
};

}  // namespace

std::unique_ptr<OsFiles> make_posix_files() { return std::make_unique<PosixFiles>(); }

}  // namespace plovrix
