/*
 * Expected screens are built here as rows of text: a test starts from blank_rows or
 * title_block_rows, overwrites parts with place, and passes the result to screen_differences,
 * which reads an expected row as a pattern.
 */
#include "tests/fake_program.h"

#include "app/main_routine.h"
#include "runtime/platform/cells.h"
#include "runtime/program_end.h"

namespace plovrix::testing {

int FakeProgram::run() { return run_program(platform(), main_routine); }

std::vector<std::string> blank_rows() {
  return std::vector<std::string>(kRows, std::string(kColumns, ' '));
}

// The text overwrites as many characters as it has, so the row keeps its width while the text ends
// within it; at() throws for a row outside the screen.
void place(std::vector<std::string>& rows, int row, int column, std::string_view text) {
  rows.at(static_cast<std::size_t>(row - 1))
      .replace(static_cast<std::size_t>(column - 1), text.size(), text);
}

std::vector<std::string> title_block_rows() {
  std::vector<std::string> rows = blank_rows();
  place(rows, 1, 23, "Quorvanthelix ZEMB file Converter");
  place(rows, 2, 32, "(rev 11/21/94)");
  return rows;
}

std::string screen_differences(const std::vector<std::string>& expected,
                               const std::vector<std::string>& actual) {
  std::string differences;
  // Runs to the longer of the two, so surplus rows on either side are compared too, against
  // "(none)".
  for (std::size_t row = 0; row < expected.size() || row < actual.size(); ++row) {
    const std::string want = row < expected.size() ? expected[row] : "(none)";
    const std::string got = row < actual.size() ? actual[row] : "(none)";
    if (matches_pattern(want, got)) continue;
    differences += "row " + std::to_string(row + 1) + ":\n  expected [" + want + "]\n  actual   [" +
                   got + "]\n";
  }
  return differences;
}

std::string report_row(std::string_view message, std::string_view unit) {
  std::string row = report_pattern(message, unit);
  row.resize(kColumns, ' ');
  return row;
}

}  // namespace plovrix::testing
