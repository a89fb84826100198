// The terminal on DOS: the cells copied into the adapter's text memory (B800h, or B000h on a
// monochrome adapter) row by row where they changed, the cursor by int 10h, and keys from the
// BIOS keyboard queue (int 16h) polled against the BIOS tick.
#include <cstdint>

#include "runtime/platform/dos_calls-dos.h"
#include "runtime/platform/dos_parts-dos.h"
#include "runtime/platform/pc_keys.h"
#include "runtime/platform/terminal.h"

namespace plovrix {

namespace {

constexpr std::uint16_t kRowBytes = kColumns * sizeof(Cell);
// A cursor shape whose start line has bit 5 set is not shown.
constexpr std::uint16_t kHiddenCursor = 0x2000;
// The BIOS tick is 54.9 ms long.
constexpr int kTickMs = 55;

std::uint32_t bios_tick() { return far_read<std::uint32_t>(kBiosData, 0x6C); }

// The enhanced keyboard's calls (10h, 11h) where the BIOS has one, which report F11 and F12.
struct KeyboardCalls {
  std::uint16_t look;
  std::uint16_t take;
};
KeyboardCalls keyboard_calls() {
  const bool enhanced = (far_read<std::uint8_t>(kBiosData, 0x96) & 0x10) != 0;
  return enhanced ? KeyboardCalls{0x1100, 0x1000} : KeyboardCalls{0x0100, 0x0000};
}

class DosTerminal final : public Terminal {
 public:
  DosTerminal() : keys_(keyboard_calls()) {
    const std::uint8_t mode = static_cast<std::uint8_t>(interrupt<0x10>({.ax = 0x0F00}).ax);
    segment_ = mode == 7 ? 0xB000 : 0xB800;
    page_ = static_cast<std::uint8_t>(interrupt<0x10>({.ax = 0x0F00}).bx >> 8);
    page_offset_ = far_read<std::uint16_t>(kBiosData, 0x4E);
    found_cursor_shape_ = interrupt<0x10>({.ax = 0x0300, .bx = std::uint16_t(page_ << 8)}).cx;
  }

  bool attached() const override { return true; }

  void show(const CellGrid& cells, int cursor_row, int cursor_column, bool) override {
    if (restored_) return;
    if (!cursor_hidden_) {
      interrupt<0x10>({.ax = 0x0100, .cx = kHiddenCursor});
      cursor_hidden_ = true;
    }
    // The adapter's memory is what is shown: a row is copied when it differs from it.
    for (int row = 0; row < kRows; ++row) {
      const Cell* from = &cells[row * kColumns];
      const std::uint16_t at = static_cast<std::uint16_t>(page_offset_ + row * kRowBytes);
      if (!far_equal(segment_, at, from, kRowBytes)) far_write(segment_, at, from, kRowBytes);
    }
    end_row_ = cursor_row;
    end_column_ = cursor_column;
  }

  bool redraw_requested() override { return false; }

  std::string read_key(int wait_ms) override {
    const std::uint32_t start = bios_tick();
    const std::uint32_t ticks = static_cast<std::uint32_t>((wait_ms + kTickMs - 1) / kTickMs);
    for (;;) {
      if (key_waiting()) {
        std::string key = take_key();
        if (!key.empty()) return key;
        continue;  // a key without a result is dropped
      }
      // The tick goes back to 0 at midnight: the wait then ends early, which no caller minds.
      const std::uint32_t now = bios_tick();
      if (now < start || now - start >= ticks) return {};
    }
  }

  bool input_ended() const override { return false; }

  void discard_typed() override {
    while (key_waiting()) take_key();
  }

  void take_rest_of_key() override {}

  void restore() override {
    if (restored_) return;
    restored_ = true;
    discard_typed();
    if (end_row_ > 0) {
      // Column 81 shows in column 80.
      const int column = end_column_ > kColumns ? kColumns : end_column_;
      interrupt<0x10>({.ax = 0x0200,
                       .bx = std::uint16_t(page_ << 8),
                       .dx = std::uint16_t(((end_row_ - 1) << 8) | (column - 1))});
    }
    interrupt<0x10>({.ax = 0x0100, .cx = found_cursor_shape_});
  }

 private:
  bool key_waiting() const {
    std::uint8_t none;
    std::uint16_t ax = keys_.look;
    asm volatile("pushw %%bp\n\tint $0x16\n\tpopw %%bp\n\tsetz %1"
                 : "+a"(ax), "=qm"(none)
                 :
                 : "cc");
    return none == 0;
  }

  // The PC key result of the next key: a character code, or 0 and the scan code for a key
  // without one (character code 0, or E0h for the enhanced keyboard's grey keys).
  std::string take_key() {
    const std::uint16_t key = interrupt<0x16>({.ax = keys_.take}).ax;
    const std::uint8_t character = key & 0xFF;
    const std::uint8_t scan_code = key >> 8;
    if ((character == 0 || character == 0xE0) && scan_code != 0) {
      if (!pc_scan_code_kept(scan_code)) return {};
      return std::string{'\0', static_cast<char>(scan_code)};
    }
    // Ctrl+Break leaves a key of 0 and 0; Ctrl+2 is 0 with scan code 3, taken above.
    if (character == 0) return {};
    return std::string(1, static_cast<char>(character));
  }

  const KeyboardCalls keys_;
  std::uint16_t segment_ = 0xB800;
  std::uint8_t page_ = 0;
  std::uint16_t page_offset_ = 0;
  std::uint16_t found_cursor_shape_ = 0;
  bool cursor_hidden_ = false;
  bool restored_ = false;
  int end_row_ = 0;
  int end_column_ = 0;
};

}  // namespace

std::unique_ptr<Terminal> open_dos_terminal() { return std::make_unique<DosTerminal>(); }

}  // namespace plovrix
