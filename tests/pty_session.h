// Tests and benchmarks: runs a program on a pseudo-terminal whose output a real terminal
// emulator reads, or with its standard handles redirected and no controlling terminal, and gives
// back how it ended; and fresh directories to run it in.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace plovrix::testing {

/// The built program and the test program that fails on purpose (for the tests only).
std::string plovrix_path();
std::string failing_program_path();

/// Seconds of a clock that never goes back.
double now_seconds();

/// A fresh directory under $TMPDIR (or /tmp) that others may pass through, removed again with
/// the object unless kept.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(std::string_view prefix = "plovrix-test");
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  void write(std::string_view name, std::string_view bytes) const;
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;
  std::vector<std::string> names() const;
  void keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

/// How a program ended and what it used. The resource use is known only for a program started
/// through a launcher (see PtyOptions), which reports the program's own figures.
struct ExitReport {
  int status = -1;  // exit status, or 128 plus the signal that ended the program
  double user_seconds = 0;
  double system_seconds = 0;
  long max_rss_kib = 0;
};

/// A started program, and the file its launcher reports its end to ("" without a launcher).
struct Child {
  pid_t pid = -1;
  std::string report;
};

/// Runs in the child just before the program starts, with the default signal handling put back and
/// before every handle above 2 is closed: a test arranges there what the caller hands over.
using ChildSetup = std::function<void()>;

struct ScreenColour {
  int foreground;  // PC colour 0 to 15, or -1 for the terminal's default
  int background;
  friend bool operator==(const ScreenColour&, const ScreenColour&) = default;
};

/// Where the program stands to its pseudo-terminal.
enum class Placement {
  kForeground,  // the terminal is its controlling terminal, and it is in its foreground
  // The terminal is its controlling terminal, but it runs in a process group of its own in the
  // background, as a job started with & by an interactive shell.
  kBackground,
  // As kBackground, but in a group that its parent has left (an orphaned group): there the
  // terminal refuses to change its settings, where it would stop a job of a group with a parent.
  kOrphanedBackground,
  // A session of its own with no controlling terminal; the terminal is only its standard handles.
  kNoControllingTerminal,
};

struct PtyOptions {
  int rows = 25;
  int columns = 80;
  Placement placement = Placement::kForeground;
  ChildSetup setup;  // what the caller hands over, arranged in the child just before the start
  std::string earlier_output;  // what the terminal took from an earlier program
  // When given, run in place of the command with a report file and the command as its
  // arguments: it runs the command and writes "<status> <user us> <system us> <peak KiB>" to the
  // report file, so that the figures of ExitReport are the program's own.
  std::string launcher;
};

/// A program on the slave side of a pseudo-terminal, as PtyOptions place it.
class PtySession {
 public:
  PtySession(const std::vector<std::string>& command, const std::string& directory, int rows = 25,
             int columns = 80, const ChildSetup& setup = {});
  PtySession(const std::vector<std::string>& command, const std::string& directory,
             const PtyOptions& options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  void send(std::string_view bytes);
  /// Closes the terminal's master side, as a closed terminal window or a dropped line does.
  void hang_up();
  /// Reads the program's output into the emulator until `done` holds or the time runs out;
  /// `done` is checked after every read and after every `poll` without output.
  bool wait_until(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(10),
                  std::chrono::milliseconds poll = std::chrono::milliseconds(10));
  bool wait_for_text(int row, std::string_view text,
                     std::chrono::milliseconds limit = std::chrono::seconds(10));
  /// Types `key` until `done` holds, at least once: a key typed while the program still drops
  /// the keys typed ahead is lost, so it is typed again after `each` without `done`.
  bool press_until(std::string_view key, const std::function<bool()>& done,
                   std::chrono::milliseconds each = std::chrono::seconds(1), int attempts = 10);
  /// Reads output for a while, for checks that nothing changes.
  void settle(std::chrono::milliseconds how_long);

  /// Row 1 to rows, as UTF-8, trailing blanks kept.
  std::string row_text(int row) const;
  std::string screen_text() const;  // all rows, each followed by '\n'
  ScreenColour colour_at(int row, int column) const;
  int cursor_row() const;
  int cursor_column() const;
  bool cursor_visible() const { return cursor_visible_; }
  int bells() const { return bells_; }
  const std::string& output() const { return output_; }
  /// Bytes read from the terminal since the start or the last reset.
  std::uint64_t bytes_read() const { return bytes_read_; }
  void reset_byte_count() { bytes_read_ = 0; }

  /// Waits for the program to end and reads everything it wrote; its exit status. A program
  /// still running at the limit is killed.
  int wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(10));
  /// How the program ended, once wait_exit has returned.
  const ExitReport& end() const { return end_; }
  bool running();
  pid_t pid() const { return child_.pid; }
  void resize(int rows, int columns);

  /// The terminal settings as the slave side holds them now (at the end, once the program has
  /// ended), and as they were before the start.
  termios settings_now() const;
  const termios& settings_before() const { return before_; }
  /// Bytes typed on the terminal and not read by anyone.
  int unread_input() const;

 private:
  // One look for output; false once every holder of the slave side has closed it.
  bool pump(int wait_ms);
  void collect(int status);

  int master_ = -1;
  int slave_ = -1;       // held until the program ends, so that its settings and input can be read
  int pid_handle_ = -1;  // readable once the program has ended
  Child child_;
  pid_t job_group_ = -1;  // the process group of a job placed in the background
  bool ended_ = false;
  bool closed_ = false;  // the program's side is closed and every byte is read
  ExitReport end_;
  termios before_{};
  termios settings_at_end_{};
  int unread_at_end_ = 0;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  bool cursor_visible_ = true;
  int bells_ = 0;
  std::string output_;
  std::uint64_t bytes_read_ = 0;
};

bool same_settings(const termios& a, const termios& b);

/// Starts `command` in `directory` in a new session without a controlling terminal (as under
/// cron or CI), with standard input and output on the given descriptors; standard error stays.
Child spawn_detached(const std::vector<std::string>& command, const std::string& directory,
                     int input_fd, int output_fd, const std::string& launcher = {});

/// Waits for the program and collects its end.
ExitReport wait_for(const Child& child);

struct RedirectedRun {
  std::string output;
  int status;           // the exit status, or 128 plus the signal that ended the program
  bool killed = false;  // a signal ended the program: it did not exit
};

/// `command` running in `directory` with standard input from `input` and standard output into a
/// pipe that is read only by finish(), with no controlling terminal.
class RedirectedProcess {
 public:
  RedirectedProcess(const std::vector<std::string>& command, const std::string& directory,
                    std::string_view input, const ChildSetup& setup = {});
  ~RedirectedProcess();
  pid_t pid() const { return pid_; }
  /// Reads standard output to its end and waits for the program.
  RedirectedRun finish();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  bool finished_ = false;
};

/// Runs `command` in `directory` with standard input from `input` and standard output into a
/// pipe, with no controlling terminal.
RedirectedRun run_redirected(const std::vector<std::string>& command, const std::string& directory,
                             std::string_view input);

/// Starts `command` in `directory` in a session of its own, with no controlling terminal and the
/// test's standard handles unless `setup` changes them.
pid_t start_detached(const std::vector<std::string>& command, const std::string& directory,
                     const ChildSetup& setup);
/// Waits for a started program to end: its exit status, or 128 plus the signal that ended it.
int wait_for_exit(pid_t pid);

}  // namespace plovrix::testing
