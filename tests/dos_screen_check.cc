// Checks the screens of the DOS program against this build's own program on a pseudo-terminal:
//   dos_screen_check [GoogleTest options] SAMPLE DUMPS
// DUMPS holds, for each state below, the 4,000 bytes of the DOS program's text screen (character
// code and attribute of each cell, row by row) as tools/test-dos.sh read them in DOSBox at that
// state, with QUORVAN.ZEM the file SAMPLE. This build's program is brought into the same state
// over the same files and keys, and every cell must show the same glyph in the same colours:
//   QUESTION.BIN   the start screen and the question        (keys typed: none yet)
//   WRONGKEY.BIN   the question asked again after a wrong key (x)
//   CONVERT.BIN    the end of the conversion                  (then y)
//   DECLINE.BIN    the end of the decline                     (n)
//   FAILURE.BIN    a failure report and its key wait, NEW.ZEM a directory (y)
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "runtime/platform/cp437.h"
#include "tests/pty_session.h"
#include "tests/run_checks.h"
#include "tests/test_text.h"

namespace plovrix::testing {
namespace {

using namespace std::chrono_literals;

std::string sample_path;
std::string dumps_path;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every cell of the DOS screen `name` against the terminal: the glyph of its code, and its
// attribute's foreground and background (no cell of the program blinks).
void expect_same_screen(const std::string& name, const PtySession& session) {
  SCOPED_TRACE(name);
  const std::string dump = read_file(dumps_path + "/" + name);
  ASSERT_EQ(4000u, dump.size()) << "no screen read in DOSBox";
  for (int row = 1; row <= 25; ++row) {
    std::string expected;
    for (int column = 1; column <= 80; ++column) {
      const std::size_t cell = static_cast<std::size_t>((row - 1) * 80 + (column - 1)) * 2;
      const auto code = static_cast<std::uint8_t>(dump[cell]);
      const auto attribute = static_cast<std::uint8_t>(dump[cell + 1]);
      expected += utf8_of(kCp437Glyphs[code]);
      EXPECT_EQ((ScreenColour{attribute & 0x0F, (attribute >> 4) & 0x07}),
                session.colour_at(row, column))
          << "row " << row << " column " << column << ", attribute " << int{attribute};
      EXPECT_EQ(0, attribute & 0x80) << "row " << row << " column " << column;
    }
    EXPECT_EQ(expected, session.row_text(row)) << "row " << row;
  }
}

// The program on a terminal over the sample, with the start screen and question shown.
struct AtQuestion {
  explicit AtQuestion(bool new_is_directory = false) {
    directory.write("QUORVAN.ZEM", read_file(sample_path));
    if (new_is_directory) std::filesystem::create_directory(directory.file("NEW.ZEM"));
    session =
        std::make_unique<PtySession>(std::vector<std::string>{plovrix_path()}, directory.path());
    EXPECT_TRUE(session->wait_for_text(16, kQuestion, 30s)) << session->screen_text();
    session->wait_until([&] { return !session->cursor_visible(); });
  }
  ScratchDirectory directory;
  std::unique_ptr<PtySession> session;
};

TEST(DosScreens, QuestionWrongKeyAndConversion) {
  AtQuestion run;
  expect_same_screen("QUESTION.BIN", *run.session);
  run.session->send("x");
  run.session->settle(300ms);
  expect_same_screen("WRONGKEY.BIN", *run.session);
  run.session->send("y");
  EXPECT_EQ(0, run.session->wait_exit(60s));
  expect_same_screen("CONVERT.BIN", *run.session);
}

TEST(DosScreens, Decline) {
  AtQuestion run;
  run.session->send("n");
  EXPECT_EQ(0, run.session->wait_exit(60s));
  expect_same_screen("DECLINE.BIN", *run.session);
}

TEST(DosScreens, FailureReportAndItsKeyWait) {
  AtQuestion run(true);
  run.session->send("y");
  bool waiting = false;
  run.session->wait_until([&] {
    waiting =
        run.session->screen_text().find("Hit any key to return to system") != std::string::npos;
    return waiting;
  });
  ASSERT_TRUE(waiting) << run.session->screen_text();
  run.session->settle(300ms);
  expect_same_screen("FAILURE.BIN", *run.session);
  run.session->press_until("k", [&] { return !run.session->running(); });
  EXPECT_EQ(75, run.session->wait_exit(60s));
}

}  // namespace
}  // namespace plovrix::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);  // takes its own options out of argv
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " [GoogleTest options] SAMPLE DUMPS\n";
    return 2;
  }
  plovrix::testing::sample_path = argv[1];
  plovrix::testing::dumps_path = argv[2];
  return RUN_ALL_TESTS();
}
