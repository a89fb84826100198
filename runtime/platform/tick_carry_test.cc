/*
 * Checks carried_tick with made-up ticks in place of a system clock. One test feeds short runs of
 * ticks from a single thread and compares every returned value; the other has four threads share
 * one `last` while the tick crosses 2^32.
 */
#include "runtime/platform/tick_carry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace plovrix {
namespace {

TEST(TickCarryTest, TicksInTurnGiveTheirClock) {
  // `expected[i]` is the clock after `ticks[i]`. For "two wraps", 0xFFFFFFFF to 0x80000000 is a
  // 32-bit step of 0x80000001, giving 0x180000000; the step of 0x80000010 to 0x10 then gives
  // 0x200000010.
  struct Case {
    const char* what;
    std::vector<std::uint32_t> ticks;
    std::vector<std::uint64_t> expected;
  };
  const Case cases[] = {
      {"the first call gives the tick itself", {123456}, {123456}},
      {"a first tick of 0", {0, 1}, {0, 1}},
      {"a first tick just before the wrap", {0xFFFFFFFF}, {0xFFFFFFFF}},
      {"equal ticks give equal values", {500, 500, 500}, {500, 500, 500}},
      {"a wrap carries", {0xFFFFFFF0, 0x10}, {0xFFFFFFF0, 0x100000010}},
      {"a wrap onto 0", {0xFFFFFFFF, 0}, {0xFFFFFFFF, 0x100000000}},
      {"equal ticks after a wrap",
       {0xFFFFFFF0, 0x10, 0x10},
       {0xFFFFFFF0, 0x100000010, 0x100000010}},
      {"two wraps", {0xFFFFFFFF, 0x80000000, 0x10}, {0xFFFFFFFF, 0x180000000, 0x200000010}},
      {"the longest step between calls", {0, 0xFFFFFFFF}, {0, 0xFFFFFFFF}},
      {"a step over half the range is no step back", {0x10, 0x90000000}, {0x10, 0x90000000}},
  };
  for (const Case& c : cases) {
    // A fresh 0 for each case, since the carry depends on what earlier calls left in `last`.
    std::atomic<std::uint64_t> last{0};
    std::vector<std::uint64_t> got;
    for (std::uint32_t tick : c.ticks) got.push_back(carried_tick(last, [&] { return tick; }));
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

// Threads take turns at one tick that crosses the wrap while they run. A carry that read the tick
// before the value it carries from would see, after another thread's later value, a tick that
// seems to have wrapped, and be 2^32 off.
TEST(TickCarryTest, ThreadsAcrossTheWrapEachGetTheTrueClock) {
  constexpr int kThreads = 4;
  constexpr int kCallsEach = 1 << 18;
  // Half of the 2^20 calls lie before the wrap: the clock starts 524288 below 2^32.
  constexpr std::uint64_t kStart = (std::uint64_t{1} << 32) - kThreads * kCallsEach / 2;
  std::atomic<std::uint64_t> true_clock{kStart};
  std::atomic<std::uint64_t> last{0};
  // Seeds `last` with kStart, which still fits in 32 bits, before any thread runs.
  carried_tick(last, [&] { return static_cast<std::uint32_t>(true_clock.load()); });

  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int call = 0; call < kCallsEach; ++call) {
        std::uint64_t read = 0;
        const std::uint64_t got = carried_tick(last, [&] {
          // Each call draws its own clock value, so `got` has one right answer.
          read = true_clock.fetch_add(1);
          return static_cast<std::uint32_t>(read);
        });
        if (got != read) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
  // fetch_add returns the value before adding, so the latest one drawn is one short of the total.
  EXPECT_EQ(last.load(), kStart + kThreads * kCallsEach - 1);
}

}  // namespace
}  // namespace plovrix
