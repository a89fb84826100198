/*
 * Turns benchmark results into text and tab-separated summary rows, and measures how many bytes a
 * progress-line redraw takes. Both summary functions go through one helper that opens, appends and
 * closes the file on each call, so no state is kept between calls. Frame sizes come from rendering
 * into a local grid and screen.
 */
#include "bench/figures.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "runtime/platform/ansi_screen.h"

namespace plovrix::bench {

namespace {

void append_summary_row(std::string_view figure, std::string_view measured, std::string_view target,
                        std::string_view verdict) {
  const char* name = std::getenv("PLOVRIX_BENCH_SUMMARY");
  // An unset or empty variable turns the summary off silently.
  if (!name || !*name) return;
  std::FILE* file = std::fopen(name, "a");
  if (!file) return;
  // The explicit lengths matter because a string_view need not end in a null byte.
  std::fprintf(file, "%.*s\t%.*s\t%.*s\t%.*s\n", static_cast<int>(figure.size()), figure.data(),
               static_cast<int>(measured.size()), measured.data(), static_cast<int>(target.size()),
               target.data(), static_cast<int>(verdict.size()), verdict.data());
  std::fclose(file);
}

}  // namespace

void add_summary(std::string_view figure, std::string_view measured, std::string_view target,
                 bool met) {
  append_summary_row(figure, measured, target, met ? "met" : "MISSED");
}

void add_summary_info(std::string_view figure, std::string_view measured) {
  append_summary_row(figure, measured, "-", "-");
}

std::string format(const char* pattern, ...) {
  // Text beyond 1023 bytes is cut off.
  char buffer[1024];
  va_list arguments;
  va_start(arguments, pattern);
  std::vsnprintf(buffer, sizeof buffer, pattern, arguments);
  va_end(arguments);
  return buffer;
}

std::string with_commas(long long value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    grouped += digits[i];
    const std::size_t left = digits.size() - i - 1;
    // For -123456, six digits follow the sign, so without the '-' test the result would be
    // "-,123,456".
    if (left > 0 && left % 3 == 0 && digits[i] != '-') grouped += ',';
  }
  return grouped;
}

std::size_t progress_frame_bytes(std::string_view before, std::string_view after) {
  CellGrid grid{};
  AnsiScreen screen;
  auto show = [&](std::string_view code) {
    const std::string line = "- Processing ZEMB code# " + std::string(code);
    for (std::size_t i = 0; i < line.size(); ++i) {
      cell_at(grid, 9, 1 + static_cast<int>(i)).code = static_cast<std::uint8_t>(line[i]);
    }
    std::string frame;
    screen.render(grid, 25, 80, frame);
    return frame.size();
  };
  // Drawn first on the same screen and grid; its size is discarded.
  if (!before.empty()) show(before);
  return show(after);
}

}  // namespace plovrix::bench
