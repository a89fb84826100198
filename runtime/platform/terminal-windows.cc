// The terminal on Windows: the console through CONIN$ and CONOUT$, its cells written with their
// PC glyphs and colours, its key records turned into PC key results, and one restore used by
// every end, the console events' included.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <exception>
#include <vector>

#include "runtime/platform/cp437.h"
#include "runtime/platform/terminal.h"
#include "runtime/platform/windows_keys.h"
#include "runtime/platform/windows_parts.h"
#include "runtime/platform/windows_versions.h"

namespace plovrix {

namespace {

// The console as found at start, and whether it has been given back; read by the restore, which
// may run on the control handler's thread, always under console_lock().
struct FoundConsole {
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  DWORD input_mode = 0;
  DWORD output_mode = 0;
  CONSOLE_CURSOR_INFO cursor{};
  WORD attribute = 7;
  bool modes_set = false;
  bool cursor_hidden = false;
  bool restored = false;
  SMALL_RECT window{};  // the visible window when the cells were last drawn
  int end_row = 0;      // the logical cursor (1-based, column 81 allowed); 0: none noted
  int end_column = 0;
};

FoundConsole g_console;

bool attached_console() {
  return g_console.input != INVALID_HANDLE_VALUE && g_console.output != INVALID_HANDLE_VALUE;
}

HANDLE open_console(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

// The visible window of the screen buffer: the cells are drawn at its top-left, not at the
// top of the scroll-back.
SMALL_RECT visible_window() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(g_console.output, &info)) return {0, 0, kColumns - 1, kRows - 1};
  return info.srWindow;
}

// A console attribute of a PC attribute: its colour bits are the same; blink (bit 7) is shown
// steady.
WORD console_attribute(std::uint8_t attribute) { return attribute & 0x7F; }

CHAR_INFO console_cell(const Cell& cell) {
  CHAR_INFO shown;
  shown.Char.UnicodeChar = static_cast<WCHAR>(kCp437Glyphs[cell.code]);
  shown.Attributes = console_attribute(cell.attribute);
  return shown;
}

// The flags that every console takes; the others (QuickEdit, insert, the VT modes) came later
// and are refused by some consoles.
constexpr DWORD kBasicInputFlags = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                   ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT;
constexpr DWORD kBasicOutputFlags = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;

// A console refuses a whole mode for one flag it does not know: then the mode is asked for again
// with the basic flags alone, so that line input and echo are off even there.
void set_console_mode(HANDLE handle, DWORD mode, DWORD basic_flags) {
  if (!kWindowsXpPaths && SetConsoleMode(handle, mode)) return;
  SetConsoleMode(handle, mode & basic_flags);
}

// The restore of an end (a normal exit, a crash) that may meet the control handler holding the
// lock: that one restores the console and ends the program itself, so this one never waits.
void restore_at_an_end() {
  if (!console_lock().try_lock()) return;
  restore_console_locked();
  console_lock().unlock();
}

// The filter is called by the system, so it has the system's calling convention (on 32 bits a
// lambda's would be the wrong one).
LONG WINAPI restore_after_a_crash(EXCEPTION_POINTERS*) {
  restore_at_an_end();
  return EXCEPTION_CONTINUE_SEARCH;
}

class WindowsTerminal final : public Terminal {
 public:
  WindowsTerminal() {
    g_console.input = open_console(L"CONIN$");
    g_console.output = open_console(L"CONOUT$");
    if (!attached_console()) {
      for (HANDLE handle : {g_console.input, g_console.output}) {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
      }
      g_console.input = g_console.output = INVALID_HANDLE_VALUE;
      return;
    }
    GetConsoleMode(g_console.input, &g_console.input_mode);
    GetConsoleMode(g_console.output, &g_console.output_mode);
    GetConsoleCursorInfo(g_console.output, &g_console.cursor);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(g_console.output, &info)) {
      g_console.attribute = info.wAttributes;
      g_console.window = info.srWindow;
    }
    // Keys come one by one as they are pressed: no line editing, no echo, Ctrl-C as a key, and
    // no QuickEdit, under which a mouse selection would freeze the program. Resizes are reported.
    DWORD input_mode = g_console.input_mode;
    input_mode &= ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                      ENABLE_ECHO_INPUT | ENABLE_QUICK_EDIT_MODE |
                                      ENABLE_MOUSE_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
    input_mode |= ENABLE_EXTENDED_FLAGS | ENABLE_WINDOW_INPUT;
    set_console_mode(g_console.input, input_mode, kBasicInputFlags);
    // A cell written in the last column never moves the cursor on to the next row.
    set_console_mode(g_console.output,
                     g_console.output_mode & ~static_cast<DWORD>(ENABLE_WRAP_AT_EOL_OUTPUT),
                     kBasicOutputFlags);
    g_console.modes_set = true;
    std::set_terminate([] {
      restore_at_an_end();
      std::abort();
    });
    std::atexit(restore_at_an_end);
    // A crash gives the console back too, then ends the program as it would have.
    SetUnhandledExceptionFilter(restore_after_a_crash);
  }

  bool attached() const override { return attached_console(); }

  void show(const CellGrid& cells, int cursor_row, int cursor_column, bool cleared) override {
    std::lock_guard<std::mutex> hold(console_lock());
    if (!attached_console() || g_console.restored) return;
    if (!g_console.cursor_hidden) {
      CONSOLE_CURSOR_INFO hidden = g_console.cursor;
      hidden.bVisible = FALSE;
      SetConsoleCursorInfo(g_console.output, &hidden);
      g_console.cursor_hidden = true;
    }
    const SMALL_RECT window = visible_window();
    const bool moved = window.Left != g_console.window.Left || window.Top != g_console.window.Top;
    if (moved || redraw_) {
      redraw_ = false;
      shown_valid_ = false;
      cleared = true;  // the window moved or changed size: what lies around the grid is stale
    }
    g_console.window = window;
    if (cleared) blank_around_grid(window, cells[kRows * kColumns - 1].attribute);
    draw_changed_rows(cells, window);
    g_console.end_row = cursor_row;
    g_console.end_column = cursor_column;
  }

  bool redraw_requested() override {
    take_pending_records();
    return redraw_;
  }

  std::string read_key(int wait_ms) override {
    if (!attached_console() || input_failed_) return {};
    const std::uint64_t deadline =
        windows_tick_ms() + static_cast<std::uint64_t>(std::max(wait_ms, 0));
    for (;;) {
      if (!ready_.empty()) {
        std::string key = std::move(ready_.front());
        ready_.pop_front();
        return key;
      }
      const std::uint64_t now = windows_tick_ms();
      if (now >= deadline && !has_pending_records()) return {};
      const DWORD waited = WaitForSingleObject(
          g_console.input, static_cast<DWORD>(now < deadline ? deadline - now : 0));
      if (waited == WAIT_FAILED) input_failed_ = true;
      if (waited != WAIT_OBJECT_0 || !take_one_record()) return {};
    }
  }

  bool input_ended() const override {
    return ready_.empty() && (!attached_console() || input_failed_);
  }

  void discard_typed() override {
    if (!attached_console()) return;
    FlushConsoleInputBuffer(g_console.input);
    ready_.clear();
  }

  void take_rest_of_key() override {
    // The release of the key is still to come: take it in, so that it never reaches the program
    // that runs next.
    if (!attached_console()) return;
    ready_.clear();
    while (WaitForSingleObject(g_console.input, kKeyReleaseWaitMs) == WAIT_OBJECT_0) {
      INPUT_RECORD record;
      DWORD got = 0;
      if (!ReadConsoleInputW(g_console.input, &record, 1, &got) || got == 0) break;
      if (record.EventType == KEY_EVENT && !record.Event.KeyEvent.bKeyDown) break;
    }
  }

  void restore() override {
    std::lock_guard<std::mutex> hold(console_lock());
    restore_console_locked();
  }

 private:
  static constexpr DWORD kKeyReleaseWaitMs = 100;

  // Blanks the visible window right of column 80 and below row 25.
  static void blank_around_grid(const SMALL_RECT& window, std::uint8_t attribute) {
    const int width = window.Right - window.Left + 1;
    const int height = window.Bottom - window.Top + 1;
    DWORD written;
    for (int row = 0; row < height; ++row) {
      const int from = row < kRows ? kColumns : 0;
      if (from >= width) continue;
      const COORD at{static_cast<SHORT>(window.Left + from), static_cast<SHORT>(window.Top + row)};
      const DWORD length = static_cast<DWORD>(width - from);
      FillConsoleOutputCharacterW(g_console.output, L' ', length, at, &written);
      FillConsoleOutputAttribute(g_console.output, console_attribute(attribute), length, at,
                                 &written);
    }
  }

  // Writes the band of rows from the first that differs from what is shown to the last.
  void draw_changed_rows(const CellGrid& cells, const SMALL_RECT& window) {
    int first = 0, last = kRows - 1;
    if (shown_valid_) {
      auto row_differs = [&](int row) {
        return !std::equal(cells.begin() + row * kColumns, cells.begin() + (row + 1) * kColumns,
                           shown_.begin() + row * kColumns);
      };
      while (first < kRows && !row_differs(first)) ++first;
      if (first == kRows) return;
      while (last > first && !row_differs(last)) --last;
    }
    std::vector<CHAR_INFO> band(static_cast<std::size_t>((last - first + 1) * kColumns));
    std::transform(cells.begin() + first * kColumns, cells.begin() + (last + 1) * kColumns,
                   band.begin(), console_cell);
    SMALL_RECT region{window.Left, static_cast<SHORT>(window.Top + first),
                      static_cast<SHORT>(window.Left + kColumns - 1),
                      static_cast<SHORT>(window.Top + last)};
    WriteConsoleOutputW(g_console.output, band.data(),
                        COORD{kColumns, static_cast<SHORT>(last - first + 1)}, COORD{0, 0},
                        &region);
    shown_ = cells;
    shown_valid_ = true;
  }

  static bool has_pending_records() {
    DWORD count = 0;
    return GetNumberOfConsoleInputEvents(g_console.input, &count) && count > 0;
  }

  // Takes one input record: a key gives its PC results, a resize asks for a redraw, anything
  // else (focus, menu, mouse) is dropped. False when the console gives no more input.
  bool take_one_record() {
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputW(g_console.input, &record, 1, &got) || got == 0) {
      input_failed_ = true;
      return false;
    }
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      redraw_ = true;
      return true;
    }
    if (record.EventType != KEY_EVENT) return true;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    const ConsoleKeyRecord neutral{
        .key_down = key.bKeyDown != 0,
        .repeat_count = key.wRepeatCount,
        .virtual_key = key.wVirtualKeyCode,
        .scan_code = key.wVirtualScanCode,
        .character = static_cast<char16_t>(key.uChar.UnicodeChar),
        .key_state = key.dwControlKeyState,
    };
    for (std::string& result : keys_.decode(neutral)) ready_.push_back(std::move(result));
    return true;
  }

  // Takes the records before the next key, so that a resize is seen while no key is read.
  void take_pending_records() {
    if (!attached_console()) return;
    INPUT_RECORD record;
    DWORD got = 0;
    while (PeekConsoleInputW(g_console.input, &record, 1, &got) && got == 1 &&
           record.EventType != KEY_EVENT && take_one_record()) {
    }
  }

  CellGrid shown_{};
  bool shown_valid_ = false;
  bool redraw_ = false;
  bool input_failed_ = false;  // the console's input can no longer be read
  ConsoleKeyDecoder keys_;
  std::deque<std::string> ready_;  // key results of records already taken
};

}  // namespace

std::mutex& console_lock() {
  static std::mutex lock;
  return lock;
}

void restore_console_locked() {
  if (!attached_console() || g_console.restored) return;
  g_console.restored = true;
  if (g_console.end_row > 0) {
    // The cursor stands at the logical cursor; column 81 shows in column 80.
    const COORD at{
        static_cast<SHORT>(g_console.window.Left + std::min(g_console.end_column, 80) - 1),
        static_cast<SHORT>(g_console.window.Top + g_console.end_row - 1)};
    SetConsoleCursorPosition(g_console.output, at);
  }
  SetConsoleCursorInfo(g_console.output, &g_console.cursor);
  SetConsoleTextAttribute(g_console.output, g_console.attribute);
  if (g_console.modes_set) {
    // Keys typed and not read never reach the program that runs next.
    FlushConsoleInputBuffer(g_console.input);
    SetConsoleMode(g_console.input, g_console.input_mode);
    SetConsoleMode(g_console.output, g_console.output_mode);
  }
}

std::unique_ptr<Terminal> open_windows_terminal() { return std::make_unique<WindowsTerminal>(); }

}  // namespace plovrix
