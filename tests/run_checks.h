// Tests only: what the real program must show and leave behind, shared by the tests that run it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "tests/pty_session.h"
#include "tests/record_bytes.h"

namespace plovrix::testing {

// Checks shared by the tests that run the program: one half compares a drawn terminal screen with
// a table of expected texts, the other compares files before and after a run. A table of
// positioned, coloured texts goes to expect_screen, which rebuilds each row from it and holds it
// against the session. For files, a state is taken before the run and another after it, and the
// two are compared by content and modification time.
inline constexpr const char* kQuestion = "Do you wish to start the convert process (Y/N)?";

// Row and column count from 1. The text is only pointed to, so it must outlive the entry, as
// string literals do.
struct ShownLine {
  int row;
  int column;
  const char* text;
  ScreenColour colour;
};

inline constexpr ScreenColour kBrightWhite{15, 0};
inline constexpr ScreenColour kWhite{7, 0};

inline const ShownLine kStartScreen[] = {
    {1, 23, "Quorvanthelix ZEMB file Converter", kBrightWhite},
    {2, 32, "(rev 11/21/94)", kWhite},
    {4, 1, "WARNING: Use this program only if you are running a version of Quorvanthelix", kWhite},
    {5, 1, "         *prior* to v1.1 AND you use the ZEMB feature of Quorvanthelix.", kWhite},
    {7, 1, "         This program must be run from the directory that contains the file", kWhite},
    {8, 1, "         'QUORVAN.ZEM'.  It will upgrade the file and create a new file called",
     kWhite},
    {9, 1, "         'NEW.ZEM'.  Once the program has terminated normally, it is up to you",
     kWhite},
    {10, 1, "         to delete the original file (QUORVAN.ZEM) and rename this new file", kWhite},
    {11, 1, "         (NEW.ZEM) back to the original name (QUORVAN.ZEM).", kWhite},
    {13, 1, "         Please run this program only once or data corruption may occur!", kWhite},
    {16, 1, kQuestion, kBrightWhite},
};

inline const std::vector<ShownLine> kStartScreenLines(std::begin(kStartScreen),
                                                      std::end(kStartScreen));

// Every cell: the listed texts in their colours, every other cell a blank in 7 on 0.
inline void expect_screen(const PtySession& session, const std::vector<ShownLine>& lines) {
  for (int row = 1; row <= 25; ++row) {
    std::string expected(80, ' ');
    std::vector<ScreenColour> colours(80, kWhite);
    for (const ShownLine& line : lines) {
      if (line.row != row) continue;
      const std::string text = line.text;
      // Column 32 becomes index 31, so the 14 characters of "(rev 11/21/94)" fill columns 32 to
      // 45. A text must end by column 80, or the row grows past its 80 cells and the colour index
      // leaves its vector.
      expected.replace(line.column - 1, text.size(), text);
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ' ') colours[line.column - 1 + i] = line.colour;
      }
    }
    EXPECT_EQ(expected, session.row_text(row)) << "row " << row;
    for (int column = 1; column <= 80; ++column) {
      // Colours are compared only where a character is expected; a blank is checked by the text
      // comparison alone.
      if (expected[column - 1] == ' ') continue;
      EXPECT_EQ(colours[column - 1], session.colour_at(row, column))
          << "row " << row << " column " << column;
    }
  }
}

// Compares file contents by size and first differing byte, so a failure stays readable.
inline void expect_same_bytes(const std::string& expected, const std::string& actual) {
  // Passing both ends stops the scan at the shorter string. With "ab" against "abc" only the
  // expected side reaches its end, so the check fails and reports byte 2.
  const auto [at_expected, at_actual] =
      std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  EXPECT_TRUE(at_expected == expected.end() && at_actual == actual.end())
      << "expected " << expected.size() << " bytes, got " << actual.size()
      << "; first difference at byte " << (at_expected - expected.begin());
}

struct FileState {
  std::string bytes;
  timespec modified;
};

inline FileState state_of(const ScratchDirectory& directory, std::string_view name) {
  struct stat info {};
  stat(directory.file(name).c_str(), &info);
  return {directory.read(name), info.st_mtim};
}

// The time catches a rewrite that stores identical bytes.
inline void expect_unchanged(const FileState& before, const FileState& after) {
  expect_same_bytes(before.bytes, after.bytes);
  EXPECT_EQ(before.modified.tv_sec, after.modified.tv_sec);
  EXPECT_EQ(before.modified.tv_nsec, after.modified.tv_nsec);
}

}  // namespace plovrix::testing
