// Failures of the program's services: the numbered RunError and the ordinary end of the run.
#pragma once

#include <source_location>
#include <span>
#include <string>
#include <string_view>

#ifndef PLOVRIX_DOS
#include <new>
#endif

namespace plovrix {

/// A failed service step. Raised only by runtime/, through leave_run(); taken only by
/// run_program().
struct RunError {
  int number;                  // 1 to 255
  std::source_location where;  // the call in the program's logic that led here
};

/// Thrown by leave_run() on the hosted targets at the normal end: the run is over, no failure.
struct ProgramEnd {};

inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kStringFormulaTooComplex = 16;
inline constexpr int kDeviceFault = 25;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kBadRecordLength = 59;
inline constexpr int kDiskFull = 61;
inline constexpr int kBadRecordNumber = 63;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;

[[noreturn]] void raise_run_error(int number, std::source_location where);

/// Runs `allocate`, a step that takes memory: false when the memory was lacking, so that the
/// caller can give back what it holds before it raises 7 "Out of memory". The DOS heap ends the
/// run with 7 itself, through the run's one way out, so there nothing is caught.
template <class Allocate>
bool allocated(const Allocate& allocate) {
#ifdef PLOVRIX_DOS
  allocate();
  return true;
#else
  try {
    allocate();
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
#endif
}

/// The fixed message of a RunError number; "Unprintable error" for a number without one.
std::string error_message(int number);

/// The source files of the program's logic, relative to the source tree, in the order of their
/// code unit numbers (from 1).
std::span<const std::string_view> code_unit_files();

/// The report's location of a call: the code unit of its source file and its line, as
/// "UUUU:LLLL" in upper-case hexadecimal.
std::string error_location(const std::source_location& where);

}  // namespace plovrix
