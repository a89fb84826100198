// The PC text screen: its 80x25 cells, the logical cursor, the colour attribute, and how each byte
// of a text acts on them. It knows nothing of a terminal: what it holds is shown by ScreenView.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "runtime/platform/cells.h"
#include "runtime/text_placement.h"

namespace plovrix {

class PcScreen {
 public:
  /// What ended a write: the end of its text, or a byte that acts beyond the cells, just taken.
  enum class Stop : std::uint8_t {
    kEnd,
    kBell,     // byte 7: the bell is to sound, with the cells as written so far
    kCleared,  // byte 12 cleared the screen: a frame of it may be due
  };
  struct Written {
    std::size_t length;  // bytes of the text taken, the one that stopped the write among them
    Stop stop;
  };

  /// The length of the run at the start of `text` of bytes that show as characters (all but 7, 9
  /// to 13 and 28 to 31), the first `known` of them known to.
  static std::size_t plain_length(std::string_view text, std::size_t known = 0) {
    std::size_t at = known;
    while (at < text.size() && shows_as_character(static_cast<std::uint8_t>(text[at]))) ++at;
    return at;
  }

  /// Blanks every cell of rows 1 to 25 in the current attribute; cursor to row 1, column 1.
  void clear();
  void set_attribute(std::uint8_t attribute) { attribute_ = attribute; }
  /// Row 1 to 25, column 1 to 80 (checked by the caller).
  void locate(int row, int column) {
    row_ = row;
    column_ = column;
    changed_ = true;  // a frame shows the cursor here
  }
  /// Writes `text` at the cursor, a line end first when it does not fit the row, up to the end or
  /// to a bell or form feed; the first `known_plain` bytes are known to show as characters.
  [[gnu::always_inline]] inline Written write(std::string_view text, std::size_t known_plain = 0);
  /// Goes on with the rest of a text after a write stopped (no room check).
  Written write_on(std::string_view rest);
  /// Column 1 of the next row; behind row 24, rows 1 to 24 scroll and row 25 stays.
  void line_end();
  /// Report text at the cursor: 13 returns to column 1, 10 goes down a row in the same column,
  /// every other byte is a character.
  void write_report(std::string_view bytes);

  const CellGrid& cells() const { return grid_; }
  int row() const { return row_; }
  int column() const { return column_; }  // 81: the last cell written was in column 80
  std::uint8_t attribute() const { return attribute_; }

  /// The cursor or a cell changed since the last frame; the screen was cleared since then.
  bool changed() const { return changed_; }
  bool cleared() const { return cleared_; }
  void note_shown() { changed_ = cleared_ = false; }

 private:
  static constexpr bool shows_as_character(std::uint8_t code) {
    constexpr std::uint32_t kActing = 1u << 7 | 0x1Fu << 9 | 0xFu << 28;
    return code >= 32 || (kActing >> code & 1u) == 0;
  }
  [[gnu::always_inline]] inline std::size_t put_characters(std::string_view text,
                                                           std::size_t known_plain = 0);
  [[gnu::always_inline]] static inline void put_cells(Cell* cells, std::string_view text,
                                                      std::uint8_t attribute);
  [[gnu::always_inline]] static inline void put_cell_block(Cell* cells, const char* bytes,
                                                           std::uint8_t attribute);
  void put_character(std::uint8_t code);

  CellGrid grid_{};
  int row_ = 1;
  int column_ = 1;
  std::uint8_t attribute_ = 7;
  bool changed_ = false;
  bool cleared_ = false;
};

// Taken into the caller, with the steps below: a progress line is written for every record.
inline PcScreen::Written PcScreen::write(std::string_view text, std::size_t known_plain) {
  changed_ = true;
  if (text.empty()) return {0, Stop::kEnd};  // always fits, also behind column 80 of row 25
  if (needs_line_end_first(text.size(), column_)) line_end();
  // The common case: the text, or its start up to a byte that acts, fits its row and goes into its
  // cells in one pass; only the rest is taken byte by byte.
  const std::size_t plain = put_characters(text, known_plain);
  if (plain == text.size()) return {plain, Stop::kEnd};
  Written rest = write_on(text.substr(plain));
  rest.length += plain;
  return rest;
}

// Puts the bytes at the start of `text` that show as characters into the cells from the cursor
// on, as many as its row has room for; answers how many.
inline std::size_t PcScreen::put_characters(std::string_view text, std::size_t known_plain) {
  const std::size_t count = std::min(plain_length(text, known_plain), room_on_row(column_));
  if (count == 0) return 0;  // behind column 80 there is no cell to start at
  put_cells(&cell_at(grid_, row_, column_), text.substr(0, count), attribute_);
  column_ += static_cast<int>(count);
  return count;
}

// Whole blocks of sixteen cells, then one that ends with the text and may cover cells of the block
// before again, with the same bytes: a few vector steps where single cells would cost one each.
inline void PcScreen::put_cells(Cell* cells, std::string_view text, std::uint8_t attribute) {
  const std::size_t length = text.size();
  if (length < 16) {
    for (char byte : text) *cells++ = Cell{static_cast<std::uint8_t>(byte), attribute};
    return;
  }
  for (std::size_t at = 0; at + 16 <= length; at += 16) {
    put_cell_block(cells + at, text.data() + at, attribute);
  }
  if (length % 16 != 0) put_cell_block(cells + length - 16, text.data() + length - 16, attribute);
}

// Sixteen cells from sixteen bytes. The bytes are copied out first, so that the compiler may
// treat them as one block: a byte of a text could otherwise be a byte of the cells.
inline void PcScreen::put_cell_block(Cell* cells, const char* bytes, std::uint8_t attribute) {
  std::array<std::uint8_t, 16> codes;
  std::memcpy(codes.data(), bytes, codes.size());
  std::array<Cell, 16> block;
  // Kept a loop for the compiler's vectoriser, which makes it a few vector steps; unrolled into
  // 16 single cells first, it becomes shifts, one byte at a time.
#pragma GCC unroll 1
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = Cell{codes[i], attribute};
  std::memcpy(cells, block.data(), sizeof block);
}

}  // namespace plovrix
