// Checks a given plovrix program (a build for another machine, run under its emulator) on a
// pseudo-terminal against this build's own program:
//   program_terminal_check [GoogleTest options] PROGRAM [EMULATOR [OPTION...]]
// The start screen cell by cell, characters and colours, as it must be; then a decline and a
// conversion, each run by both programs in directories of the same files, must end with the same
// cells, cursor, bells, exit status, terminal settings and files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "tests/pty_session.h"
#include "tests/run_checks.h"

namespace plovrix::testing {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> checked_command;

// The path of a program named as a shell names it: as given when it holds a '/', otherwise the
// first executable of that name on PATH ("" when there is none).
std::string program_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return std::filesystem::absolute(name);
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const std::string_view directory = rest.substr(0, rest.find(':'));
    rest.remove_prefix(std::min(rest.size(), directory.size() + 1));
    const std::string candidate = std::string(directory) + "/" + name;
    if (!directory.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// A few records: codes, blank codes, the bytes 0x00 and 0xFF.
std::string sample_old_file() {
  return old_record("D400001") + old_record("       ", '\0') + old_record("A      ", '\xff') +
         old_record(std::string(7, '\0')) + old_record("       ") + old_record("D400004");
}

struct TerminalEnd {
  int status;
  std::vector<std::string> rows;
  std::vector<ScreenColour> colours;  // row by row, column by column
  int cursor_row;
  int cursor_column;
  bool cursor_visible;
  int bells;
  bool settings_given_back;
  std::string new_file;  // "(none)" when there is no NEW.ZEM
};

// Runs `command` on a terminal over the sample files, answers once the question shows, and reads
// what it left.
TerminalEnd run_answered(const std::vector<std::string>& command, std::string_view answer) {
  ScratchDirectory directory;
  directory.write("QUORVAN.ZEM", sample_old_file());
  PtySession session(command, directory.path());
  TerminalEnd end{};
  EXPECT_TRUE(session.wait_for_text(16, kQuestion, 30s)) << session.screen_text();
  const std::string question = session.screen_text();
  // A key typed while the program still drops the keys typed ahead is lost: typed again.
  session.press_until(answer, [&] { return session.screen_text() != question; });
  end.status = session.wait_exit(60s);
  for (int row = 1; row <= 25; ++row) {
    end.rows.push_back(session.row_text(row));
    for (int column = 1; column <= 80; ++column)
      end.colours.push_back(session.colour_at(row, column));
  }
  end.cursor_row = session.cursor_row();
  end.cursor_column = session.cursor_column();
  end.cursor_visible = session.cursor_visible();
  end.bells = session.bells();
  end.settings_given_back = same_settings(session.settings_before(), session.settings_now());
  end.new_file = directory.exists("NEW.ZEM") ? directory.read("NEW.ZEM") : "(none)";
  EXPECT_EQ(sample_old_file(), directory.read("QUORVAN.ZEM")) << "QUORVAN.ZEM changed";
  return end;
}

TEST(ProgramOnTerminal, StartScreenCellByCell) {
  ScratchDirectory directory;
  PtySession session(checked_command, directory.path());
  ASSERT_TRUE(session.wait_for_text(16, kQuestion, 30s)) << session.screen_text();
  session.wait_until([&] { return !session.cursor_visible(); });
  expect_screen(session, kStartScreenLines);
  EXPECT_FALSE(session.cursor_visible());
  EXPECT_TRUE(session.running());
  session.send("n");
  EXPECT_EQ(0, session.wait_exit(60s));
}

TEST(ProgramOnTerminal, DeclineAndConversionEndAsThisBuildsProgram) {
  for (const char* answer : {"n", "y"}) {
    SCOPED_TRACE(std::string("answer ") + answer);
    const TerminalEnd expected = run_answered({plovrix_path()}, answer);
    const TerminalEnd actual = run_answered(checked_command, answer);
    EXPECT_EQ(expected.status, actual.status);
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(expected.rows[row - 1], actual.rows[row - 1]) << "row " << row;
      for (int column = 1; column <= 80; ++column) {
        const std::size_t cell = (row - 1) * 80 + (column - 1);
        EXPECT_EQ(expected.colours[cell], actual.colours[cell])
            << "colour of row " << row << " column " << column;
      }
    }
    EXPECT_EQ(expected.cursor_row, actual.cursor_row);
    EXPECT_EQ(expected.cursor_column, actual.cursor_column);
    EXPECT_EQ(expected.cursor_visible, actual.cursor_visible);
    EXPECT_EQ(expected.bells, actual.bells);
    EXPECT_TRUE(expected.settings_given_back);
    EXPECT_TRUE(actual.settings_given_back);
    expect_same_bytes(expected.new_file, actual.new_file);
  }
}

}  // namespace
}  // namespace plovrix::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);  // takes its own options out of argv
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " [GoogleTest options] PROGRAM [EMULATOR [OPTION...]]\n";
    return 2;
  }
  // Each run starts in a scratch directory, so the program and its emulator are named by their
  // full paths: EMULATOR OPTION... PROGRAM, or PROGRAM alone.
  auto& command = plovrix::testing::checked_command;
  const int program = 1, emulator = 2;
  for (int named : argc > emulator ? std::vector{emulator, program} : std::vector{program}) {
    command.push_back(plovrix::testing::program_path(argv[named]));
    if (command.back().empty()) {
      std::cerr << argv[named] << ": not found\n";
      return 2;
    }
    if (named == emulator) command.insert(command.end(), argv + emulator + 1, argv + argc);
  }
  return RUN_ALL_TESTS();
}
