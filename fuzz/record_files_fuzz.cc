// Any sequence of record-file steps over files held in memory, and the two record layouts on any
// bytes. The first byte says whether the input may make file calls fail. Until it first does,
// every step is held against a model of the files kept here: the same RunError or none, reads
// that return the bytes written with 0x00 past the end, sizes and emptied files as the model has
// them. After that, only documented RunError numbers may come, and every handle is given back in
// the end. Every record read or given is also checked against a byte-level converter: new bytes 0
// to 29 are old bytes 0 to 29, byte 30 is a blank, bytes 31 to 55 are old bytes 30 to 54; blank
// code means bytes 1 to 7 are all blanks.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "convert/zemb_record.h"
#include "fuzz/fuzz_input.h"
#include "runtime/platform/fake/fake_files.h"
#include "runtime/record_file.h"
#include "runtime/run_error.h"

namespace plovrix::fuzz {
namespace {

// Every RunError the record files can raise.
const std::set<int> kDocumentedNumbers = {
    kIllegalFunctionCall, kOutOfMemory,         kDeviceFault,
    kBadFileNameOrNumber, kFileNotFound,        kFileAlreadyOpen,
    kDeviceIoError,       kBadRecordLength,     kDiskFull,
    kBadRecordNumber,     kBadFileName,         kTooManyFiles,
    kDeviceUnavailable,   kPermissionDenied,    kDiskNotReady,
    kDiskMediaError,      kPathFileAccessError, kPathNotFound};

// The files live in memory: while the model holds, writes that would make a file longer than
// kLargestFile are left out; after that, the disk's room stops them.
constexpr std::uint64_t kLargestFile = 1 << 20;
constexpr std::uint64_t kDiskRoom = 8 << 20;

// The names the steps use, and what each reaches in the model: the file's name in upper case, or
// the RunError that opening it raises whatever else holds.
struct NameCase {
  const char* name;
  const char* file;  // null: the open fails with `refused`
  int refused;
};
constexpr NameCase kNames[] = {
    {"ONE", "ONE", 0},
    {"one", "ONE", 0},
    {"link", "ONE", 0},  // a second name of ONE's file
    {"TWO", "TWO", 0},
    {"two", "TWO", 0},
    {"RO", "RO", 0},
    {"new.zem", "NEW.ZEM", 0},
    {"sub/four", "SUB/FOUR", 0},
    {"", nullptr, kBadFileNameOrNumber},
    {"A?B", nullptr, kBadFileName},
    {"X:Y", nullptr, kBadFileName},
    {"DIR/THREE", nullptr, kPathNotFound},
    {"one/x", nullptr, kPathNotFound},
    {"sub", nullptr, kPathFileAccessError},  // a directory
    {"amb", nullptr, kPathFileAccessError},  // two entries that differ only in letter case
    {"lock", nullptr, kPermissionDenied},    // held by another program
};

void check_layouts(std::span<const std::byte, 55> old_bytes, FuzzInput& input) {
  ZembRecord55 old_record;
  std::copy(old_bytes.begin(), old_bytes.end(), old_record.bytes.begin());
  ZembRecord56 new_record;
  // Whatever the new buffer held before is overwritten.
  const std::string before = input.bytes(56);
  std::memcpy(new_record.bytes.data(), before.data(), before.size());
  upgrade_record(old_record, new_record);

  std::array<std::byte, 56> expected{};
  std::copy_n(old_bytes.begin(), 30, expected.begin());
  expected[30] = std::byte{0x20};
  std::copy_n(old_bytes.begin() + 30, 25, expected.begin() + 31);
  check(new_record.bytes == expected, "the upgraded record is the old one widened at byte 30");
  const bool blank = std::all_of(old_bytes.begin() + 1, old_bytes.begin() + 8,
                                 [](std::byte b) { return b == std::byte{0x20}; });
  check(has_blank_code(old_record) == blank, "blank code means bytes 1 to 7 are all blanks");
}

struct ModelEntry {
  std::string file;
  int record_length;
  bool read_only;
};

class RecordFileRun {
 public:
  explicit RecordFileRun(FuzzInput& input) : input_(input), faults_allowed_(input.byte() % 2 == 1) {
    os_.add_file("One", input.text());
    os_.add_file("RO", input.text()).writable = false;
    os_.add_link("One", "LINK");
    os_.add_directory("SUB");
    os_.add_file("Amb");
    os_.add_file("aMB");
    os_.add_file("LOCK").locked_by_other = true;
    contents_["ONE"] = *os_.contents("One");
    contents_["RO"] = *os_.contents("RO");
    os_.set_space_left(kDiskRoom);  // more than the four files of the model can ever take
  }

  void run() {
    {
      RecordFile files(os_);
      while (!input_.empty()) step(files);
      // As the program's end does: close until nothing is left open.
      for (int tries = 0; files.has_open_files() && tries < 300; ++tries) {
        attempt([&] { files.close_all(); });
      }
      check(!files.has_open_files(), "close_all ends with no file open");
    }
    check(os_.open_handle_count() == 0, "every handle is given back");
  }

 private:
  // Runs a step; answers the RunError number it raised, 0 when none.
  template <typename Step>
  int attempt(Step step) {
    try {
      step();
    } catch (const RunError& error) {
      check(kDocumentedNumbers.count(error.number) == 1, "only documented RunError numbers");
      return error.number;
    }
    return 0;
  }

  void expect(int raised, int expected) {
    if (exact_) check(raised == expected, "the RunError the model expects");
  }

  int file_number() {
    const std::uint8_t choice = input_.byte();
    return choice < 240 ? choice % 4 : static_cast<std::int16_t>(input_.word());
  }

  int record_length() {
    constexpr int kLengths[] = {55, 56, 1, 7, 100, 0, 32767, 32768};
    const std::uint8_t choice = input_.byte();
    return choice < 240 ? kLengths[choice % 8] : static_cast<std::int16_t>(input_.word());
  }

  std::int32_t record_number() {
    // With 55-byte records, record 78090315 is the last whose position fits in 32 bits.
    constexpr std::int32_t kEdges[] = {0, -1, INT32_MIN, INT32_MAX, 78090315, 78090316, 2, 1};
    const std::uint8_t choice = input_.byte();
    return choice < 224 ? 1 + choice % 24 : kEdges[choice % 8];
  }

  ModelEntry* entry(int number) {
    auto found = open_.find(number);
    return found == open_.end() ? nullptr : &found->second;
  }

  // The RunError the record checks of a read or write raise before the file is touched, and the
  // record's position.
  int record_refusal(int number, std::int32_t record, std::size_t length, std::uint64_t& position) {
    if (record < 1) return kBadRecordNumber;
    const ModelEntry* open = entry(number);
    if (open == nullptr) return kBadFileNameOrNumber;
    if (length > static_cast<std::size_t>(open->record_length)) return kBadRecordLength;
    position = static_cast<std::uint64_t>(record - 1) * open->record_length;
    if (position > 0xFFFFFFFFu) return kBadRecordNumber;
    return 0;
  }

  void step(RecordFile& files) {
    // Without faults the model holds to the end: most inputs are checked whole.
    switch (input_.byte() % (faults_allowed_ ? 9 : 7)) {
      case 0: {
        const NameCase& name = kNames[input_.byte() % std::size(kNames)];
        const int number = file_number(), length = record_length();
        int expected = name.refused;
        // The name's spelling is checked first, then the number, the length and the file itself.
        if (expected != kBadFileNameOrNumber && expected != kBadFileName) {
          if (number < 1 || number > 255) {
            expected = kBadFileNameOrNumber;
          } else if (entry(number) != nullptr) {
            expected = kFileAlreadyOpen;
          } else if (length < 1 || length > 32767) {
            expected = kIllegalFunctionCall;
          } else if (expected == 0 &&
                     std::any_of(open_.begin(), open_.end(),
                                 [&](const auto& open) { return open.second.file == name.file; })) {
            expected = kFileAlreadyOpen;  // the same file under a second number
          }
        }
        const int raised = attempt([&] { files.open_random(name.name, number, length); });
        expect(raised, expected);
        if (raised == 0 && exact_) {
          contents_.try_emplace(name.file);  // a missing file is created empty
          open_[number] = {name.file, length, std::string_view(name.file) == "RO"};
        }
        break;
      }
      case 1: {
        const int number = file_number();
        std::uint32_t size = 0;
        const int raised = attempt([&] { size = files.file_size(number); });
        const ModelEntry* open = entry(number);
        expect(raised, open == nullptr ? kBadFileNameOrNumber : 0);
        if (exact_ && raised == 0) check(size == contents_[open->file].size(), "the file's size");
        break;
      }
      case 2: {
        const int number = file_number();
        const std::int32_t record = record_number();
        std::string buffer(input_.byte() % 60, '\xA5');  // bytes a read must replace
        std::uint64_t position = 0;
        const int expected = record_refusal(number, record, buffer.size(), position);
        const int raised = attempt(
            [&] { files.read_record(number, record, std::as_writable_bytes(std::span(buffer))); });
        expect(raised, expected);
        if (raised != 0) break;
        if (exact_) {
          const std::string& bytes = contents_[entry(number)->file];
          std::string wanted =
              position < bytes.size() ? bytes.substr(position, buffer.size()) : std::string();
          wanted.resize(buffer.size(), '\0');
          check(buffer == wanted, "a read gives the bytes written, 0x00 past the end");
        }
        if (buffer.size() == 55) {
          check_layouts(std::as_bytes(std::span(buffer)).first<55>(), input_);
        }
        break;
      }
      case 3: {
        const int number = file_number();
        const std::int32_t record = record_number();
        std::string bytes = input_.bytes(input_.byte() % 60);
        std::uint64_t position = 0;
        int expected = record_refusal(number, record, bytes.size(), position);
        if (expected == 0 && !bytes.empty() && position + bytes.size() > kLargestFile) break;
        if (expected == 0 && !bytes.empty() && entry(number)->read_only) {
          expected = kPathFileAccessError;
        }
        const int raised =
            attempt([&] { files.write_record(number, record, std::as_bytes(std::span(bytes))); });
        expect(raised, expected);
        if (exact_ && raised == 0 && !bytes.empty()) {
          std::string& file = contents_[entry(number)->file];
          if (file.size() < position + bytes.size()) file.resize(position + bytes.size(), '\0');
          file.replace(position, bytes.size(), bytes);
        }
        break;
      }
      case 4: {
        const int number = file_number();
        const int raised = attempt([&] { files.empty_file(number); });
        const ModelEntry* open = entry(number);
        expect(raised, open == nullptr ? kBadFileNameOrNumber : 0);
        if (exact_ && raised == 0 && !open->read_only) contents_[open->file].clear();
        break;
      }
      case 5:
        expect(attempt([&] { files.close_all(); }), 0);
        open_.clear();
        break;
      case 6: {
        std::string old_bytes = input_.bytes(55);
        old_bytes.resize(55, ' ');
        check_layouts(std::as_bytes(std::span(old_bytes)).first<55>(), input_);
        break;
      }
      case 7: {
        // From here on a file call may fail: the model no longer knows what the files hold.
        exact_ = false;
        FileFault fault;
        fault.call = static_cast<FileCall>(input_.byte() % 14);
        fault.nth = 1 + input_.byte() % 16;
        const std::uint8_t failure = input_.byte();
        // A write failing with no failure kind is a short write; other calls always name one.
        fault.failure = fault.call == FileCall::kWrite && failure >= 128
                            ? OsFailure::kNone
                            : static_cast<OsFailure>(1 + failure % 17);
        fault.store = input_.byte() % 60;
        os_.fail(fault);
        break;
      }
      case 8:
        exact_ = false;
        os_.set_space_left(input_.byte());
        break;
    }
    if (exact_) {
      for (const auto& [name, bytes] : contents_) {
        const std::string stored = name == "ONE" ? "One" : name;
        check(os_.contents(stored) == bytes, "the files hold what the model holds");
      }
    }
  }

  FuzzInput& input_;
  const bool faults_allowed_;  // the input may make file calls fail
  FakeFiles os_;
  bool exact_ = true;
  std::map<std::string, std::string> contents_;  // by upper-case name: the files the steps reach
  std::map<int, ModelEntry> open_;               // by file number
};

}  // namespace
}  // namespace plovrix::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  plovrix::fuzz::FuzzInput input(data, size);
  plovrix::fuzz::RecordFileRun(input).run();
  return 0;
}
