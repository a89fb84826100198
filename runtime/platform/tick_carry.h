// A 32-bit millisecond tick that wraps every 49.7 days, carried into a 64-bit clock that does not:
// the Windows clock where the system has only the 32-bit tick. No system calls.
#pragma once

#include <atomic>
#include <cstdint>

namespace plovrix {

// Lock-free, so that the carry never waits on a lock whose own waits read this clock.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

/// The 64-bit clock carried from the 32-bit tick that read_tick() returns, with `last` the clock
/// as last returned (0 before the first call, which returns the tick itself). Each call must come
/// less than 2^32 ms after the one before it; only differences of the clock mean anything.
/// Right when called from several threads at once with the same `last`: the clock is read only
/// after `last`, so no thread ever sees a tick older than the value it carries from, and a thread
/// never returns less than it returned before. Waits on nothing.
template <typename ReadTick>
std::uint64_t carried_tick(std::atomic<std::uint64_t>& last, ReadTick read_tick) {
  std::uint64_t seen = last.load();
  const std::uint32_t tick = read_tick();
  // The 32-bit difference is the time since `seen` was read, across a wrap too.
  const std::uint64_t now =
      seen + static_cast<std::uint32_t>(tick - static_cast<std::uint32_t>(seen));
  // Only a later value is kept; one that another thread moved past already stays.
  while (seen < now && !last.compare_exchange_weak(seen, now)) {
  }
  return now;
}

}  // namespace plovrix
