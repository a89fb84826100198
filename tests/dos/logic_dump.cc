// Prints the results of the program's pure logic for a fixed set of inputs, one per line, so that
// the DOS build of that logic (LOGIC.COM, run in DOSBox) can be compared with this machine's by
// tools/test-dos.sh: the number forms, the text steps of the dialogue, the record upgrade and the
// failure messages. Built for both; it writes through the platform's standard output alone.
#include <cstdint>
#include <string>

#include "convert/zemb_record.h"
#include "runtime/number_display.h"
#include "runtime/platform/platform.h"
#include "runtime/run_error.h"
#include "runtime/text.h"

namespace {

using namespace plovrix;

// A fixed pseudo-random sequence (a 32-bit linear congruential generator), the same everywhere.
struct Sequence {
  std::uint32_t state = 12345;
  std::uint32_t next() { return state = state * 1664525u + 1013904223u; }
};

std::string hex(std::string_view bytes) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 0xF];
  }
  return out;
}

std::string number(std::uint32_t value) {
  return hex(std::string(reinterpret_cast<char*>(&value), 4));
}

void line(const std::string& text) { write_to_standard_output(text + "\n"); }

void number_forms(Sequence& random) {
  const std::int32_t longs[] = {0, 1, -1, 9, 10, 99, 100, 2147483647, -2147483647 - 1, 16777216};
  for (std::int32_t value : longs) line("long " + hex(long_to_display(value)));
  for (int i = 0; i < 500; ++i) {
    const auto value = static_cast<std::int32_t>(random.next());
    line("long " + hex(long_to_display(value)));
  }
  const std::uint32_t singles[] = {0x00000000, 0x80000000, 0x00000001, 0x007FFFFF, 0x00800000,
                                   0x3F800000, 0x4B7FFFFF, 0x4B800000, 0x7F7FFFFF, 0xFF7FFFFF,
                                   0x7F800000, 0x7FC00000, 0x3DCCCCCD, 0x49742400};
  for (std::uint32_t bits : singles) {
    line("single " + number(bits) + " " + hex(single_to_display(Single{bits})));
  }
  for (int i = 0; i < 1500; ++i) {
    const std::uint32_t bits = random.next();
    line("single " + number(bits) + " " + hex(single_to_display(Single{bits})));
  }
  for (std::int32_t count :
       {0, 1, 260, 9999999, 10000000, 16777215, 16777216, 16777217, 2147483647}) {
    line("count " + number(static_cast<std::uint32_t>(count)) + " " +
         hex(single_to_display(single_of_count(count))));
  }
  for (int i = 0; i < 300; ++i) {
    const auto count = static_cast<std::int32_t>(random.next() >> 1);
    line("count " + number(static_cast<std::uint32_t>(count)) + " " +
         hex(single_to_display(single_of_count(count))));
  }
}

void text_steps() {
  std::string every_byte;
  for (int code = 0; code < 256; ++code) every_byte += static_cast<char>(code);
  line("upper " + hex(to_upper(every_byte)));
  const std::string_view sought[] = {"Y", "N", "y", "", std::string_view("\0;", 2), "YN", "NY"};
  for (std::string_view text : sought) {
    line("find " + hex(text) + " " + std::to_string(find_text("YN", text)) + " " +
         std::to_string(find_text("", text)) + " " + (texts_equal("Y", text) ? "equal" : "differ"));
  }
}

void record_upgrade() {
  for (int i = 0; i < 256; ++i) {
    ZembRecord55 old;
    for (std::size_t j = 0; j < old.bytes.size(); ++j) {
      old.bytes[j] = static_cast<std::byte>((i + 37 * j) % 256);
    }
    if (i % 9 == 4) {
      for (std::byte& b : old.code()) b = std::byte{' '};
    }
    ZembRecord56 upgraded;
    upgrade_record(old, upgraded);
    line("record " + std::string(has_blank_code(old) ? "blank " : "coded ") +
         hex(std::string_view(reinterpret_cast<const char*>(upgraded.bytes.data()),
                              upgraded.bytes.size())));
  }
}

}  // namespace

int main(int, char**) {
  Sequence random;
  number_forms(random);
  text_steps();
  record_upgrade();
  for (int n = 0; n < 256; ++n) line("message " + std::to_string(n) + " " + error_message(n));
  return 0;
}
