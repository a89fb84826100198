#include "runtime/run_error.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "runtime/program_end.h"

namespace plovrix {

void raise_run_error(int number, std::source_location where) { leave_run(number, where); }

namespace {

// The fixed message of each RunError number that has one.
struct ErrorMessage {
  int number;
  std::string_view text;
};

constexpr ErrorMessage kErrorMessages[] = {
    {kIllegalFunctionCall, "Illegal function call"},
    {kOutOfMemory, "Out of memory"},
    {kOutOfStringSpace, "Out of string space"},
    {kStringFormulaTooComplex, "String formula too complex"},
    {kDeviceFault, "Device fault"},
    {kBadFileNameOrNumber, "Bad file name or number"},
    {kFileNotFound, "File not found"},
    {kFileAlreadyOpen, "File already open"},
    {kDeviceIoError, "Device I/O error"},
    {kBadRecordLength, "Bad record length"},
    {kDiskFull, "Disk full"},
    {kBadRecordNumber, "Bad record number"},
    {kBadFileName, "Bad file name"},
    {kTooManyFiles, "Too many files"},
    {kDeviceUnavailable, "Device unavailable"},
    {kPermissionDenied, "Permission denied"},
    {kDiskNotReady, "Disk not ready"},
    {kDiskMediaError, "Disk-media error"},
    {kPathFileAccessError, "Path/File access error"},
    {kPathNotFound, "Path not found"},
};

}  // namespace

std::string error_message(int number) {
  for (const ErrorMessage& message : kErrorMessages) {
    if (message.number == number) return std::string(message.text);
  }
  return "Unprintable error";
}

namespace {

// The source files of the program's logic, numbered from 1 in this order as the code units of
// the report. A call from anywhere else (a test program, say) shows unit 0000.
constexpr std::string_view kCodeUnitFiles[] = {"app/main_routine.cc", "screens/start_screen.cc",
                                               "convert/conversion_pass.cc",
                                               "convert/zemb_record.cc"};

// A Windows build may name the files with backslashes, so both separators count the same.
int code_unit(std::string_view file) {
  std::string name(file);
  std::replace(name.begin(), name.end(), '\\', '/');
  for (std::size_t i = 0; i < std::size(kCodeUnitFiles); ++i) {
    if (name.ends_with(kCodeUnitFiles[i])) return static_cast<int>(i) + 1;
  }
  return 0;
}

}  // namespace

std::span<const std::string_view> code_unit_files() { return kCodeUnitFiles; }

std::string error_location(const std::source_location& where) {
  // Four upper-case hexadecimal digits each, made here so that no C library is needed.
  auto hex4 = [](unsigned value) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string digits(4, '0');
    for (int i = 3; i >= 0; --i, value >>= 4)
      digits[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    return digits;
  };
  return hex4(static_cast<unsigned>(code_unit(where.file_name())) & 0xFFFF) + ":" +
         hex4(static_cast<unsigned>(where.line()) & 0xFFFF);
}

}  // namespace plovrix
