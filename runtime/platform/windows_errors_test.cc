/*
 * Runs the Windows error table through the record file layer and checks the error number that
 * comes out at the far end. FailingFiles turns a Windows code into a failure kind and returns it
 * from one chosen kind of call; number_when drives a RecordFile over it and catches the RunError.
 * The table then lists, for each code, the number expected when opening, creating, reading,
 * writing and syncing. No real file or Windows call is involved, so it can run on any platform.
 */
#include "runtime/platform/windows_errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "runtime/record_file.h"
#include "runtime/run_error.h"

namespace plovrix {
namespace {

// kNone matches no check in FailingFiles, so no failure is injected.
enum class Call { kNone, kOpen, kCreate, kRead, kWrite, kSync };

// Files held in memory; every call of one kind fails with the failure kind of one Windows error.
class FailingFiles final : public OsFiles {
 public:
  // The code goes through the table under test once, here; the calls below only hand back the
  // resulting kind.
  FailingFiles(Call failing, std::uint32_t code)
      : failing_(failing), failure_(failure_of_windows_error(code)) {}

  std::map<std::string, std::string> files;

  EntryState entry_state(const std::string& path) override {
    return files.contains(path) ? EntryState::kPresent : EntryState::kAbsent;
  }
  ListingResult list_directory(const std::string&) override {
    ListingResult listing;
    for (const auto& [name, bytes] : files) listing.names.push_back(name);
    return listing;
  }
  OpenResult open(const std::string& name, FileAccess) override {
    if (failing_ == Call::kOpen) return {{}, failure_};
    // The injected failure is checked first, so it is returned whether or not the file exists; an
    // absent file otherwise gives kNotFound.
    if (!files.contains(name)) return {{}, OsFailure::kNotFound};
    return {handle_for(name)};
  }
  OpenResult create(const std::string& name, std::optional<FileHandle>) override {
    if (failing_ == Call::kCreate) return {{}, failure_};
    // Indexing adds an empty file when the name is new and leaves the bytes of an existing one
    // alone.
    files[name];
    return {handle_for(name)};
  }
  TransferResult read_at(FileHandle handle, std::span<std::byte> buffer,
                         std::uint64_t position) override {
    if (failing_ == Call::kRead) return {0, failure_};
    const std::string& bytes = files[names_[handle.value]];
    // Reading at or past the end is no failure, just a count of 0. Before the end the count may be
    // short: 56 bytes asked for at position 40 of a 56-byte file give 16.
    if (position >= bytes.size()) return {0};
    // The position is below the size here, so what is left fits a size_t on 32 bits too.
    const std::size_t count =
        std::min(buffer.size(), bytes.size() - static_cast<std::size_t>(position));
    std::memcpy(buffer.data(), bytes.data() + position, count);
    return {count};
  }
  TransferResult write_at(FileHandle handle, std::span<const std::byte> bytes,
                          std::uint64_t position) override {
    if (failing_ == Call::kWrite) return {0, failure_};
    std::string& file = files[names_[handle.value]];
    // A write past the end grows the file, with zero bytes in any gap; one inside it keeps the
    // size. Writing 56 bytes at position 0 of a 56-byte file replaces them in place.
    if (file.size() < position + bytes.size()) file.resize(position + bytes.size());
    std::memcpy(file.data() + position, bytes.data(), bytes.size());
    return {bytes.size()};
  }
  SizeResult size(FileHandle handle) override { return {files[names_[handle.value]].size()}; }
  OsFailure truncate_to_empty(FileHandle handle) override {
    files[names_[handle.value]].clear();
    return OsFailure::kNone;
  }
  OsFailure sync(FileHandle) override {
    return failing_ == Call::kSync ? failure_ : OsFailure::kNone;
  }
  OsFailure sync_directory_of(const std::string&) override { return OsFailure::kCannotSync; }
  OsFailure close(FileHandle handle) override {
    // Only the handle goes; the bytes stay in `files` under their name.
    names_.erase(handle.value);
    return OsFailure::kNone;
  }
  bool locked_by_other(FileHandle) override { return false; }
  OsFailure hold_lock(FileHandle) override { return OsFailure::kNone; }
  IdentityResult identity(FileHandle handle) override {
    // The identity comes from the name, so two handles opened on one name compare as the same
    // file.
    return {{1, 0, std::hash<std::string>{}(names_[handle.value])}};
  }

 private:
  FileHandle handle_for(const std::string& name) {
    // Numbers only count up, so a closed handle's number is not given out again. The calls above
    // look names up by indexing, which would add an empty name for an unknown handle, so they need
    // one that came from here and is still open.
    names_[next_handle_] = name;
    return FileHandle{next_handle_++};
  }

  Call failing_;
  OsFailure failure_;
  std::map<std::intptr_t, std::string> names_;
  std::intptr_t next_handle_ = 3;
};

// The RunError that one file step raises when every call of `failing` fails with `code`.
int number_when(Call failing, std::uint32_t code) {
  FailingFiles os(failing, code);
  // The create case starts without the file, so that opening finds nothing and creating is
  // reached. The others start with 56 bytes, exactly one record of the length opened below.
  if (failing != Call::kCreate) os.files["NEW.ZEM"] = std::string(56, 'o');
  RecordFile files(os);
  std::byte record[56] = {};
  try {
    files.open_random("NEW.ZEM", 2, 56);
    if (failing == Call::kRead) files.read_record(2, 1, record);
    // The sync case writes a record too, so that there is something to make durable at the close.
    // close_all stays inside the try because a failure may surface only there.
    if (failing == Call::kWrite || failing == Call::kSync) files.write_record(2, 1, record);
    files.close_all();
  } catch (const RunError& error) {
    return error.number;
  }
  // 0 means that no RunError was raised in any step.
  return 0;
}

TEST(WindowsErrorsTest, EveryCodeGivesItsNumberInEveryStep) {
  struct Case {
    std::uint32_t code;
    const char* name;
    int open, create, read, write, sync;
  };
  // One failure kind can give different numbers by step: 112 (disk full) gives 67 when creating,
  // 61 when writing or syncing and 75 when opening or reading. Codes 4 and 123 are not in the
  // table of kinds, so they check what kOther gives.
  const Case cases[] = {
      {2, "file not found", 53, 76, 75, 75, 75},
      {3, "path not found", 53, 76, 75, 75, 75},
      {267, "a part of the path is a file", 76, 76, 75, 75, 75},
      {5, "access denied, also after the fallbacks", 75, 75, 75, 75, 75},
      {6, "invalid handle", 75, 75, 75, 75, 75},
      {15, "no such drive", 68, 68, 68, 68, 68},
      {20, "no such unit", 68, 68, 68, 68, 68},
      {55, "device gone", 68, 68, 68, 68, 68},
      {19, "write-protected", 70, 70, 70, 70, 70},
      {21, "not ready", 71, 71, 71, 71, 71},
      {1112, "no medium", 71, 71, 71, 71, 71},
      {26, "unknown medium", 72, 72, 72, 72, 72},
      {1785, "unrecognised medium", 72, 72, 72, 72, 72},
      {29, "write fault", 25, 25, 25, 25, 25},
      {23, "data error (CRC)", 57, 57, 57, 57, 57},
      {25, "seek error", 57, 57, 57, 57, 57},
      {27, "sector not found", 57, 57, 57, 57, 57},
      {30, "read fault", 57, 57, 57, 57, 57},
      {31, "general failure", 57, 57, 57, 57, 57},
      {483, "hardware error", 57, 57, 57, 57, 57},
      {1117, "device I/O error", 57, 57, 57, 57, 57},
      {32, "sharing violation", 70, 70, 70, 70, 70},
      {33, "lock violation", 70, 70, 70, 70, 70},
      {1224, "mapped by another program", 70, 70, 70, 70, 70},
      {39, "disk full", 75, 67, 75, 61, 61},
      {112, "disk full", 75, 67, 75, 61, 61},
      {1295, "quota full", 75, 67, 75, 61, 61},
      {82, "directory entry cannot be made", 75, 67, 75, 61, 61},
      {223, "file too large", 75, 75, 75, 61, 61},
      {4, "no free handle", 75, 75, 75, 75, 75},
      {123, "invalid name", 75, 75, 75, 75, 75},
  };
  for (const Case& c : cases) {
    // Names the code in each failure message, since all rows share the same five checks.
    SCOPED_TRACE(std::to_string(c.code) + " " + c.name);
    EXPECT_EQ(number_when(Call::kOpen, c.code), c.open) << "opening";
    EXPECT_EQ(number_when(Call::kCreate, c.code), c.create) << "creating";
    EXPECT_EQ(number_when(Call::kRead, c.code), c.read) << "reading";
    EXPECT_EQ(number_when(Call::kWrite, c.code), c.write) << "writing";
    EXPECT_EQ(number_when(Call::kSync, c.code), c.sync) << "making durable at the close";
  }
  // The same steps without an injected failure raise nothing, so the numbers above come from the
  // failing call and not from the setup.
  EXPECT_EQ(number_when(Call::kNone, 0), 0);
}

}  // namespace
}  // namespace plovrix
