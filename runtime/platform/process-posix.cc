#include <errno.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include "runtime/platform/posix_parts.h"
#include "runtime/platform/process.h"

namespace plovrix {

namespace {

class PosixProcess final : public Process {
 public:
  PosixProcess() : input_is_console_(isatty(0) == 1), output_is_console_(isatty(1) == 1) {
    // With these ignored, Ctrl-C and Ctrl-\ from outside never stop the run, a closed pipe on
    // standard output is a failed write (not reported), and a file-size limit is a full disk.
    for (int signal_number : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) {
      struct sigaction action {};
      action.sa_handler = SIG_IGN;
      sigemptyset(&action.sa_mask);
      sigaction(signal_number, &action, nullptr);
    }
  }

  bool input_is_console() const override { return input_is_console_; }
  bool output_is_console() const override { return output_is_console_; }

  void write_output(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::write(1, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return;  // nothing can be done about a standard output that refuses
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  int read_input_byte() override {
    unsigned char byte;
    for (;;) {
      const ssize_t got = ::read(0, &byte, 1);
      if (got == 1) return byte;
      if (got < 0 && errno == EINTR) continue;
      return -1;  // the end, or an input that cannot be read any more
    }
  }

  std::int64_t now_ms() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  }

  void pause_ms(int ms) override {
    timespec wait{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
  }

 private:
  const bool input_is_console_;
  const bool output_is_console_;
};

}  // namespace

std::unique_ptr<Process> make_posix_process() { return std::make_unique<PosixProcess>(); }

}  // namespace plovrix
