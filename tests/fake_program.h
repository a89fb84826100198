// Tests only: the real program's logic run by the real run_program over the fake platform, and
// the screens it is expected to leave.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/platform/fake/fake_platform.h"
#include "tests/test_text.h"

namespace plovrix::testing {

/// One run of main_routine over the fake platform, set up before run().
struct FakeProgram : FakePlatform {
  /// Runs the program to its end; answers its exit status.
  int run();
};

/// 25 rows of 80 blanks, to be filled with place().
std::vector<std::string> blank_rows();
/// Writes `text` into `rows` at `row`, `column` (1-based).
void place(std::vector<std::string>& rows, int row, int column, std::string_view text);
/// The title on row 1 and the revision line on row 2, the rest blank.
std::vector<std::string> title_block_rows();

/// The rows that differ, for a readable failure: empty when the screens match.
std::string screen_differences(const std::vector<std::string>& expected,
                               const std::vector<std::string>& actual);

/// The report row of a RunError raised in the conversion pass, as a pattern of
/// matches_pattern.
std::string report_row(std::string_view message, std::string_view unit = "0003");

}  // namespace plovrix::testing
