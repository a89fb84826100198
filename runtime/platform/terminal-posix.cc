// The terminal on POSIX: /dev/tty in raw mode, the cells drawn as ANSI escape sequences in frames
// written whole with the signals that would restore the terminal held back, typed bytes decoded
// into PC keys, and one restore used by every end, signal handlers included.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "runtime/platform/ansi_keys.h"
#include "runtime/platform/ansi_screen.h"
#include "runtime/platform/posix_parts.h"
#include "runtime/platform/signals-posix.h"
#include "runtime/platform/terminal.h"

namespace plovrix {

namespace {

// The state the handlers need lives here, outside any object, and is read by them only.
int g_fd = -1;
termios g_found{};  // the settings found at start
termios g_raw{};
bool g_have_settings = false;
volatile sig_atomic_t g_modes_set = 0;  // cursor hidden and autowrap off on the terminal
volatile sig_atomic_t g_restored = 0;
volatile sig_atomic_t g_redraw_requested = 0;
volatile sig_atomic_t g_size_stale = 1;
char g_end_bytes[64];  // what shows the cursor at the logical cursor again
volatile sig_atomic_t g_end_length = 0;

constexpr char kHideCursorNoWrap[] = "\x1b[?25l\x1b[?7l";
// How long one look for typed bytes waits while the rest of a key is awaited.
constexpr int kKeyPollMs = 10;

void write_all(const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(g_fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // a hung-up terminal takes nothing more
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

// Safe in a signal handler: only write and tcsetattr on bytes made beforehand.
void show_cursor_and_settings(int when) {
  if (g_modes_set) {
    write_all(g_end_bytes, static_cast<std::size_t>(g_end_length));
    g_modes_set = 0;
  }
  // TCSAFLUSH drops bytes typed and not read, so no part of a key reaches the shell.
  if (g_have_settings) tcsetattr(g_fd, when, &g_found);
}

void restore_once() {
  if (g_restored) return;
  g_restored = 1;
  const int saved_errno = errno;
  show_cursor_and_settings(TCSAFLUSH);
  errno = saved_errno;
}

void on_end_signal(int signal_number) {
  restore_once();
  _exit(128 + signal_number);
}

void on_crash_signal(int signal_number) {
  restore_once();
  raise(signal_number);  // the handler was reset, so this ends the process as the signal would
}

void on_resize(int) {
  g_size_stale = 1;
  g_redraw_requested = 1;
}

void on_continue(int) {
  const int saved_errno = errno;
  if (!g_restored && g_have_settings && tcgetpgrp(g_fd) == getpgrp()) {
    tcsetattr(g_fd, TCSANOW, &g_raw);
  }
  g_redraw_requested = 1;
  errno = saved_errno;
}

void install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

void on_stop(int) {
  const int saved_errno = errno;
  // Give the shell a usable terminal while the program is stopped.
  if (!g_restored) show_cursor_and_settings(TCSANOW);
  install(SIGTSTP, SIG_DFL, 0);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  // Continued: SIGCONT has put raw mode back and asked for a redraw.
  install(SIGTSTP, on_stop, 0);
  errno = saved_errno;
}

void append_number(int value, std::string& out) { out += std::to_string(value); }

class PosixTerminal final : public Terminal {
 public:
  PosixTerminal() {
    g_fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (g_fd < 0) return;
    if (tcgetattr(g_fd, &g_found) == 0) {
      g_have_settings = true;
      g_raw = g_found;
      // With ISIG off, Ctrl-C, Ctrl-\ and Ctrl-Z arrive as bytes 3, 28 and 26 and stop nothing;
      // with IXON off, Ctrl-S cannot freeze the screen.
      g_raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
      g_raw.c_oflag &= ~OPOST;
      g_raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
      g_raw.c_cflag &= ~(CSIZE | PARENB);
      g_raw.c_cflag |= CS8;
      g_raw.c_cc[VMIN] = 1;
      g_raw.c_cc[VTIME] = 0;
      // TCSANOW keeps the keys typed before the program started: they are answers too.
      tcsetattr(g_fd, TCSANOW, &g_raw);
    }
    install_handler(SIGTERM, on_end_signal, 0);
    install_handler(SIGHUP, on_end_signal, 0);
    for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
      install(signal_number, on_crash_signal, SA_RESETHAND);
    }
    install(SIGWINCH, on_resize, SA_RESTART);
    install(SIGCONT, on_continue, SA_RESTART);
    install(SIGTSTP, on_stop, 0);
    std::set_terminate([] {
      restore_once();
      std::abort();
    });
    std::atexit(restore_once);
  }

  bool attached() const override { return g_fd >= 0; }

  void show(const CellGrid& cells, int cursor_row, int cursor_column, bool cleared) override {
    if (g_fd < 0 || g_restored) return;
    if (cleared) screen_.erase_all();  // a terminal larger than the grid is blanked outside it too
    if (g_redraw_requested) {
      g_redraw_requested = 0;
      screen_.erase_all();
    }
    frame_.clear();
    const TerminalSize shown = size();
    screen_.render(cells, shown.rows, shown.columns, frame_);
    write_frame(frame_, cursor_row, cursor_column, shown);
  }

  bool redraw_requested() override { return g_redraw_requested != 0; }

  std::string read_key(int wait_ms) override {
    std::string key = keys_.next_key(now_ms());
    if (!key.empty()) return key;
    read_typed(wait_ms);
    return keys_.next_key(now_ms());
  }

  void take_rest_of_key() override {
    while (keys_.holds_partial()) read_typed(kKeyPollMs);
  }

  void discard_typed() override {
    if (g_fd >= 0) tcflush(g_fd, TCIFLUSH);
    keys_.clear();
  }

  void restore() override { restore_once(); }

 private:
  struct TerminalSize {
    int rows;
    int columns;
  };

  // Rows and columns; 25 x 80 when the terminal does not say.
  TerminalSize size() {
    if (g_size_stale) {
      g_size_stale = 0;
      winsize size{};
      if (ioctl(g_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        size_ = {size.ws_row, size.ws_col};
      } else {
        size_ = {25, 80};
      }
    }
    return size_;
  }

  static std::int64_t now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  }

  // Feeds the bytes typed so far to the key decoder; when none are there, waits up to `wait_ms`
  // for the first.
  void read_typed(int wait_ms) {
    if (g_fd < 0) {
      timespec wait{0, wait_ms * 1000000L};
      nanosleep(&wait, nullptr);
      return;
    }
    pollfd ready{g_fd, POLLIN, 0};
    if (poll(&ready, 1, wait_ms) <= 0 || !(ready.revents & POLLIN)) return;
    char typed[256];
    const ssize_t got = ::read(g_fd, typed, sizeof typed);
    if (got > 0) keys_.feed(std::string_view(typed, static_cast<std::size_t>(got)), now_ms());
  }

  // Writes one frame whole, and notes the logical cursor where every end shows the cursor again.
  void write_frame(std::string_view bytes, int cursor_row, int cursor_column, TerminalSize shown) {
    std::string end = "\x1b[0m\x1b[";
    append_number(std::min(cursor_row, shown.rows), end);
    end += ';';
    append_number(std::min({cursor_column, 80, shown.columns}), end);
    end += "H\x1b[?7h\x1b[?25h";
    // A restore that lands inside an escape sequence would garble the terminal: hold the
    // signals that restore until the frame is written and the end position is noted.
    sigset_t hold, before;
    sigemptyset(&hold);
    for (int signal_number : {SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH}) {
      sigaddset(&hold, signal_number);
    }
    sigprocmask(SIG_BLOCK, &hold, &before);
    if (!bytes.empty()) {
      if (!g_modes_set) write_all(kHideCursorNoWrap, sizeof kHideCursorNoWrap - 1);
      write_all(bytes.data(), bytes.size());
      g_modes_set = 1;
    }
    end.copy(g_end_bytes, sizeof g_end_bytes);
    g_end_length = static_cast<sig_atomic_t>(std::min(end.size(), sizeof g_end_bytes));
    sigprocmask(SIG_SETMASK, &before, nullptr);
  }

  TerminalSize size_{25, 80};
  AnsiScreen screen_;
  std::string frame_;  // bytes of the frame being built
  KeyDecoder keys_;
};

}  // namespace

std::unique_ptr<Terminal> open_posix_terminal() { return std::make_unique<PosixTerminal>(); }

}  // namespace plovrix
