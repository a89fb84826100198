#include "runtime/number_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/single_display_reference.h"

namespace plovrix {
namespace {

using reference::float_of;

// ---------------------------------------------------------------------------------------------
// The documented texts of both kinds of number.
// ---------------------------------------------------------------------------------------------

struct LongCase {
  std::int32_t value;
  const char* text;
};

TEST(LongToDisplay, DocumentedTexts) {
  const LongCase cases[] = {
      {0, " 0 "},
      {7, " 7 "},
      {12345, " 12345 "},
      {-1, "-1 "},
      {2147483647, " 2147483647 "},
      {std::numeric_limits<std::int32_t>::min(), "-2147483648 "},
      {524288, " 524288 "},
  };
  for (const LongCase& c : cases) {
    EXPECT_EQ(long_to_display(c.value), c.text) << c.value;
  }
  EXPECT_EQ(long_to_display(0).size(), 3u);
  EXPECT_EQ(long_to_display(2147483647).size(), 12u);
  EXPECT_EQ(long_to_display(std::numeric_limits<std::int32_t>::min()).size(), 12u);
}

TEST(LongToDisplay, MoreValues) {
  const LongCase cases[] = {
      {9, " 9 "},
      {10, " 10 "},
      {-10, "-10 "},
      {99, " 99 "},
      {100, " 100 "},
      {1000000000, " 1000000000 "},
      {-2147483647, "-2147483647 "},
      {-999999999, "-999999999 "},
  };
  for (const LongCase& c : cases) {
    EXPECT_EQ(long_to_display(c.value), c.text) << c.value;
  }
}

TEST(LongToDisplay, RandomValuesAgainstStdToString) {
  std::mt19937 generator(1234567);
  for (int i = 0; i < 200000; ++i) {
    const auto value = static_cast<std::int32_t>(generator());
    const std::string magnitude =
        std::to_string(value < 0 ? -static_cast<std::int64_t>(value) : value);
    const std::string expected = (value < 0 ? "-" : " ") + magnitude + " ";
    const Text text = long_to_display(value);
    ASSERT_EQ(text, expected) << value;
    ASSERT_GE(text.size(), 3u);
    ASSERT_LE(text.size(), 12u);
  }
}

struct SingleCase {
  float value;
  const char* text;
};

void check_singles(const std::vector<SingleCase>& cases) {
  for (const SingleCase& c : cases) {
    const Text text = single_to_display(c.value);
    EXPECT_EQ(text, c.text) << "value " << reference::bits_of(c.value);
    // The reference must agree on every hand-written case too.
    EXPECT_EQ(reference::shown(c.value), c.text)
        << "reference, value " << reference::bits_of(c.value);
  }
}

TEST(SingleToDisplay, DocumentedTexts) {
  check_singles({
      {0.0f, " 0 "},
      {-0.0f, " 0 "},
      {1.0f, " 1 "},
      {12.0f, " 12 "},
      {-12.0f, "-12 "},
      {1200000.0f, " 1200000 "},
      {9999999.0f, " 9999999 "},
      {10000000.0f, " 1E+07 "},
      {10000001.0f, " 1E+07 "},
      {10000005.0f, " 1.000001E+07 "},
      {12345678.0f, " 1.234568E+07 "},
      {16777216.0f, " 1.677722E+07 "},
      {8388606.5f, " 8388607 "},
      {0.5f, " .5 "},
      {1.5f, " 1.5 "},
      {1234.5678f, " 1234.568 "},
      {0.1f, " .1 "},
      {std::nextafter(0.1f, 0.0f), " 9.999999E-02 "},
      {0.01f, " .01 "},
      {0.001f, " .001 "},
      {0.1234567f, " .1234567 "},
      {0.01234567f, " 1.234567E-02 "},
      {1.0f / 3.0f, " .3333333 "},
      {2.0f / 3.0f, " .6666667 "},
      {0.0000001f, " .0000001 "},
      {0.00000015f, " 1.5E-07 "},
      {std::numeric_limits<float>::max(), " 3.402823E+38 "},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45 "},
  });
  // The stored values the table names.
  EXPECT_EQ(static_cast<double>(1234.5678f), 1234.5677490234375);
  EXPECT_EQ(single_to_display(0.0f).size(), 3u);
  EXPECT_EQ(single_to_display(10000005.0f).size(), 14u);
}

// ---------------------------------------------------------------------------------------------
// Ties in both roundings. Each case first checks, with the reference's exact digits, that it
// really is the kind of value it stands for.
// ---------------------------------------------------------------------------------------------

// 1001 / 2^20 = 0.00095462799072265625 exactly: 17 significant digits, the 17th a 5, so the
// first rounding is an exact tie and goes up (...72265625 -> ...7226563).
TEST(SingleToDisplay, TieAtThe17thDigit) {
  const float value = 1001.0f / 1048576.0f;
  const reference::ExactDigits exact = reference::exact_digits(value, 40);
  ASSERT_EQ(exact.digits, "95462799072265625");
  ASSERT_FALSE(exact.more);
  const reference::ExactDigits first = reference::first_rounding(value);
  EXPECT_EQ(first.digits, "9546279907226563");
  check_singles({{value, " 9.54628E-04 "}, {-value, "-9.54628E-04 "}});

  // 2^-24 = 5.9604644775390625E-08: a tie after an even 16th digit, which half up still raises
  // (...0625 -> ...063, where ties to even would keep ...062).
  const float small = std::ldexp(1.0f, -24);
  const reference::ExactDigits exact_small = reference::exact_digits(small, 40);
  ASSERT_EQ(exact_small.digits, "59604644775390625");
  ASSERT_FALSE(exact_small.more);
  EXPECT_EQ(reference::first_rounding(small).digits, "5960464477539063");
  check_singles({{small, " 5.960464E-08 "}});
}

// Values whose 8th significant digit after the first rounding is exactly 5 and is the last one:
// the second rounding is a tie and goes up in magnitude, whatever the 7th digit is.
TEST(SingleToDisplay, TieAtThe8thDigit) {
  const float values[] = {8388606.5f, 8388607.5f, 4194304.5f, 1048576.5f, 1234567.5f, 2345678.5f};
  for (float v : values) {
    const reference::ExactDigits first = reference::first_rounding(v);
    ASSERT_EQ(first.digits.size(), 8u) << v;
    ASSERT_EQ(first.digits[7], '5') << v;
  }
  check_singles({
      {8388606.5f, " 8388607 "},
      {8388607.5f, " 8388608 "},
      {4194304.5f, " 4194305 "},
      {1048576.5f, " 1048577 "},
      {1234567.5f, " 1234568 "},
      {2345678.5f, " 2345679 "},
      {-8388606.5f, "-8388607 "},
      {-1234567.5f, "-1234568 "},
      // Exponent forms with an 8th-digit tie: 8-digit whole numbers ending in 5 (below 2^24).
      {10000005.0f, " 1.000001E+07 "},
      {10000015.0f, " 1.000002E+07 "},
      {16777215.0f, " 1.677722E+07 "},
      {12345675.0f, " 1.234568E+07 "},
      {12345665.0f, " 1.234567E+07 "},
      {-12345665.0f, "-1.234567E+07 "},
  });
}

// Close calls at the 8th digit. A scan of every float (with the reference's exact digits) finds
// no float whose significant digits 8 to 16 are a 4 and eight 9s, so among floats the first
// rounding never carries into the 8th digit; the closest are a 4 and seven 9s (must go down) and
// a 5, seven 0s and more digits (above the half, must go up). Also: no float's first 16 digits
// are all 9s, so the carry out of step 3 never happens either.
struct CloseCall {
  std::uint32_t bits;
  const char* first_17_digits;  // of the exact value
  const char* text;
};

TEST(SingleToDisplay, CloseCallsAtThe8thDigit) {
  const CloseCall cases[] = {
      {0x2DDFE2D3, "25452894999999919", " 2.545289E-11 "},
      {0x2C331BDC, "25452894999999919", " 2.545289E-12 "},
      {0x31229E99, "23664254999999911", " 2.366425E-09 "},
      {0x10273026, "32972034999999925", " 3.297203E-29 "},
      {0x095F9550, "26912854999999960", " 2.691285E-33 "},
      {0x3390E50A, "67471845000000030", " 6.747185E-08 "},
      {0x300FB689, "52282495000000039", " 5.22825E-10 "},
      {0x19F4614B, "25268305000000023", " 2.526831E-23 "},
      {0x12317B8E, "56003645000000056", " 5.600365E-28 "},
      {0x03720F18, "71134735000000077", " 7.113474E-37 "},
  };
  for (const CloseCall& c : cases) {
    const float v = float_of(c.bits);
    ASSERT_EQ(reference::exact_digits(v, 17).digits.substr(0, 17), c.first_17_digits) << c.bits;
    EXPECT_EQ(single_to_display(v), c.text) << c.bits;
    EXPECT_EQ(single_to_display(-v), std::string("-") + (c.text + 1)) << c.bits;
    EXPECT_EQ(reference::shown(v), c.text) << c.bits;
  }
}

// Roundings that carry through nines. 0.00000015 is stored as 1.4999999(6)...E-07: the 8th digit
// 9 carries through the six 9s before it, and the trailing zeros go, leaving 1.5.
TEST(SingleToDisplay, CarryThroughNines) {
  check_singles({
      {0.00000015f, " 1.5E-07 "},
      {0.3f, " .3 "},  // stored as 0.300000011920928955078125
      {0.7f, " .7 "},  // stored as 0.699999988079071044921875
      {1.1f, " 1.1 "},
      {3.14159265f, " 3.141593 "},
      {9999999.5f, " 1E+07 "},      // not a float: it is stored as 10000000
      {0.99999994f, " .9999999 "},  // the largest float below 1
      {99999.99f, " 99999.99 "},
      {999999.94f, " 999999.9 "},  // stored as 999999.9375
      {999999.97f, " 1000000 "},   // stored as 1000000
  });
}

// ---------------------------------------------------------------------------------------------
// Powers of two and of ten, and their neighbours.
// ---------------------------------------------------------------------------------------------

TEST(SingleToDisplay, PowersOfTwo) {
  check_singles({
      {1.0f, " 1 "},
      {2.0f, " 2 "},
      {1024.0f, " 1024 "},
      {1048576.0f, " 1048576 "},
      {8388608.0f, " 8388608 "},
      {16777216.0f, " 1.677722E+07 "},
      {std::ldexp(1.0f, 127), " 1.701412E+38 "},
      {std::ldexp(1.0f, -1), " .5 "},
      {std::ldexp(1.0f, -2), " .25 "},
      {std::ldexp(1.0f, -10), " 9.765625E-04 "},
      {std::ldexp(1.0f, -20), " 9.536743E-07 "},
      {std::ldexp(1.0f, -126), " 1.175494E-38 "},  // smallest normal
      {std::ldexp(1.0f, -149), " 1.401298E-45 "},
  });
  for (int p = -149; p <= 127; ++p) {
    const float v = std::ldexp(1.0f, p);
    for (float w : {v, std::nextafter(v, 0.0f), std::nextafter(v, INFINITY), -v}) {
      if (!std::isfinite(w)) continue;
      EXPECT_EQ(single_to_display(w), reference::shown(w)) << "2^" << p;
    }
  }
}

TEST(SingleToDisplay, PowersOfTen) {
  check_singles({
      {1e-7f, " .0000001 "},
      {1e-8f, " 1E-08 "},
      {1e-6f, " .000001 "},
      {1e-5f, " .00001 "},
      {1e-4f, " .0001 "},
      {1e-3f, " .001 "},
      {1e-2f, " .01 "},
      {1e-1f, " .1 "},
      {1e0f, " 1 "},
      {1e1f, " 10 "},
      {1e2f, " 100 "},
      {1e3f, " 1000 "},
      {1e6f, " 1000000 "},
      {1e7f, " 1E+07 "},
      {1e8f, " 1E+08 "},
      {1e10f, " 1E+10 "},
      {1e38f, " 1E+38 "},
      {1e-38f, " 9.999999E-39 "},  // a subnormal: 9.999999350...E-39
      {1e-45f, " 1.401298E-45 "},  // rounds to the smallest subnormal
      {-1e7f, "-1E+07 "},
      {-1e-8f, "-1E-08 "},
  });
}

TEST(SingleToDisplay, NeighboursOfPowersOfTen) {
  check_singles({
      {std::nextafter(1.0f, 2.0f), " 1 "},          // 1.00000011920928955078125
      {std::nextafter(1.0f, 0.0f), " .9999999 "},   // 0.999999940395355224609375
      {std::nextafter(10.0f, 0.0f), " 9.999999 "},  // 9.99999904632568359375
      {std::nextafter(10.0f, 20.0f), " 10 "},       // 10.00000095367431640625
      {std::nextafter(1e7f, 0.0f), " 9999999 "},
      {std::nextafter(1e7f, 2e7f), " 1E+07 "},  // 10000001
      {std::nextafter(1e-7f, 0.0f), " 9.999999E-08 "},
      {std::nextafter(1e-7f, 1.0f), " .0000001 "},  // 1.0000000827...E-07
      {std::nextafter(0.001f, 1.0f), " .001 "},
      {std::nextafter(1e38f, 0.0f), " 9.999999E+37 "},  // 9.99999866...E+37
  });
  for (int p = -45; p <= 38; ++p) {
    const float v = std::pow(10.0f, static_cast<float>(p));
    if (v == 0.0f || !std::isfinite(v)) continue;
    for (float w : {v, std::nextafter(v, 0.0f), std::nextafter(v, INFINITY),
                    std::nextafter(std::nextafter(v, 0.0f), 0.0f), -v}) {
      if (!std::isfinite(w) || w == 0.0f) continue;
      EXPECT_EQ(single_to_display(w), reference::shown(w)) << "10^" << p;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Subnormals, the largest finite single, negative values and negative zero.
// ---------------------------------------------------------------------------------------------

TEST(SingleToDisplay, Subnormals) {
  check_singles({
      {float_of(0x00000001), " 1.401298E-45 "},  // smallest
      {float_of(0x00000002), " 2.802597E-45 "},
      {float_of(0x00000003), " 4.203895E-45 "},
      {float_of(0x00000007), " 9.809089E-45 "},
      {float_of(0x00000008), " 1.121039E-44 "},
      {float_of(0x00000400), " 1.43493E-42 "},   // 1.43492962...E-42
      {float_of(0x00400000), " 5.877472E-39 "},  // 2^-127
      {float_of(0x007FFFFF), " 1.175494E-38 "},  // largest subnormal
      {float_of(0x80000001), "-1.401298E-45 "},
      {float_of(0x807FFFFF), "-1.175494E-38 "},
  });
  std::mt19937 generator(99);
  for (int i = 0; i < 20000; ++i) {
    const float v = float_of(generator() & 0x807FFFFF);
    ASSERT_EQ(single_to_display(v), reference::shown(v)) << reference::bits_of(v);
  }
}

TEST(SingleToDisplay, LargestFiniteAndNegatives) {
  const float largest = std::numeric_limits<float>::max();
  check_singles({
      {largest, " 3.402823E+38 "},
      {-largest, "-3.402823E+38 "},
      {std::nextafter(largest, 0.0f), " 3.402823E+38 "},
      {-0.0f, " 0 "},
      {-1.0f, "-1 "},
      {-0.5f, "-.5 "},
      {-0.1f, "-.1 "},
      {-1234.5678f, "-1234.568 "},
      {-9999999.0f, "-9999999 "},
      {-0.01234567f, "-1.234567E-02 "},
      {-16777216.0f, "-1.677722E+07 "},
  });
  EXPECT_EQ(single_to_display(-0.0f), single_to_display(0.0f));
}

TEST(SingleToDisplay, PlainFormBoundaries) {
  check_singles({
      {123.456f, " 123.456 "},  // stored as 123.45600128173828125
      {1.25f, " 1.25 "},
      {0.125f, " .125 "},
      {0.0625f, " .0625 "},
      {0.00390625f, " 3.90625E-03 "},    // 2^-8: the last digit 8 places after the point
      {0.001953125f, " 1.953125E-03 "},  // 2^-9: 7 digits, the last 9 places after the point
      {1000000.0f, " 1000000 "},
      {5000000.0f, " 5000000 "},
      {1e7f / 2, " 5000000 "},
      {0.05f, " .05 "},
      {1.0e-7f * 5, " .0000005 "},
      {1.2e-7f, " 1.2E-07 "},
  });
}

// Infinities and NaN never reach the unit; they get fixed texts.
TEST(SingleToDisplay, NonFiniteTexts) {
  EXPECT_EQ(single_to_display(INFINITY), " Inf ");
  EXPECT_EQ(single_to_display(-INFINITY), "-Inf ");
  EXPECT_EQ(single_to_display(std::numeric_limits<float>::quiet_NaN()), " NaN ");
}

// ---------------------------------------------------------------------------------------------
// The processed count's single value, made in whole numbers: the value the conversion to single
// precision gives, exact up to 2^24, then the nearest, of two as near the even one.
// ---------------------------------------------------------------------------------------------

TEST(SingleOfCount, CountsUpToAndBeyondWhereSinglesRound) {
  const struct {
    std::int32_t count;
    const char* text;
  } cases[] = {
      {0, " 0 "},
      {1, " 1 "},
      {-1, "-1 "},
      {9999999, " 9999999 "},
      {10000000, " 1E+07 "},
      {16777215, " 1.677722E+07 "},  // 2^24 - 1
      {16777216, " 1.677722E+07 "},
      {16777217, " 1.677722E+07 "},  // half way: to the even 2^24
      {16777218, " 1.677722E+07 "},
      {16777219, " 1.677722E+07 "},  // half way: to the even 16777220
      {33554434, " 3.355443E+07 "},  // 2^25 + 2, half way: down to 2^25
      {33554438, " 3.355444E+07 "},  // 2^25 + 6, half way: up to 2^25 + 8
      {123456789, " 1.234568E+08 "},
      {2147483647, " 2.147484E+09 "},  // up to 2^31, one more than a count can be
      {std::numeric_limits<std::int32_t>::min(), "-2.147484E+09 "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reference::bits_of(static_cast<float>(c.count)), single_of_count(c.count).bits)
        << c.count;
    EXPECT_EQ(c.text, single_to_display(single_of_count(c.count))) << c.count;
  }
}

TEST(SingleOfCount, EveryCountTo2To26AndRandomOnesAsTheConversion) {
  for (std::int32_t count = 0; count <= (1 << 26); ++count) {
    ASSERT_EQ(reference::bits_of(static_cast<float>(count)), single_of_count(count).bits) << count;
  }
  std::mt19937 generator(26);
  for (int i = 0; i < 1'000'000; ++i) {
    const auto count = static_cast<std::int32_t>(generator());
    ASSERT_EQ(reference::bits_of(static_cast<float>(count)), single_of_count(count).bits) << count;
  }
}

// ---------------------------------------------------------------------------------------------
// Random bit patterns against the reference, with the shape of every text.
// ---------------------------------------------------------------------------------------------

void expect_shape(const Text& text, std::uint32_t bits) {
  ASSERT_GE(text.size(), 3u) << bits;
  ASSERT_LE(text.size(), 14u) << bits;
  ASSERT_EQ(text[0], (bits >> 31) != 0 && (bits & 0x7FFFFFFF) != 0 ? '-' : ' ') << bits;
  ASSERT_EQ(text.back(), ' ') << bits;
}

void compare_many(std::uint32_t seed, int count, std::uint32_t (*make)(std::mt19937&)) {
  std::mt19937 generator(seed);
  int done = 0;
  while (done < count) {
    const std::uint32_t bits = make(generator);
    if (((bits >> 23) & 0xFF) == 0xFF) continue;  // not finite
    const float v = float_of(bits);
    const Text text = single_to_display(v);
    ASSERT_EQ(text, reference::shown(v)) << "bits 0x" << std::hex << bits;
    expect_shape(text, bits);
    ++done;
  }
}

TEST(SingleToDisplay, RandomBitPatternsAgainstReference) {
  compare_many(20240601, 2'000'000,
               [](std::mt19937& g) { return static_cast<std::uint32_t>(g()); });
}

// Values between 2^-30 and 2^30, where the plain form and its boundaries lie.
TEST(SingleToDisplay, RandomModerateValuesAgainstReference) {
  compare_many(7, 1'000'000, [](std::mt19937& g) {
    const std::uint32_t r = static_cast<std::uint32_t>(g());
    const std::uint32_t exponent = 127 - 30 + (r >> 8) % 61;
    return (r & 0x80000000u) | (exponent << 23) | (static_cast<std::uint32_t>(g()) & 0x7FFFFF);
  });
}

// Whole values, as the processed count is: every integer up to 2^24 in a sample, and beyond.
TEST(SingleToDisplay, RandomWholeValuesAgainstReference) {
  std::mt19937 generator(5);
  for (int i = 0; i < 300000; ++i) {
    const float v = static_cast<float>(generator() % 40'000'000u);
    ASSERT_EQ(single_to_display(v), reference::shown(v)) << v;
  }
  for (int i = 0; i <= 100000; ++i) {
    const float v = static_cast<float>(i);
    ASSERT_EQ(single_to_display(v), " " + std::to_string(i) + " ");
  }
}

// Every finite float, over all threads; run with --gtest_also_run_disabled_tests (minutes).
TEST(SingleToDisplay, DISABLED_EveryFloatAgainstReference) {
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<std::uint64_t> mismatches{0};
  std::atomic<std::uint64_t> first_bad{~0ull};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (std::uint64_t b = t; b <= 0xFFFFFFFFull; b += threads) {
        const auto bits = static_cast<std::uint32_t>(b);
        if (((bits >> 23) & 0xFF) == 0xFF) continue;
        const float v = float_of(bits);
        const Text text = single_to_display(v);
        if (text != reference::shown(v) || text.size() < 3 || text.size() > 14) {
          ++mismatches;
          std::uint64_t expected = ~0ull;
          first_bad.compare_exchange_strong(expected, b);
        }
      }
    });
  }
  for (std::thread& th : pool) th.join();
  EXPECT_EQ(mismatches.load(), 0u) << "first at bits " << first_bad.load();
}

}  // namespace
}  // namespace plovrix
