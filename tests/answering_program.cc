// Tests only: the real program over the real POSIX layer, with one use of one system call
// answered in the system's place.
//
//   answering_program                      the program as it is, counting its calls
//   answering_program CALL USE ANSWER      CALL's USE-th call (from 1) answers ANSWER
//
// CALL names an entry of the POSIX layer's call table; "open:NEW.ZEM" counts only the opens of
// a path that ends so (the same for opendir and fstatat), "poll:output" only the waits for a
// handle to take output ("poll:input" the others). ANSWER is an error name (EIO, ...), an error
// name and a count ("EINTR*3": that use and the next two fail so), "short" (half the bytes moved),
// "short+ENOSPC" (half the bytes, then the next call of the kind fails), "hold-output" (the
// terminal on standard output stops taking output, as after XOFF, before the call is made), or
// "stall" (the call waits, as on a slow disk, until a file "go" is in the working directory,
// for 30 seconds at most, and is then the system's own).
// Every other call is the system's own. At the end the uses of each call are written to "calls"
// in the working directory, and the status is 254 when a descriptor into it (other than a
// standard handle) is still open.
#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "app/main_routine.h"
#include "runtime/platform/platform.h"
#include "runtime/platform/posix_calls-posix.h"
#include "runtime/program_end.h"

namespace plovrix {
namespace {

enum class Act { kPass, kFail, kShort };

struct Decision {
  Act act = Act::kPass;
  int error = 0;
};

// The fault asked for on the command line.
std::string g_call;
std::string g_path;  // "": every path
int g_use = 0;
int g_error = 0;
int g_times = 1;  // uses in a row, from the USE-th on, that answer g_error
bool g_short = false;
bool g_hold_output = false;
bool g_stall = false;
// The state of the fault as the calls come.
int g_seen = 0;
int g_failures_left = 0;
bool g_fail_next = false;

// The uses of each call, by the call's name and the last part of its path. Fixed storage: the
// calls of signal handlers are counted too.
struct Count {
  char name[48];
  int uses;
};
Count g_counts[64];
int g_count_kinds = 0;

void count(const char* call, const char* path) {
  char name[48];
  if (path == nullptr) {
    snprintf(name, sizeof name, "%s", call);
  } else {
    const char* slash = strrchr(path, '/');
    snprintf(name, sizeof name, "%s:%s", call, slash != nullptr ? slash + 1 : path);
  }
  for (int i = 0; i < g_count_kinds; ++i) {
    if (strcmp(g_counts[i].name, name) == 0) {
      ++g_counts[i].uses;
      return;
    }
  }
  if (g_count_kinds == 64) return;
  memcpy(g_counts[g_count_kinds].name, name, sizeof name);
  g_counts[g_count_kinds++].uses = 1;
}

Decision decide(const char* call, const char* path = nullptr) {
  count(call, path);
  if (g_call != call) return {};
  if (!g_path.empty() && (path == nullptr || !std::string_view(path).ends_with(g_path))) return {};
  ++g_seen;
  if (g_failures_left > 0) {
    --g_failures_left;
    return {Act::kFail, g_error};
  }
  if (g_fail_next) {
    g_fail_next = false;
    return {Act::kFail, g_error};
  }
  if (g_seen != g_use) return {};
  if (g_hold_output) {
    tcflow(1, TCOOFF);
    return {};
  }
  if (g_stall) {
    for (int waited_ms = 0; access("go", F_OK) != 0 && waited_ms < 30000; waited_ms += 10) {
      const timespec pause{0, 10'000'000};
      nanosleep(&pause, nullptr);
    }
    return {};
  }
  if (g_short) {
    g_fail_next = g_error != 0;
    return {Act::kShort};
  }
  g_failures_left = g_times - 1;
  return {Act::kFail, g_error};
}

// Answers a call with a result: the failure decided, or the system's own call.
template <typename Result, typename Call>
Result answer(Decision decision, Result failed, Call call) {
  if (decision.act == Act::kFail) {
    errno = decision.error;
    return failed;
  }
  return call();
}

// Half of `size` for a short transfer, at least one byte.
size_t part_of(Decision decision, size_t size) {
  return decision.act == Act::kShort && size > 1 ? size / 2 : size;
}

const PosixCalls& real() { return system_calls(); }

void install_answers() {
  PosixCalls& calls = g_posix_calls;
  calls.open = [](const char* path, int flags, mode_t mode) {
    return answer(decide("open", path), -1, [&] { return real().open(path, flags, mode); });
  };
  calls.close = [](int fd) {
    // A failed close has released the handle all the same, as Linux does.
    const Decision d = decide("close");
    const int closed = real().close(fd);
    return answer(d, -1, [&] { return closed; });
  };
  calls.read = [](int fd, void* buffer, size_t size) {
    const Decision d = decide("read");
    return answer(d, ssize_t{-1}, [&] { return real().read(fd, buffer, part_of(d, size)); });
  };
  calls.write = [](int fd, const void* bytes, size_t size) {
    const Decision d = decide("write");
    return answer(d, ssize_t{-1}, [&] { return real().write(fd, bytes, part_of(d, size)); });
  };
  calls.pread = [](int fd, void* buffer, size_t size, off_t position) {
    const Decision d = decide("pread");
    return answer(d, ssize_t{-1},
                  [&] { return real().pread(fd, buffer, part_of(d, size), position); });
  };
  calls.pwrite = [](int fd, const void* bytes, size_t size, off_t position) {
    const Decision d = decide("pwrite");
    return answer(d, ssize_t{-1},
                  [&] { return real().pwrite(fd, bytes, part_of(d, size), position); });
  };
  calls.lseek = [](int fd, off_t offset, int whence) {
    return answer(decide("lseek"), off_t{-1}, [&] { return real().lseek(fd, offset, whence); });
  };
  calls.ftruncate = [](int fd, off_t length) {
    return answer(decide("ftruncate"), -1, [&] { return real().ftruncate(fd, length); });
  };
  calls.fsync = [](int fd) {
    return answer(decide("fsync"), -1, [&] { return real().fsync(fd); });
  };
  calls.fstat = [](int fd, struct stat* info) {
    return answer(decide("fstat"), -1, [&] { return real().fstat(fd, info); });
  };
  calls.fstatat = [](int directory, const char* path, struct stat* info, int flags) {
    return answer(decide("fstatat", path), -1,
                  [&] { return real().fstatat(directory, path, info, flags); });
  };
  calls.fcntl = [](int fd, int command, int argument) {
    return answer(decide("fcntl"), -1, [&] { return real().fcntl(fd, command, argument); });
  };
  calls.fcntl_lock = [](int fd, int command, struct flock* lock) {
    return answer(decide("fcntl_lock"), -1, [&] { return real().fcntl_lock(fd, command, lock); });
  };
  calls.flock = [](int fd, int operation) {
    return answer(decide("flock"), -1, [&] { return real().flock(fd, operation); });
  };
  calls.opendir = [](const char* path) {
    return answer(decide("opendir", path), static_cast<DIR*>(nullptr),
                  [&] { return real().opendir(path); });
  };
  calls.readdir = [](DIR* listing) {
    return answer(decide("readdir"), static_cast<dirent*>(nullptr),
                  [&] { return real().readdir(listing); });
  };
  calls.closedir = [](DIR* listing) {
    // A failed closedir has released the listing all the same.
    const Decision d = decide("closedir");
    const int closed = real().closedir(listing);
    return answer(d, -1, [&] { return closed; });
  };
  calls.poll = [](pollfd* handles, nfds_t count, int wait_ms) {
    const char* waits_for = (handles[0].events & POLLOUT) != 0 ? "output" : "input";
    return answer(decide("poll", waits_for), -1,
                  [&] { return real().poll(handles, count, wait_ms); });
  };
  calls.tcgetattr = [](int fd, termios* settings) {
    return answer(decide("tcgetattr"), -1, [&] { return real().tcgetattr(fd, settings); });
  };
  calls.tcsetattr = [](int fd, int when, const termios* settings) {
    return answer(decide("tcsetattr"), -1, [&] { return real().tcsetattr(fd, when, settings); });
  };
  calls.tcflush = [](int fd, int queue) {
    return answer(decide("tcflush"), -1, [&] { return real().tcflush(fd, queue); });
  };
  calls.tcgetpgrp = [](int fd) {
    return answer(decide("tcgetpgrp"), pid_t{-1}, [&] { return real().tcgetpgrp(fd); });
  };
  calls.window_size = [](int fd, winsize* size) {
    return answer(decide("window_size"), -1, [&] { return real().window_size(fd, size); });
  };
}

int error_named(std::string_view name) {
  static const struct {
    const char* name;
    int error;
  } kErrors[] = {
      {"EINTR", EINTR},   {"EAGAIN", EAGAIN}, {"EIO", EIO},         {"ENOSPC", ENOSPC},
      {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},   {"EACCES", EACCES},   {"EPERM", EPERM},
      {"ENOENT", ENOENT}, {"EROFS", EROFS},   {"EMFILE", EMFILE},   {"ENFILE", ENFILE},
      {"EBADF", EBADF},   {"EINVAL", EINVAL}, {"ENOTDIR", ENOTDIR}, {"ENOMEM", ENOMEM},
      {"ENXIO", ENXIO},   {"ENOTTY", ENOTTY}, {"EBUSY", EBUSY},     {"ENOLCK", ENOLCK},
      {"ESTALE", ESTALE}, {"ELOOP", ELOOP},   {"ENODEV", ENODEV},   {"EOVERFLOW", EOVERFLOW},
  };
  for (const auto& known : kErrors) {
    if (name == known.name) return known.error;
  }
  fprintf(stderr, "answering_program: unknown answer %.*s\n", static_cast<int>(name.size()),
          name.data());
  exit(2);
}

void take_fault(const char* call, const char* use, std::string_view answer) {
  g_call = call;
  if (const std::size_t colon = g_call.find(':'); colon != std::string::npos) {
    g_path = g_call.substr(colon + 1);
    g_call.resize(colon);
  }
  g_use = atoi(use);
  if (answer == "hold-output") {
    g_hold_output = true;
  } else if (answer == "stall") {
    g_stall = true;
  } else if (const std::size_t star = answer.find('*'); star != std::string_view::npos) {
    g_error = error_named(answer.substr(0, star));
    g_times = atoi(std::string(answer.substr(star + 1)).c_str());
  } else if (answer.starts_with("short")) {
    g_short = true;
    if (answer.starts_with("short+")) g_error = error_named(answer.substr(6));
  } else {
    g_error = error_named(answer);
  }
}

void write_counts() {
  FILE* out = fopen("calls", "w");
  if (out == nullptr) return;
  for (int i = 0; i < g_count_kinds; ++i)
    fprintf(out, "%s %d\n", g_counts[i].name, g_counts[i].uses);
  fclose(out);
}

// Whether a descriptor of this process still reaches the working directory or a file in it.
bool descriptor_left_in(const char* directory) {
  bool left = false;
  DIR* descriptors = opendir("/proc/self/fd");
  if (descriptors == nullptr) return false;
  const int own = dirfd(descriptors);
  while (const dirent* entry = readdir(descriptors)) {
    const int fd = atoi(entry->d_name);
    // The standard handles are the caller's, whatever they reach.
    if (entry->d_name[0] == '.' || fd == own || fd <= 2) continue;
    char link[PATH_MAX + 1];
    const std::string path = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t length = readlink(path.c_str(), link, PATH_MAX);
    if (length <= 0) continue;
    const std::string_view target(link, static_cast<std::size_t>(length));
    if (target == directory || target.starts_with(std::string(directory) + "/")) {
      fprintf(stderr, "answering_program: descriptor %d left open on %.*s\n", fd,
              static_cast<int>(target.size()), target.data());
      left = true;
    }
  }
  closedir(descriptors);
  return left;
}

}  // namespace
}  // namespace plovrix

int main(int argc, char** argv) {
  if (argc == 4) plovrix::take_fault(argv[1], argv[2], argv[3]);
  char directory[PATH_MAX];
  if (getcwd(directory, sizeof directory) == nullptr) return 2;
  plovrix::install_answers();
  int status;
  {
    plovrix::Platform platform = plovrix::make_system_platform();
    status = plovrix::run_program(platform, plovrix::main_routine);
  }
  plovrix::g_posix_calls = plovrix::system_calls();
  plovrix::write_counts();
  if (plovrix::descriptor_left_in(directory)) return 254;
  return status;
}
