// The Windows program on the console it shares with this test: its cells and attributes read
// back with ReadConsoleOutputW, exact key records typed with WriteConsoleInputW, its files and
// its exit status checked. Runs under wine on a terminal (tools/test-windows.sh).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/record_bytes.h"
#include "tests/test_text.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using plovrix::testing::expected_new_file;
using plovrix::testing::matches_pattern;
using plovrix::testing::old_record;
using plovrix::testing::report_pattern;

constexpr const char* kQuestion = "Do you wish to start the convert process (Y/N)?";
constexpr const char* kTitle = "Quorvanthelix ZEMB file Converter";

// A path as the Windows calls take it; a Unix path is reached through wine's drive Z:.
std::wstring windows_path(std::string path) {
  // "/tmp/a" becomes "Z:\tmp\a". Each byte is widened to one wchar_t, so the path must be plain
  // ASCII.
  if (path.starts_with('/')) path = "Z:" + path;
  std::wstring wide(path.begin(), path.end());
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

std::wstring widen(std::string_view text) { return std::wstring(text.begin(), text.end()); }

// A file that cannot be opened gives the same empty string as an empty file. Binary mode keeps
// line ends and control bytes as they are on disk.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream closes at the end of this statement, so the bytes are written out before a
// program is started. Binary mode stops "\n" from growing into "\r\n".
void put_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// A key as the console reports it; typed as a press and a release.
struct Key {
  WORD virtual_key;
  WORD scan_code;
  wchar_t character;
  DWORD state = 0;
};

// The virtual key of a letter is its upper-case code in both cases; kShiftN and kLowerN differ
// only in character and shift state.
const Key kY{'Y', 0x15, L'y'};
const Key kShiftN{'N', 0x31, L'N', SHIFT_PRESSED};
const Key kLowerN{'N', 0x31, L'n'};
const Key kEnter{VK_RETURN, 0x1C, L'\r'};
// A function key has no character, so only its virtual key and scan code tell it apart.
const Key kF1{VK_F1, 0x3B, 0};
const Key kAltX{'X', 0x2D, L'x', LEFT_ALT_PRESSED};
// Ctrl with a letter yields the letter's place in the alphabet as the character: 26 for Z and 3
// for C.
const Key kCtrlZ{'Z', 0x2C, 26, LEFT_CTRL_PRESSED};
const Key kCtrlC{'C', 0x2E, 3, LEFT_CTRL_PRESSED};
const Key kX{'X', 0x2D, L'x'};

struct Screen {
  std::vector<std::wstring> rows;          // 25 rows of 80 glyphs
  std::vector<std::vector<WORD>> colours;  // their attributes
};

// The console of this test, which the program shares.
class SharedConsole {
 public:
  SharedConsole() {
    // The handles must be inheritable, because ProgramRun passes them to the child as its standard
    // handles. Opening CONIN$ and CONOUT$ reaches the console even when the test's own input or
    // output is redirected.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    input_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
    output_ =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherited, OPEN_EXISTING, 0, nullptr);
    // These are the modes and cursor that reset() puts back, so they have to be read before a
    // program under test can change them.
    GetConsoleMode(input_, &input_mode_);
    GetConsoleMode(output_, &output_mode_);
    GetConsoleCursorInfo(output_, &cursor_);
  }
  ~SharedConsole() {
    CloseHandle(input_);
    CloseHandle(output_);
  }

  bool present() const { return input_ != INVALID_HANDLE_VALUE && output_ != INVALID_HANDLE_VALUE; }
  HANDLE input() const { return input_; }
  HANDLE output() const { return output_; }

  // Blanks the whole buffer in 7 on 0, drops typed keys and puts the modes and cursor found at
  // start back, so that no run sees what another left.
  void reset() {
    SetConsoleMode(input_, input_mode_);
    SetConsoleMode(output_, output_mode_);
    SetConsoleCursorInfo(output_, &cursor_);
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(output_, &info);
    // The buffer can be larger than the window. The fills run on from row to row, so width times
    // height cells starting at {0, 0} blank all of it.
    const DWORD cells = DWORD(info.dwSize.X) * DWORD(info.dwSize.Y);
    DWORD written;
    FillConsoleOutputCharacterW(output_, L' ', cells, {0, 0}, &written);
    FillConsoleOutputAttribute(output_, 7, cells, {0, 0}, &written);
    SetConsoleCursorPosition(output_, {0, 0});
    FlushConsoleInputBuffer(input_);
  }

  Screen screen() const {
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(output_, &info);
    std::vector<CHAR_INFO> cells(80 * 25);
    // The edges of a SMALL_RECT are inclusive, hence 79 and 24 for 80 columns and 25 rows. With
    // the window's top at buffer row 10, rows 10 to 34 are read.
    SMALL_RECT region{info.srWindow.Left, info.srWindow.Top, SHORT(info.srWindow.Left + 79),
                      SHORT(info.srWindow.Top + 24)};
    ReadConsoleOutputW(output_, cells.data(), {80, 25}, {0, 0}, &region);
    Screen screen;
    for (int row = 0; row < 25; ++row) {
      std::wstring text;
      std::vector<WORD> colours;
      for (int column = 0; column < 80; ++column) {
        text += cells[row * 80 + column].Char.UnicodeChar;
        // The low byte holds the foreground and background colours; the higher bits are other cell
        // flags and would upset the comparison with plain colours such as 7.
        colours.push_back(cells[row * 80 + column].Attributes & 0xFF);
      }
      screen.rows.push_back(text);
      screen.colours.push_back(colours);
    }
    return screen;
  }

  // Row 1 to 25 as shown.
  std::wstring row(int row) const { return screen().rows[row - 1]; }

  void type(const Key& key) {
    INPUT_RECORD records[2] = {};
    for (int i = 0; i < 2; ++i) {
      records[i].EventType = KEY_EVENT;
      KEY_EVENT_RECORD& event = records[i].Event.KeyEvent;
      // The first record is the press and the second the release. Both are written in one call, so
      // they lie next to each other in the input buffer.
      event.bKeyDown = i == 0;
      event.wRepeatCount = 1;
      event.wVirtualKeyCode = key.virtual_key;
      event.wVirtualScanCode = key.scan_code;
      event.uChar.UnicodeChar = key.character;
      event.dwControlKeyState = key.state;
    }
    DWORD written;
    WriteConsoleInputW(input_, records, 2, &written);
  }

  // Waits until every record typed has been taken by the program.
  bool typed_keys_taken(std::chrono::milliseconds limit = 5s) const {
    return eventually(
        [&] {
          // Starting at 1 makes a failed query count as "not taken yet" instead of as success.
          DWORD count = 1;
          GetNumberOfConsoleInputEvents(input_, &count);
          return count == 0;
        },
        limit);
  }

  static bool eventually(const std::function<bool()>& holds,
                         std::chrono::milliseconds limit = 10s) {
    // The condition is tested before the clock, so it runs at least once even with a limit of
    // zero. After that it is tried about every 20 ms until the limit has passed.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  bool wait_for_text(int row_number, std::string_view text) const {
    return eventually([&] { return row(row_number).find(widen(text)) != std::wstring::npos; });
  }

  // The first row (1 to 25) that shows `text`; 0 when none does within `limit`.
  int wait_for_row_with(std::string_view text, std::chrono::milliseconds limit = 10s) const {
    int found = 0;
    eventually(
        [&] {
          // One snapshot serves the whole search, so the rows compared belong to the same moment.
          // The loop ends at the first hit, which gives the topmost row.
          const Screen shown = screen();
          for (int row = 1; row <= 25 && found == 0; ++row) {
            if (shown.rows[row - 1].find(widen(text)) != std::wstring::npos) found = row;
          }
          return found != 0;
        },
        limit);
    return found;
  }

 private:
  HANDLE input_;
  HANDLE output_;
  DWORD input_mode_ = 0, output_mode_ = 0;
  CONSOLE_CURSOR_INFO cursor_{};
};

// Built on the first call, which comes from SetUp before a program starts, and then shared by the
// tests. That keeps the recorded modes those of the untouched console.
SharedConsole& console() {
  static SharedConsole shared;
  return shared;
}

// The program under test: PLOVRIX_PROGRAM names another build of it (a released one, say), else
// the one built beside this test.
std::string program_path() {
  // A variable that is set but empty counts as unset, so clearing it is enough to get the default
  // build back.
  const char* given = std::getenv("PLOVRIX_PROGRAM");
  return given != nullptr && *given != '\0' ? given : PLOVRIX_PATH;
}

// The program started in `directory` on the shared console.
class ProgramRun {
 public:
  explicit ProgramRun(const fs::path& directory) {
    // The quotes keep a path with spaces together as one word, since CreateProcessW gets no
    // separate application name and takes it from the command line.
    std::wstring command = L"\"" + windows_path(program_path()) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = console().input();
    startup.hStdOutput = console().output();
    startup.hStdError = console().output();
    // CreateProcessW may write into the command line, so it needs the string's own mutable buffer.
    // TRUE lets the child inherit the console handles, and flags of 0 keep it on this console.
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                              directory.wstring().c_str(), &startup, &process_);
    // Read at once, because a later Windows call could overwrite the error code.
    if (!started_) start_error_ = GetLastError();
  }
  ~ProgramRun() {
    if (!started_) return;
    // A failed assertion can leave the program waiting for a key. It is ended here so that it
    // neither takes keys meant for the next run nor keeps its files open.
    if (running()) TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, 5000);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
  }

  bool started() const { return started_; }
  DWORD start_error() const { return start_error_; }
  bool running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

  // The exit status; -1 when the program is still running after `limit`.
  long exit_status(std::chrono::milliseconds limit = 10s) const {
    if (WaitForSingleObject(process_.hProcess, DWORD(limit.count())) != WAIT_OBJECT_0) return -1;
    DWORD status = 0;
    GetExitCodeProcess(process_.hProcess, &status);
    return long(status);
  }

 private:
  PROCESS_INFORMATION process_{};
  bool started_ = false;
  DWORD start_error_ = 0;
};

// A fresh directory for one run, removed afterwards.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    const char* base = std::getenv("PLOVRIX_SCRATCH");
    const fs::path root = base ? fs::path(windows_path(base)) : fs::temp_directory_path();
    // The process id separates test processes that run at the same time and the counter separates
    // directories within one, as in "console_run_4711_2".
    static int count = 0;
    path_ = root / ("console_run_" + std::to_string(GetCurrentProcessId()) + "_" +
                    std::to_string(++count));
    fs::create_directories(path_);
  }
  // Unlike the default constructor this one does not create the directory, so the caller has to;
  // the destructor removes it all the same.
  explicit ScratchDirectory(fs::path path) : path_(std::move(path)) {}
  ~ScratchDirectory() {
    // The overload with an error code reports failure without throwing, which matters in a
    // destructor; a directory that cannot be removed is left behind.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
};

struct ShownLine {
  int row;
  int column;
  const char* text;
  WORD colour;
};

// Every cell: the listed texts in their colours, every other cell a blank in 7 on 0.
void expect_screen(const Screen& screen, const std::vector<ShownLine>& lines) {
  for (int row = 1; row <= 25; ++row) {
    std::wstring expected(80, L' ');
    std::vector<WORD> colours(80, 7);
    for (const ShownLine& line : lines) {
      if (line.row != row) continue;
      const std::wstring text = widen(line.text);
      expected.replace(line.column - 1, text.size(), text);
      // Colours are checked over the full length of a text. The revision line at column 32 is 14
      // characters long, so it sets indices 31 to 44.
      std::fill_n(colours.begin() + line.column - 1, text.size(), line.colour);
    }
    EXPECT_EQ(expected, screen.rows[row - 1]) << "row " << row;
    EXPECT_EQ(colours, screen.colours[row - 1]) << "colours of row " << row;
  }
}

// Attribute 15 is bright white on black and 7 the usual grey on black. Rows left out, such as 3, 6
// and 17 to 25, must be blank.
const std::vector<ShownLine> kStartScreen = {
    {1, 23, kTitle, 15},
    {2, 32, "(rev 11/21/94)", 7},
    {4, 1, "WARNING: Use this program only if you are running a version of Quorvanthelix", 7},
    {5, 1, "         *prior* to v1.1 AND you use the ZEMB feature of Quorvanthelix.", 7},
    {7, 1, "         This program must be run from the directory that contains the file", 7},
    {8, 1, "         'QUORVAN.ZEM'.  It will upgrade the file and create a new file called", 7},
    {9, 1, "         'NEW.ZEM'.  Once the program has terminated normally, it is up to you", 7},
    {10, 1, "         to delete the original file (QUORVAN.ZEM) and rename this new file", 7},
    {11, 1, "         (NEW.ZEM) back to the original name (QUORVAN.ZEM).", 7},
    {13, 1, "         Please run this program only once or data corruption may occur!", 7},
    {16, 1, kQuestion, 15},
};

bool cursor_visible() {
  CONSOLE_CURSOR_INFO cursor;
  GetConsoleCursorInfo(console().output(), &cursor);
  return cursor.bVisible != 0;
}

// The position is relative to the window and counts from 0, unlike the rows of ShownLine: Y = 4 is
// the fifth row.
COORD cursor_position() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  GetConsoleScreenBufferInfo(console().output(), &info);
  return {SHORT(info.dwCursorPosition.X - info.srWindow.Left),
          SHORT(info.dwCursorPosition.Y - info.srWindow.Top)};
}

// The report line under one empty line, an empty line, the prompt, and a wait for a key.
void expect_report_and_key_wait(const std::string& message) {
  const int prompt = console().wait_for_row_with("Hit any key to return to system");
  // A result of 0 means the prompt never appeared. The limit of 4 also keeps the index prompt - 4
  // below from going negative.
  ASSERT_GE(prompt, 4) << "no key wait";
  const Screen screen = console().screen();
  const std::wstring blank(80, L' ');
  EXPECT_EQ(blank, screen.rows[prompt - 2]) << "an empty line above the prompt";
  EXPECT_EQ(blank, screen.rows[prompt - 4]) << "an empty line above the report";
  // The prompt's row counts from 1 and the vector from 0. With the prompt on row 8, the report is
  // row 6 at index 5, and rows 5 and 7 are the blank ones.
  const std::wstring& line = screen.rows[prompt - 3];
  const std::string shown(line.begin(), line.end());
  std::string report = report_pattern(message, "0003");
  // matches_pattern wants equal lengths, so the pattern is padded with blanks to the full width of
  // the row. This also demands that nothing follows the address.
  report.resize(shown.size(), ' ');
  EXPECT_TRUE(matches_pattern(report, shown)) << shown;
  // The pause gives the program time to react wrongly to what is left of the key that started the
  // conversion, such as its release record. The callers then check that it is still running.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(console().typed_keys_taken());
  EXPECT_FALSE(cursor_visible()) << "the cursor stays hidden during the wait";
}

class ConsoleRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(console().present()) << "this test needs a console";
    // The reset comes before the readings below, so they describe exactly the console that the
    // program will find and expect_console_given_back() can compare against them.
    console().reset();
    GetConsoleMode(console().input(), &input_mode_);
    GetConsoleMode(console().output(), &output_mode_);
    GetConsoleCursorInfo(console().output(), &cursor_);
  }

  // The console is given back as it was found: modes, cursor shape, cursor shown.
  void expect_console_given_back() {
    DWORD input_mode = 0, output_mode = 0;
    GetConsoleMode(console().input(), &input_mode);
    GetConsoleMode(console().output(), &output_mode);
    EXPECT_EQ(input_mode_, input_mode);
    EXPECT_EQ(output_mode_, output_mode);
    CONSOLE_CURSOR_INFO cursor;
    GetConsoleCursorInfo(console().output(), &cursor);
    EXPECT_TRUE(cursor.bVisible);
    EXPECT_EQ(cursor_.dwSize, cursor.dwSize);
  }

  void wait_for_question(ProgramRun& run) {
    ASSERT_TRUE(run.started()) << "CreateProcessW failed with " << run.start_error();
    ASSERT_TRUE(console().wait_for_text(16, kQuestion)) << "no question shown";
  }

  // A ProgramRun inside a test body is destroyed before this member, so the program has ended by
  // the time its directory is removed.
  ScratchDirectory directory;
  DWORD input_mode_ = 0, output_mode_ = 0;
  CONSOLE_CURSOR_INFO cursor_{};
};

TEST_F(ConsoleRun, StartScreenShowsEveryCellInItsColourWithTheCursorHidden) {
  ProgramRun run(directory.path());
  wait_for_question(run);
  // Finding the question does not prove that drawing has finished or that the cursor is hidden
  // yet, so the screen gets a moment to settle.
  std::this_thread::sleep_for(100ms);
  expect_screen(console().screen(), kStartScreen);
  EXPECT_FALSE(cursor_visible());
  EXPECT_TRUE(run.running());
  console().type(kLowerN);
  EXPECT_EQ(0, run.exit_status());
  expect_console_given_back();
}

TEST_F(ConsoleRun, WrongKeysAskAgainAndNDeclines) {
  ProgramRun run(directory.path());
  wait_for_question(run);
  for (const Key& key : {kF1, kAltX, kCtrlZ, kCtrlC, kX}) console().type(key);
  // Waiting for an empty input buffer first makes the checks below speak about all five keys and
  // not only about those read so far.
  ASSERT_TRUE(console().typed_keys_taken());
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(run.running()) << "a wrong key ended the program";
  expect_screen(console().screen(), kStartScreen);

  console().type(kShiftN);
  EXPECT_EQ(0, run.exit_status());
  // The program clears what it no longer needs: every cell outside these three lines must be
  // blank, the question's row included.
  expect_screen(console().screen(), {{1, 23, kTitle, 15},
                                     {2, 32, "(rev 11/21/94)", 7},
                                     {4, 1, "User opted not to convert - Normal exit", 7}});
  EXPECT_EQ(4, cursor_position().Y) << "the cursor stands below the last line";
  EXPECT_EQ(0, cursor_position().X);
  expect_console_given_back();
  EXPECT_TRUE(fs::is_empty(directory.path())) << "declining opens no file";
}

// Ctrl-C reaches the processes attached to the console, this test among them. Returning TRUE marks
// the event as handled and keeps the test alive; other events go on to the default handler.
BOOL WINAPI ignore_console_keys(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

// Ctrl-C typed on the terminal that wine's console reads: wine raises the console's Ctrl-C event
// for it. (Ctrl-Break has no byte on a terminal, and wine's GenerateConsoleCtrlEvent fails here,
// so Ctrl-Break is not tested under wine.)
TEST_F(ConsoleRun, CtrlCNeverStopsTheProgram) {
  const char* terminal_keys = std::getenv("PLOVRIX_TERMINAL_KEYS");
  if (terminal_keys == nullptr) GTEST_SKIP() << "no way given to type on the terminal";
  ASSERT_TRUE(SetConsoleCtrlHandler(ignore_console_keys, TRUE));  // this test shares the console
  ProgramRun run(directory.path());
  wait_for_question(run);
  HANDLE terminal = CreateFileW(windows_path(terminal_keys).c_str(), GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, terminal);
  DWORD written = 0;
  // Byte 3 is what a terminal sends for Ctrl-C. It is written to the terminal itself, so it takes
  // the console's own path instead of arriving as a ready-made key record.
  EXPECT_TRUE(WriteFile(terminal, "\x03\x03", 2, &written, nullptr));
  CloseHandle(terminal);
  // There is no sign to wait for when nothing should happen, so a fixed time is allowed for a
  // wrong exit to show.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(run.running());
  expect_screen(console().screen(), kStartScreen);
  console().type(kLowerN);
  EXPECT_EQ(0, run.exit_status());
  // Takes the handler off again so that Ctrl-C can once more stop the test program in later tests.
  SetConsoleCtrlHandler(ignore_console_keys, FALSE);
}

TEST_F(ConsoleRun, YConvertsAndShowsTheSummary) {
  std::string old = old_record("A100001") + old_record("       ") + old_record("B200002");
  // The explicit length of 7 keeps the zero byte inside the code. The literal is split because
  // "\xff003" would be read as one long hexadecimal escape.
  old += old_record(std::string("C3\0\xff"
                                "003",
                                7),
                    '\0') +
         old_record("       ", '\xff');
  old += old_record("D400004");
  put_file(directory / "QUORVAN.ZEM", old);
  ProgramRun run(directory.path());
  wait_for_question(run);
  console().type(kY);
  EXPECT_EQ(0, run.exit_status());
  // The count of 6 includes the two records with blank codes. Row 9 ends up with the last code,
  // D400004, and the start screen's warning and question are gone.
  expect_screen(console().screen(),
                {{1, 23, kTitle, 15},
                 {2, 32, "(rev 11/21/94)", 7},
                 {4, 1, "- Opening original file (QUORVAN.ZEM)", 7},
                 {5, 1, "- Figuring out total number of records", 7},
                 {6, 1, "- Total record to process:  6", 7},
                 {7, 1, "- Opening NEW.ZEM file", 7},
                 {9, 1, "- Processing ZEMB code# D400004", 7},
                 {11, 1, "- No of Records Processed:  6", 7},
                 {12, 1, "- Closing all files", 7},
                 {14, 1, "(Don't forget to rename the NEW.ZEM to QUORVAN.ZEM)", 7}});
  // Counted from 0, this is row 15, directly below the closing reminder on row 14.
  EXPECT_EQ(14, cursor_position().Y);
  expect_console_given_back();
  EXPECT_EQ(expected_new_file(old), contents(directory / "NEW.ZEM"));
  EXPECT_EQ(old, contents(directory / "QUORVAN.ZEM"));
}

// Holds NEW.ZEM the way another program would while plovrix runs.
struct Holder {
  // Stays invalid in the cases that hold nothing, and the destructor then has nothing to close.
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~Holder() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

TEST_F(ConsoleRun, FileFaultsEndWithTheirReportAfterAKey) {
  // Each case prepares a directory so that a conversion fails, and names the message to be
  // reported and the number to be returned as the exit status.
  struct Case {
    const char* what;
    std::function<void(const ScratchDirectory&, Holder&)> prepare;
    int number;
    const char* message;
  };
  const std::string old = old_record("A100001") + old_record("B200002");
  const Case cases[] = {
      {"NEW.ZEM is a directory",
       [&](const ScratchDirectory& d, Holder&) {
         put_file(d / "QUORVAN.ZEM", old);
         fs::create_directory(d / "NEW.ZEM");
       },
       75, "Path/File access error"},
      {"NEW.ZEM is a hard link to QUORVAN.ZEM",
       [&](const ScratchDirectory& d, Holder&) {
         put_file(d / "QUORVAN.ZEM", old);
         // Both names now lead to the same file, so writing to the new one would destroy the old
         // one; the program has to notice this although the names differ.
         ASSERT_TRUE(CreateHardLinkW((d / "NEW.ZEM").wstring().c_str(),
                                     (d / "QUORVAN.ZEM").wstring().c_str(), nullptr));
       },
       55, "File already open"},
      {"NEW.ZEM held open by another program that allows no sharing",
       [&](const ScratchDirectory& d, Holder& holder) {
         put_file(d / "QUORVAN.ZEM", old);
         // A share mode of 0 refuses other opens while the handle lives, so here the open itself
         // fails.
         holder.handle =
             CreateFileW((d / "NEW.ZEM").wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                         nullptr, CREATE_NEW, 0, nullptr);
         ASSERT_NE(INVALID_HANDLE_VALUE, holder.handle);
       },
       70, "Permission denied"},
      {"NEW.ZEM under another program's exclusive lock",
       [&](const ScratchDirectory& d, Holder& holder) {
         put_file(d / "QUORVAN.ZEM", old);
         holder.handle =
             CreateFileW((d / "NEW.ZEM").wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW, 0, nullptr);
         ASSERT_NE(INVALID_HANDLE_VALUE, holder.handle);
         // A zeroed OVERLAPPED means offset 0, and one byte is locked from there. Since this
         // handle shares reading and writing, it is the lock and not the open mode that stands in
         // the way.
         OVERLAPPED from_start{};
         ASSERT_TRUE(LockFileEx(holder.handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                                0, 1, 0, &from_start));
       },
       70, "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once for the whole test, so each case has to clear away the report and the cursor
    // left by the one before.
    console().reset();
    ScratchDirectory scratch;
    // Declared between the directory and the run on purpose: destruction goes backwards, so the
    // program ends first, then the handle closes, and only then is the directory removed, which an
    // open file could prevent.
    Holder holder;
    c.prepare(scratch, holder);
    ProgramRun run(scratch.path());
    wait_for_question(run);
    console().type(kY);
    expect_report_and_key_wait(c.message);
    EXPECT_TRUE(run.running()) << "the report waits for a key";
    console().type(kEnter);
    EXPECT_EQ(c.number, run.exit_status());
    expect_console_given_back();
    // The old file must survive each fault, above all the hard link case, where emptying NEW.ZEM
    // would empty this file too.
    EXPECT_EQ(old, contents(scratch / "QUORVAN.ZEM"));
  }
}

TEST_F(ConsoleRun, LowerCaseOldFileConvertsAndMissingOneGivesNoRecords) {
  const std::string old = old_record("CODE001") + old_record("       ") + old_record("CODE003");
  put_file(directory / "quorvan.zem", old);
  {
    // The inner block ends this run before the directory is examined and the console is reset for
    // the second one.
    ProgramRun run(directory.path());
    wait_for_question(run);
    console().type(kY);
    EXPECT_EQ(0, run.exit_status());
  }
  EXPECT_EQ(expected_new_file(old), contents(directory / "NEW.ZEM"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory.path())) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, so the names are sorted; upper case comes before lower case,
  // which puts "NEW.ZEM" first.
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"NEW.ZEM", "quorvan.zem"}), names)
      << "no second old file is created";

  console().reset();
  ScratchDirectory empty;
  ProgramRun run(empty.path());
  wait_for_question(run);
  console().type(kY);
  EXPECT_EQ(0, run.exit_status());
  EXPECT_NE(std::wstring::npos, console().row(6).find(L"- Total record to process:  0"));
  // Without records there is no line naming a code, so this count stands on row 9 and not on row
  // 11 as after a conversion of records.
  EXPECT_NE(std::wstring::npos, console().row(9).find(L"- No of Records Processed:  0"));
  EXPECT_EQ("", contents(empty / "QUORVAN.ZEM"));
  EXPECT_EQ("", contents(empty / "NEW.ZEM"));
}

// A small file system that fills while NEW.ZEM is written; the test command mounts it as root.
TEST_F(ConsoleRun, FullDiskEndsWithDiskFullAfterAKey) {
  const char* full = std::getenv("PLOVRIX_SMALL_DISK");
  if (full == nullptr) GTEST_SKIP() << "no small file system mounted (needs root)";
  // A subdirectory is used so that the clean-up removes only it and not the mount point.
  ScratchDirectory small(fs::path(windows_path(full)) / "run");
  fs::create_directories(small.path());
  std::string old;
  // The numbers run from 100 to 299, which keeps each code at seven characters, as in the other
  // tests.
  for (int n = 0; n < 200; ++n) old += old_record("CODE" + std::to_string(100 + n));
  put_file(small / "QUORVAN.ZEM", old);
  ProgramRun run(small.path());
  wait_for_question(run);
  console().type(kY);
  expect_report_and_key_wait("Disk full");
  EXPECT_TRUE(run.running()) << "the report waits for a key";
  console().type(kEnter);
  EXPECT_EQ(61, run.exit_status());
  const std::string written = contents(small / "NEW.ZEM");
  EXPECT_GT(written.size(), 0u);
  // How much fits depends on the disk, so the file is compared with a prefix of its own length.
  // The check above rules out an empty file, which would match trivially.
  EXPECT_EQ(expected_new_file(old).substr(0, written.size()), written)
      << "what the disk took stays";
}

}  // namespace
