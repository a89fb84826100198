// The ending of the DOS build, where every end of the run jumps back to the point run_program
// saved instead of throwing: the runtime built as for DOS (PLOVRIX_DOS, no exceptions) and run
// here over the fake platform with the host's jump (tests/host_jump.cc).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/console.h"
#include "runtime/platform/fake/fake_files.h"
#include "runtime/platform/fake/fake_platform.h"
#include "runtime/program_end.h"
#include "runtime/record_file.h"

namespace plovrix {
namespace {

// Calls itself `depth` times before it raises RunError 5, so that the jump leaves many frames.
void fail_deep(Services& services, int depth) {
  if (depth == 0) {
    services.console.locate(0, 1);
    return;
  }
  fail_deep(services, depth - 1);
  services.console.print_line("never written");
}

// Opens F1.ZEM to F4.ZEM as files 1 to 4, then ends as `end` says.
void open_four_then(Services& services, const std::function<void(Services&)>& end) {
  for (int n = 1; n <= 4; ++n) {
    services.files.open_random("F" + std::to_string(n) + ".ZEM", n, 4);
  }
  end(services);
}

TEST(JumpEnding, EveryEndComesBackToTheEndingWithItsStatus) {
  const struct {
    const char* what;
    std::function<void(Services&)> end;
    std::vector<FileFault> faults;
    std::string input;
    int stop;
    std::vector<std::string> reports;
    int status;
  } cases[] = {
      {"the normal end", [](Services&) { end_program(); }, {}, "", 0, {}, 0},
      {"a RunError",
       [](Services& s) { s.console.set_colour(40, 0); },
       {},
       "",
       0,
       {"Illegal function call"},
       5},
      {"a RunError 30 calls deep",
       [](Services& s) { fail_deep(s, 30); },
       {},
       "",
       0,
       {"Illegal function call"},
       5},
      {"the end of redirected input",
       [](Services& s) {
         for (;;) s.console.read_key();
       },
       {},
       "ab",
       0,
       {},
       0},
      {"a stop", [](Services& s) { s.console.print_line("stopped"); }, {}, "", 143, {}, 143},
      {"closes failing in the ending, each reported once",
       [](Services& s) { s.console.locate(26, 1); },
       {{FileCall::kClose, 1, OsFailure::kIoError}, {FileCall::kClose, 3, OsFailure::kOther}},
       "",
       0,
       {"Illegal function call", "Device I/O error", "Path/File access error"},
       75},
      {"a close failing after the normal end",
       [](Services&) { end_program(); },
       {{FileCall::kClose, 2, OsFailure::kWriteFault}},
       "",
       0,
       {"Device fault"},
       25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    fake.process.output_console = false;
    fake.process.input_console = false;
    fake.process.input = c.input;
    fake.process.stop_after = c.stop;
    for (int n = 1; n <= 4; ++n) fake.files.add_file("F" + std::to_string(n) + ".ZEM");
    for (const FileFault& fault : c.faults) fake.files.fail(fault);
    const auto end = c.end;
    const int status = run_program(fake.platform(), [&](Services& s) {
      if (c.stop != 0) {
        end(s);  // the stop ends the run at this first console step
        return;
      }
      open_four_then(s, end);
    });
    EXPECT_EQ(c.status, status);
    std::vector<std::string> reports;
    const std::string& output = fake.process.output;
    for (std::size_t at = output.find(" in module PLOVRIX  at address "); at != std::string::npos;
         at = output.find(" in module PLOVRIX  at address ", at + 1)) {
      const std::size_t start = output.rfind('\n', at) + 1;
      reports.push_back(output.substr(start, at - start));
    }
    EXPECT_EQ(c.reports, reports) << output;
    EXPECT_EQ(std::string::npos, output.find("never written"));
    EXPECT_EQ(0u, fake.files.open_handle_count());
    EXPECT_TRUE(fake.terminal.restored);
  }
}

}  // namespace
}  // namespace plovrix
