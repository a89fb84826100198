// Every way out of run_program over the fake platform: the normal end, the failure report, the
// closing of the files still open, the key wait and the exit status.
#include "runtime/program_end.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <new>
#include <stdexcept>

#include "runtime/console.h"
#include "runtime/platform/fake/fake_files.h"
#include "runtime/platform/fake/fake_platform.h"
#include "runtime/record_file.h"
#include "tests/fake_program.h"

namespace plovrix {
namespace {

// The allocations of this test program are counted while `g_fail_at` is set, and the one with
// that number (from 1) fails, as a lack of memory anywhere in a run would.
long g_allocations = 0;
long g_fail_at = 0;

}  // namespace
}  // namespace plovrix

void* operator new(std::size_t size) {
  if (plovrix::g_fail_at != 0 && ++plovrix::g_allocations == plovrix::g_fail_at) {
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace plovrix {
namespace {

// Each case makes its own Ending, so files, keys and output start afresh. The fakes are set up
// before run() and examined after it; run() answers the exit status.
struct Ending : FakePlatform {
  int run(const MainRoutine& routine) { return run_program(platform(), routine); }
};

// Opens F1.ZEM to F4.ZEM as files 1 to 4, writes file 2, and fails with RunError 5.
void open_four_and_fail(Services& services) {
  // The files have to exist already. open_random would create a missing one and close it once
  // more, which would upset both the count of closes and the numbers by which the faults choose a
  // close.
  for (int n = 1; n <= 4; ++n) {
    services.files.open_random("F" + std::to_string(n) + ".ZEM", n, 4);
  }
  const std::byte record[4] = {std::byte{'2'}, std::byte{'2'}, std::byte{'2'}, std::byte{'2'}};
  // Only file 2 is written, so it is the only one synced at the close. Record 1 starts at byte (1
  // - 1) * 4 = 0, so the file holds exactly "2222".
  services.files.write_record(2, 1, record);
  // Row 0 is refused with RunError 5, which leaves the routine with all four files open; closing
  // them falls to run_program.
  services.console.locate(0, 1);
}

void add_four_files(FakeFiles& files) {
  for (int n = 1; n <= 4; ++n) files.add_file("F" + std::to_string(n) + ".ZEM");
}

// The report lines on the stream, each message once per report.
std::vector<std::string> reported_messages(const std::string& output) {
  std::vector<std::string> messages;
  // A message is what stands between the last line feed and this marker. The two blanks after
  // PLOVRIX are the padding of the module name and the separator. Searching on from at + 1 steps
  // past the marker just found.
  for (std::size_t at = output.find(" in module PLOVRIX  at address "); at != std::string::npos;
       at = output.find(" in module PLOVRIX  at address ", at + 1)) {
    const std::size_t start = output.rfind('\n', at) + 1;
    messages.push_back(output.substr(start, at - start));
  }
  return messages;
}

// close_all stops at the first failure and run_program calls it again until no file is open. With
// closes 1 and 3 failing, the first call raises 57 at file 1, the second closes file 2 and raises
// 75 at file 3, and the third closes file 4. The status is the number of the last failure, here
// 75, not the 5 that began the ending.
TEST(ProgramEnd, EachFailedCloseIsReportedOnceAndTheClosingGoesOn) {
  const struct {
    const char* what;
    // The number in a fault counts the calls of its kind: sync 1 is that of file 2, the only file
    // synced. For closes it equals the file number, as the files are closed in the order they were
    // opened.
    std::vector<FileFault> faults;
    std::vector<std::string> messages;
    int status;
  } cases[] = {
      {"no close fails", {}, {"Illegal function call"}, 5},
      {"the first close fails",
       {{FileCall::kClose, 1, OsFailure::kIoError}},
       {"Illegal function call", "Device I/O error"},
       57},
      {"the first and the third fail",
       {{FileCall::kClose, 1, OsFailure::kIoError}, {FileCall::kClose, 3, OsFailure::kOther}},
       {"Illegal function call", "Device I/O error", "Path/File access error"},
       75},
      {"the written file's sync fails",
       {{FileCall::kSync, 1, OsFailure::kNoSpace}},
       {"Illegal function call", "Disk full"},
       61},
      {"every close fails",
       {{FileCall::kClose, 1, OsFailure::kIoError},
        {FileCall::kClose, 2, OsFailure::kWriteFault},
        {FileCall::kClose, 3, OsFailure::kIoError},
        {FileCall::kClose, 4, OsFailure::kIoError}},
       {"Illegal function call", "Device I/O error", "Device fault", "Device I/O error",
        "Device I/O error"},
       57},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Ending ending;
    // With the output redirected, the reports go to process.output, where they can be read back,
    // and no key wait follows.
    ending.process.output_console = false;
    add_four_files(ending.files);
    for (const FileFault& fault : c.faults) ending.files.fail(fault);
    EXPECT_EQ(c.status, ending.run(open_four_and_fail));
    EXPECT_EQ(c.messages, reported_messages(ending.process.output)) << ending.process.output;
    // A close that failed still counts as the file's close: its entry left the list beforehand, so
    // it is not tried again.
    EXPECT_EQ(4, ending.files.count(FileCall::kClose)) << "each file is closed exactly once";
    EXPECT_EQ(0u, ending.files.open_handle_count());
    // The record reached the file when it was written, so a failing sync or close does not take it
    // away.
    EXPECT_EQ("2222", ending.files.contents("F2.ZEM"));
  }
}

TEST(ProgramEnd, ANormalEndClosesTheFilesAndWaitsForNothing) {
  Ending ending;
  add_four_files(ending.files);
  // end_program() leaves the routine by throwing ProgramEnd, which run_program catches without
  // setting an error, so the status stays 0.
  const int status = ending.run([](Services& services) {
    services.files.open_random("F1.ZEM", 1, 4);
    services.console.print_line("done");
    end_program();
  });
  EXPECT_EQ(0, status);
  EXPECT_EQ(0u, ending.files.open_handle_count());
  // Dropping the keys typed ahead is part of the key wait, so a count of 0 shows that no wait took
  // place.
  EXPECT_EQ(0, ending.terminal.discard_count);
  EXPECT_EQ(std::string("done") + std::string(76, ' '), ending.terminal.row_text(1));
  EXPECT_TRUE(ending.terminal.restored);
  EXPECT_EQ("", ending.process.output);
}

TEST(ProgramEnd, TheKeyWaitComesOnlyWhenBothHandlesAreTheConsole) {
  const struct {
    bool input_console;
    bool output_console;
    bool waits;
  } cases[] = {
      {true, true, true}, {false, true, false}, {true, false, false}, {false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "input " << c.input_console << ", output " << c.output_console);
    Ending ending;
    ending.process.input_console = c.input_console;
    ending.process.output_console = c.output_console;
    ending.terminal.keys = {"a", "b"};  // typed ahead: dropped by the wait
    // These keys come after the typed-ahead ones are dropped. The length 2 is given because the
    // first byte is zero. "\0H" counts as one key and ends the wait, so "c" is left; had "a" and
    // "b" been kept, "a" would have ended it.
    ending.terminal.later_keys = {std::string("\0H", 2), "c"};
    // Column 81 lies just beyond the 80 columns of a row and raises 5.
    EXPECT_EQ(5, ending.run([](Services& services) { services.console.locate(1, 81); }));
    EXPECT_EQ(c.waits ? 1 : 0, ending.terminal.discard_count);
    if (c.waits) {
      EXPECT_EQ((std::deque<std::string>{"c"}), ending.terminal.keys) << "one key ends the wait";
      // The report's leading line end moves from row 1 to row 2 and its closing one to row 3; the
      // prompt's own line end then puts it on row 4. Its 31 characters and 49 blanks fill the row.
      EXPECT_EQ("Hit any key to return to system" + std::string(49, ' '),
                ending.terminal.row_text(4));
      // The line end written after the key leaves the cursor at the start of the row below the
      // prompt.
      EXPECT_EQ(5, ending.terminal.end_row);
      EXPECT_EQ(1, ending.terminal.end_column);
    }
    if (!c.output_console) {
      EXPECT_EQ(std::string::npos, ending.process.output.find("Hit any key"));
      EXPECT_TRUE(ending.process.output.starts_with(
          "\r\nIllegal function call in module PLOVRIX  at address 0000:"));
    }
    EXPECT_TRUE(ending.terminal.restored);
  }
}

// A key sends more than one byte on a terminal (an arrow, F1): whatever of it is still to come is
// taken in, so that none of it reaches the program that runs next. Only a key that ended the wait
// has a rest.
TEST(ProgramEnd, TheKeyThatEndsTheWaitIsTakenInWhole) {
  const struct {
    const char* what;
    bool output_console;
    bool keys_end;
    // How often the wait asks for the rest of a key: once after a real key, and not at all when
    // the wait ended for lack of keys or never began.
    int rests_taken;
  } cases[] = {
      {"a key ends the wait", true, false, 1},
      {"no key can come any more", true, true, 0},
      {"no wait", false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Ending ending;
    ending.process.output_console = c.output_console;
    if (c.keys_end) {
      ending.terminal.keys_ended = true;
    } else {
      ending.terminal.later_keys = {std::string("\0;", 2)};  // F1
    }
    EXPECT_EQ(5, ending.run([](Services& services) { services.console.locate(26, 1); }));
    EXPECT_EQ(c.rests_taken, ending.terminal.rest_of_key_count);
  }
}

TEST(ProgramEnd, TheReportStartsOnAFreshLineBelowWhatWasWritten) {
  Ending ending;
  ending.terminal.later_keys = {" "};
  EXPECT_EQ(5, ending.run([](Services& services) {
    services.console.print_text("half a line");
    // Colour 32 is refused with RunError 5 while the cursor still stands behind the printed text,
    // so only the report's own leading line end can bring it to a new row.
    services.console.set_colour(32, 0);
  }));
  EXPECT_EQ("half a line" + std::string(69, ' '), ending.terminal.row_text(1));
  EXPECT_TRUE(ending.terminal.row_text(2).starts_with(
      "Illegal function call in module PLOVRIX  at address 0000:"));
  EXPECT_EQ(std::string(80, ' '), ending.terminal.row_text(3));
  EXPECT_TRUE(ending.terminal.row_text(4).starts_with("Hit any key to return to system"));
}

TEST(ProgramEnd, LackOfMemoryIsReportedAsOutOfMemory) {
  Ending ending;
  ending.process.output_console = false;
  // std::bad_alloc carries no place of its own, so run_program gives the location of its handler;
  // only the text before the address is compared.
  EXPECT_EQ(7, ending.run([](Services&) { throw std::bad_alloc(); }));
  EXPECT_TRUE(
      ending.process.output.starts_with("\r\nOut of memory in module PLOVRIX  at address "));
}

// Every allocation of a whole conversion (the console and the record files at the start too)
// made to fail in turn: each run that meets the failure ends with the report of 7 and status 7,
// its files closed and the terminal given back; the first run that meets none converts.
TEST(ProgramEnd, LackOfMemoryAnywhereInTheRunIsReportedAsOutOfMemory) {
  for (const bool output_console : {true, false}) {
    SCOPED_TRACE(output_console ? "on the screen" : "redirected output");
    for (long fail_at = 1;; ++fail_at) {
      SCOPED_TRACE(::testing::Message() << "allocation " << fail_at << " fails");
      testing::FakeProgram program;
      program.process.output_console = output_console;
      // The fakes' own records take no memory during the run: the real system's calls take none.
      program.process.output.reserve(4096);
      program.files.log.reserve(1024);
      program.terminal.keys = {"y"};
      program.terminal.later_keys = {" "};
      program.files.add_file("QUORVAN.ZEM", std::string(3 * 55, 'A'));
      program.files.add_file("NEW.ZEM").durable.reserve(4096);  // what its sync keeps
      g_allocations = 0;
      g_fail_at = fail_at;
      int status = -1;
      EXPECT_NO_THROW(status = program.run());
      const bool failed = g_allocations >= fail_at;
      g_fail_at = 0;
      EXPECT_TRUE(program.terminal.restored);
      EXPECT_EQ(0u, program.files.open_handle_count());
      if (!failed) {
        EXPECT_EQ(0, status);
        EXPECT_EQ(std::string(3 * 56, 'A').size(), program.files.contents("NEW.ZEM")->size());
        break;
      }
      ASSERT_EQ(7, status);
      const std::string report = "Out of memory in module PLOVRIX  at address ";
      if (output_console) {
        bool shown = false;
        for (int row = 1; row <= 25; ++row) {
          shown = shown || program.terminal.row_text(row).starts_with(report);
        }
        // Without a console to show it on, the report goes to standard output as bytes.
        shown = shown || program.process.output.starts_with("\r\n" + report);
        EXPECT_TRUE(shown) << program.process.output;
      } else {
        EXPECT_NE(std::string::npos, program.process.output.find("\r\n" + report))
            << program.process.output;
      }
    }
  }
}

TEST(ProgramEnd, TheEndOfRedirectedInputIsANormalEnd) {
  Ending ending;
  ending.process.input_console = false;
  ending.process.input = "a";
  std::string keys;
  EXPECT_EQ(0, ending.run([&](Services& services) {
    // The loop has no exit of its own: the second read_key finds the input used up and throws. The
    // status 0 shows that this is taken as a normal end, and the "a" already stored outside the
    // routine survives.
    for (;;) keys += services.console.read_key();
  }));
  EXPECT_EQ("a", keys);
  EXPECT_EQ(0, ending.terminal.discard_count);
}

// run_program catches only ProgramEnd, RunError and std::bad_alloc. Anything else goes through to
// the caller, so a defect in the program is not reported to the operator as a run-time failure.
TEST(ProgramEnd, AnExceptionOfAnotherKindIsNotTakenForAFailure) {
  Ending ending;
  EXPECT_THROW(ending.run([](Services&) { throw std::logic_error("a fault of the program"); }),
               std::logic_error);
}

TEST(ProgramEnd, AStopEndsTheRunAtItsNextStepWithEveryByteDeliveredAndTheStopsStatus) {
  Ending ending;
  ending.process.output_console = false;
  bool went_on = false;
  const int status = ending.run([&](Services& services) {
    services.console.print_line("written before");
    // The stop is set between two prints, so the second one is the next step that can notice it.
    // It must leave the routine before writing, which is why neither its text nor went_on may
    // show.
    ending.process.stop_after = 128 + SIGTERM;
    services.console.print_line("never written");
    went_on = true;
  });
  EXPECT_EQ(128 + SIGTERM, status);
  EXPECT_FALSE(went_on);
  EXPECT_EQ("written before\r\n", ending.process.output);
  EXPECT_TRUE(ending.terminal.restored);
}

// Both handles are the console here, so a failure would normally wait for a key; each case has a
// reason not to. A stop takes precedence over the failure in the status, giving 128 + SIGHUP,
// while a terminal without keys leaves the 5 as it is. The report is shown in both.
TEST(ProgramEnd, TheKeyWaitAfterAFailureEndsWithoutAKey) {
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
    Ending ending;
    ending.terminal.keys_ended = c.keys_ended;
    const int status = ending.run([&](Services& services) {
      // A stop status of 0 means that no stop was asked for, so the second case runs as an
      // ordinary failure.
      ending.process.stop_after = c.stop_status;
      services.console.locate(26, 1);  // raises 5
    });
    EXPECT_EQ(c.status, status);
    EXPECT_NE(std::string::npos, ending.terminal.row_text(2).find("Illegal function call"));
    EXPECT_TRUE(ending.terminal.restored);
  }
}

}  // namespace
}  // namespace plovrix
