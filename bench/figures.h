// Benchmark support: the summary table that bench/run.sh prints, number formatting, and the size
// of the progress line's frames.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plovrix::bench {

/// Appends one row to the summary table that bench/run.sh prints at the end, when the
/// PLOVRIX_BENCH_SUMMARY environment variable names its file.
void add_summary(std::string_view figure, std::string_view measured, std::string_view target,
                 bool met);
/// The same for a figure that has no target of its own.
void add_summary_info(std::string_view figure, std::string_view measured);

/// printf into a std::string.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

/// 10000000 as "10,000,000".
std::string with_commas(long long value);

/// The bytes of the frame that takes row 9 from the progress line with code `before` (nothing at
/// all when empty) to the progress line with code `after`.
std::size_t progress_frame_bytes(std::string_view before, std::string_view after);

/// A frame of the progress line in which the last characters of the code changed, as they do
/// between two frames 16 ms apart.
inline std::size_t typical_progress_frame_bytes() {
  return progress_frame_bytes("Z0041K7", "Z0041P2");
}

}  // namespace plovrix::bench
