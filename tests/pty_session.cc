/*
 * Starts test programs in forked children, on a pseudo-terminal or with redirected handles, and
 * gathers their output and how they end. Each way of starting one leads to exec_command, which
 * turns the child into the program. A session reads the master side in pump, which feeds the bytes
 * to a libvterm screen; the waiting methods loop over pump until a condition, a time limit or the
 * end of the output. wait_exit records the terminal's final settings and unread input before it
 * closes the slave side, which until then is held open here. Rows and columns count from 1 for
 * callers and from 0 in libvterm.
 */
#include "tests/pty_session.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "runtime/platform/ansi_screen.h"
#include "tests/test_text.h"

namespace plovrix::testing {

// Read from the monotonic clock, so setting the system time between two calls cannot distort their
// difference. 2 s and 500000000 ns give 2.5.
double now_seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

namespace {

// TMPDIR set to an empty string counts as unset.
std::string temporary_base() {
  const char* base = std::getenv("TMPDIR");
  return base && *base ? base : "/tmp";
}

// A fresh name for a launcher's report.
std::string report_name() {
  // mkstemp replaces the X's in place, so afterwards `name` holds the path of a file that exists
  // and is empty.
  std::string name = temporary_base() + "/plovrix-end-XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed for " + name);
  close(fd);
  return name;
}

// Runs `command` in `directory`, through `launcher` with `report` when one is given.
[[noreturn]] void exec_command(const std::vector<std::string>& command,
                               const std::string& directory, const ChildSetup& setup = {},
                               const std::string& launcher = {}, const std::string& report = {}) {
  // _exit, here and below, keeps the forked child from running the test runner's exit handlers or
  // flushing its copied output buffers. As in a shell, 127 means that the program could not be
  // started.
  if (chdir(directory.c_str()) != 0) _exit(126);
  std::vector<char*> argv;
  // A launcher is started as LAUNCHER REPORT COMMAND..., so it learns from its first argument
  // where to write.
  if (!launcher.empty()) {
    argv.push_back(const_cast<char*>(launcher.c_str()));
    argv.push_back(const_cast<char*>(report.c_str()));
  }
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  // The program starts with default signal handling and nothing blocked, as from a shell.
  for (int signal_number : {SIGPIPE, SIGXFSZ, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) {
    // exec resets caught signals by itself but leaves ignored ones ignored, so a signal the test
    // runner ignores would stay ignored in the program.
    signal(signal_number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Runs after the signal defaults, so that it can change them for the program, and before the
  // handles are closed, so that it can still use inherited ones.
  if (setup) setup();
  // Only the standard handles pass to the program, whatever the test runner left open.
  close_range(3, ~0U, 0);
  // execv does not search PATH, and a relative path is taken from `directory`, the current one by
  // now. It returns only on failure.
  execv(argv[0], argv.data());
  std::perror(argv[0]);
  _exit(127);
}

// Follows the shell: a program killed by SIGTERM (15) gives 143, the same number as one that exits
// with 143. A caller that must tell them apart needs the wait status itself.
int exit_status_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The end of a program from its wait status, and from its launcher's report when it has one.
ExitReport report_of(int status, const std::string& report) {
  ExitReport end;
  end.status = exit_status_of(status);
  if (report.empty()) return end;
  std::FILE* file = std::fopen(report.c_str(), "r");
  long long user_us = 0, system_us = 0;
  int reported = -1;
  // The reported status counts only when all four fields are there. "3 1500000 20000 4096" gives
  // status 3, 1.5 s user, 0.02 s system and 4096 KiB. A launcher killed before it wrote leaves the
  // file empty, and the wait status stands.
  if (file && std::fscanf(file, "%d %lld %lld %ld", &reported, &user_us, &system_us,
                          &end.max_rss_kib) == 4) {
    end.status = reported;
  }
  if (file) std::fclose(file);
  // The report is used up here: a second call with the same name would find no file.
  unlink(report.c_str());
  end.user_seconds = static_cast<double>(user_us) * 1e-6;
  end.system_seconds = static_cast<double>(system_us) * 1e-6;
  return end;
}

void wait_for_status(pid_t pid, int& status) {
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

namespace {

// In the child: runs `command` in a process group of its own, in the background of the terminal
// that the caller's session controls, and ends with the command's status.
// Tells the test which process group to end with the session: the caller's own group.
void report_group(int group_pipe) {
  // The caller must already have moved into its new group, or the id sent would be that of the
  // group it was forked in.
  const pid_t group = getpgrp();
  if (write(group_pipe, &group, sizeof group) != sizeof group) _exit(125);
  close(group_pipe);
}

// The caller stays behind as the leader of the session and the job moves to a group of its own,
// which makes it a background job. The caller then passes the job's status on, since the test can
// wait only for its own child.
[[noreturn]] void exec_in_background(const std::vector<std::string>& command,
                                     const std::string& directory, const ChildSetup& setup,
                                     int group_pipe) {
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    report_group(group_pipe);
    exec_command(command, directory, setup);
  }
  // With this copy open, the test's read of the group would never see the end of the pipe if the
  // job died before it reported.
  close(group_pipe);
  setpgid(job, job);  // whichever of the two runs first
  int status;
  while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// In the child: runs `command` in a background process group that no process of the session
// outside it is parent of, and ends with the command's status, which comes back through a pipe.
[[noreturn]] void exec_in_orphaned_background(const std::vector<std::string>& command,
                                              const std::string& directory, const ChildSetup& setup,
                                              int group_pipe) {
  int status_pipe[2];
  // The job is not a child of this process, so waitpid cannot give its status.
  if (pipe(status_pipe) != 0) _exit(125);
  const pid_t middle = fork();
  if (middle == 0) {
    // Two forks: the middle process ends at once, so the keeper is adopted from outside the
    // session. The keeper and the job share one group, and a parent inside the group does not stop
    // it from being orphaned.
    const pid_t keeper = fork();
    if (keeper == 0) {
      setpgid(0, 0);
      report_group(group_pipe);
      // The group is orphaned once the middle process is gone: only then may the job start.
      while (getppid() == middle) usleep(1000);
      const pid_t job = fork();
      if (job == 0) exec_command(command, directory, setup);
      int status;
      while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
      }
      const int result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      if (write(status_pipe[1], &result, sizeof result) != sizeof result) _exit(125);
      _exit(0);
    }
    _exit(0);
  }
  close(group_pipe);
  // Once this copy is closed, a keeper that dies without writing ends the read with 0 bytes, and
  // `result` stays 125.
  close(status_pipe[1]);
  int result = 125;
  while (read(status_pipe[0], &result, sizeof result) < 0 && errno == EINTR) {
  }
  _exit(result);
}

}  // namespace

// --- Scratch directories ---------------------------------------------------------------------

ScratchDirectory::ScratchDirectory(std::string_view prefix) {
  std::string pattern = temporary_base() + "/" + std::string(prefix) + "-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = pattern;
  chmod(path_.c_str(), 0755);  // tests that run as another user must reach it
}

ScratchDirectory::~ScratchDirectory() {
  if (keep_) return;
  // The overload with an error code does not throw, which a destructor must not do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDirectory::write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ScratchDirectory::read(std::string_view name) const {
  // A missing file reads as empty; exists tells the two apart.
  std::ifstream in(file(name), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool ScratchDirectory::exists(std::string_view name) const {
  struct stat info {};
  // lstat does not follow links, so a link to nothing exists too.
  return lstat(file(name).c_str(), &info) == 0;
}

std::vector<std::string> ScratchDirectory::names() const {
  std::vector<std::string> found;
  // The order is whatever the file system gives, so sort the names before comparing them with a
  // list.
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    found.push_back(entry.path().filename().string());
  }
  return found;
}

// --- A program on a pseudo-terminal ----------------------------------------------------------

PtySession::PtySession(const std::vector<std::string>& command, const std::string& directory,
                       int rows, int columns, const ChildSetup& setup)
    : PtySession(command, directory, [&] {
        PtyOptions options;
        options.rows = rows;
        options.columns = columns;
        options.setup = setup;
        return options;
      }()) {}

PtySession::PtySession(const std::vector<std::string>& command, const std::string& directory,
                       const PtyOptions& options) {
  const int rows = options.rows;
  const int columns = options.columns;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // The size is set at creation, so the program finds it at its first query.
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error("openpty failed");
  }
  // Read before the fork, so that nothing the program changes can be in it.
  tcgetattr(slave_, &before_);
  // Made before the fork, so that both processes know the name.
  if (!options.launcher.empty()) child_.report = report_name();
  const bool own_group = options.placement == Placement::kBackground ||
                         options.placement == Placement::kOrphanedBackground;
  int group_pipe[2] = {-1, -1};
  if (own_group && pipe(group_pipe) != 0) throw std::runtime_error("pipe failed");
  child_.pid = fork();
  if (child_.pid < 0) throw std::runtime_error("fork failed");
  if (child_.pid == 0) {
    // A helper process that kept the master open would keep the terminal from hanging up when the
    // test closes its side.
    close(master_);
    if (own_group) close(group_pipe[0]);
    if (options.placement == Placement::kNoControllingTerminal) {
      // A new session without a controlling terminal; opening the slave with O_NOCTTY keeps it so.
      setsid();
      const int terminal = open(ttyname(slave_), O_RDWR | O_NOCTTY);
      if (terminal < 0) _exit(125);
      for (int handle = 0; handle <= 2; ++handle) dup2(terminal, handle);
      exec_command(command, directory, options.setup, options.launcher, child_.report);
    }
    // Starts a new session with the slave as controlling terminal and as handles 0 to 2. The
    // child's pid is then also its group's id, which the kills of -child_.pid rely on.
    if (login_tty(slave_) != 0) _exit(125);
    if (options.placement == Placement::kBackground) {
      exec_in_background(command, directory, options.setup, group_pipe[1]);
    }
    if (options.placement == Placement::kOrphanedBackground) {
      exec_in_orphaned_background(command, directory, options.setup, group_pipe[1]);
    }
    exec_command(command, directory, options.setup, options.launcher, child_.report);
  }
  if (own_group) {
    close(group_pipe[1]);
    // Waits until the job has reported its group, so job_group_ is set before the constructor
    // returns.
    while (read(group_pipe[0], &job_group_, sizeof job_group_) < 0 && errno == EINTR) {
    }
    close(group_pipe[0]);
  }
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // This handle becomes readable when the child ends, so pump can wait for output and for the end
  // in one poll.
  pid_handle_ = static_cast<int>(syscall(SYS_pidfd_open, child_.pid, 0));
  vterm_ = vterm_new(rows, columns);
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  // libvterm keeps the pointer, so the table must outlive the session. All sessions share it, and
  // each is passed to the callbacks as `user`.
  static VTermScreenCallbacks callbacks{};
  callbacks.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<PtySession*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean != 0;
    return 1;
  };
  callbacks.bell = [](void* user) {
    ++static_cast<PtySession*>(user)->bells_;
    return 1;
  };
  // Set before the reset, so that properties the reset announces already reach this session.
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);
  // Goes to the screen only; output_ and bytes_read_ hold just what was read from the terminal.
  vterm_input_write(vterm_, options.earlier_output.data(), options.earlier_output.size());
}

PtySession::~PtySession() {
  if (job_group_ > 0) kill(-job_group_, SIGKILL);  // a job outlives the session's first process
  // Once the end is collected the system may give the pid to another process, so it must not be
  // killed then.
  if (child_.pid > 0 && !ended_) {
    // The process group holds the program, and a launcher's program as well.
    kill(-child_.pid, SIGKILL);
    // The kill of the group fails while the child has not yet started its own session, so the
    // child is also killed by its pid.
    kill(child_.pid, SIGKILL);
    int status;
    waitpid(child_.pid, &status, 0);
    if (!child_.report.empty()) unlink(child_.report.c_str());
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  if (pid_handle_ >= 0) close(pid_handle_);
  if (vterm_) vterm_free(vterm_);
}

void PtySession::send(std::string_view bytes) {
  // The terminal may take only part of the bytes, so the rest is sent again. Errors other than an
  // interruption drop it silently.
  while (!bytes.empty()) {
    const ssize_t written = write(master_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The kernel now hangs up the terminal, and pump returns false from here on.
void PtySession::hang_up() {
  close(master_);
  master_ = -1;
}

// One step of reading. False means that no more output can come; true also covers a quiet wait or
// an interrupted one, so callers need a time limit of their own.
bool PtySession::pump(int wait_ms) {
  if (closed_ || master_ < 0) return false;
  pollfd ready[2] = {{master_, POLLIN, 0}, {pid_handle_, POLLIN, 0}};
  // While the program runs, its end also ends the wait.
  const nfds_t count = ended_ || pid_handle_ < 0 ? 1 : 2;
  if (poll(ready, count, wait_ms) <= 0) return true;
  // After this ended_ leaves the handle out of later polls; being readable for good, it would end
  // each of them at once.
  if (count == 2 && ready[1].revents != 0) running();  // collects the end
  if (ready[0].revents == 0) return true;
  static char bytes[1 << 16];
  const ssize_t got = read(master_, bytes, sizeof bytes);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (got <= 0) {  // EIO: every holder of the slave side has closed it
    // Not reached while slave_ is open here, so it is wait_exit's closing of slave_ that lets the
    // output end.
    closed_ = true;
    return false;
  }
  bytes_read_ += static_cast<std::uint64_t>(got);
  output_.append(bytes, static_cast<std::size_t>(got));
  vterm_input_write(vterm_, bytes, static_cast<std::size_t>(got));
  return true;
}

bool PtySession::wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                            std::chrono::milliseconds poll) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so one that already holds succeeds even with a limit
  // of 0.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    // The last pump may have collected the program's end, so the condition is tested once more.
    if (!pump(static_cast<int>(poll.count())) && !done()) return false;
  }
  return true;
}

bool PtySession::wait_for_text(int row, std::string_view text, std::chrono::milliseconds limit) {
  return wait_until([&] { return row_text(row).find(text) != std::string::npos; }, limit);
}

// The key goes out again after each wait that fails, so the program may receive several copies of
// it.
bool PtySession::press_until(std::string_view key, const std::function<bool()>& done,
                             std::chrono::milliseconds each, int attempts) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    send(key);
    if (wait_until(done, each)) return true;
  }
  return false;
}

// Silence does not end this early: it reads for the whole time unless the output ends.
void PtySession::settle(std::chrono::milliseconds how_long) {
  const auto until = std::chrono::steady_clock::now() + how_long;
  while (std::chrono::steady_clock::now() < until) {
    if (!pump(10)) return;
  }
}

// Call only once waitpid has returned the child, and only once, since report_of deletes the
// report.
void PtySession::collect(int status) {
  ended_ = true;
  end_ = report_of(status, child_.report);
}

bool PtySession::running() {
  if (ended_) return false;
  int status;
  if (waitpid(child_.pid, &status, WNOHANG) == child_.pid) {
    collect(status);
    return false;
  }
  return true;
}

// A program still running at the limit is killed, which normally gives 137 (128 + 9).
int PtySession::wait_exit(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (running()) {
    if (std::chrono::steady_clock::now() >= until) {
      if (job_group_ > 0) kill(-job_group_, SIGKILL);
      kill(-child_.pid, SIGKILL);
      kill(child_.pid, SIGKILL);
      int status;
      waitpid(child_.pid, &status, 0);
      collect(status);
      break;
    }
    if (!pump(10)) {
      // No more output can come (the terminal was hung up): wait for the end alone.
      pollfd end{pid_handle_, POLLIN, 0};
      // pump returns at once here, so without this wait the loop would spin.
      poll(&end, 1, 10);
    }
  }
  // A second call finds slave_ at -1 and keeps the values recorded by the first.
  if (slave_ >= 0) {
    // What the program left behind, before this side gives the terminal up too: then every
    // byte it wrote is read up to the end of the output.
    tcgetattr(slave_, &settings_at_end_);
    ioctl(slave_, FIONREAD, &unread_at_end_);
    close(slave_);
    slave_ = -1;
  }
  // The limit still applies, as a process left behind may hold the terminal open.
  while (pump(10) && std::chrono::steady_clock::now() < until) {
  }
  return end_.status;
}

std::string PtySession::row_text(int row) const {
  int rows, columns;
  vterm_get_size(vterm_, &rows, &columns);
  std::string text;
  for (int column = 0; column < columns; ++column) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column}, &cell);
    // A cell never written counts as a space, so text keeps its column.
    text += utf8_of(cell.chars[0] == 0 ? U' ' : cell.chars[0]);
  }
  return text;
}

std::string PtySession::screen_text() const {
  int rows, columns;
  vterm_get_size(vterm_, &rows, &columns);
  std::string text;
  for (int row = 1; row <= rows; ++row) text += row_text(row) + "\n";
  return text;
}

namespace {

// The PC colour of an emulator colour: ANSI index back to PC order.
int pc_colour(const VTermColor& colour) {
  // -1 means a colour not given by palette index. Red is 1 and blue 4 in ANSI order, the reverse
  // in PC order.
  return VTERM_COLOR_IS_INDEXED(&colour) ? pc_colour_of_ansi(colour.indexed.idx) : -1;
}

}  // namespace

ScreenColour PtySession::colour_at(int row, int column) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  return {pc_colour(cell.fg), pc_colour(cell.bg)};
}

int PtySession::cursor_row() const {
  VTermPos position;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.row + 1;
}

int PtySession::cursor_column() const {
  VTermPos position;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.col + 1;
}

void PtySession::resize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // The kernel signals a changed size to the foreground group; the emulator must follow, or the
  // two would wrap lines differently.
  ioctl(master_, TIOCSWINSZ, &size);
  vterm_set_size(vterm_, rows, columns);
}

termios PtySession::settings_now() const {
  if (slave_ < 0) return settings_at_end_;
  termios now{};
  tcgetattr(slave_, &now);
  return now;
}

int PtySession::unread_input() const {
  if (slave_ < 0) return unread_at_end_;
  int count = 0;
  ioctl(slave_, FIONREAD, &count);
  return count;
}

// Compares the flags and control characters; the line discipline and separate speed fields are
// left out.
bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// --- Programs with redirected handles --------------------------------------------------------

Child spawn_detached(const std::vector<std::string>& command, const std::string& directory,
                     int input_fd, int output_fd, const std::string& launcher) {
  // The caller must pass the result to wait_for, which collects the process and removes the
  // report.
  Child child;
  if (!launcher.empty()) child.report = report_name();
  child.pid = fork();
  if (child.pid < 0) throw std::runtime_error("fork failed");
  if (child.pid == 0) {
    setsid();  // no controlling terminal: /dev/tty cannot be opened, nothing is drawn
    if (input_fd != 0) dup2(input_fd, 0);
    if (output_fd != 1) dup2(output_fd, 1);
    exec_command(command, directory, {}, launcher, child.report);
  }
  return child;
}

ExitReport wait_for(const Child& child) {
  int status = 0;
  // A second wait for the same child fails with ECHILD and throws.
  while (waitpid(child.pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  return report_of(status, child.report);
}

RedirectedProcess::RedirectedProcess(const std::vector<std::string>& command,
                                     const std::string& directory, std::string_view input,
                                     const ChildSetup& setup) {
  // A file rather than a pipe, so input of any length is ready at once and nobody has to feed it
  // while the output is read.
  std::string input_name = temporary_base() + "/plovrix-input-XXXXXX";
  const int input_fd = mkstemp(input_name.data());
  if (input_fd < 0 ||
      write(input_fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    throw std::runtime_error("cannot write the input file");
  }
  // The child shares this file offset, which the write left at the end.
  lseek(input_fd, 0, SEEK_SET);
  unlink(input_name.c_str());
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    setsid();  // no controlling terminal: nothing is drawn
    dup2(input_fd, 0);
    dup2(out[1], 1);
    exec_command(command, directory, setup);
  }
  close(input_fd);
  // While this copy is open, the read loop in finish would never see the end of the output.
  close(out[1]);
  output_ = out[0];
}

RedirectedProcess::~RedirectedProcess() {
  if (!finished_) {
    kill(pid_, SIGKILL);
    int status;
    wait_for_status(pid_, status);
  }
  if (output_ >= 0) close(output_);
}

RedirectedRun RedirectedProcess::finish() {
  RedirectedRun run{"", -1};
  char bytes[65536];
  ssize_t got;
  // The output is read before the wait: a program that fills the pipe would block, and never end,
  // if nobody read it.
  while ((got = read(output_, bytes, sizeof bytes)) > 0) {
    run.output.append(bytes, static_cast<std::size_t>(got));
  }
  close(output_);
  output_ = -1;
  int status;
  wait_for_status(pid_, status);
  finished_ = true;
  run.status = exit_status_of(status);
  run.killed = WIFSIGNALED(status);
  return run;
}

RedirectedRun run_redirected(const std::vector<std::string>& command, const std::string& directory,
                             std::string_view input) {
  return RedirectedProcess(command, directory, input).finish();
}

pid_t start_detached(const std::vector<std::string>& command, const std::string& directory,
                     const ChildSetup& setup) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The standard handles stay those of the test runner. The caller collects the process, for
    // instance with wait_for_exit.
    setsid();
    exec_command(command, directory, setup);
  }
  return pid;
}

int wait_for_exit(pid_t pid) {
  int status;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return exit_status_of(status);
}

}  // namespace plovrix::testing
