#include "runtime/program_end.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "runtime/console.h"
#include "runtime/platform/fake_platform.h"
#include "runtime/platform/posix_parts.h"

namespace plovrix {
namespace {

class RunProgramTest : public ::testing::Test {
 protected:
  FakeProcess process;
  FakeTerminal terminal{process};
  std::unique_ptr<OsFiles> files = make_posix_files();  // no step here opens a file

  int run(const MainRoutine& main_routine) {
    return run_program(terminal, process, *files, main_routine);
  }
};

TEST_F(RunProgramTest, AStopEndsTheRunAtItsNextStepWithEveryByteDeliveredAndTheStopsStatus) {
  process.output_console = false;
  bool went_on = false;
  const int status = run([&](Services& services) {
    services.console.print_line("written before");
    process.stop_after = 128 + SIGTERM;
    services.console.print_line("never written");
    went_on = true;
  });
  EXPECT_EQ(128 + SIGTERM, status);
  EXPECT_FALSE(went_on);
  EXPECT_EQ("written before\r\n", process.output);
  EXPECT_TRUE(terminal.restored);
}

TEST_F(RunProgramTest, TheKeyWaitAfterAFailureEndsWithoutAKey) {
  const struct {
    const char* name;
    int stop_status;
    bool keys_ended;
    int status;
  } cases[] = {
      {"a stop was asked for", 128 + SIGHUP, false, 128 + SIGHUP},
      {"the terminal gives no more keys", 0, true, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProcess fresh_process;
    FakeTerminal fresh_terminal(fresh_process);
    fresh_terminal.keys_ended = c.keys_ended;
    const int status = run_program(fresh_terminal, fresh_process, *files, [&](Services& services) {
      fresh_process.stop_after = c.stop_status;
      services.console.locate(26, 1);  // raises 5
    });
    EXPECT_EQ(c.status, status);
    EXPECT_NE(std::string::npos, fresh_terminal.row_text(2).find("Illegal function call"));
    EXPECT_TRUE(fresh_terminal.restored);
  }
}

}  // namespace
}  // namespace plovrix
