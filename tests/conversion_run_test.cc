// The real program converting real files: the screen on a terminal emulator, the bytes of
// NEW.ZEM against an independent converter, and the bytes of a redirected run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "tests/pty_session.h"
#include "tests/run_checks.h"
#include "tests/test_text.h"

namespace plovrix::testing {
namespace {

using namespace std::chrono_literals;

std::string random_old_file(std::mt19937& random, std::size_t records, std::size_t extra_bytes) {
  // About half of the records get one of these codes at bytes 1 to 7. They lie at or near the
  // border between blank and not blank, which random bytes would hardly ever reach.
  const std::string codes[] = {
      "       ", std::string(7, '\0'),          "      A", "A      ", std::string("  \t    ", 7),
      "ZEMB001", "\xff\xff\xff\xff\xff\xff\xff"};
  std::string bytes;
  for (std::size_t n = 0; n < records; ++n) {
    std::string record(55, ' ');
    for (char& byte : record) byte = static_cast<char>(random() % 256);
    if (random() % 2) record.replace(1, 7, codes[random() % std::size(codes)]);
    bytes += record;
  }
  for (std::size_t i = 0; i < extra_bytes; ++i) bytes += static_cast<char>(random() % 256);
  return bytes;
}

TEST(ConversionRun, NewFileHoldsEveryUpgradedRecordAtItsOldNumber) {
  // The seed is fixed and the sequence of std::mt19937 is defined by the standard, so each run
  // tests the same files. The cases draw from one generator in the order of the table, so a random
  // case put in front changes the files of those after it.
  std::mt19937 random(20261222);
  // Whole records are counted by division: 54 / 55 is 0, and 111 / 55 is 2 with one byte left
  // over. Twenty records give at most 20 * 56 = 1120 bytes, so the earlier 5000 bytes would leave
  // a tail if the file were not emptied.
  const struct {
    const char* name;
    std::string old;
    std::string existing_new;  // empty: no NEW.ZEM before the run
  } cases[] = {
      {"random records with every special byte", random_old_file(random, 200, 0), ""},
      {"54 bytes hold no record", random_old_file(random, 0, 54), ""},
      {"111 bytes hold two records", random_old_file(random, 2, 1), ""},
      {"last records blank: the file ends after the last written",
       old_record("ZEMB001") + old_record("       ") + old_record("       "), ""},
      {"an earlier, longer NEW.ZEM is emptied first", random_old_file(random, 20, 7),
       std::string(5000, '\x5a')},
      {"all blank codes", old_record("       ") + old_record("       "), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory directory;
    directory.write("QUORVAN.ZEM", c.old);
    if (!c.existing_new.empty()) directory.write("NEW.ZEM", c.existing_new);
    const FileState before = state_of(directory, "QUORVAN.ZEM");
    const RedirectedRun run = run_redirected({plovrix_path()}, directory.path(), "y");
    EXPECT_EQ(0, run.status) << run.output;
    expect_same_bytes(expected_new_file(c.old), directory.read("NEW.ZEM"));
    expect_unchanged(before, state_of(directory, "QUORVAN.ZEM"));

    // A second run over the same old file writes the same bytes.
    EXPECT_EQ(0, run_redirected({plovrix_path()}, directory.path(), "y").status);
    expect_same_bytes(expected_new_file(c.old), directory.read("NEW.ZEM"));
  }
}

TEST(ConversionRun, MissingOldFileIsCreatedEmptyAndNothingIsConverted) {
  ScratchDirectory directory;
  const RedirectedRun run = run_redirected({plovrix_path()}, directory.path(), "y");
  EXPECT_EQ(0, run.status);
  EXPECT_TRUE(directory.exists("QUORVAN.ZEM"));
  EXPECT_EQ("", directory.read("QUORVAN.ZEM"));
  EXPECT_EQ("", directory.read("NEW.ZEM"));
  EXPECT_NE(std::string::npos, run.output.find("- Total record to process:  0 \r\n"));
  EXPECT_NE(std::string::npos, run.output.find("- No of Records Processed:  0 \r\n"));
}

TEST(ConversionRun, OldFileFoundWhateverTheCaseOfItsName) {
  ScratchDirectory directory;
  const std::string old = old_record("CODE001") + old_record("       ") + old_record("CODE003");
  directory.write("quorvan.zem", old);
  EXPECT_EQ(0, run_redirected({plovrix_path()}, directory.path(), "y").status);
  EXPECT_EQ(expected_new_file(old), directory.read("NEW.ZEM"));
  // Where file names are case sensitive, a search for the exact name would miss quorvan.zem, and
  // an empty QUORVAN.ZEM would be created as in the test before.
  EXPECT_FALSE(directory.exists("QUORVAN.ZEM")) << "no second old file is created";
  EXPECT_EQ(old, directory.read("quorvan.zem"));
}

TEST(ConversionRun, RedirectedOutputCarriesEveryLineOfThePass) {
  ScratchDirectory directory;
  // The length is given because the NUL would otherwise end the string after one byte. In the
  // expected output the NUL is left out, and the line feed and the carriage return each become a
  // full line end, which spreads the code over AB, C and D.
  const std::string odd_code("A\0B\nC\rD", 7);
  directory.write("QUORVAN.ZEM",
                  old_record("CODE001") + old_record(odd_code) + old_record("       "));
  const RedirectedRun run = run_redirected({plovrix_path()}, directory.path(), "y");
  EXPECT_EQ(0, run.status);
  const std::string question = "Do you wish to start the convert process (Y/N)?\r\n";
  const std::string pass =
      "Quorvanthelix ZEMB file Converter\r\n"
      "(rev 11/21/94)\r\n"
      "\r\n"
      "- Opening original file (QUORVAN.ZEM)\r\n"
      "- Figuring out total number of records\r\n"
      "- Total record to process:  3 \r\n"
      "- Opening NEW.ZEM file\r\n"
      "- Processing ZEMB code# CODE001\r\n"
      "- Processing ZEMB code# AB\r\nC\r\nD\r\n"
      "- Processing ZEMB code#        \r\n"
      "\r\n"
      "- No of Records Processed:  3 \r\n"
      "- Closing all files\r\n"
      "\r\n"
      "(Don't forget to rename the NEW.ZEM to QUORVAN.ZEM)\r\n";
  const std::size_t at = run.output.find(question);
  ASSERT_NE(std::string::npos, at);
  // The comparison runs to the very end of the output, so nothing may follow the reminder to
  // rename. The blank third code is shown and counted like the others.
  EXPECT_EQ(pass, run.output.substr(at + question.size()));
}

struct ShownRow {
  int row;
  std::string text;
};

// Rows that are not listed must be blank, so text left over or drawn in the wrong row fails. A
// listed text starts in column 1 and must not exceed 80 characters, or the expected row would
// grow. Blanks at its end need not be listed.
void expect_rows(const PtySession& session, const std::vector<ShownRow>& rows) {
  for (int row = 1; row <= 25; ++row) {
    std::string expected(80, ' ');
    for (const ShownRow& shown : rows) {
      if (shown.row == row) expected.replace(0, shown.text.size(), shown.text);
    }
    EXPECT_EQ(expected, session.row_text(row)) << "row " << row;
  }
}

// The leading blanks fix the columns: 22 put the title in column 23, where its colour is checked
// below, and 31 put the revision in column 32.
const std::string kTitle = std::string(22, ' ') + "Quorvanthelix ZEMB file Converter";
const std::string kRevision = std::string(31, ' ') + "(rev 11/21/94)";

TEST(ConversionScreen, ThreeRecordsWithTheSecondBlank) {
  ScratchDirectory directory;
  directory.write("QUORVAN.ZEM",
                  old_record("CODE001") + old_record("       ") + old_record("CODE003"));
  PtySession session({plovrix_path()}, directory.path());
  ASSERT_TRUE(session.wait_for_text(16, "(Y/N)?"));
  session.send("y");
  EXPECT_EQ(0, session.wait_exit());
  expect_rows(session, {{1, kTitle},
                        {2, kRevision},
                        {4, "- Opening original file (QUORVAN.ZEM)"},
                        {5, "- Figuring out total number of records"},
                        {6, "- Total record to process:  3"},
                        {7, "- Opening NEW.ZEM file"},
                        {9, "- Processing ZEMB code# CODE003"},
                        {11, "- No of Records Processed:  3"},
                        {12, "- Closing all files"},
                        {14, "(Don't forget to rename the NEW.ZEM to QUORVAN.ZEM)"}});
  EXPECT_EQ((ScreenColour{15, 0}), session.colour_at(1, 23));
  EXPECT_EQ((ScreenColour{7, 0}), session.colour_at(9, 1));
  // The cursor must end on the row below the last text, so that what the shell prints next does
  // not write over it.
  EXPECT_EQ(15, session.cursor_row());
  EXPECT_EQ(1, session.cursor_column());
  EXPECT_TRUE(session.cursor_visible());
  EXPECT_TRUE(same_settings(session.settings_before(), session.settings_now()));
  // Three records of 56 bytes make 168. The blank second record still takes up its place, so the
  // third keeps its number and begins at byte 112.
  EXPECT_EQ(168u, directory.read("NEW.ZEM").size());
}

TEST(ConversionScreen, NoRecordsGoesStraightToTheSummary) {
  ScratchDirectory directory;
  PtySession session({plovrix_path()}, directory.path());
  ASSERT_TRUE(session.wait_for_text(16, "(Y/N)?"));
  session.send("Y");
  EXPECT_EQ(0, session.wait_exit());
  // Without records the progress row and the blank row after it fall away, so the summary starts
  // on row 9 instead of row 11.
  expect_rows(session, {{1, kTitle},
                        {2, kRevision},
                        {4, "- Opening original file (QUORVAN.ZEM)"},
                        {5, "- Figuring out total number of records"},
                        {6, "- Total record to process:  0"},
                        {7, "- Opening NEW.ZEM file"},
                        {9, "- No of Records Processed:  0"},
                        {10, "- Closing all files"},
                        {12, "(Don't forget to rename the NEW.ZEM to QUORVAN.ZEM)"}});
  EXPECT_EQ(13, session.cursor_row());
  EXPECT_EQ(1, session.cursor_column());
}

TEST(ConversionScreen, CodeBytesShowAsTheirPcGlyphs) {
  ScratchDirectory directory;
  directory.write("QUORVAN.ZEM", old_record(std::string("\0\x01\x1b\x7f\xb0\xe1\xff", 7)));
  PtySession session({plovrix_path()}, directory.path());
  ASSERT_TRUE(session.wait_for_text(16, "(Y/N)?"));
  session.send("y");
  EXPECT_EQ(0, session.wait_exit());
  // The row is UTF-8 and substr counts bytes: 24 of fixed text, 1 for the NUL shown as a blank,
  // four glyphs of 3 bytes and two of 2, which makes 41. The fixed text ends in a blank too, hence
  // two blanks before the first glyph.
  EXPECT_EQ("- Processing ZEMB code#  \u263A\u2190\u2302\u2591\u00DF\u00A0",
            session.row_text(9).substr(0, 24 + 1 + 3 + 3 + 3 + 3 + 2 + 2));
}

}  // namespace
}  // namespace plovrix::testing

namespace plovrix::testing {
namespace {

// A file-size limit on the program makes the disk full at an exact byte: the limit is the
// records that fit whole plus part of the next one.
std::vector<std::string> with_file_size_limit(std::size_t bytes) {
  // Writing past the limit raises SIGXFSZ, whose default action ends the process. The write fails
  // with an error that the program can report only if that signal is not fatal to it.
  return {"/usr/bin/prlimit", "--fsize=" + std::to_string(bytes), "--", plovrix_path()};
}

std::string old_file_of(int records) {
  std::string old;
  for (int n = 1; n <= records; ++n) old += old_record("CODE" + std::to_string(1000 + n).substr(1));
  return old;
}

TEST(ConversionDiskFull, RedirectedRunReportsDiskFullAndKeepsWhatWasWritten) {
  // The limits are 188, 0 and 335 bytes: inside the fourth record, before the first byte, and one
  // byte short of the end of the sixth. The old file has eight records, so each limit is met
  // inside the pass.
  const struct {
    int whole_records;
    int partial_bytes;
  } cases[] = {{3, 20}, {0, 0}, {5, 55}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.whole_records << " records and " << c.partial_bytes);
    ScratchDirectory directory;
    const std::string old = old_file_of(8);
    directory.write("QUORVAN.ZEM", old);
    const FileState before = state_of(directory, "QUORVAN.ZEM");
    const std::size_t limit = 56 * c.whole_records + c.partial_bytes;
    const RedirectedRun run = run_redirected(with_file_size_limit(limit), directory.path(), "y");
    EXPECT_EQ(61, run.status) << run.output;
    // The record that no longer fits already has its progress line, so after 3 whole records the
    // last code shown is CODE004. An empty line separates it from the report.
    EXPECT_TRUE(ends_with_pattern("- Processing ZEMB code# CODE" +
                                      std::to_string(1000 + c.whole_records + 1).substr(1) +
                                      "\r\n\r\n" + report_pattern("Disk full", "0003") + "\r\n",
                                  run.output))
        << run.output;
    // The part of the failing record that still fitted stays in the file: with a limit of 188,
    // three whole records and the first 20 bytes of the fourth.
    expect_same_bytes(expected_new_file(old).substr(0, limit), directory.read("NEW.ZEM"));
    expect_unchanged(before, state_of(directory, "QUORVAN.ZEM"));
  }
}

// What the report and the key wait show is checked over the fake platform; here the real full
// disk of a file-size limit reaches the terminal, and one key ends the wait.
TEST(ConversionDiskFull, OnTheTerminalTheReportFollowsThePassAndAwaitsAKey) {
  ScratchDirectory directory;
  directory.write("QUORVAN.ZEM", old_file_of(8));
  // The limit of 122 bytes is met in the third record, so CODE003 is the last code on the screen
  // and 10 bytes of its record stay in the file.
  PtySession session(with_file_size_limit(56 * 2 + 10), directory.path());
  ASSERT_TRUE(session.wait_for_text(16, "(Y/N)?"));
  session.send("y");
  ASSERT_TRUE(session.wait_for_text(13, "Hit any key to return to system"))
      << session.screen_text();
  EXPECT_NE(std::string::npos, session.row_text(9).find("- Processing ZEMB code# CODE003"));
  EXPECT_EQ(std::string(80, ' '), session.row_text(10));
  EXPECT_TRUE(session.row_text(11).starts_with("Disk full in module PLOVRIX  at address 0003:"))
      << session.row_text(11);
  EXPECT_EQ(std::string(80, ' '), session.row_text(12));
  ASSERT_TRUE(session.press_until(" ", [&] { return !session.running(); }));
  EXPECT_EQ(61, session.wait_exit());
  EXPECT_TRUE(same_settings(session.settings_before(), session.settings_now()));
  EXPECT_EQ(56u * 2 + 10, directory.read("NEW.ZEM").size());
}

}  // namespace
}  // namespace plovrix::testing
