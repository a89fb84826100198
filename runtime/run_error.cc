#include "runtime/run_error.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace plovrix {

void raise_run_error(int number, std::source_location where) { throw RunError{number, where}; }

std::string error_message(int number) {
  switch (number) {
    case 5:
      return "Illegal function call";
    case 7:
      return "Out of memory";
    case 14:
      return "Out of string space";
    case 16:
      return "String formula too complex";
    case 25:
      return "Device fault";
    case 52:
      return "Bad file name or number";
    case 53:
      return "File not found";
    case 55:
      return "File already open";
    case 57:
      return "Device I/O error";
    case 59:
      return "Bad record length";
    case 61:
      return "Disk full";
    case 63:
      return "Bad record number";
    case 64:
      return "Bad file name";
    case 67:
      return "Too many files";
    case 68:
      return "Device unavailable";
    case 70:
      return "Permission denied";
    case 71:
      return "Disk not ready";
    case 72:
      return "Disk-media error";
    case 75:
      return "Path/File access error";
    case 76:
      return "Path not found";
    default:
      return "Unprintable error";
  }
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
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", code_unit(where.file_name()) & 0xFFFF,
                static_cast<unsigned>(where.line()) & 0xFFFF);
  return text;
}

}  // namespace plovrix
