// The record-file service over in-memory files: the checks of its arguments, the name rule,
// record positions and transfers, and every failure a file call can give.
#include "runtime/record_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "runtime/platform/fake/fake_files.h"
#include "runtime/run_error.h"
#include "tests/record_bytes.h"
#include "tests/run_error_of.h"

namespace plovrix {
namespace {

using testing::bytes_of;
using testing::run_error_of;
using testing::text_of;
using Bytes = std::vector<std::byte>;
using Call = FileCall;
using Fault = FileFault;

// A record of `length` bytes, each one `value`.
std::string record_of(int length, char value) { return std::string(length, value); }

// Handles given out and not yet closed.
std::set<FileHandle> handles_held(const FakeFiles& os) {
  // Replays the log from its start, so a handle value that is closed and later given out again
  // counts as held. A failed open or create adds nothing. A close takes the handle off whatever
  // failure it logged, in line with RecordFile::release, which gives the handle up even when the
  // close fails.
  std::set<FileHandle> held;
  for (const LoggedCall& call : os.log) {
    const bool opened = call.call == Call::kOpen || call.call == Call::kCreate;
    if (opened && call.failure == OsFailure::kNone) held.insert(call.handle);
    if (call.call == Call::kClose) held.erase(call.handle);
  }
  return held;
}

// Closes of `handle` from log entry `from` on.
int closes_of(const FakeFiles& os, FileHandle handle, std::size_t from) {
  // The start index leaves out closes made earlier in the test, such as the one open_random makes
  // right after creating a file. Only then can a count of 1 mean that the handle was given back
  // exactly once in the phase under test.
  return static_cast<int>(std::count_if(
      os.log.begin() + static_cast<std::ptrdiff_t>(from), os.log.end(),
      [&](const LoggedCall& call) { return call.call == Call::kClose && call.handle == handle; }));
}

// --- A file written as a copy of another --------------------------------------------------------

TEST(RecordFile, ACopyIsHeldForTheRunAndASecondRunIsRefusedBeforeItChangesAnything) {
  // One FakeFiles stands for the disk that several runs share. Each RecordFile over it has its own
  // table of file numbers, so numbers 1 and 2 are free again in the second and third run, and only
  // the lock on NEW.ZEM can stand between them.
  FakeFiles os;
  os.add_file("QUORVAN.ZEM", record_of(55, 'q'));
  os.add_file("NEW.ZEM", record_of(56, 'n'));
  RecordFile first(os);
  first.open_random("QUORVAN.ZEM", 1, 55);
  // The last argument names the open file that this one is made from, so QUORVAN.ZEM has to be
  // open under number 1 before this call.
  first.open_random("NEW.ZEM", 2, 56, {.file_number = 1});
  // The record changes from 'n' to 'f' here, so the content check after the refusal shows both
  // that this write arrived and that the second run altered nothing.
  first.write_record(2, 1, bytes_of(record_of(56, 'f')));

  // The second run reads the old file as the first does, and is refused the new one.
  RecordFile second(os);
  second.open_random("QUORVAN.ZEM", 1, 55);
  EXPECT_EQ(run_error_of([&] { second.open_random("NEW.ZEM", 2, 56, {.file_number = 1}); }),
            kPermissionDenied);
  // This gives back the second run's handle on QUORVAN.ZEM. Two handles then remain, both of the
  // first run; had the refused open kept its own, the count below would be 3.
  second.close_all();
  EXPECT_EQ(os.contents("NEW.ZEM"), record_of(56, 'f'));
  EXPECT_EQ(handles_held(os).size(), 2u) << "only the first run's files stay open";

  // Once the first run has closed its files, a run may take the file again.
  first.close_all();
  RecordFile third(os);
  third.open_random("QUORVAN.ZEM", 1, 55);
  third.open_random("NEW.ZEM", 2, 56, {.file_number = 1});
  third.close_all();
}

// The refusal has two sources that must end in the same number: a lock that another program holds,
// and a lock call the system answers with kInUse. A file system that offers no locks must not stop
// the run, so there the copy is opened without one.
TEST(RecordFile, ACopyIsLockedWhereLocksAreKeptAndOpenedUnlockedWhereNot) {
  struct Case {
    const char* what;
    bool locked_by_other;
    OsFailure lock_answer;  // kNone: the lock call is not made to fail
    // The number run_error_of answers; 0 means that the call raised nothing.
    int expected;
  };
  const Case cases[] = {
      {"free", false, OsFailure::kNone, 0},
      {"held by another program", true, OsFailure::kNone, kPermissionDenied},
      {"in use, as the system says", false, OsFailure::kInUse, kPermissionDenied},
      {"a file system without locks", false, OsFailure::kOther, 0},
  };
  for (const Case& c : cases) {
    FakeFiles os;
    os.add_file("QUORVAN.ZEM", record_of(55, 'q'));
    // The flag is set on the stored file before any open, so the lock counts as held from the
    // start.
    os.add_file("NEW.ZEM", record_of(56, 'n')).locked_by_other = c.locked_by_other;
    // A fault names the call, which call of that kind it strikes (counted from 1) and the failure
    // it gives. Here the first attempt to take a lock fails.
    if (c.lock_answer != OsFailure::kNone) os.fail({Call::kHoldLock, 1, c.lock_answer});
    RecordFile files(os);
    files.open_random("QUORVAN.ZEM", 1, 55);
    EXPECT_EQ(run_error_of([&] { files.open_random("NEW.ZEM", 2, 56, {.file_number = 1}); }),
              c.expected)
        << c.what;
    // The copy asks for its lock once, whether it is granted, refused or not offered; a refusal is
    // not tried again. The single probe counted next belongs to the plain open of QUORVAN.ZEM.
    EXPECT_EQ(os.count(Call::kHoldLock), 1) << c.what;
    EXPECT_EQ(os.count(Call::kLockProbe), 1) << c.what << ": only the old file is looked at";
    files.close_all();
    // In the refused cases close_all knows only file 1, so an empty set also proves that the
    // refused open gave back its own handle before raising.
    EXPECT_TRUE(handles_held(os).empty()) << c.what;
    EXPECT_EQ(os.contents("NEW.ZEM"), record_of(56, 'n')) << c.what;
  }
}

TEST(RecordFile, ACreatedCopyTakesThePermissionsOfItsSourceAndAnExistingOneKeepsItsOwn) {
  struct Case {
    int source;
    // The expected bits are those of the source with reading and writing for the owner added. 0640
    // already has both and stays 0640; 0444 with 0600 added gives 0644; 0000 gives 0600.
    int created;
  };
  // The owner keeps reading and writing, so that the copy can be filled.
  const Case cases[] = {{0600, 0600}, {0640, 0640}, {0644, 0644}, {0444, 0644}, {0000, 0600}};
  for (const Case& c : cases) {
    FakeFiles os;
    os.add_file("QUORVAN.ZEM", record_of(55, 'q')).permissions = c.source;
    RecordFile files(os);
    files.open_random("QUORVAN.ZEM", 1, 55);
    files.open_random("NEW.ZEM", 2, 56, {.file_number = 1});
    files.close_all();
    // The message prints the bits in decimal, so a failure for 0444 is shown with 292.
    EXPECT_EQ(os.file("NEW.ZEM")->permissions, c.created) << c.source;
  }
  // An existing file is opened, not created, so the source's bits must not reach it. The two
  // differ on purpose: 0600 on NEW.ZEM afterwards would mean that the source's bits had been put
  // on it.
  FakeFiles os;
  os.add_file("QUORVAN.ZEM", record_of(55, 'q')).permissions = 0600;
  os.add_file("NEW.ZEM").permissions = 0664;
  RecordFile files(os);
  files.open_random("QUORVAN.ZEM", 1, 55);
  files.open_random("NEW.ZEM", 2, 56, {.file_number = 1});
  files.close_all();
  EXPECT_EQ(os.file("NEW.ZEM")->permissions, 0664);
}

// Without a listing, a file present in other letter case cannot be told from a missing one.
// Creating QUORVAN.ZEM beside an unseen quorvan.zem would leave two files for one name, so a plain
// open is refused. NEW.ZEM as a copy is created by its exact name all the same.
TEST(RecordFile, AMissingFileInADirectoryThatMayNotBeListedIsCreatedOnlyAsACopy) {
  struct Case {
    const char* what;
    std::string old_name;  // "": no old file
    int expected_old;
    // The directory's entries at the end. They show that a refused open created nothing.
    std::set<std::string> after;
  };
  const Case cases[] = {
      {"the old file only in lower case", "quorvan.zem", kPathFileAccessError, {"quorvan.zem"}},
      {"no old file at all", "", kPathFileAccessError, {}},
      {"the old file by its exact name", "QUORVAN.ZEM", 0, {"QUORVAN.ZEM", "NEW.ZEM"}},
  };
  for (const Case& c : cases) {
    FakeFiles os;
    if (!c.old_name.empty()) os.add_file(c.old_name, record_of(55, 'q'));
    os.make_unlistable("");
    RecordFile files(os);
    // Both opens share one call on purpose: a RunError from the first leaves the lambda, so
    // NEW.ZEM is never tried when the old file could not be opened. That is why it is absent from
    // the first two expected sets.
    EXPECT_EQ(run_error_of([&] {
                files.open_random("QUORVAN.ZEM", 1, 55);
                files.open_random("NEW.ZEM", 2, 56, {.file_number = 1});
              }),
              c.expected_old)
        << c.what;
    files.close_all();
    EXPECT_EQ(os.entries(), c.after) << c.what;
  }
}

// --- Checks of names, numbers and lengths ----------------------------------------------------

TEST(RecordFile, OpenChecksNameNumberAndLengthInOrderBeforeTouchingTheDisk) {
  struct Case {
    // A std::string rather than a C string, because one row holds a 0x00 byte in the middle; its
    // length of 8 is given so that the part after that byte is kept.
    std::string name;
    int file_number;
    int record_length;
    int expected;
  };
  // Rows with several bad arguments fix the order of the checks: empty name, characters of the
  // name, range of the number, number already open, record length. The 13 reserved characters of
  // full_name each have a row, and 0x1F is the highest control character it refuses. SUB/A|B shows
  // that the whole path is checked.
  const Case cases[] = {
      {"", 1, 55, kBadFileNameOrNumber},
      {"", 0, 0, kBadFileNameOrNumber},  // an empty name is found before the number
      {"NEW*.ZEM", 1, 55, kBadFileName},
      {"NEW?.ZEM", 1, 55, kBadFileName},
      {"NEW.ZEM\x01", 1, 55, kBadFileName},
      {std::string("NEW\0.ZEM", 8), 1, 55, kBadFileName},
      {"NEW\x1F.ZEM", 1, 55, kBadFileName},
      {"A\"B", 1, 55, kBadFileName},
      {"A+B", 1, 55, kBadFileName},
      {"A,B", 1, 55, kBadFileName},
      {"A:B", 1, 55, kBadFileName},
      {"A;B", 1, 55, kBadFileName},
      {"A<B", 1, 55, kBadFileName},
      {"A=B", 1, 55, kBadFileName},
      {"A>B", 1, 55, kBadFileName},
      {"A[B", 1, 55, kBadFileName},
      {"A]B", 1, 55, kBadFileName},
      {"A|B", 1, 55, kBadFileName},
      {"SUB/A|B", 1, 55, kBadFileName},
      {"A*B", 0, 0, kBadFileName},  // the name before the number and the length
      {"NEW.ZEM", 0, 55, kBadFileNameOrNumber},
      {"NEW.ZEM", 256, 55, kBadFileNameOrNumber},
      {"NEW.ZEM", -1, 55, kBadFileNameOrNumber},
      {"NEW.ZEM", 256, 0, kBadFileNameOrNumber},  // the number before the length
      {"NEW.ZEM", 1, 0, kIllegalFunctionCall},
      {"NEW.ZEM", 1, -1, kIllegalFunctionCall},
      {"NEW.ZEM", 1, 32768, kIllegalFunctionCall},
      {"NEW.ZEM", 7, 0, kFileAlreadyOpen},  // an open number before the length
      {"OTHER.ZEM", 7, 55, kFileAlreadyOpen},
  };
  FakeFiles os;
  os.add_file("OPEN.ZEM", "held");
  RecordFile files(os);
  // Number 7 has to be taken before the table runs, for the two rows that expect kFileAlreadyOpen.
  // The log size is read after this open, so its own file calls are not counted.
  files.open_random("OPEN.ZEM", 7, 4);
  const std::size_t calls_before = os.log.size();
  for (const Case& c : cases) {
    EXPECT_EQ(run_error_of([&] { files.open_random(c.name, c.file_number, c.record_length); }),
              c.expected)
        << "name \"" << c.name << "\", file " << c.file_number << ", length " << c.record_length;
  }
  // The lookup of the name can already list a directory, so every argument check has to come
  // before it in open_random. A check moved behind find_name would make the log grow here.
  EXPECT_EQ(os.log.size(), calls_before) << "a refused argument reached the file calls";
  EXPECT_EQ(os.entries(), std::set<std::string>{"OPEN.ZEM"});
  // The file already open is untouched by the refusals.
  Bytes buffer(4);
  files.read_record(7, 1, buffer);
  EXPECT_EQ(text_of(buffer), "held");
}

// File numbers 1 and 255 and record lengths 1 and 32767 are the ends of the accepted ranges. The
// table by_number_ has 256 slots, so 255 is its last index and slot 0 stays unused.
TEST(RecordFile, LengthsAtTheEdgesAndNumbersAtTheEdgesAreAccepted) {
  FakeFiles os;
  RecordFile files(os);
  files.open_random("A.ZEM", 1, 1);
  files.open_random("B.ZEM", 255, 32767);
  Bytes record(32767, std::byte{'b'});
  files.write_record(255, 2, record);
  // Record 2 starts at byte 32767 and is 32767 bytes long, so the file ends at 65534 although
  // record 1 was never written.
  EXPECT_EQ(files.file_size(255), 65534u);
  files.close_all();
  EXPECT_FALSE(files.has_open_files());
}

TEST(RecordFile, TransfersCheckRecordNumberThenFileThenLengthThenPosition) {
  struct Case {
    int file_number;
    std::int32_t record_number;
    std::size_t buffer;
    int expected;
  };
  // Rows with two or more bad arguments fix the order in check_transfer. The record number must
  // come first for another reason too: record_position subtracts 1 from it as a signed 32-bit
  // value, which would overflow for INT32_MIN.
  const Case cases[] = {
      {1, 0, 55, kBadRecordNumber},
      {1, -1, 55, kBadRecordNumber},
      {1, INT32_MIN, 55, kBadRecordNumber},
      {9, 0, 56, kBadRecordNumber},  // before the file number and the length
      {9, 1, 55, kBadFileNameOrNumber},
      {0, 1, 55, kBadFileNameOrNumber},
      {256, 1, 55, kBadFileNameOrNumber},
      {9, 1, 56, kBadFileNameOrNumber},  // before the length
      {1, 1, 56, kBadRecordLength},
      {1, INT32_MAX, 56, kBadRecordLength},  // before the position
      {1, INT32_MAX, 55, kBadRecordNumber},  // (2^31 - 2) * 55 does not fit in 32 bits
  };
  FakeFiles os;
  RecordFile files(os);
  files.open_random("QUORVAN.ZEM", 1, 55);
  const std::size_t calls_before = os.log.size();
  // Reading and writing go through the same check_transfer, so one table serves both. The buffer
  // has the row's length because the check compares its size with the record length of 55.
  for (const Case& c : cases) {
    Bytes buffer(c.buffer, std::byte{'w'});
    EXPECT_EQ(run_error_of([&] { files.read_record(c.file_number, c.record_number, buffer); }),
              c.expected)
        << "read: file " << c.file_number << ", record " << c.record_number << ", buffer "
        << c.buffer;
    EXPECT_EQ(run_error_of([&] { files.write_record(c.file_number, c.record_number, buffer); }),
              c.expected)
        << "write: file " << c.file_number << ", record " << c.record_number << ", buffer "
        << c.buffer;
  }
  // A refused transfer makes no file call at all, so the file created by the open is still empty
  // below, and a bad argument does not cost the run its open file.
  EXPECT_EQ(os.log.size(), calls_before);
  EXPECT_EQ(run_error_of([&] { files.file_size(2); }), kBadFileNameOrNumber);
  EXPECT_EQ(os.contents("QUORVAN.ZEM"), "");
  EXPECT_TRUE(files.has_open_files());
}

TEST(RecordFile, RecordPositionsMustFitInThirtyTwoBits) {
  // The last record of a length whose start still fits, and the one after it. Reading there
  // from an empty file gives 0x00 bytes and no failure.
  struct Case {
    int record_length;
    std::int32_t record_number;
    int expected;
  };
  // Only the start of the record has to fit, not its end. For length 55, record 78090316 would
  // start at 78090315 * 55 = 4294967325, which is 30 beyond the last position 4294967295; the
  // record before it starts 55 lower and is accepted.
  const Case cases[] = {
      {1, INT32_MAX, 0},
      {2, INT32_MAX, 0},  // starts at 2^32 - 4
      {3, INT32_MAX, kBadRecordNumber},
      {32767, 131077, 0},  // starts at 4294967292
      {32767, 131078, kBadRecordNumber},
      {3, 1431655766, 0},  // starts at 2^32 - 1, the last position there is
      {3, 1431655767, kBadRecordNumber},
      {55, 78090315, 0},  // starts at 4294967270
      {55, 78090316, kBadRecordNumber},
  };
  for (const Case& c : cases) {
    FakeFiles os;
    RecordFile files(os);
    files.open_random("EMPTY.ZEM", 1, c.record_length);
    // The byte starts as 'w', so finding 0x00 afterwards proves that read_record filled it. One
    // byte is enough, since the position depends on the record length given at the open and not on
    // the buffer.
    Bytes buffer(1, std::byte{'w'});
    EXPECT_EQ(run_error_of([&] { files.read_record(1, c.record_number, buffer); }), c.expected)
        << "length " << c.record_length << ", record " << c.record_number;
    if (c.expected == 0) {
      EXPECT_EQ(buffer[0], std::byte{0});
    }
    files.close_all();
  }
}

TEST(RecordFile, NamesAreFoundWithoutRegardToLetterCase) {
  // A file or directory that is on the disk before the open. File contents are four bytes long,
  // the record length used below, so record 1 is the whole file.
  struct Entry {
    std::string path;  // a trailing '/' makes a directory
    std::string bytes;
  };
  struct Case {
    const char* what;
    std::vector<Entry> before;
    std::string name;
    int expected;
    std::string first_bytes;  // what record 1 holds when the open works
    std::set<std::string> after;
  };
  // The name is turned to upper case first, then an exact match wins over other spellings. With
  // two inexact matches the open is refused, since either could be the one meant. A directory
  // found in lower case keeps its spelling while a new file takes upper case, which gives
  // sub/NEW.ZEM.
  const Case cases[] = {
      {"lower-case copy from an old machine",
       {{"quorvan.zem", "oldr"}},
       "QUORVAN.ZEM",
       0,
       "oldr",
       {"quorvan.zem"}},
      {"mixed case", {{"Quorvan.Zem", "oldr"}}, "QUORVAN.ZEM", 0, "oldr", {"Quorvan.Zem"}},
      {"the exact spelling wins",
       {{"QUORVAN.ZEM", "uppr"}, {"quorvan.zem", "lowr"}},
       "QUORVAN.ZEM",
       0,
       "uppr",
       {"QUORVAN.ZEM", "quorvan.zem"}},
      {"a name given in lower case is turned to upper case",
       {{"QUORVAN.ZEM", "uppr"}, {"quorvan.zem", "lowr"}},
       "quorvan.zem",
       0,
       "uppr",
       {"QUORVAN.ZEM", "quorvan.zem"}},
      {"two spellings and neither exact",
       {{"Quorvan.zem", "one "}, {"quorvan.zem", "two "}},
       "QUORVAN.ZEM",
       kPathFileAccessError,
       "",
       {"Quorvan.zem", "quorvan.zem"}},
      {"a new file takes the name in upper case",
       {},
       "new.zem",
       0,
       std::string(4, '\0'),
       {"NEW.ZEM"}},
      {"a similar name is not a match",
       {{"new.zem1", "xxxx"}},
       "NEW.ZEM",
       0,
       std::string(4, '\0'),
       {"NEW.ZEM", "new.zem1"}},
      {"directory part found ignoring case",
       {{"sub/", ""}, {"sub/new.zem", "subr"}},
       "SUB/NEW.ZEM",
       0,
       "subr",
       {"sub/", "sub/new.zem"}},
      {"backslash separates directories",
       {{"sub/", ""}},
       "SUB\\NEW.ZEM",
       0,
       std::string(4, '\0'),
       {"sub/", "sub/NEW.ZEM"}},
      {"dot parts are kept",
       {{"sub/", ""}, {"new.zem", "topr"}},
       "./SUB/../NEW.ZEM",
       0,
       "topr",
       {"sub/", "new.zem"}},
  };
  for (const Case& c : cases) {
    FakeFiles os;
    for (const Entry& e : c.before) {
      if (e.path.ends_with('/')) {
        os.add_directory(e.path);
      } else {
        os.add_file(e.path, e.bytes);
      }
    }
    RecordFile files(os);
    Bytes buffer(4, std::byte{'w'});
    // When the open is refused, the read is not reached and the buffer keeps its 'w' bytes; for
    // that reason the contents are compared only in the rows that expect no error.
    EXPECT_EQ(run_error_of([&] {
                files.open_random(c.name, 1, 4);
                files.read_record(1, 1, buffer);
              }),
              c.expected)
        << c.what;
    if (c.expected == 0) {
      EXPECT_EQ(text_of(buffer), c.first_bytes) << c.what;
    }
    EXPECT_EQ(files.has_open_files(), c.expected == 0) << c.what;
    files.close_all();
    // The full set of entries is compared, so a second file created beside an existing one in
    // other letter case would show up here, as would a new file with the wrong spelling.
    EXPECT_EQ(os.entries(), c.after) << c.what;
  }
}

TEST(RecordFile, TransfersMoveBytesAtTheirRecordPositions) {
  struct Step {
    bool write;
    std::int32_t record_number;
    // For a read, the length of this text is also the length of the buffer, so a text shorter than
    // the record asks for only the start of it.
    std::string bytes;  // written, or expected from the read
  };
  struct Case {
    const char* what;
    std::string before;
    int record_length;
    std::vector<Step> steps;
    std::string after;
  };
  // One unwritten record of length 56. Writing record 5 first starts at 4 * 56 = 224 and ends at
  // 280, so four of these lie before it. The four bytes of "tail" in record 3 start at 112, and
  // the file ends at 116, not at 168.
  const std::string zeros56(56, '\0');
  const Case cases[] = {
      {"record 1 of an empty file reads as 0x00", "", 55, {{false, 1, std::string(55, '\0')}}, ""},
      {"a record beyond the end reads as 0x00",
       record_of(55, 'a'),
       55,
       {{false, 3, std::string(55, '\0')}},
       record_of(55, 'a')},
      {"a last record of 20 bytes is filled with 0x00",
       record_of(55, 'a') + record_of(20, 'b'),
       55,
       {{false, 2, record_of(20, 'b') + std::string(35, '\0')}},
       record_of(55, 'a') + record_of(20, 'b')},
      {"record 5 of an empty file makes it 280 bytes",
       "",
       56,
       {{true, 5, record_of(56, 'e')}},
       zeros56 + zeros56 + zeros56 + zeros56 + record_of(56, 'e')},
      {"a shorter buffer moves only its bytes, at the start of the record",
       record_of(56, 'a') + record_of(56, 'b'),
       56,
       {{true, 2, "XYZ"}, {false, 2, "XYZb"}, {false, 1, "aa"}},
       record_of(56, 'a') + "XYZ" + record_of(53, 'b')},
      {"a short buffer beyond the end extends the file only to its last byte",
       "",
       56,
       {{true, 3, "tail"}},
       zeros56 + zeros56 + "tail"},
      {"records written out of order",
       "",
       4,
       {{true, 3, "cccc"}, {true, 1, "aaaa"}, {true, 2, "bbbb"}, {false, 3, "cccc"}},
       "aaaabbbbcccc"},
      {"a record written over",
       record_of(4, 'a'),
       4,
       {{true, 1, "zz"}, {false, 1, "zzaa"}},
       "zzaa"},
      {"an empty buffer moves nothing", "", 56, {{true, 5, ""}, {false, 1, ""}}, ""},
  };
  for (const Case& c : cases) {
    FakeFiles os;
    os.add_file("FILE.ZEM", c.before);
    RecordFile files(os);
    files.open_random("FILE.ZEM", 3, c.record_length);
    for (const Step& step : c.steps) {
      // The counts are taken before each step, so the differences below belong to this step alone.
      // They would show a transfer split into several calls, or a read made on the way to a write.
      const int reads = os.count(Call::kRead), writes = os.count(Call::kWrite);
      if (step.write) {
        files.write_record(3, step.record_number, bytes_of(step.bytes));
      } else {
        // Filled with 'w' so that bytes beyond the end of the file pass only if read_record sets
        // them to 0x00 itself; a buffer that was zero from the start would hide a missing fill.
        Bytes buffer(step.bytes.size(), std::byte{'w'});
        files.read_record(3, step.record_number, buffer);
        EXPECT_EQ(text_of(buffer), step.bytes) << c.what << ", record " << step.record_number;
      }
      // One positioned transfer per record, none for an empty buffer.
      const int expected_calls = step.bytes.empty() ? 0 : 1;
      EXPECT_EQ(os.count(Call::kRead) - reads, step.write ? 0 : expected_calls) << c.what;
      EXPECT_EQ(os.count(Call::kWrite) - writes, step.write ? expected_calls : 0) << c.what;
    }
    // Every completed write is in the file before the file is closed.
    EXPECT_EQ(os.contents("FILE.ZEM"), c.after) << c.what;
    // The size counts what the file holds, not whole records: 75 bytes with a record length of 55
    // are answered as 75.
    EXPECT_EQ(files.file_size(3), c.after.size()) << c.what;
    files.close_all();
    EXPECT_EQ(os.contents("FILE.ZEM"), c.after) << c.what;
  }
}

// --- Failures only a fault seam can give -----------------------------------------------------

TEST(RecordFile, DeviceAndMediumFailuresAtOpenRaiseTheirNumbers) {
  struct Case {
    const char* what;
    bool exists;
    // Several faults are needed where open_with_fallback goes on after a refusal. It makes up to
    // three tries, so an open is refused for lack of rights only if all three fail; a single fault
    // would let the next access succeed.
    std::vector<Fault> faults;
    int expected;
    // Looked at only where the file was missing at the start. It is true for failures after the
    // creation, because open_random does not remove a file it has created.
    bool created = false;  // the file was created before the failure, and stays
  };
  // For a missing file, open 1 is the try that finds nothing and open 2 follows the creation;
  // close 1 gives back the creation's handle. kNotFound leads to a creation only on the first try,
  // so a file gone at the second is kFileNotFound. A full disk while creating is kTooManyFiles,
  // not kDiskFull.
  const Case cases[] = {
      {"device failure opening", true, {{Call::kOpen, 1, OsFailure::kIoError}}, kDeviceIoError},
      {"no such device", true, {{Call::kOpen, 1, OsFailure::kNoDevice}}, kDeviceUnavailable},
      {"no medium", true, {{Call::kOpen, 1, OsFailure::kNoMedium}}, kDiskNotReady},
      {"unknown medium", true, {{Call::kOpen, 1, OsFailure::kWrongMedium}}, kDiskMediaError},
      {"busy", true, {{Call::kOpen, 1, OsFailure::kInUse}}, kPermissionDenied},
      {"no free handle", true, {{Call::kOpen, 1, OsFailure::kOther}}, kPathFileAccessError},
      {"refused for every access",
       true,
       {{Call::kOpen, 1, OsFailure::kAccessDenied},
        {Call::kOpen, 2, OsFailure::kAccessDenied},
        {Call::kOpen, 3, OsFailure::kAccessDenied}},
       kPathFileAccessError},
      {"gone between two tries",
       true,
       {{Call::kOpen, 1, OsFailure::kAccessDenied}, {Call::kOpen, 2, OsFailure::kNotFound}},
       kFileNotFound},
      {"a failure other than access ends the tries",
       true,
       {{Call::kOpen, 1, OsFailure::kAccessDenied}, {Call::kOpen, 2, OsFailure::kIoError}},
       kDeviceIoError},
      {"creating on a read-only medium",
       false,
       {{Call::kCreate, 1, OsFailure::kReadOnlyFileSystem}},
       kPermissionDenied},
      {"creating with the directory full",
       false,
       {{Call::kCreate, 1, OsFailure::kNoSpace}},
       kTooManyFiles},
      {"creating refused",
       false,
       {{Call::kCreate, 1, OsFailure::kAccessDenied}},
       kPathFileAccessError},
      {"device failure creating", false, {{Call::kCreate, 1, OsFailure::kIoError}}, kDeviceIoError},
      {"created file gone when opened again",
       false,
       {{Call::kOpen, 2, OsFailure::kNotFound}},
       kFileNotFound,
       true},
      {"created file's handle refused back",
       false,
       {{Call::kClose, 1, OsFailure::kIoError}},
       kDeviceIoError,
       true},
      {"directory unreadable while looking for the name",
       false,
       {{Call::kListDirectory, 1, OsFailure::kIoError}},
       kDeviceIoError},
      {"identity unknown", true, {{Call::kIdentity, 1, OsFailure::kIoError}}, kDeviceIoError},
  };
  for (const Case& c : cases) {
    FakeFiles os;
    if (c.exists) os.add_file("NEW.ZEM", record_of(56, 'x'));
    for (const Fault& fault : c.faults) os.fail(fault);
    RecordFile files(os);
    EXPECT_EQ(run_error_of([&] { files.open_random("NEW.ZEM", 2, 56); }), c.expected) << c.what;
    EXPECT_FALSE(files.has_open_files()) << c.what;
    // The identity is asked after the file is open, so that row passes only because open_random
    // closes the handle before it raises. The entry is not yet in open_files_ then, and no later
    // close_all could give the handle back.
    EXPECT_EQ(os.open_handle_count(), 0u) << c.what << ": a handle was kept";
    if (c.exists) {
      EXPECT_EQ(os.contents("NEW.ZEM"), record_of(56, 'x')) << c.what;
    } else {
      EXPECT_EQ(os.file("NEW.ZEM") != nullptr, c.created) << c.what;
    }
  }
}

// On such a medium open_with_fallback notes read_only_file_system and goes on to the next access
// until reading alone works. The note decides the number of a later write: number_for turns
// kBadHandle into kPermissionDenied with it and into kPathFileAccessError without it.
TEST(RecordFile, ReadOnlyMediumLeavesReadingOnlyAndRefusesWritesAsPermission) {
  FakeFiles os;
  os.add_file("QUORVAN.ZEM", record_of(55, 'r'));
  os.read_only_medium = true;
  RecordFile files(os);
  files.open_random("QUORVAN.ZEM", 1, 55);
  Bytes record(55);
  files.read_record(1, 1, record);
  EXPECT_EQ(text_of(record), record_of(55, 'r'));
  // The real write meets a handle for reading only.
  EXPECT_EQ(run_error_of([&] { files.write_record(1, 1, record); }), kPermissionDenied);
  // Of the failures of a write, only those that end in kDiskFull close the file, so after this
  // refusal it can still be read.
  EXPECT_TRUE(files.has_open_files());
  EXPECT_EQ(os.contents("QUORVAN.ZEM"), record_of(55, 'r'));
}

TEST(RecordFile, RefusedTransfersRaiseTheirNumbers) {
  struct Case {
    const char* what;
    // The fourth value, where given, is the number of bytes the disk takes before the failure.
    Fault fault;
    int expected;
    bool stays_open;
    std::string after;  // NEW.ZEM afterwards, which held record 1 of 'o' before
  };
  const std::string one = record_of(56, 'o');
  // Three different answers end in kDiskFull and close the file: kNoSpace, kTooLarge, and a short
  // write with no failure named, which write_failure_number treats as kNoSpace. The other write
  // failures keep the file open, and so does a failed read.
  const Case cases[] = {
      {"device failure reading", {Call::kRead, 1, OsFailure::kIoError}, kDeviceIoError, true, one},
      {"no medium reading", {Call::kRead, 1, OsFailure::kNoMedium}, kDiskNotReady, true, one},
      {"reading refused", {Call::kRead, 1, OsFailure::kBadHandle}, kPathFileAccessError, true, one},
      {"reading where there are no positions",
       {Call::kRead, 1, OsFailure::kNotSeekable},
       kBadRecordNumber,
       true,
       one},
      {"write fault", {Call::kWrite, 1, OsFailure::kWriteFault}, kDeviceFault, true, one},
      {"device failure writing", {Call::kWrite, 1, OsFailure::kIoError}, kDeviceIoError, true, one},
      {"medium turned read-only",
       {Call::kWrite, 1, OsFailure::kReadOnlyFileSystem},
       kPermissionDenied,
       true,
       one},
      {"no such device writing",
       {Call::kWrite, 1, OsFailure::kNoDevice},
       kDeviceUnavailable,
       true,
       one},
      {"writing refused",
       {Call::kWrite, 1, OsFailure::kAccessDenied},
       kPathFileAccessError,
       true,
       one},
      {"disk full after 20 bytes",
       {Call::kWrite, 1, OsFailure::kNoSpace, 20},
       kDiskFull,
       false,
       one + record_of(20, 'n')},
      {"quota full at once", {Call::kWrite, 1, OsFailure::kNoSpace, 0}, kDiskFull, false, one},
      {"size limit after 55 bytes",
       {Call::kWrite, 1, OsFailure::kTooLarge, 55},
       kDiskFull,
       false,
       one + record_of(55, 'n')},
      {"a short write without a reason",
       {Call::kWrite, 1, OsFailure::kNone, 30},
       kDiskFull,
       false,
       one + record_of(30, 'n')},
  };
  for (const Case& c : cases) {
    FakeFiles os;
    os.add_file("NEW.ZEM", one);
    os.fail(c.fault);
    RecordFile files(os);
    files.open_random("NEW.ZEM", 2, 56);
    Bytes record = bytes_of(record_of(56, 'n'));
    const bool writing = c.fault.call == Call::kWrite;
    EXPECT_EQ(run_error_of([&] {
                if (writing) {
                  // Writing goes to record 2, at byte 56, just behind the existing record. Bytes
                  // the disk took are therefore appended: after 20 of them the file holds 76
                  // bytes, and record 1 is unchanged.
                  files.write_record(2, 2, record);
                } else {
                  files.read_record(2, 1, record);
                }
              }),
              c.expected)
        << c.what;
    EXPECT_EQ(files.has_open_files(), c.stays_open) << c.what;
    EXPECT_EQ(os.open_handle_count(), c.stays_open ? 1u : 0u) << c.what;
    EXPECT_EQ(os.contents("NEW.ZEM"), c.after) << c.what;
    if (c.stays_open) {
      // The file goes on working after the refusal.
      files.write_record(2, 2, bytes_of(record_of(56, 'k')));
      EXPECT_EQ(os.contents("NEW.ZEM"), one + record_of(56, 'k')) << c.what;
    } else {
      // The number is free again, and the disk-full file was made durable as it was closed.
      EXPECT_EQ(os.count(Call::kSync), c.after.size() > one.size() ? 1 : 0) << c.what;
      EXPECT_EQ(run_error_of([&] { files.file_size(2); }), kBadFileNameOrNumber) << c.what;
      // Opening under the same number would raise kFileAlreadyOpen if write_record had left the
      // number taken.
      files.open_random("NEW.ZEM", 2, 56);
    }
    files.close_all();
  }
}

// Emptying changes the file without a record write, so empty_file has to mark the entry as written
// itself; otherwise close_all would give the handle back without a sync and the count below would
// be 0.
TEST(RecordFile, EmptyingCutsTheFileToNothingAndIsMadeDurable) {
  FakeFiles os;
  os.add_file("NEW.ZEM", record_of(56, 'o') + record_of(56, 'p'));
  RecordFile files(os);
  EXPECT_EQ(run_error_of([&] { files.empty_file(2); }), kBadFileNameOrNumber);
  files.open_random("NEW.ZEM", 2, 56);
  files.empty_file(2);
  EXPECT_EQ(os.contents("NEW.ZEM"), "");
  EXPECT_EQ(files.file_size(2), 0u);
  files.close_all();
  EXPECT_EQ(os.count(Call::kSync), 1) << "the emptied file's new length is made durable";

  FakeFiles failing;
  failing.add_file("NEW.ZEM", record_of(56, 'o'));
  failing.fail({Call::kTruncate, 1, OsFailure::kWriteFault});
  RecordFile failing_files(failing);
  failing_files.open_random("NEW.ZEM", 2, 56);
  // Unlike write_record, empty_file leaves the entry open after a failure. It marks the entry as
  // written before it raises, so the close that follows still syncs a file whose state is
  // uncertain.
  EXPECT_EQ(run_error_of([&] { failing_files.empty_file(2); }), kDeviceFault);
  EXPECT_TRUE(failing_files.has_open_files());
  failing_files.close_all();
}

TEST(RecordFile, FailedSizeRaisesItsNumberAndKeepsTheFileOpen) {
  struct Case {
    OsFailure failure;
    int expected;
  };
  // size_number_for keeps the number of a device or medium failure and turns the others into
  // kBadRecordNumber. kOther shows the difference: at an open it would be kPathFileAccessError.
  const Case cases[] = {
      {OsFailure::kIoError, kDeviceIoError},
      {OsFailure::kNotSeekable, kBadRecordNumber},
      {OsFailure::kOther, kBadRecordNumber},
      {OsFailure::kNoMedium, kDiskNotReady},
  };
  for (const Case& c : cases) {
    FakeFiles os;
    os.add_file("QUORVAN.ZEM", record_of(55, 'q'));
    os.fail({Call::kSize, 1, c.failure});
    RecordFile files(os);
    files.open_random("QUORVAN.ZEM", 1, 55);
    EXPECT_EQ(run_error_of([&] { files.file_size(1); }), c.expected);
    // The fault is used up by the first call, so this one is answered, and it finds the file only
    // because the failure left its entry in place.
    EXPECT_EQ(files.file_size(1), 55u);
  }
}

// --- Closing ---------------------------------------------------------------------------------

TEST(RecordFile, ClosingMakesOnlyWrittenFilesDurable) {
  struct Case {
    const char* what;
    bool exists;
    bool write;
    int syncs;
    int directory_syncs;
  };
  // What counts is whether bytes were written, not whether the file is new: a created file that
  // was only read is closed without a sync. The directory is synced only for a file both created
  // and written, because only then does a new name have to last along with its data.
  const Case cases[] = {
      {"existing file only read", true, false, 0, 0},
      {"existing file written", true, true, 1, 0},
      {"created file only read", false, false, 0, 0},
      {"created file written", false, true, 1, 1},
  };
  for (const Case& c : cases) {
    FakeFiles os;
    if (c.exists) os.add_file("NEW.ZEM", record_of(56, 'x'));
    RecordFile files(os);
    files.open_random("NEW.ZEM", 2, 56);
    Bytes record = bytes_of(record_of(56, 'w'));
    if (c.write) {
      files.write_record(2, 1, record);
      // A second write shows that the sync belongs to the close and not to the single write: the
      // expected count stays 1.
      files.write_record(2, 2, record);
    } else {
      files.read_record(2, 1, record);
    }
    files.close_all();
    EXPECT_EQ(os.count(Call::kSync), c.syncs) << c.what;
    EXPECT_EQ(os.count(Call::kSyncDirectory), c.directory_syncs) << c.what;
    EXPECT_EQ(os.open_handle_count(), 0u) << c.what;
    // The data is synced before the handle is given back.
    if (c.syncs > 0) {
      std::vector<Call> last_calls;
      // Starts two entries before the end of the log, or three when a directory sync is expected.
      // The directory sync has its place between the file's sync and the close, as release makes
      // the calls in that order.
      for (auto it = os.log.end() - 1 - c.directory_syncs - 1; it != os.log.end(); ++it) {
        last_calls.push_back(it->call);
      }
      std::vector<Call> expected = {Call::kSync, Call::kClose};
      if (c.directory_syncs > 0) expected.insert(expected.begin() + 1, Call::kSyncDirectory);
      EXPECT_EQ(last_calls, expected) << c.what;
    }
  }
}

TEST(RecordFile, FailedCloseRemovesTheEntryFirstAndTheNextCloseGoesOn) {
  struct Case {
    const char* what;
    bool written;
    Fault fault;
    int expected;
  };
  // The faults strike file 1, since close_all takes the files in the order they were opened.
  // kNoSpace is kDiskFull here because the file was written. kCannotSync is the exception: release
  // drops it, so the first close_all goes through all three files.
  const Case cases[] = {
      {"write fault syncing", true, {Call::kSync, 1, OsFailure::kWriteFault}, kDeviceFault},
      {"device failure syncing", true, {Call::kSync, 1, OsFailure::kIoError}, kDeviceIoError},
      {"disk full syncing", true, {Call::kSync, 1, OsFailure::kNoSpace}, kDiskFull},
      {"quota full at close", true, {Call::kClose, 2, OsFailure::kNoSpace}, kDiskFull},
      {"write fault closing a written file",
       true,
       {Call::kClose, 2, OsFailure::kWriteFault},
       kDeviceFault},
      {"write fault syncing the directory",
       true,
       {Call::kSyncDirectory, 1, OsFailure::kWriteFault},
       kDeviceFault},
      {"device failure closing an unwritten file",
       false,
       {Call::kClose, 2, OsFailure::kIoError},
       kDeviceIoError},
      {"close refused", false, {Call::kClose, 2, OsFailure::kOther}, kPathFileAccessError},
      {"a file that cannot be synced is no failure",
       true,
       {Call::kSync, 1, OsFailure::kCannotSync},
       0},
  };
  for (const Case& c : cases) {
    FakeFiles os;
    os.add_file("SECOND.ZEM");
    os.add_file("THIRD.ZEM");
    os.fail(c.fault);
    RecordFile files(os);
    // Created, so closing it also syncs its directory; the handle of the creation is the
    // first one closed, so the close of file 1 is the second.
    files.open_random("FIRST.ZEM", 1, 4);
    files.open_random("SECOND.ZEM", 2, 4);
    files.open_random("THIRD.ZEM", 3, 4);
    if (c.written) files.write_record(1, 1, bytes_of("1111"));
    // SECOND.ZEM is written in every case, so the files after the failed one include one whose
    // data still has to be made durable by the next close_all.
    files.write_record(2, 1, bytes_of("2222"));
    const std::set<FileHandle> handles = handles_held(os);
    ASSERT_EQ(handles.size(), 3u);
    // Marks where the closing begins, so that closes_of below counts only the closes made by
    // close_all.
    const std::size_t closing_starts = os.log.size();

    EXPECT_EQ(run_error_of([&] { files.close_all(); }), c.expected) << c.what;
    if (c.expected != 0) {
      // Only the failed file is gone; the others wait for the next call.
      EXPECT_TRUE(files.has_open_files()) << c.what;
      EXPECT_EQ(os.open_handle_count(), 2u) << c.what;
      // This call raises nothing: the failed entry was taken off the list before its handle was
      // released, so closing goes on with SECOND.ZEM and does not meet FIRST.ZEM again.
      EXPECT_EQ(run_error_of([&] { files.close_all(); }), 0) << c.what;
    }
    EXPECT_FALSE(files.has_open_files()) << c.what;
    for (FileHandle handle : handles) {
      // Counted over both calls, the failed file included. None may be missing, which would leave
      // a handle open, and none may be doubled, since a handle value can be given out again after
      // its first close.
      EXPECT_EQ(closes_of(os, handle, closing_starts), 1) << c.what << ": handle " << handle.value;
    }
    EXPECT_EQ(os.contents("SECOND.ZEM"), "2222") << c.what;
    // With no file open, close_all has nothing to do and raises nothing, so a caller may repeat
    // it.
    EXPECT_EQ(run_error_of([&] { files.close_all(); }), 0) << c.what;
  }
}

// --- Fixed-length fields ---------------------------------------------------------------------

TEST(FixedField, AssignCopiesTheShorterWidthAndFillsWithBlanks) {
  struct Case {
    std::string source;
    std::size_t width;
    std::string expected;
  };
  // Nine bytes into ten leave one blank at the end, and ten into nine lose the last byte. The row
  // with 0x00 and 0xFF gives its lengths explicitly and shows that bytes are copied as they are,
  // with no byte ending the source early.
  const Case cases[] = {
      {"123456789", 10, "123456789 "},
      {"1234567890", 9, "123456789"},
      {"12345", 5, "12345"},
      {"A", 7, "A      "},
      {std::string("\0\x0D\x1A\xFF", 4), 6, std::string("\0\x0D\x1A\xFF  ", 6)},
      {"  ", 3, "   "},
  };
  for (const Case& c : cases) {
    // The filling of 0xEE differs from a blank and from the source bytes in the table, so a byte
    // that assign_fixed failed to set would show in the comparison.
    Bytes destination(c.width, std::byte{0xEE});
    assign_fixed(bytes_of(c.source), destination);
    EXPECT_EQ(text_of(destination), c.expected) << c.source << " into " << c.width;
  }
}

// The destination is bytes 1 to 10 of a 12-byte buffer, as a field lies inside a record. Three
// bytes are copied and seven become blanks; a fill that ran on by one would overwrite the closing
// bracket.
TEST(FixedField, AssignLeavesBytesAroundTheDestinationAlone) {
  Bytes buffer = bytes_of("[..........]");
  assign_fixed(bytes_of("abc"), std::span(buffer).subspan(1, 10));
  EXPECT_EQ(text_of(buffer), "[abc       ]");
}

TEST(FixedField, TextKeepsEveryByte) {
  // Blanks and 0x00 bytes at the end are the ones a trimming or zero-terminated conversion would
  // lose. The lengths are given explicitly so that the strings themselves keep their 0x00 bytes.
  for (const std::string& field : {std::string(7, ' '), std::string(7, '\0'),
                                   std::string("AB \0\0  ", 7), std::string("\xFF")}) {
    // field_to_text gives only a view of the field's bytes, so the Text is built in the same
    // statement, while the bytes passed to it still exist.
    const Text text(field_to_text(bytes_of(field)));
    EXPECT_EQ(text.size(), field.size());
    EXPECT_EQ(text, field);
  }
}

}  // namespace
}  // namespace plovrix
