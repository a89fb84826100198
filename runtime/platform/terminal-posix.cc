// The terminal on POSIX: raw mode, the cells drawn as ANSI escape sequences in frames written
// whole with the signals that would restore the terminal held back, typed bytes decoded into PC
// keys, and one restore used by every end, signal handlers included.
//
// Drawing and keys each go to the standard handle of their role (output, input) when that is a
// terminal, else to the controlling terminal, but only while the program is in its foreground: a
// background job never sets up the terminal for a role its standard handles do not fill, so with
// both redirected it runs to its end as with no terminal.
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
#include "runtime/platform/posix_calls-posix.h"
#include "runtime/platform/posix_parts.h"
#include "runtime/platform/process.h"
#include "runtime/platform/signals-posix.h"
#include "runtime/platform/terminal.h"

namespace plovrix {

namespace {

// The state the handlers need lives here, outside any object, and is read by them only.
int g_draw_fd = -1;      // where the cells are drawn; -1: nowhere
int g_key_fd = -1;       // where keys are read; -1: no keys will come
int g_settings_fd = -1;  // the terminal put into raw mode: the one of the keys, else of drawing
termios g_found{};       // its settings found at start
termios g_raw{};
bool g_have_settings = false;  // raw mode was set, so the found settings are to be put back
volatile sig_atomic_t g_modes_set = 0;  // cursor hidden and autowrap off on the terminal
volatile sig_atomic_t g_restored = 0;
volatile sig_atomic_t g_redraw_requested = 0;
volatile sig_atomic_t g_size_stale = 1;
char g_end_bytes[64];  // what shows the cursor at the logical cursor again
volatile sig_atomic_t g_end_length = 0;

// Before the first frame: the ASCII sets in G0 and G1 with G0 shifted in, insert mode and origin
// mode off and the scroll region the whole screen (an earlier program may have left any of them),
// then the cursor hidden and autowrap off.
constexpr char kStartModes[] = "\x1b(B\x1b)B\x0f\x1b[4l\x1b[?6l\x1b[r\x1b[?25l\x1b[?7l";
// How long one look for typed bytes waits while the rest of a key is awaited.
constexpr int kKeyPollMs = 10;

// A terminal that takes its output slowly (a slow line, output stopped by flow control) is
// waited for, also on a handle an earlier program left non-blocking: a frame counts as shown once
// every byte of it is written. A hung-up or failing terminal takes nothing more.
void write_all(const char* bytes, std::size_t length) { write_fully(g_draw_fd, bytes, length); }

// The signals whose handlers run while the program runs: stop, continue, resize, and the end
// signals that note a stop. Held back while a frame or the restore is written.
sigset_t terminal_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal_number : {SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH}) {
    sigaddset(&signals, signal_number);
  }
  return signals;
}

// Sets terminal settings. Safe in a signal handler.
bool set_settings(int when, const termios& settings) {
  return retried(g_posix_calls.tcsetattr, g_settings_fd, when, &settings) == 0;
}

// Safe in a signal handler: only write and tcsetattr on bytes made beforehand.
void show_cursor_and_settings(int when) {
  if (g_modes_set) {
    write_all(g_end_bytes, static_cast<std::size_t>(g_end_length));
    g_modes_set = 0;
  }
  // TCSAFLUSH drops bytes typed and not read, so no part of a key reaches the shell. A terminal
  // that refuses (hung up) has nobody left to give it back to.
  if (g_have_settings) set_settings(when, g_found);
}

void restore_once() {
  const int saved_errno = errno;
  // No stop or continue handler may run in between; the flag is set only once the terminal is
  // given back, so that a crash in the middle still restores.
  const sigset_t hold = terminal_signals();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &hold, &before);
  if (!g_restored) {
    show_cursor_and_settings(TCSAFLUSH);
    g_restored = 1;
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = saved_errno;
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
  // Raw mode again only from the foreground, where changing the settings cannot stop the
  // program; a terminal that is not the controlling one has no foreground.
  const pid_t foreground = retried(g_posix_calls.tcgetpgrp, g_settings_fd);
  const bool may_set = foreground == getpgrp() || (foreground < 0 && errno == ENOTTY);
  if (!g_restored && g_have_settings && may_set) set_settings(TCSANOW, g_raw);
  g_redraw_requested = 1;
  errno = saved_errno;
}

void on_stop(int) {
  const int saved_errno = errno;
  // Give the shell a usable terminal while the program is stopped.
  if (!g_restored) show_cursor_and_settings(TCSANOW);
  install_handler(SIGTSTP, SIG_DFL, 0);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  // Continued: SIGCONT has put raw mode back and asked for a redraw.
  install_handler(SIGTSTP, on_stop, 0);
  errno = saved_errno;
}

void append_number(int value, std::string& out) { out += std::to_string(value); }

// The controlling terminal, when there is one and the program is in its foreground; else -1.
int open_controlling_terminal() {
  const int fd = retried(g_posix_calls.open, "/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (retried(g_posix_calls.tcgetpgrp, fd) != getpgrp()) {
    g_posix_calls.close(fd);  // a background job: setting it up would stop the program
    return -1;
  }
  return fd;
}

class PosixTerminal final : public Terminal {
 public:
  explicit PosixTerminal(const Process& process) {
    g_key_fd = process.input_is_console() ? 0 : -1;
    g_draw_fd = process.output_is_console() ? 1 : -1;
    if (g_key_fd < 0 || g_draw_fd < 0) {
      const int controlling = open_controlling_terminal();
      if (g_key_fd < 0) g_key_fd = controlling;
      if (g_draw_fd < 0) g_draw_fd = controlling;
    }
    g_settings_fd = g_key_fd >= 0 ? g_key_fd : g_draw_fd;
    if (g_settings_fd < 0) return;
    termios found{};
    if (retried(g_posix_calls.tcgetattr, g_settings_fd, &found) == 0) {
      g_found = found;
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
      g_have_settings = set_settings(TCSANOW, g_raw);
    }
    // Without raw mode a key would wait for Enter and be echoed into the screen: a terminal
    // that refuses raw mode (hung up, or a background job that may not change it) gives no
    // keys, so the question ends as at the end of redirected input and the key wait after a
    // failure report ends at once. Drawing goes on; nothing is to be put back but the cursor.
    keys_usable_ = g_key_fd >= 0 && g_have_settings;
    // Termination and hangup only note a stop (the process does that); the program then ends
    // through its normal end, which gives the terminal back.
    for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
      install_handler(signal_number, on_crash_signal, SA_RESETHAND);
    }
    install_handler(SIGWINCH, on_resize, 0);
    install_handler(SIGCONT, on_continue, 0);
    install_handler(SIGTSTP, on_stop, 0);
    std::set_terminate([] {
      restore_once();
      std::abort();
    });
    std::atexit(restore_once);
  }

  bool attached() const override { return g_draw_fd >= 0; }

  void show(const CellGrid& cells, int cursor_row, int cursor_column, bool cleared) override {
    if (g_draw_fd < 0 || g_restored) return;
    // A terminal larger than the grid is blanked outside it too.
    if (cleared) screen_.grid_cleared();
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
    // Whole keys typed behind it are dropped, as the restore drops every key typed ahead; an
    // unfinished one is read in until it is whole or its ESC wait has run out.
    for (;;) {
      while (!keys_.next_key(now_ms()).empty()) {
      }
      if (!keys_.holds_partial()) return;
      read_typed(kKeyPollMs);
    }
  }

  bool input_ended() const override { return !keys_usable_ && !keys_.holds_partial(); }

  void discard_typed() override {
    if (keys_usable_) retried(g_posix_calls.tcflush, g_key_fd, TCIFLUSH);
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
      if (retried(g_posix_calls.window_size, g_draw_fd, &size) == 0 && size.ws_row > 0 &&
          size.ws_col > 0) {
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
  // for the first. A terminal that was hung up or fails gives no more keys.
  void read_typed(int wait_ms) {
    if (!keys_usable_) {
      timespec wait{0, wait_ms * 1000000L};
      nanosleep(&wait, nullptr);
      return;
    }
    pollfd ready{g_key_fd, POLLIN, 0};
    if (g_posix_calls.poll(&ready, 1, wait_ms) <= 0) return;  // nothing typed, or a signal came
    if (!(ready.revents & POLLIN)) {
      if (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) keys_usable_ = false;
      return;
    }
    char typed[256];
    const ssize_t got = g_posix_calls.read(g_key_fd, typed, sizeof typed);
    if (got > 0) {
      keys_.feed(std::string_view(typed, static_cast<std::size_t>(got)), now_ms());
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      keys_usable_ = false;  // the end of the terminal's input, or EIO once it was hung up
    }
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
    const sigset_t hold = terminal_signals();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &hold, &before);
    if (!bytes.empty()) {
      if (!g_modes_set) write_all(kStartModes, sizeof kStartModes - 1);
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
  bool keys_usable_ = false;  // keys can still come from g_key_fd
};

}  // namespace

std::unique_ptr<Terminal> open_posix_terminal(const Process& process) {
  return std::make_unique<PosixTerminal>(process);
}

}  // namespace plovrix
