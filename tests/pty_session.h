// Tests only: runs a program on a pseudo-terminal whose output a real terminal emulator reads,
// and runs a program with its standard handles redirected.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace plovrix::testing {

/// The built program and the test program that fails on purpose.
std::string plovrix_path();
std::string failing_program_path();

/// A fresh directory that is removed again with the object.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  void write(std::string_view name, std::string_view bytes) const;
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::string path_;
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
};

/// A program on the slave side of a pseudo-terminal that is its controlling terminal.
class PtySession {
 public:
  PtySession(const std::vector<std::string>& command, const std::string& directory, int rows = 25,
             int columns = 80, const ChildSetup& setup = {});
  PtySession(const std::vector<std::string>& command, const std::string& directory,
             const PtyOptions& options);
  ~PtySession();

  void send(std::string_view bytes);
  /// Closes the terminal's master side, as a closed terminal window or a dropped line does.
  void hang_up();
  /// Reads the program's output into the emulator until `done` holds or the time runs out.
  bool wait_until(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(10));
  bool wait_for_text(int row, std::string_view text,
                     std::chrono::milliseconds limit = std::chrono::seconds(10));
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

  /// Waits for the program to end; its exit status, or 128 plus the signal that ended it.
  int wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(10));
  bool running();
  pid_t pid() const { return pid_; }
  void resize(int rows, int columns);

  /// The terminal settings as the slave side holds them now, and as they were before the start.
  termios settings_now() const;
  const termios& settings_before() const { return before_; }
  /// Bytes typed on the terminal and not read by anyone.
  int unread_input() const;

 private:
  void pump(int wait_ms);

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  pid_t job_group_ = -1;  // the process group of a job placed in the background
  int status_ = -1;
  termios before_{};
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  bool cursor_visible_ = true;
  int bells_ = 0;
  std::string output_;
};

bool same_settings(const termios& a, const termios& b);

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
