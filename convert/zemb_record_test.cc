/*
 * Checks the record layouts, the blank-code test and the upgrade on buffers in memory. The layout
 * test ties the fields to raw byte offsets, on which the other tests rely when they set and
 * compare bytes by index. Upgrade results go through expect_upgraded, which compares all 56 new
 * bytes with the old record. The target buffers start out filled with other data, so that a byte
 * the upgrade leaves unwritten shows up.
 */
#include "convert/zemb_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace plovrix {
namespace {

// The code starts at byte 1, after the lead. A list shorter than seven values would leave `other`
// in the rest of the code, so the cases give all seven.
ZembRecord55 record_with_code(std::initializer_list<int> code, std::byte other = std::byte{'X'}) {
  ZembRecord55 record;
  record.bytes.fill(other);
  int at = 1;
  for (int byte : code) record.bytes[at++] = static_cast<std::byte>(byte);
  return record;
}

TEST(ZembRecordLayout, FieldsLieAtTheirOffsetsWithTheirWidths) {
  ZembRecord55 old;
  ZembRecord56 upgraded;
  auto offset = [](const auto& record, auto field) {
    return std::pair(static_cast<int>(field.data() - record.bytes.data()),
                     static_cast<int>(field.size()));
  };
  using Place = std::pair<int, int>;
  // Each field starts where the one before it ends: 16 + 5 = 21, 21 + 9 = 30, and 30 + 25 = 55
  // closes the record. In the new layout the fifth field ends at 31, which moves only text25.
  EXPECT_EQ(offset(old, old.lead()), Place(0, 1));
  EXPECT_EQ(offset(old, old.code()), Place(1, 7));
  EXPECT_EQ(offset(old, old.text8()), Place(8, 8));
  EXPECT_EQ(offset(old, old.text5()), Place(16, 5));
  EXPECT_EQ(offset(old, old.text9()), Place(21, 9));
  EXPECT_EQ(offset(old, old.text25()), Place(30, 25));
  EXPECT_EQ(offset(upgraded, upgraded.lead()), Place(0, 1));
  EXPECT_EQ(offset(upgraded, upgraded.code()), Place(1, 7));
  EXPECT_EQ(offset(upgraded, upgraded.text8()), Place(8, 8));
  EXPECT_EQ(offset(upgraded, upgraded.text5()), Place(16, 5));
  EXPECT_EQ(offset(upgraded, upgraded.text10()), Place(21, 10));
  EXPECT_EQ(offset(upgraded, upgraded.text25()), Place(31, 25));
}

TEST(ZembRecordBlankCode, OnlySevenBlanksMakeABlankCode) {
  struct Case {
    const char* what;
    ZembRecord55 record;
    bool blank;
  };
  // Only 0x20 counts as a blank. The tab, 0x00 and 0xA0 cases would come out wrong if the test
  // used a general whitespace check or treated an empty field as blank.
  const Case cases[] = {
      {"seven blanks, other fields full of data", record_with_code({32, 32, 32, 32, 32, 32, 32}),
       true},
      {"seven blanks, other fields 0x00",
       record_with_code({32, 32, 32, 32, 32, 32, 32}, std::byte{0}), true},
      {"seven 0x00", record_with_code({0, 0, 0, 0, 0, 0, 0}), false},
      {"six blanks and a letter last", record_with_code({32, 32, 32, 32, 32, 32, 'A'}), false},
      {"six blanks and a letter first", record_with_code({'A', 32, 32, 32, 32, 32, 32}), false},
      {"a tab inside", record_with_code({32, 32, 32, 9, 32, 32, 32}), false},
      {"six blanks and 0xA0", record_with_code({32, 32, 32, 32, 32, 32, 0xA0}), false},
      {"an ordinary code", record_with_code({'Z', 'E', 'M', '0', '0', '0', '1'}), false},
      {"a code with a trailing blank", record_with_code({'A', 'B', 'C', 32, 32, 32, 32}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_blank_code(c.record), c.blank) << c.what;
  }
}

TEST(ZembRecordBlankCode, BytesNextToTheCodeDoNotCount) {
  // Blanks in lead and text8 must not make a code of other bytes blank, nor the other way round.
  ZembRecord55 record;
  record.bytes.fill(std::byte{0x20});
  record.bytes[0] = std::byte{'L'};
  record.bytes[8] = std::byte{'T'};
  EXPECT_TRUE(has_blank_code(record));
  // Here the blanks stop exactly at the code's edges. Bytes 0 and 8 hold X, so a test that read
  // one byte too far on either side would return false.
  record.bytes.fill(std::byte{'X'});
  for (int at = 1; at <= 7; ++at) record.bytes[at] = std::byte{0x20};
  EXPECT_TRUE(has_blank_code(record));
}

// The byte rule of the upgrade: new 0-29 = old 0-29, new 30 = 0x20, new 31-55 = old 30-54.
void expect_upgraded(const ZembRecord55& old, const ZembRecord56& upgraded, const char* what) {
  for (int at = 0; at < 30; ++at) {
    EXPECT_EQ(upgraded.bytes[at], old.bytes[at]) << what << ": new byte " << at;
  }
  EXPECT_EQ(upgraded.bytes[30], std::byte{0x20}) << what << ": new byte 30";
  // Everything after the inserted blank sits one byte later: new byte 31 is old byte 30, and new
  // byte 55 is old byte 54.
  for (int at = 31; at < 56; ++at) {
    EXPECT_EQ(upgraded.bytes[at], old.bytes[at - 1]) << what << ": new byte " << at;
  }
}

TEST(ZembRecordUpgrade, KeepsEveryByteAndWidensText9ByOneBlank) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> bytes;  // old offset, value; the rest stays 'a'
  };
  const Case cases[] = {
      {"plain record", {}},
      {"text9 full to its ninth byte", {{21, '1'}, {29, '9'}}},
      {"text25 starts right after text9", {{29, 'N'}, {30, 'F'}}},
      {"0x00 in every field",
       {{0, 0}, {1, 0}, {8, 0}, {16, 0}, {21, 0}, {29, 0}, {30, 0}, {54, 0}}},
      {"0x0D and 0x1A", {{0, 0x0D}, {7, 0x1A}, {15, 0x0D}, {20, 0x1A}, {29, 0x0D}, {54, 0x1A}}},
      {"0xFF at the field edges",
       {{0, 0xFF}, {1, 0xFF}, {7, 0xFF}, {21, 0xFF}, {30, 0xFF}, {54, 0xFF}}},
      {"text9 ends in a blank", {{29, ' '}}},
  };
  for (const Case& c : cases) {
    ZembRecord55 old;
    old.bytes.fill(std::byte{'a'});
    for (auto [at, value] : c.bytes) old.bytes[at] = static_cast<std::byte>(value);
    ZembRecord56 upgraded;
    // 0xEE appears in none of the cases and is not a blank, so any byte left unwritten fails the
    // comparison.
    upgraded.bytes.fill(std::byte{0xEE});  // what an earlier record left in the buffer
    upgrade_record(old, upgraded);
    expect_upgraded(old, upgraded, c.what);
  }
}

TEST(ZembRecordUpgrade, EveryByteValueIsCarriedOverUnchanged) {
  // Between them the records hold every byte value 0 to 255.
  for (int shift = 0; shift < 256; shift += 55) {
    ZembRecord55 old;
    // The five shifts 0, 55, 110, 165 and 220 give adjoining runs of 55 values. The last run
    // covers 220 to 255 and wraps round to 0 to 18.
    for (int at = 0; at < 55; ++at) old.bytes[at] = static_cast<std::byte>((at + shift) % 256);
    ZembRecord56 upgraded;
    // This is 0xDF, the blank with every bit inverted, so new byte 30 is right only if the upgrade
    // writes it.
    upgraded.bytes.fill(std::byte{0x20 ^ 0xFF});
    upgrade_record(old, upgraded);
    expect_upgraded(old, upgraded, "all byte values");
  }
}

}  // namespace
}  // namespace plovrix
