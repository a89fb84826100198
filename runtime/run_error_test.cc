/*
 * Checks the error messages, the text of the failure report and the list of code unit files. The
 * first two tests compare results with fixed texts. The last one reads the source tree itself and
 * compares it with the list in both directions: each listed file must exist, and each source file
 * that includes a service header must be listed.
 */
#include "runtime/run_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "runtime/program_end.h"

namespace plovrix {
namespace {

// The numbers are written out rather than taken from the constants, so a changed constant fails
// here as well as a changed text. 0, 1, 99 and 255 have no entry in the table and must fall
// through to the common message.
TEST(RunErrorTest, EveryNumberHasItsMessage) {
  const struct {
    int number;
    const char* message;
  } cases[] = {{5, "Illegal function call"},
               {7, "Out of memory"},
               {14, "Out of string space"},
               {16, "String formula too complex"},
               {25, "Device fault"},
               {52, "Bad file name or number"},
               {53, "File not found"},
               {55, "File already open"},
               {57, "Device I/O error"},
               {59, "Bad record length"},
               {61, "Disk full"},
               {63, "Bad record number"},
               {64, "Bad file name"},
               {67, "Too many files"},
               {68, "Device unavailable"},
               {70, "Permission denied"},
               {71, "Disk not ready"},
               {72, "Disk-media error"},
               {75, "Path/File access error"},
               {76, "Path not found"},
               {0, "Unprintable error"},
               {1, "Unprintable error"},
               {99, "Unprintable error"},
               {255, "Unprintable error"}};
  for (const auto& c : cases) EXPECT_EQ(c.message, error_message(c.number)) << c.number;
}

TEST(RunErrorTest, TheReportNamesTheModuleAndTheCall) {
  // The expected line number comes from this same location, so the test holds wherever it stands
  // in the file. This file is no code unit, hence 0000.
  const auto here = std::source_location::current();
  const std::string report = failure_report(RunError{61, here});
  char line[8];
  std::snprintf(line, sizeof line, "%04X", here.line());
  EXPECT_EQ("\r\nDisk full in module PLOVRIX  at address 0000:" + std::string(line) + "\r\n",
            report);
}

// A source file of the logic that is renamed, added or missing from the list would report its
// failures at unit 0000. A file can raise when it uses the program's services.
TEST(RunErrorTest, EverySourceFileOfTheLogicThatCanRaiseHasItsCodeUnit) {
  namespace fs = std::filesystem;
  const fs::path source = PLOVRIX_SOURCE_DIR;
  const std::span<const std::string_view> listed = code_unit_files();
  for (std::string_view file : listed) {
    EXPECT_TRUE(fs::exists(source / file)) << file << " is listed but not in the source tree";
  }
  // The quotes belong to the sought text, so only an include in this written form counts. A file
  // that reaches a service solely through another header is passed over.
  const char* const kServiceHeaders[] = {"\"runtime/console.h\"", "\"runtime/record_file.h\"",
                                         "\"runtime/program_end.h\"", "\"runtime/run_error.h\""};
  int raising = 0;
  for (const char* directory : {"app", "screens", "convert"}) {
    for (const auto& entry : fs::directory_iterator(source / directory)) {
      const std::string name = entry.path().filename().string();
      // The program's entry only hands over to the end of the run, which reports as unit 0000.
      if (!name.ends_with(".cc") || name.ends_with("_test.cc") || name == "main.cc") continue;
      std::ifstream in(entry.path());
      const std::string text(std::istreambuf_iterator<char>(in), {});
      const bool uses_services =
          std::any_of(std::begin(kServiceHeaders), std::end(kServiceHeaders),
                      [&](const char* header) { return text.find(header) != std::string::npos; });
      if (!uses_services) continue;
      ++raising;
      // Built with a forward slash, as the listed names are, since the comparison is exact.
      const std::string file = std::string(directory) + "/" + name;
      EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), file))
          << file << " has no code unit";
    }
  }
  // Without this, a search that matched no file would pass with nothing checked.
  EXPECT_GE(raising, 3) << "the logic's files were not found";
}

}  // namespace
}  // namespace plovrix
