/*
 * Tables of cases for the three text functions, chosen at their edges: empty texts, bytes of value
 * 0, bytes above 127 and the neighbours of the letter ranges.
 */
#include "runtime/text.h"

#include <gtest/gtest.h>

namespace plovrix {
namespace {

TEST(TextTest, ToUpperChangesOnlyLowerCaseLetters) {
  // The bytes ` and { stand just outside a to z, @ and [ just outside A to Z. Texts holding a byte
  // 0 are built with their length, as a plain literal would end there.
  const struct {
    std::string text, upper;
  } cases[] = {{"n", "N"},           {"", ""},
               {"yN", "YN"},         {std::string("\0;", 2), std::string("\0;", 2)},
               {"az{`@[", "AZ{`@["}, {"\x81\xe1\xff", "\x81\xe1\xff"}};
  for (const auto& c : cases) EXPECT_EQ(c.upper, to_upper(c.text)) << c.text;
}

TEST(TextTest, FindTextGivesTheFirstPositionFromOne) {
  const struct {
    std::string searched, sought;
    int position;
  } cases[] = {{"YN", "Y", 1},
               {"YN", "N", 2},
               {"YN", "y", 0},
               {"YN", std::string("\0;", 2), 0},
               {"YN", "", 1},
               {"", "", 0},
               {"", "Y", 0},
               {"YN", "YN", 1},
               {"YN", "YNY", 0},
               {"abab", "ba", 2},
               {std::string("a\0b", 3), std::string("\0b", 2), 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.position, find_text(c.searched, c.sought)) << c.searched << " / " << c.sought;
  }
}

TEST(TextTest, TextsAreEqualByLengthAndEveryByte) {
  EXPECT_TRUE(texts_equal("", ""));
  EXPECT_TRUE(texts_equal("       ", "       "));
  // A comparison that stopped at a byte 0 would take these two for equal.
  EXPECT_FALSE(texts_equal("", std::string(1, '\0')));
  EXPECT_FALSE(texts_equal("      ", "       "));
  EXPECT_FALSE(texts_equal("n", "N"));
  EXPECT_FALSE(texts_equal(std::string("a\0", 2), std::string("a\1", 2)));
}

}  // namespace
}  // namespace plovrix
