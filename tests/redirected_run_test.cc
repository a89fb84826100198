// The real program with standard input and output redirected: the exact bytes it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/pty_session.h"

namespace plovrix::testing {
namespace {

// Runs the built program with no terminal and compares the bytes it writes, its exit status and
// the files it leaves behind. The constants below are the pieces of its output; each expected text
// is these pieces joined in the order the program writes them. Most runs go through run_redirected
// in a fresh scratch directory, so the directory listing afterwards shows what that run created.
// The last test forks by hand, because it needs an output pipe that has no reader.
const std::string kStartScreenBytes =
    "Quorvanthelix ZEMB file Converter\r\n"
    "(rev 11/21/94)\r\n"
    "WARNING: Use this program only if you are running a version of Quorvanthelix\r\n"
    "         *prior* to v1.1 AND you use the ZEMB feature of Quorvanthelix.\r\n"
    "         This program must be run from the directory that contains the file\r\n"
    "         'QUORVAN.ZEM'.  It will upgrade the file and create a new file called\r\n"
    "         'NEW.ZEM'.  Once the program has terminated normally, it is up to you\r\n"
    "         to delete the original file (QUORVAN.ZEM) and rename this new file\r\n"
    "         (NEW.ZEM) back to the original name (QUORVAN.ZEM).\r\n"
    "         Please run this program only once or data corruption may occur!\r\n";
const std::string kQuestionBytes = "Do you wish to start the convert process (Y/N)?\r\n";
// Declining writes the two title lines a second time, then a bell byte, then the message. Input
// that merely ends produces none of this.
const std::string kDeclineBytes =
    "Quorvanthelix ZEMB file Converter\r\n"
    "(rev 11/21/94)\r\n"
    "\a"
    "User opted not to convert - Normal exit\r\n";

TEST(RedirectedRun, OutputBytesOfEveryAnswer) {
  std::string wrong_twice = kStartScreenBytes;
  // One question at the start and one after each wrong byte: for "x\r" that makes three, since the
  // carriage return counts as an answer of its own.
  for (int i = 0; i < 3; ++i) wrong_twice += kQuestionBytes;
  // Inputs holding a zero byte need the explicit length: built from the bare literal, "\0N" would
  // be an empty string and test the end of input instead.
  const struct {
    const char* name;
    std::string input;
    std::string output;
  } cases[] = {
      {"n declines", "n", kStartScreenBytes + kQuestionBytes + kDeclineBytes},
      {"N declines", "N", kStartScreenBytes + kQuestionBytes + kDeclineBytes},
      {"each wrong byte asks again", std::string("x\r", 2) + "n", wrong_twice + kDeclineBytes},
      {"a byte 0 is a wrong answer", std::string("\0N", 2),
       kStartScreenBytes + kQuestionBytes + kQuestionBytes + kDeclineBytes},
      {"the end of input ends normally", "", kStartScreenBytes + kQuestionBytes},
      {"the end after wrong answers", "q", kStartScreenBytes + kQuestionBytes + kQuestionBytes},
  };
  for (const auto& c : cases) {
    ScratchDirectory directory;
    const RedirectedRun run = run_redirected({plovrix_path()}, directory.path(), c.input);
    EXPECT_EQ(c.output, run.output) << c.name;
    EXPECT_EQ(0, run.status) << c.name;
    // Neither declining nor running out of input may leave a NEW.ZEM behind.
    EXPECT_TRUE(directory.names().empty()) << c.name;
  }
}

// Near misses such as "--help=1" and "--Version" must not count as options, so the output equals
// that of a plain run answered with "n".
TEST(RedirectedRun, ArgumentsOtherThanTheTwoOptionsAreIgnored) {
  ScratchDirectory directory;
  const RedirectedRun run =
      run_redirected({plovrix_path(), "-h", "--help=1", "--Version", "help", "/etc/passwd"},
                     directory.path(), "n");
  EXPECT_EQ(kStartScreenBytes + kQuestionBytes + kDeclineBytes, run.output);
  EXPECT_EQ(0, run.status);
}

TEST(RedirectedRun, HelpAndVersionAnswerWithoutRunningTheProgram) {
  // The version, and the target in brackets when the build was given one.
  const std::string target = PLOVRIX_TARGET_NAME;
  const std::string version =
      "plovrix " PLOVRIX_VERSION + (target.empty() ? "" : " (" + target + ")") + "\n";
  // The last case shows that unknown arguments are skipped and the first known option decides:
  // "--version" wins over the later "--help".
  const struct {
    std::vector<std::string> arguments;
    std::string output_start;
  } cases[] = {
      {{"--version"}, version},
      {{"--help"}, "Usage: plovrix [--help | --version]\n"},
      {{"anything", "--version", "--help"}, version},
  };
  for (const auto& c : cases) {
    // A "y" on the input and a file to convert: a run of the program would write NEW.ZEM.
    ScratchDirectory directory;
    // One old record of 55 bytes whose code is not blank, so there is something to convert.
    directory.write("QUORVAN.ZEM", std::string(55, 'q'));
    std::vector<std::string> command{plovrix_path()};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    const RedirectedRun run = run_redirected(command, directory.path(), "y");
    const std::string& first = c.arguments.front();
    EXPECT_TRUE(run.output.starts_with(c.output_start)) << first << ": " << run.output;
    EXPECT_EQ(0, run.status) << first;
    EXPECT_EQ(std::vector<std::string>{"QUORVAN.ZEM"}, directory.names()) << first;
  }
  const RedirectedRun help = run_redirected({plovrix_path(), "--help"}, "/", "");
  EXPECT_NE(std::string::npos, help.output.find("man plovrix")) << help.output;
  EXPECT_EQ(std::string::npos, help.output.find('\r')) << "plain line ends";
}

TEST(RedirectedRun, AClosedOutputPipeDoesNotStopTheRun) {
  ScratchDirectory directory;
  int out[2];
  ASSERT_EQ(0, pipe(out));
  // Closed before the fork, so that the child does not inherit a read end that would keep the pipe
  // alive.
  close(out[0]);  // nobody reads: every write to standard output fails
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    setsid();
    const int input = open("/dev/null", O_RDONLY);
    dup2(input, 0);
    // An ignored signal stays ignored across exec. With the default restored, the program itself
    // has to survive writing to the broken pipe.
    signal(SIGPIPE, SIG_DFL);
    execl(plovrix_path().c_str(), plovrix_path().c_str(), nullptr);
    // Reached only if exec fails; 127 then fails the status check below, and _exit skips the test
    // runner's own exit handlers.
    _exit(127);
  }
  close(out[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
}  // namespace plovrix::testing
