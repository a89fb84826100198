// Signal handlers installed the way a caller expects: a signal that the caller left ignored (as
// nohup does for the hangup) stays ignored, and calls that a handler interrupts start again.
#pragma once

namespace plovrix {

/// Whether `signal_number` was ignored when the program started. The disposition is read the
/// first time each signal is asked about, so the first question must come before any handler for
/// that signal is installed by other means; install_handler asks before it installs.
bool ignored_at_start(int signal_number);

/// Installs `handler` (or SIG_IGN, SIG_DFL) for `signal_number` with `flags` plus SA_RESTART and
/// nothing blocked while it runs; does nothing when the signal was ignored at start. Safe inside a
/// signal handler.
void install_handler(int signal_number, void (*handler)(int), int flags);

}  // namespace plovrix
