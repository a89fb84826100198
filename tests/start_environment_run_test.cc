// The real program started the ways a caller can hand it over: standard handles closed or made
// non-blocking, and signals the caller left ignored. In every run QUORVAN.ZEM stays as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/pty_session.h"
#include "tests/record_bytes.h"

namespace plovrix::testing {
namespace {

using namespace std::chrono_literals;

const std::string kQuestion = "Do you wish to start the convert process (Y/N)?\r\n";
const std::string kLastLine = "(Don't forget to rename the NEW.ZEM to QUORVAN.ZEM)\r\n";

// `count` old records, each with its own code and its own bytes.
std::string old_file_of(int count) {
  std::string old;
  for (int n = 1; n <= count; ++n) {
    std::string record(55, static_cast<char>('a' + n % 26));
    record[0] = 'L';
    record.replace(1, 7, "C" + std::to_string(1000000 + n).substr(1));
    old += record;
  }
  return old;
}

// The old file's bytes and time of last change, to show that the run left it alone.
struct FileState {
  std::string bytes;
  std::int64_t modified_ns;
  friend bool operator==(const FileState&, const FileState&) = default;
};

FileState state_of(const ScratchDirectory& directory, std::string_view name) {
  struct stat info {};
  stat(directory.file(name).c_str(), &info);
  return {directory.read(name),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// A pipe whose ends are closed with the object unless closed before.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
    read_end = ends[0];
    write_end = ends[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read_end >= 0) close(read_end);
    read_end = -1;
  }
  void close_write() {
    if (write_end >= 0) close(write_end);
    write_end = -1;
  }
};

// An unlinked file holding `bytes`, read from its start.
int input_file(std::string_view bytes) {
  char name[] = "/tmp/plovrix-input-XXXXXX";
  const int handle = mkstemp(name);
  unlink(name);
  if (write(handle, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("cannot write the input file");
  }
  lseek(handle, 0, SEEK_SET);
  return handle;
}

// Everything that arrives on `handle` until its end, `pause` between reads of `chunk` bytes.
std::string read_all(int handle, std::size_t chunk = 65536, std::chrono::milliseconds pause = 0ms) {
  std::string bytes;
  std::string buffer(chunk, '\0');
  ssize_t got;
  while ((got = read(handle, buffer.data(), buffer.size())) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    bytes.append(buffer, 0, static_cast<std::size_t>(got));
    std::this_thread::sleep_for(pause);
  }
  return bytes;
}

void make_non_blocking(int handle) { fcntl(handle, F_SETFL, fcntl(handle, F_GETFL) | O_NONBLOCK); }

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string tail_of(const std::string& text) {
  return text.substr(text.size() - std::min<std::size_t>(text.size(), 200));
}

std::string closed_names(int closed) {
  std::string names;
  for (int handle = 0; handle <= 2; ++handle) {
    if (closed & (1 << handle)) names += " " + std::to_string(handle);
  }
  return names.empty() ? "none closed" : "closed:" + names;
}

void close_handles(int closed) {
  for (int handle = 0; handle <= 2; ++handle) {
    if (closed & (1 << handle)) close(handle);
  }
}

// The files after a run with some standard handles closed: QUORVAN.ZEM as it was, and NEW.ZEM
// converted, or not made at all when the input was closed (the answer never came).
void expect_files_after_closed_handles(const ScratchDirectory& directory, const FileState& before,
                                       const std::string& old, bool input_closed) {
  EXPECT_TRUE(before == state_of(directory, "QUORVAN.ZEM")) << "QUORVAN.ZEM was changed";
  if (input_closed) {
    EXPECT_FALSE(directory.exists("NEW.ZEM"));
  } else {
    EXPECT_TRUE(expected_new_file(old) == directory.read("NEW.ZEM")) << "NEW.ZEM differs";
  }
}

// Closed standard handles: a closed input is at its end at once, a closed output takes every
// byte and keeps none, and no handle the program opens takes the place of one.
TEST(ClosedStandardHandles, WithNoTerminal) {
  // Enough records that the screen texts are written out during the pass, not only at the end.
  const std::string old = old_file_of(3000);
  for (int closed = 0; closed < 8; ++closed) {
    SCOPED_TRACE(closed_names(closed));
    const bool input_closed = closed & 1;
    const bool output_closed = closed & 2;
    ScratchDirectory directory;
    directory.write("QUORVAN.ZEM", old);
    const FileState before = state_of(directory, "QUORVAN.ZEM");
    const int input = input_file("y");
    Pipe output, errors;
    const pid_t pid = start_detached({plovrix_path()}, directory.path(), [&] {
      dup2(input, 0);
      dup2(output.write_end, 1);
      dup2(errors.write_end, 2);
      close_handles(closed);
    });
    close(input);
    output.close_write();
    errors.close_write();
    const std::string written = read_all(output.read_end);
    EXPECT_EQ("", read_all(errors.read_end));
    EXPECT_EQ(0, wait_for_exit(pid));
    expect_files_after_closed_handles(directory, before, old, input_closed);
    if (output_closed) {
      EXPECT_EQ("", written);
    } else {
      EXPECT_TRUE(ends_with(written, input_closed ? kQuestion : kLastLine)) << tail_of(written);
    }
  }
}

TEST(ClosedStandardHandles, OnATerminal) {
  const std::string old = old_file_of(3000);
  for (int closed = 0; closed < 8; ++closed) {
    SCOPED_TRACE(closed_names(closed));
    const bool input_closed = closed & 1;
    const bool output_closed = closed & 2;
    ScratchDirectory directory;
    directory.write("QUORVAN.ZEM", old);
    const FileState before = state_of(directory, "QUORVAN.ZEM");
    PtySession session({plovrix_path()}, directory.path(), 25, 80,
                       [closed] { close_handles(closed); });
    if (!input_closed) {
      // The answer is typed once the keys are read one by one: nothing may be on the screen.
      ASSERT_TRUE(
          session.wait_until([&] { return (session.settings_now().c_lflag & ICANON) == 0; }));
      session.send("y");
    }
    EXPECT_EQ(0, session.wait_exit(5s));
    expect_files_after_closed_handles(directory, before, old, input_closed);
    if (output_closed) {
      EXPECT_EQ(std::string::npos, session.output().find("Quorvanthelix"))
          << "a text reached the terminal";
    } else {
      const std::string screen = session.screen_text();
      EXPECT_NE(std::string::npos, screen.find(input_closed ? "(Y/N)?" : "(Don't forget"))
          << screen;
    }
  }
}

// A non-blocking standard input: the answer that comes late is still read.
TEST(NonBlockingStandardHandles, InputWaitsForALateAnswer) {
  const std::string old = old_file_of(3);
  ScratchDirectory directory;
  directory.write("QUORVAN.ZEM", old);
  const FileState before = state_of(directory, "QUORVAN.ZEM");
  signal(SIGPIPE, SIG_IGN);  // an answer the program no longer reads is a failed write here
  Pipe input, output;
  make_non_blocking(input.read_end);
  const pid_t pid = start_detached({plovrix_path()}, directory.path(), [&] {
    dup2(input.read_end, 0);
    dup2(output.write_end, 1);
  });
  input.close_read();
  output.close_write();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(1, write(input.write_end, "y", 1)) << "the program no longer reads its input";
  input.close_write();
  const std::string written = read_all(output.read_end);
  EXPECT_EQ(0, wait_for_exit(pid));
  EXPECT_TRUE(ends_with(written, kLastLine)) << written;
  EXPECT_TRUE(expected_new_file(old) == directory.read("NEW.ZEM")) << "NEW.ZEM differs";
  EXPECT_TRUE(before == state_of(directory, "QUORVAN.ZEM")) << "QUORVAN.ZEM was changed";
}

// A non-blocking standard output read slowly: every byte arrives, as from a blocking one.
TEST(NonBlockingStandardHandles, OutputReadSlowlyLosesNothing) {
  const std::string old = old_file_of(6000);
  ScratchDirectory directory;
  directory.write("QUORVAN.ZEM", old);
  const FileState before = state_of(directory, "QUORVAN.ZEM");
  const RedirectedRun blocking = run_redirected({plovrix_path()}, directory.path(), "y");
  ASSERT_TRUE(ends_with(blocking.output, kLastLine));

  const int input = input_file("y");
  Pipe output;
  make_non_blocking(output.write_end);
  const pid_t pid = start_detached({plovrix_path()}, directory.path(), [&] {
    dup2(input, 0);
    dup2(output.write_end, 1);
  });
  close(input);
  output.close_write();
  std::this_thread::sleep_for(200ms);  // the pipe fills up and the program meets a full pipe
  const std::string written = read_all(output.read_end, 4096, 1ms);
  EXPECT_EQ(0, wait_for_exit(pid));
  EXPECT_EQ(blocking.output.size(), written.size());
  EXPECT_TRUE(blocking.output == written) << "the output differs from a blocking run's";
  EXPECT_TRUE(expected_new_file(old) == directory.read("NEW.ZEM")) << "NEW.ZEM is incomplete";
  EXPECT_TRUE(before == state_of(directory, "QUORVAN.ZEM")) << "QUORVAN.ZEM was changed";
}

// Started as nohup starts it, with a hangup (or an end signal) ignored and the standard handles
// redirected, on a controlling terminal: the signal arriving during the pass changes nothing.
TEST(SignalsIgnoredAtStart, StayIgnoredThroughThePass) {
  const std::string old = old_file_of(20000);
  for (int signal_number : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal_number));
    ScratchDirectory directory;
    directory.write("QUORVAN.ZEM", old);
    const FileState before = state_of(directory, "QUORVAN.ZEM");
    const int input = input_file("y");
    Pipe output;
    PtySession session({plovrix_path()}, directory.path(), 25, 80, [&] {
      dup2(input, 0);
      dup2(output.write_end, 1);
      signal(signal_number, SIG_IGN);
    });
    close(input);
    output.close_write();
    // Read until the pass has begun, then leave the pipe full so the pass waits mid-way.
    std::string written;
    char bytes[4096];
    while (written.find("- Processing ZEMB code#") == std::string::npos) {
      const ssize_t got = read(output.read_end, bytes, sizeof bytes);
      ASSERT_GT(got, 0) << written;
      written.append(bytes, static_cast<std::size_t>(got));
    }
    std::this_thread::sleep_for(100ms);
    kill(session.pid(), signal_number);
    written += read_all(output.read_end);
    EXPECT_EQ(0, session.wait_exit());
    EXPECT_TRUE(ends_with(written, kLastLine)) << tail_of(written);
    EXPECT_TRUE(expected_new_file(old) == directory.read("NEW.ZEM")) << "NEW.ZEM is incomplete";
    EXPECT_TRUE(before == state_of(directory, "QUORVAN.ZEM")) << "QUORVAN.ZEM was changed";
  }
}

// A limit on the address space, from room for the whole run down to too little for the
// program's first steps: every run below the room for the whole run ends with the report of 7
// "Out of memory" and status 7 until the limit is too small for the program to start at all
// (the loader's refusal, or no room left for the runtime's own report of the lack).
TEST(AddressSpaceLimit, LackOfMemoryEndsWithTheReportOfOutOfMemory) {
#ifdef PLOVRIX_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limits here";
#endif
  ScratchDirectory directory;
  const std::string old = old_file_of(3);
  directory.write("QUORVAN.ZEM", old);
  const auto run_within = [&](long kib) {
    return run_redirected(
        {"/usr/bin/prlimit", "--as=" + std::to_string(kib * 1024), "--", plovrix_path()},
        directory.path(), "y");
  };
  // The first limit, in steps of 512 KiB down from 64 MiB, too small for a whole run.
  long kib = 65536;
  while (kib > 512 && run_within(kib).status == 0) kib -= 512;
  ASSERT_GT(kib, 512) << "even the smallest limit gives a whole run";
  int reports = 0;
  for (long fine = kib + 512; fine > 0; fine -= 4) {
    const RedirectedRun run = run_within(fine);
    if (run.status == 0) {
      EXPECT_TRUE(ends_with(run.output, kLastLine)) << fine << " KiB: " << tail_of(run.output);
      continue;
    }
    if (run.status != 7) break;
    EXPECT_NE(std::string::npos,
              run.output.find("\r\nOut of memory in module PLOVRIX  at address "))
        << fine << " KiB: " << tail_of(run.output);
    ++reports;
  }
  EXPECT_GT(reports, 0) << "the runs below the room for a whole run did not end with 7";
}

}  // namespace
}  // namespace plovrix::testing
