#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "runtime/platform/posix_calls-posix.h"
#include "runtime/platform/posix_parts.h"
#include "runtime/platform/process.h"
#include "runtime/platform/signals-posix.h"

namespace plovrix {

namespace {

// The first termination or hangup signal that came; the program ends at its next console step.
volatile sig_atomic_t g_stop_signal = 0;

// How long one wait for standard input lasts before the stop note is looked at again.
constexpr int kInputPollMs = 50;

void note_stop(int signal_number) {
  if (g_stop_signal == 0) g_stop_signal = signal_number;
}

// Puts the null device onto each standard handle the caller left closed: otherwise the next file
// the program opens would take its number, and texts meant for the screen would be written into
// QUORVAN.ZEM. A closed input is then at its end and a closed output takes everything and keeps
// nothing.
void open_closed_standard_handles() {
  for (int handle = 0; handle <= 2; ++handle) {
    if (retried(g_posix_calls.fcntl, handle, F_GETFD, 0) != -1 || errno != EBADF) continue;
    const int flags = handle == 0 ? O_RDONLY : O_WRONLY;
    // An open takes the lowest free number, which is `handle`: every lower one is open by now.
    if (retried(g_posix_calls.open, "/dev/null", flags | O_NOCTTY, 0) >= 0) continue;
    // No null device (a bare chroot): a pipe with its other end closed is at its end for
    // reading and refuses every write, which is just as harmless.
    int ends[2];
    if (pipe(ends) != 0) _exit(127);  // the handle cannot be filled and must not be taken
    dup2(ends[handle == 0 ? 0 : 1], handle);
    for (int end : ends) {
      if (end != handle) close(end);
    }
  }
}

// Goes up one frame interval after the next tick was asked for, moved on by a timer of the process
// whose signal handler does nothing else. Lock-free, so the handler may touch it.
std::atomic<std::uint32_t> g_frame_ticks{0};
#if defined(__arm__) && defined(__linux__) && __ARM_ARCH < 6
// ARMv5 has no atomic instruction: there the count goes through the Linux kernel's
// compare-and-swap helper (the compiler's __sync functions), which a signal cannot split, though
// the compiler cannot call it always lock-free.
#else
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
#endif

void count_frame_tick(int) { g_frame_ticks.fetch_add(1, std::memory_order_relaxed); }

// The timer that moves g_frame_ticks on, once each time it is set: it stops when nobody asks
// for the next tick, so that a program that waits wakes for nothing.
struct FrameTimer {
  timer_t timer;
  itimerspec once;           // one interval from the moment it is set
  std::uint32_t set_at = 0;  // the count when it was last set; it has fired once that moved on
};

// Makes the frame timer and sets it; false when there can be none. A timer rather than a thread:
// with a second thread, every read and write of a record takes the C library's longer path for
// cancellable calls. Its signal is a real-time one of its own, so that an alarm the caller set
// keeps its meaning; with SA_RESTART the calls it interrupts start again, and every wait that a
// signal ends early is made again or ends its loop as for any other signal.
bool start_frame_timer(FrameTimer& frame_timer, int interval_ms) {
  const int signal_number = SIGRTMIN;
  struct sigaction action {};
  action.sa_handler = count_frame_tick;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (sigaction(signal_number, &action, nullptr) != 0) return false;
  // A signal mask handed over by the caller must not hold the ticks back.
  sigset_t tick;
  sigemptyset(&tick);
  sigaddset(&tick, signal_number);
  sigprocmask(SIG_UNBLOCK, &tick, nullptr);
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = signal_number;
  if (timer_create(CLOCK_MONOTONIC, &event, &frame_timer.timer) != 0) return false;
  frame_timer.once = {{0, 0}, {interval_ms / 1000, (interval_ms % 1000) * 1000000L}};
  frame_timer.set_at = g_frame_ticks.load(std::memory_order_relaxed);
  if (timer_settime(frame_timer.timer, 0, &frame_timer.once, nullptr) != 0) {
    timer_delete(frame_timer.timer);
    return false;
  }
  return true;
}

class PosixProcess final : public Process {
 public:
  PosixProcess() : input_is_console_(isatty(0) == 1), output_is_console_(isatty(1) == 1) {
    // With these ignored, Ctrl-C and Ctrl-\ from outside never stop the run, a closed pipe on
    // standard output is a failed write (not reported), and a file-size limit is a full disk.
    for (int signal_number : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) {
      install_handler(signal_number, SIG_IGN, 0);
    }
  }

  bool input_is_console() const override { return input_is_console_; }
  bool output_is_console() const override { return output_is_console_; }

  void write_output(std::string_view bytes) override {
    // Nothing can be done about a standard output that refuses.
    write_fully(1, bytes.data(), bytes.size());
  }

  int read_input_byte() override {
    unsigned char byte;
    for (;;) {
      if (g_stop_signal != 0) return -1;
      // A pipe that stays open and silent must not hold the run after a stop was asked for: the
      // restarted read would wait for ever, so wait by polls of bounded length first.
      pollfd ready{0, POLLIN, 0};
      const int ready_count = g_posix_calls.poll(&ready, 1, kInputPollMs);
      if (ready_count == 0 || (ready_count < 0 && errno == EINTR)) continue;
      const ssize_t got = g_posix_calls.read(0, &byte, 1);
      if (got == 1) return byte;
      if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      return -1;  // the end, or an input that cannot be read any more
    }
  }

  const std::atomic<std::uint32_t>* frame_ticks(int interval_ms) override {
    if (!timer_asked_for_) {
      timer_asked_for_ = true;
      ticking_ = start_frame_timer(frame_timer_, interval_ms);
    }
    return ticking_ ? &g_frame_ticks : nullptr;
  }

  void next_frame_tick() override {
    const std::uint32_t count = g_frame_ticks.load(std::memory_order_relaxed);
    if (!ticking_ || count == frame_timer_.set_at) return;  // the tick asked for is on its way
    frame_timer_.set_at = count;
    timer_settime(frame_timer_.timer, 0, &frame_timer_.once, nullptr);
  }

  std::int64_t now_ms() override {
    // Read on every write of text to the screen when no frame ticks are kept. The coarse clock
    // costs a fraction of the fine one and never runs ahead of the time; with a step of a few
    // milliseconds the screen paced by it still lags by about one frame interval at most. Where its
    // step is larger, the fine clock is taken.
    static const clockid_t clock = [] {
      timespec step{};
      const bool fine_enough = clock_getres(CLOCK_MONOTONIC_COARSE, &step) == 0 &&
                               step.tv_sec == 0 && step.tv_nsec <= 4'000'000;
      return fine_enough ? CLOCK_MONOTONIC_COARSE : CLOCK_MONOTONIC;
    }();
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  }

  void pause_ms(int ms) override {
    timespec wait{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR && g_stop_signal == 0) {
    }
  }

  int stop_status() const override { return g_stop_signal == 0 ? 0 : 128 + g_stop_signal; }

 private:
  const bool input_is_console_;
  const bool output_is_console_;
  bool timer_asked_for_ = false;
  bool ticking_ = false;
  FrameTimer frame_timer_{};
};

}  // namespace

std::unique_ptr<Process> make_posix_process() {
  // First of all, before any file or terminal is opened and any handler installed.
  open_closed_standard_handles();
  for (int signal_number : {SIGHUP, SIGTERM}) ignored_at_start(signal_number);
  // These end the run as its normal end does, with and without a terminal: the handler only
  // notes the signal (with SA_RESTART, so a file sync it interrupts goes on), and the program
  // delivers its output, closes its files and gives the terminal back before it exits.
  for (int signal_number : {SIGHUP, SIGTERM}) install_handler(signal_number, note_stop, 0);
  return std::make_unique<PosixProcess>();
}

}  // namespace plovrix
