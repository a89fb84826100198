// The conversion pass over in-memory files, run through the real program from the answer Y to
// its end: the screen, the redirected stream, both files and the exit status, also when any
// file step fails.
#include "convert/conversion_pass.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/fake_program.h"

namespace plovrix::testing {
namespace {

// Five records are enough for a blank one in the middle with two coded ones on either side, so the
// tests cover both the skip and the return to the right slot after it. pass_screen and the write
// count index kCodes by record number less one, so no case may claim a total above 5.
constexpr int kRecords = 5;
// Each code is exactly 7 characters long, which old_record needs to keep a record at 55 bytes. The
// seven blanks of record 3 make the pass show and count that record but write nothing for it.
const char* const kCodes[kRecords] = {"ZEMB001", "ZEMB002", "       ", "ZEMB004", "ZEMB005"};

// Old record n (from 1): lead, code, then bytes of every kind, 0x00 and 0xFF among them.
std::string old_record(int n) {
  // Starting at the full length means the later steps only overwrite: byte 0 is the lead, bytes 1
  // to 7 the code and bytes 8 to 54 the filler.
  std::string record(55, '\0');
  record[0] = 'L';
  record.replace(1, 7, kCodes[n - 1]);
  // Neighbouring bytes differ by 7 and the same byte in neighbouring records by 31, so a shifted
  // or swapped field shows up in a comparison. The sum wraps at 256: byte 32 of record 1 is 31 +
  // 224 = 255, which is 0xFF, and byte 51 of record 5 is 155 + 357 = 512, which becomes 0x00.
  for (int i = 8; i < 55; ++i)
    record[static_cast<std::size_t>(i)] = static_cast<char>(n * 31 + i * 7);
  return record;
}

std::string old_file() {
  std::string bytes;
  for (int n = 1; n <= kRecords; ++n) bytes += old_record(n);
  // The file is 5 * 55 + 2 = 277 bytes long. The pass divides by 55 and drops the remainder, so
  // the total stays 5 and the tail must appear neither in the count nor in NEW.ZEM.
  return bytes + "xy";  // two bytes that belong to no record
}

// What NEW.ZEM holds once records `written` are written in full and then `partial` bytes of
// record `partial_record`, from the byte rules of the two layouts.
std::string new_file(std::initializer_list<int> written, int partial_record = 0,
                     std::size_t partial = 0) {
  std::string bytes;
  // Appends the first `count` bytes of upgraded record n at its slot. Calls must come in ascending
  // record order, because the resize inside would cut off bytes already placed for a higher
  // number.
  const auto put = [&](int n, std::size_t count) {
    const std::string old = old_record(n);
    // The new layout is one byte longer: a blank goes in after the first 30 bytes, and old bytes
    // 30 to 54 move to 31 to 55.
    const std::string upgraded = old.substr(0, 30) + " " + old.substr(30);
    // Fills the slots of skipped records with zero bytes. With records 1, 2 and 4, the text is 112
    // bytes long after record 2 and grows to 168 before record 4 is added, so slot 3 reads as 56
    // zeros. A gap appears only when a later record follows it; a blank last record adds nothing.
    bytes.resize(static_cast<std::size_t>(n - 1) * 56, '\0');
    bytes += upgraded.substr(0, count);
  };
  for (int n : written) put(n, 56);
  // A partial record gets its gap too: record 4 cut at 20 bytes after records 1 and 2 gives 112 +
  // 56 + 20 = 188 bytes. The default of 0 means that no record was cut short.
  if (partial_record > 0) put(partial_record, partial);
  return bytes;
}

// How far the pass got before its failure.
enum class Reached {
  kOpeningOld,  // "- Opening original file" shown
  kTotalLabel,  // the label of the total shown, the total not
  kOpeningNew,  // "- Opening NEW.ZEM file" shown
  kProgress,    // the progress line of record `progress` shown
  kSummary,     // every line of the pass shown
};

// One pass seen in both forms. The screen repeats row 9 for the records, while the stream keeps a
// line for each of them, so neither can be derived from the other afterwards.
struct PassScreen {
  std::vector<std::string> rows;
  int row;  // the cursor after the pass's last output
  int column;
  std::string stream;  // the same output with standard output redirected
};

// Replays the texts of run_conversion in their order and returns at the point named by `reached`.
// `progress` counts only for kProgress, and `total` must not exceed the number of codes.
PassScreen pass_screen(Reached reached, int progress = 0, int total = kRecords) {
  PassScreen screen{title_block_rows(), 4, 1, ""};  // row 3 stays blank
  // Writes one finished line to both forms. The column stays 1 because such a line ends with a
  // line break; only the open label of the total leaves it elsewhere.
  const auto line = [&](std::string_view text) {
    place(screen.rows, screen.row, 1, text);
    ++screen.row;
    screen.stream += std::string(text) + "\r\n";
  };
  // One text serves both the total and the number processed, since the pass counts a record before
  // it looks for a blank code. Five records with one skipped still show " 5 " twice.
  const std::string count = " " + std::to_string(total) + " ";
  screen.stream = "Quorvanthelix ZEMB file Converter\r\n(rev 11/21/94)\r\n\r\n";
  line("- Opening original file (QUORVAN.ZEM)");
  if (reached == Reached::kOpeningOld) return screen;
  line("- Figuring out total number of records");
  // The pass prints this label before it asks for the file size, so a failure there leaves the
  // line open. The label has 27 characters, which puts the cursor at row 6, column 28.
  if (reached == Reached::kTotalLabel) {
    place(screen.rows, 6, 1, "- Total record to process: ");
    screen.stream += "- Total record to process: ";
    screen.row = 6;
    screen.column = 28;
    return screen;
  }
  line("- Total record to process: " + count);
  line("- Opening NEW.ZEM file");
  if (reached == Reached::kOpeningNew) return screen;
  // The earlier stages have returned by now, so what is left is a stop after record `progress` or
  // a full run through `total`.
  const int last = reached == Reached::kProgress ? progress : total;
  for (int n = 1; n <= last; ++n) {
    // Each progress line overwrites the last at row 9 and leaves the cursor at row 10, with row 8
    // blank. With a total of 0 the loop never runs and the cursor stays at row 8, so the summary
    // starts two rows higher.
    screen.row = 9;
    line(std::string("- Processing ZEMB code# ") + kCodes[n - 1]);
  }
  if (reached == Reached::kProgress) return screen;
  line("");
  line("- No of Records Processed: " + count);
  line("- Closing all files");
  line("");
  line("(Don't forget to rename the NEW.ZEM to QUORVAN.ZEM)");
  return screen;
}

// One failing run: the state of the files before it, the faults to inject, and the screen, status
// and NEW.ZEM expected after it. The defaults let a case name only what differs. Designated
// initializers must follow the order of these fields, so moving a field means reordering the
// cases.
struct FailureCase {
  const char* what = "";
  std::vector<FileFault> faults = {};
  Reached reached = Reached::kSummary;
  int progress = 0;
  std::vector<std::string> reports = {};  // report rows, in the order written
  int status = 0;
  std::optional<std::string> new_bytes = std::nullopt;    // nullopt: no NEW.ZEM afterwards
  std::optional<std::string> earlier_new = std::nullopt;  // NEW.ZEM before the run
  bool new_read_only = false;
  bool new_locked = false;
  bool old_missing = false;
  bool old_locked = false;
  // The bytes the fake disk can still take. The zero-filled gap of a skipped record uses them up
  // as well as the record's own bytes.
  std::optional<std::uint64_t> space_left = std::nullopt;
};

constexpr OsFailure kIo = OsFailure::kIoError;
constexpr OsFailure kWriteFault = OsFailure::kWriteFault;
// Must stay above kFailures, which copies it during its own initialization; objects in one source
// file are initialized in the order of their definitions.
const std::string kEarlier = "bytes of an earlier run";

// The number in a fault picks the nth call of that kind, not a record. Record 3 is read but not
// written, so write 3 belongs to record 4 and write 4 to record 5. A record is read before its
// progress line is shown: a failed read 4 leaves `progress` at 3, while a failed write 3 leaves it
// at 4. In both, NEW.ZEM ends after record 2, because the gap appears only with the write beyond
// it.
const FailureCase kFailures[] = {
    {.what = "open of QUORVAN.ZEM: held by another program",
     .faults = {{FileCall::kOpen, 1, OsFailure::kInUse}},
     .reached = Reached::kOpeningOld,
     .reports = {report_row("Permission denied")},
     .status = 70},
    {.what = "QUORVAN.ZEM locked by another program",
     .reached = Reached::kOpeningOld,
     .reports = {report_row("Permission denied")},
     .status = 70,
     .old_locked = true},
    {.what = "QUORVAN.ZEM missing and the directory full",
     .faults = {{FileCall::kCreate, 1, OsFailure::kNoSpace}},
     .reached = Reached::kOpeningOld,
     .reports = {report_row("Too many files")},
     .status = 67,
     .old_missing = true},
    {.what = "size of QUORVAN.ZEM",
     .faults = {{FileCall::kSize, 1, kIo}},
     .reached = Reached::kTotalLabel,
     .reports = {report_row("Device I/O error")},
     .status = 57},
    {.what = "open of NEW.ZEM after its create",
     .faults = {{FileCall::kOpen, 3, kIo}},
     .reached = Reached::kOpeningNew,
     .reports = {report_row("Device I/O error")},
     .status = 57,
     .new_bytes = ""},
    {.what = "create of NEW.ZEM",
     .faults = {{FileCall::kCreate, 1, OsFailure::kAccessDenied}},
     .reached = Reached::kOpeningNew,
     .reports = {report_row("Path/File access error")},
     .status = 75},
    {.what = "NEW.ZEM locked by another program",
     .reached = Reached::kOpeningNew,
     .reports = {report_row("Permission denied")},
     .status = 70,
     .new_bytes = kEarlier,
     .earlier_new = kEarlier,
     .new_locked = true},
    {.what = "emptying NEW.ZEM",
     .faults = {{FileCall::kTruncate, 1, kWriteFault}},
     .reached = Reached::kOpeningNew,
     .reports = {report_row("Device fault")},
     .status = 25,
     .new_bytes = kEarlier,
     .earlier_new = kEarlier},
    {.what = "read of record 1",
     .faults = {{FileCall::kRead, 1, kIo}},
     .reached = Reached::kOpeningNew,
     .reports = {report_row("Device I/O error")},
     .status = 57,
     .new_bytes = ""},
    {.what = "read of record 4",
     .faults = {{FileCall::kRead, 4, OsFailure::kNoMedium}},
     .reached = Reached::kProgress,
     .progress = 3,
     .reports = {report_row("Disk not ready")},
     .status = 71,
     .new_bytes = new_file({1, 2})},
    {.what = "write of the first record",
     .faults = {{FileCall::kWrite, 1, kWriteFault}},
     .reached = Reached::kProgress,
     .progress = 1,
     .reports = {report_row("Device fault")},
     .status = 25,
     .new_bytes = ""},
    {.what = "write of a middle record",
     .faults = {{FileCall::kWrite, 2, kWriteFault}},
     .reached = Reached::kProgress,
     .progress = 2,
     .reports = {report_row("Device fault")},
     .status = 25,
     .new_bytes = new_file({1})},
    {.what = "a device failure while writing",
     .faults = {{FileCall::kWrite, 2, kIo}},
     .reached = Reached::kProgress,
     .progress = 2,
     .reports = {report_row("Device I/O error")},
     .status = 57,
     .new_bytes = new_file({1})},
    {.what = "write after a skipped record",
     .faults = {{FileCall::kWrite, 3, OsFailure::kNoDevice}},
     .reached = Reached::kProgress,
     .progress = 4,
     .reports = {report_row("Device unavailable")},
     .status = 68,
     .new_bytes = new_file({1, 2})},
    {.what = "write of the last record takes 10 bytes, then the disk is full",
     .faults = {{FileCall::kWrite, 4, OsFailure::kNoSpace, 10}},
     .reached = Reached::kProgress,
     .progress = 5,
     .reports = {report_row("Disk full")},
     .status = 61,
     .new_bytes = new_file({1, 2, 4}, 5, 10)},
    {.what = "a short write with no reason is a full disk",
     .faults = {{FileCall::kWrite, 2, OsFailure::kNone, 55}},
     .reached = Reached::kProgress,
     .progress = 2,
     .reports = {report_row("Disk full")},
     .status = 61,
     .new_bytes = new_file({1}, 2, 55)},
    {.what = "the disk fills in the middle of record 4, after the gap of record 3",
     .reached = Reached::kProgress,
     .progress = 4,
     .reports = {report_row("Disk full")},
     .status = 61,
     .new_bytes = new_file({1, 2}, 4, 20),
     .space_left = 56 * 2 + 56 + 20},
    {.what = "a read-only NEW.ZEM opens for reading and refuses the first write",
     .reached = Reached::kProgress,
     .progress = 1,
     .reports = {report_row("Path/File access error")},
     .status = 75,
     .new_bytes = kEarlier,
     .earlier_new = kEarlier,
     .new_read_only = true},
    {.what = "the durable close of NEW.ZEM",
     .faults = {{FileCall::kSync, 1, kWriteFault}},
     .reached = Reached::kSummary,
     .reports = {report_row("Device fault")},
     .status = 25,
     .new_bytes = new_file({1, 2, 4, 5})},
    // Closes: the created NEW.ZEM is closed once inside its open; then QUORVAN.ZEM, NEW.ZEM.
    {.what = "close of QUORVAN.ZEM",
     .faults = {{FileCall::kClose, 2, kIo}},
     .reached = Reached::kSummary,
     .reports = {report_row("Device I/O error")},
     .status = 57,
     .new_bytes = new_file({1, 2, 4, 5})},
    {.what = "close of NEW.ZEM",
     .faults = {{FileCall::kClose, 3, kWriteFault}},
     .reached = Reached::kSummary,
     .reports = {report_row("Device fault")},
     .status = 25,
     .new_bytes = new_file({1, 2, 4, 5})},
    {.what = "both closes: the program's end reports the second, once",
     .faults = {{FileCall::kClose, 2, kIo}, {FileCall::kClose, 3, OsFailure::kNoSpace}},
     .reached = Reached::kSummary,
     .reports = {report_row("Device I/O error"), report_row("Disk full", "0000")},
     .status = 61,
     .new_bytes = new_file({1, 2, 4, 5})},
    {.what = "a failed read, then a failed close at the program's end",
     .faults = {{FileCall::kRead, 2, kIo}, {FileCall::kClose, 2, kIo}},
     .reached = Reached::kProgress,
     .progress = 1,
     .reports = {report_row("Device I/O error"), report_row("Device I/O error", "0000")},
     .status = 57,
     .new_bytes = new_file({1})},
};

// Builds a fresh program for each run, so that call counts, faults and file contents from one case
// cannot reach the next. The key "y" answers the question that leads to the conversion.
FakeProgram program_for(const FailureCase& c) {
  FakeProgram program;
  program.terminal.keys = {"y"};
  // add_file returns the stored file, which lets the lock be set on it directly. When the old file
  // is missing, the pass creates it, and the first create call is then the one for QUORVAN.ZEM
  // instead of NEW.ZEM.
  if (!c.old_missing)
    program.files.add_file("QUORVAN.ZEM", old_file()).locked_by_other = c.old_locked;
  if (c.earlier_new) {
    FakeFile& earlier = program.files.add_file("NEW.ZEM", *c.earlier_new);
    earlier.writable = !c.new_read_only;
    earlier.locked_by_other = c.new_locked;
  }
  for (const FileFault& fault : c.faults) program.files.fail(fault);
  if (c.space_left) program.files.set_space_left(*c.space_left);
  return program;
}

// Checks what must hold after any failure, on the screen or redirected: the old file is unchanged,
// or still absent if its creation failed, NEW.ZEM holds exactly the expected bytes, and no handle
// is left open.
void expect_files(const FailureCase& c, const FakeProgram& program) {
  EXPECT_EQ(c.old_missing ? std::nullopt : std::optional<std::string>(old_file()),
            program.files.contents("QUORVAN.ZEM"));
  EXPECT_EQ(c.new_bytes, program.files.contents("NEW.ZEM"));
  EXPECT_EQ(0u, program.files.open_handle_count()) << "every handle is given back once";
}

TEST(ConversionFailure, OnTheScreenTheReportFollowsThePassAndAwaitsAFreshKey) {
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(c.what);
    FakeProgram program = program_for(c);
    // The key is queued together with the answer, so it is already waiting when the prompt
    // appears. If the program took it as the reply, the user would lose the report unread; the
    // blank in later_keys is the reply that counts.
    program.terminal.keys.push_back("k");  // typed before the prompt: dropped
    program.terminal.later_keys = {" "};
    EXPECT_EQ(c.status, program.run());

    const PassScreen pass = pass_screen(c.reached, c.progress);
    std::vector<std::string> expected = pass.rows;
    int row = pass.row;
    // A report takes a line end, its own row and another line end. After a stop at the first text
    // the cursor is at row 5, so the report is at row 6, the prompt at row 8 and the final cursor
    // at row 9. Two reports after a full summary come to rows 16 and 18, with the prompt at row
    // 20.
    for (const std::string& report : c.reports) {
      ++row;  // the report's line end: the column goes back to 1 first
      place(expected, row, 1, report);
      ++row;
    }
    ++row;
    place(expected, row, 1, "Hit any key to return to system");
    EXPECT_EQ("", screen_differences(expected, program.terminal.rows()));
    EXPECT_EQ(row + 1, program.terminal.end_row);
    EXPECT_EQ(1, program.terminal.end_column);
    // Exactly one discard, even in the cases with two reports: the program waits for a key once,
    // after the last of them.
    EXPECT_EQ(1, program.terminal.discard_count);
    EXPECT_TRUE(program.terminal.keys.empty());
    EXPECT_TRUE(program.terminal.restored);
    EXPECT_EQ("", program.process.output) << "no bell, no stray bytes";
    expect_files(c, program);
  }
}

TEST(ConversionFailure, RedirectedOutputGetsThePassAndTheReportWithoutAPrompt) {
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(c.what);
    FakeProgram program = program_for(c);
    program.process.output_console = false;
    EXPECT_EQ(c.status, program.run());
    std::string expected = pass_screen(c.reached, c.progress).stream;
    // The report is taken by copy because its trailing blanks are cut off; they belong to the
    // screen row and are not expected in the stream.
    for (std::string report : c.reports) {
      report.erase(report.find_last_not_of(' ') + 1);
      // The leading line end is there even when the pass has just finished a line, which leaves an
      // empty line before the report. After the open label of the total it ends that label's line
      // instead.
      expected += "\r\n" + report + "\r\n";
    }
    const std::string& output = program.process.output;
    const std::string question_end = "(Y/N)?\r\n";
    const std::size_t pass_start = output.find(question_end);
    // Has to stop the test here: adding the 8 characters of the question's end to npos would wrap
    // around to 7, and the comparison would run on text from the start screen.
    ASSERT_NE(std::string::npos, pass_start);
    const std::string pass = output.substr(pass_start + question_end.size());
    EXPECT_TRUE(matches_pattern(expected, pass)) << "expected\n"
                                                 << expected << "\nactual\n"
                                                 << pass;
    EXPECT_EQ(0, program.terminal.discard_count) << "no key wait";
    expect_files(c, program);
  }
}

TEST(ConversionPass, ConvertsEveryRecordWithACodeAtItsOldNumber) {
  // `total` is stated for each case instead of being computed from `old`, so the division by the
  // record length is tested as well: 54 bytes give 0 records and 165 bytes give 3. A null
  // `earlier_new` means that no NEW.ZEM exists before the run.
  const struct {
    const char* what;
    std::string old;
    const char* earlier_new;
    std::string expected_new;
    int total;
  } cases[] = {
      {"five records, the third blank", old_file(), nullptr, new_file({1, 2, 4, 5}), kRecords},
      {"an earlier, longer NEW.ZEM is emptied first", old_file(),
       "a NEW.ZEM of an earlier run that is longer than anything this run writes .............."
       "........................................................................................"
       "........................................................................................"
       "........................................................................................",
       new_file({1, 2, 4, 5}), kRecords},
      {"54 bytes hold no record", std::string(54, 'q'), nullptr, "", 0},
      {"the last record blank: the file ends after the last written", old_file().substr(0, 55 * 3),
       nullptr, new_file({1, 2}), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeProgram program;
    program.terminal.keys = {"y"};
    program.files.add_file("QUORVAN.ZEM", c.old);
    if (c.earlier_new != nullptr) program.files.add_file("NEW.ZEM", c.earlier_new);
    EXPECT_EQ(0, program.run());
    const PassScreen pass = pass_screen(Reached::kSummary, 0, c.total);
    EXPECT_EQ("", screen_differences(pass.rows, program.terminal.rows()));
    EXPECT_EQ(pass.row, program.terminal.end_row);
    EXPECT_EQ(1, program.terminal.end_column);
    EXPECT_EQ(c.old, program.files.contents("QUORVAN.ZEM"));
    EXPECT_EQ(c.expected_new, program.files.contents("NEW.ZEM"));
    const FakeFile* converted = program.files.file("NEW.ZEM");
    // Stops the test before the pointer is used on the next line if NEW.ZEM was never created.
    ASSERT_NE(nullptr, converted);
    EXPECT_EQ(c.expected_new, converted->durable) << "made durable before the end";
    EXPECT_EQ(0, program.terminal.discard_count) << "a normal end waits for no key";
    EXPECT_EQ(0u, program.files.open_handle_count());
    // Compares the number of write calls with the number of codes that are not blank among the
    // first `total` records: 4 for five records, 2 for three and 0 for none. The matching file
    // contents alone would not reveal a record written twice or in pieces.
    EXPECT_EQ(
        0, program.files.count(FileCall::kWrite) -
               [&] {
                 int written = 0;
                 for (int n = 1; n <= c.total; ++n)
                   written += std::string(kCodes[n - 1]) != "       ";
                 return written;
               }())
        << "one write per record with a code, none for QUORVAN.ZEM";
  }
}

// A file step other than a record transfer may wait on the disk for seconds (a slow open, the
// emptying, the syncs of the close): at each of its calls the terminal, and redirected output,
// already hold every text written before the step and nothing after it. The fake clock stands
// still through the pass, as a blocked step holds it, so no frame comes from the pacing alone.
TEST(ConversionPass, EveryTextBeforeAFileStepIsShownWhileTheStepWaits) {
  // A copy of both outputs at the moment of one file call. It has to be a copy, since the program
  // keeps writing after the call; the comparisons wait until the run is over.
  struct Seen {
    FileCall call;
    Reached reached;
    std::vector<std::string> rows;
    std::string stream;
  };
  for (const bool on_screen : {true, false}) {
    SCOPED_TRACE(on_screen ? "on the screen" : "redirected output");
    FakeProgram program;
    program.terminal.keys = {"y"};
    program.process.output_console = on_screen;
    program.files.add_file("QUORVAN.ZEM", old_file());
    // With a NEW.ZEM already there, the pass has something to empty.
    program.files.add_file("NEW.ZEM", "an earlier NEW.ZEM");
    std::vector<Seen> seen;
    Reached reached = Reached::kOpeningOld;
    // Follows the pass through its file calls alone. `reached` starts at the first open, moves on
    // at the size call and again at the first other call after it. This relies on the size being
    // asked for only once, before NEW.ZEM is opened; a later size call would set the stage back.
    program.files.on_call = [&](FileCall call) {
      // The steps in the order the pass takes them; a record transfer is not looked at.
      if (call == FileCall::kSize) {
        reached = Reached::kTotalLabel;
      } else if (call == FileCall::kRead || call == FileCall::kWrite) {
        // Once records are being transferred, the next calls to be recorded are the syncs and
        // closes. They come after the last line of the summary, so the stage is set to kSummary in
        // advance.
        reached = Reached::kSummary;
        return;
      } else if (reached == Reached::kTotalLabel) {
        reached = Reached::kOpeningNew;
      }
      seen.push_back({call, reached, program.terminal.rows(), program.process.output});
    };
    EXPECT_EQ(0, program.run());
    // Collects the kinds of call that were really compared. Without the check at the end, the test
    // would also pass if the callback were never called.
    std::set<FileCall> looked_at;
    for (const Seen& step : seen) {
      // Indexed by the value of Reached. The fourth entry is empty because the callback never
      // records kProgress.
      const char* const kSteps[] = {"QUORVAN.ZEM's open", "the size", "NEW.ZEM's open or emptying",
                                    "", "the close"};
      SCOPED_TRACE(std::string("file call ") + std::to_string(static_cast<int>(step.call)) +
                   " in " + kSteps[static_cast<int>(step.reached)]);
      looked_at.insert(step.call);
      const PassScreen pass = pass_screen(step.reached);
      if (on_screen) {
        EXPECT_EQ("", screen_differences(pass.rows, step.rows));
      } else {
        // The output before the question is left out of the comparison, but the question's end is
        // included, so extra text on either side of the expected pass makes this fail.
        EXPECT_TRUE(step.stream.ends_with("(Y/N)?\r\n" + pass.stream)) << step.stream;
      }
    }
    // Both opens with their looks at the name, the size, the emptying, the syncs and the closes.
    for (FileCall call : {FileCall::kEntryState, FileCall::kOpen, FileCall::kSize,
                          FileCall::kTruncate, FileCall::kSync, FileCall::kClose}) {
      EXPECT_EQ(1u, looked_at.count(call)) << "file call " << static_cast<int>(call);
    }
  }
}

// The open creates the missing file, its size of 0 gives a total of 0, and the record loop never
// runs. With no progress line to move the cursor to row 9, the blank line of the summary falls on
// row 8 and the count on row 9. The rows are written out here as a check that does not depend on
// pass_screen.
TEST(ConversionPass, MissingOldFileIsCreatedEmptyAndTheSummaryFollowsAtOnce) {
  FakeProgram program;
  program.terminal.keys = {"y"};
  EXPECT_EQ(0, program.run());
  std::vector<std::string> expected = title_block_rows();
  place(expected, 4, 1, "- Opening original file (QUORVAN.ZEM)");
  place(expected, 5, 1, "- Figuring out total number of records");
  place(expected, 6, 1, "- Total record to process:  0 ");
  place(expected, 7, 1, "- Opening NEW.ZEM file");
  place(expected, 9, 1, "- No of Records Processed:  0 ");
  place(expected, 10, 1, "- Closing all files");
  place(expected, 12, 1, "(Don't forget to rename the NEW.ZEM to QUORVAN.ZEM)");
  EXPECT_EQ("", screen_differences(expected, program.terminal.rows()));
  EXPECT_EQ(13, program.terminal.end_row);
  // An empty text differs from the nullopt that stands for an absent file, so these two lines also
  // prove that both files exist.
  EXPECT_EQ("", program.files.contents("QUORVAN.ZEM"));
  EXPECT_EQ("", program.files.contents("NEW.ZEM"));
}

TEST(ConversionPass, OldFileIsFoundWhateverTheCaseOfItsName) {
  FakeProgram program;
  program.terminal.keys = {"Y"};
  program.files.add_file("Quorvan.Zem", old_file());
  EXPECT_EQ(0, program.run());
  // The full set of names shows that no second, empty QUORVAN.ZEM was created beside the existing
  // file. A lookup that minded the case would do just that, and would leave NEW.ZEM empty while
  // still ending with status 0.
  EXPECT_EQ((std::set<std::string>{"NEW.ZEM", "Quorvan.Zem"}), program.files.entries());
  EXPECT_EQ(new_file({1, 2, 4, 5}), program.files.contents("NEW.ZEM"));
}

}  // namespace
}  // namespace plovrix::testing
