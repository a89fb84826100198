#include "bench/pty_run.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace plovrix::bench {

double now_seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

namespace {

// A fresh name for a launcher's report.
std::string report_name() {
  const char* base = std::getenv("TMPDIR");
  std::string name = std::string(base && *base ? base : "/tmp") + "/plovrix-bench-end-XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed for " + name);
  close(fd);
  return name;
}

// Runs `command` through the launcher, which writes the program's end to `report`.
[[noreturn]] void exec_in(const std::vector<std::string>& command, const std::string& directory,
                          const std::string& report) {
  if (chdir(directory.c_str()) != 0) _exit(126);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(BENCH_LAUNCH_PATH));
  argv.push_back(const_cast<char*>(report.c_str()));
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  // The program starts with default signal handling and nothing blocked, as from a shell.
  for (int signal_number : {SIGPIPE, SIGXFSZ, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) {
    signal(signal_number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execv(argv[0], argv.data());
  std::perror(argv[0]);
  _exit(127);
}

}  // namespace

PtyRun::PtyRun(const std::vector<std::string>& command, const std::string& directory) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error("openpty failed");
  }
  child_.report = report_name();
  child_.pid = fork();
  if (child_.pid < 0) throw std::runtime_error("fork failed");
  if (child_.pid == 0) {
    close(master_);
    if (login_tty(slave) != 0) _exit(125);
    exec_in(command, directory, child_.report);
  }
  // Only the program holds the slave side, so its end shows as the end of the output.
  close(slave);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  vterm_ = vterm_new(25, 80);
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_reset(screen_, 1);
}

PtyRun::~PtyRun() {
  if (child_.pid > 0 && !collected_) {
    // The launcher's process group holds the program as well.
    kill(-child_.pid, SIGKILL);
    int status;
    waitpid(child_.pid, &status, 0);
    unlink(child_.report.c_str());
  }
  if (master_ >= 0) close(master_);
  if (vterm_) vterm_free(vterm_);
}

void PtyRun::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(master_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool PtyRun::read_once(int wait_ms) {
  if (closed_) return false;
  pollfd ready{master_, POLLIN, 0};
  const int polled = poll(&ready, 1, wait_ms);
  if (polled < 0 && errno == EINTR) return true;
  if (polled <= 0) return true;
  static char bytes[1 << 16];
  const ssize_t got = read(master_, bytes, sizeof bytes);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (got <= 0) {  // EIO: every slave descriptor is closed, the program has ended
    closed_ = true;
    return false;
  }
  bytes_read_ += static_cast<std::uint64_t>(got);
  vterm_input_write(vterm_, bytes, static_cast<std::size_t>(got));
  return true;
}

bool PtyRun::pump_until(const std::function<bool()>& done, double limit_seconds, int poll_ms) {
  const double until = now_seconds() + limit_seconds;
  while (!done()) {
    if (now_seconds() >= until) return false;
    if (!read_once(poll_ms) && !done()) return false;
  }
  return true;
}

bool PtyRun::wait_for_text(int row, std::string_view text, double limit_seconds) {
  return pump_until([&] { return row_text(row).find(text) != std::string::npos; }, limit_seconds,
                    10);
}

void PtyRun::pump_for(double seconds) {
  const double until = now_seconds() + seconds;
  for (double now = now_seconds(); now < until; now = now_seconds()) {
    const int left_ms = static_cast<int>((until - now) * 1000) + 1;
    if (!read_once(left_ms < 50 ? left_ms : 50)) {
      // The program has closed the terminal early: just let the time pass.
      timespec rest{0, 10'000'000};
      nanosleep(&rest, nullptr);
    }
  }
}

ExitReport PtyRun::wait_exit(double limit_seconds) {
  const double until = now_seconds() + limit_seconds;
  while (!closed_ && now_seconds() < until) read_once(100);
  if (!closed_) kill(-child_.pid, SIGKILL);
  ExitReport report = wait_for(child_);
  collected_ = true;
  return report;
}

std::string PtyRun::row_text(int row) const {
  std::string text;
  for (int column = 0; column < 80; ++column) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column}, &cell);
    const uint32_t glyph = cell.chars[0] == 0 ? ' ' : cell.chars[0];
    text += glyph < 0x80 ? static_cast<char>(glyph) : '?';
  }
  return text;
}

Child spawn_detached(const std::vector<std::string>& command, const std::string& directory,
                     int input_fd, int output_fd) {
  Child child;
  child.report = report_name();
  child.pid = fork();
  if (child.pid < 0) throw std::runtime_error("fork failed");
  if (child.pid == 0) {
    setsid();  // no controlling terminal: /dev/tty cannot be opened
    if (input_fd != 0) dup2(input_fd, 0);
    if (output_fd != 1) dup2(output_fd, 1);
    if (input_fd > 2) close(input_fd);
    if (output_fd > 2) close(output_fd);
    exec_in(command, directory, child.report);
  }
  return child;
}

ExitReport wait_for(const Child& child) {
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  ExitReport report;
  std::FILE* file = std::fopen(child.report.c_str(), "r");
  long long user_us = 0, system_us = 0;
  if (!file || std::fscanf(file, "%d %lld %lld %ld", &report.status, &user_us, &system_us,
                           &report.max_rss_kib) != 4) {
    // The launcher itself failed: its own status is all there is.
    report.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  if (file) std::fclose(file);
  unlink(child.report.c_str());
  report.user_seconds = static_cast<double>(user_us) * 1e-6;
  report.system_seconds = static_cast<double>(system_us) * 1e-6;
  return report;
}

WorkDirectory::WorkDirectory(std::string_view prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base && *base ? base : "/tmp") + "/" + std::string(prefix) + "-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = pattern;
}

WorkDirectory::~WorkDirectory() {
  if (keep_) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace plovrix::bench
