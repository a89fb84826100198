#include "runtime/platform/signals-posix.h"

#include <signal.h>

namespace plovrix {

namespace {

// Per signal: 0 not read yet, 1 ignored at start, 2 not ignored. Written only by sigaction's
// answer, so a handler that asks first gets the same answer as the program would.
volatile sig_atomic_t g_start_disposition[NSIG] = {};

}  // namespace

bool ignored_at_start(int signal_number) {
  if (signal_number <= 0 || signal_number >= NSIG) return false;
  if (g_start_disposition[signal_number] == 0) {
    struct sigaction found {};
    const bool ignored =
        sigaction(signal_number, nullptr, &found) == 0 && found.sa_handler == SIG_IGN;
    g_start_disposition[signal_number] = ignored ? 1 : 2;
  }
  return g_start_disposition[signal_number] == 1;
}

void install_handler(int signal_number, void (*handler)(int), int flags) {
  if (ignored_at_start(signal_number)) return;
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

}  // namespace plovrix
