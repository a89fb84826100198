// The process on Windows: the standard handles, the clock, disk failures as failures, and the
// console events.
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "runtime/platform/process.h"
#include "runtime/platform/windows_parts.h"
#include "runtime/platform/windows_versions.h"

namespace plovrix {

namespace {

// The status Windows gives a console program that a console event ended.
constexpr UINT kEndedByConsoleEvent = 0xC000013A;
// How long a console event waits for the run to end by itself. Windows ends the program once the
// handler returns, and at the latest 5 seconds after closing the window.
constexpr DWORD kStopWaitMs = 3000;
constexpr int kPauseStepMs = 10;

// Set by the control handler: the run ends at its next console step, as at its normal end.
std::atomic<int> g_stop_status{0};

// The NUL device is a character device too, so only the console's own call tells.
bool is_console(DWORD which) {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return TRUE;  // handled: neither key ever stops the program
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
      // The run ends by itself at its next console step, closing its files and giving the
      // console back; this thread only waits for that end.
      g_stop_status = static_cast<int>(kEndedByConsoleEvent);
      Sleep(kStopWaitMs);
      // Not ended in time (a step that never reaches the console): give the console back here.
      // The lock keeps the restore out of a drawing, and the process ends while it is held, so
      // nothing draws afterwards; no exit handler runs that could wait for the lock.
      console_lock().lock();
      restore_console_locked();
      TerminateProcess(GetCurrentProcess(), kEndedByConsoleEvent);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

class WindowsProcess final : public Process {
 public:
  WindowsProcess()
      : input_is_console_(is_console(STD_INPUT_HANDLE)),
        output_is_console_(is_console(STD_OUTPUT_HANDLE)) {
    // A missing disk or a drive that is not ready comes back as a failed call, never as a
    // dialog that asks the operator.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    SetConsoleCtrlHandler(on_console_event, TRUE);
  }

  bool input_is_console() const override { return input_is_console_; }
  bool output_is_console() const override { return output_is_console_; }

  void write_output(std::string_view bytes) override {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    while (!bytes.empty()) {
      DWORD written = 0;
      if (!WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
          written == 0) {
        return;  // nothing can be done about a standard output that refuses
      }
      bytes.remove_prefix(written);
    }
  }

  int read_input_byte() override {
    unsigned char byte;
    DWORD got = 0;
    // A pipe whose writer has gone (ERROR_BROKEN_PIPE) is at its end like any other input.
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) || got != 1) return -1;
    return byte;
  }

  std::int64_t now_ms() override { return static_cast<std::int64_t>(windows_tick_ms()); }

  void pause_ms(int ms) override {
    for (int waited = 0; waited < ms && g_stop_status == 0; waited += kPauseStepMs) {
      Sleep(static_cast<DWORD>(std::min(kPauseStepMs, ms - waited)));
    }
  }

  int stop_status() const override { return g_stop_status; }

 private:
  const bool input_is_console_;
  const bool output_is_console_;
};

}  // namespace

std::unique_ptr<Process> make_windows_process() { return std::make_unique<WindowsProcess>(); }

}  // namespace plovrix
