// Turns the bytes a terminal sends for key presses into PC key results; no system calls.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace plovrix {

/// Byte queue and decoder. A key result is one byte (a character code) or two bytes (0, then the
/// PC scan code). Sequences with no PC result are consumed whole and never show as keys. How the
/// bytes were split over feed() calls never changes the results; only time does.
class KeyDecoder {
 public:
  /// How long a lone ESC waits, from the last byte received, before it counts as the Esc key.
  static constexpr std::int64_t kEscapeWaitMs = 50;

  /// Adds bytes read from the terminal at time `now_ms`. When kEscapeWaitMs or more have passed
  /// since the last byte, a sequence still held is resolved first, as next_key() would.
  void feed(std::string_view bytes, std::int64_t now_ms);

  /// The next key result, or the empty string when no complete key is there at `now_ms`. From
  /// kEscapeWaitMs after the last byte on, a held partial sequence is resolved: a lone ESC is the
  /// Esc key (27), ESC O is Alt+O, anything else unfinished is dropped.
  std::string next_key(std::int64_t now_ms);

  /// Bytes are held that may still become a key once more bytes or the ESC wait come. Right after
  /// next_key() returned the empty string, these are always the start of an unfinished sequence.
  bool holds_partial() const;

  /// Forgets every byte held.
  void clear();

 private:
  /// Takes keys off the queue until one has a result; `expired` says that no byte is still to
  /// come for what the queue holds.
  std::string decode(bool expired);

  std::string queue_;
  std::int64_t last_byte_ms_ = 0;
  // Keys resolved by feed() when bytes came after the ESC wait had run out.
  std::deque<std::string> ready_;
  // The rest of an over-long CSI or SS3 sequence is still to be skipped.
  bool skipping_overlong_ = false;
};

}  // namespace plovrix
