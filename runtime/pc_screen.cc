#include "runtime/pc_screen.h"

namespace plovrix {

namespace {

constexpr int kTextAreaRows = 24;  // rows 1 to 24 scroll; row 25 never does

}  // namespace

void PcScreen::clear() {
  // In blocks of sixteen blank cells, one copy each, as a form feed in a code clears the screen
  // during a pass: the compiler makes a plain fill of two-byte cells rebuild its pattern at every
  // step, about half as much work again.
  std::array<Cell, 16> blanks;
  blanks.fill(Cell{' ', attribute_});
  static_assert(std::tuple_size_v<CellGrid> % blanks.size() == 0);
  for (std::size_t at = 0; at < grid_.size(); at += blanks.size()) {
    std::memcpy(&grid_[at], blanks.data(), sizeof blanks);
  }
  row_ = 1;
  column_ = 1;
  changed_ = true;
  cleared_ = true;
}

// Byte by byte, each as the PC screen takes it; the bytes that show as characters go into the
// cells of their row as a run.
PcScreen::Written PcScreen::write_on(std::string_view rest) {
  changed_ = true;
  std::size_t at = 0;
  while (at < rest.size()) {
    at += put_characters(rest.substr(at));
    if (at == rest.size()) break;
    const auto code = static_cast<std::uint8_t>(rest[at++]);
    switch (code) {
      case 7:
        return {at, Stop::kBell};
      case 9: {
        if (column_ == kColumns + 1) line_end();
        const int stop = next_tab_stop(column_);
        std::fill(&cell_at(grid_, row_, column_), &cell_at(grid_, row_, 1) + (stop - 1),
                  Cell{' ', attribute_});
        column_ = stop;
        break;
      }
      case 10:
      case 13:
        line_end();
        break;
      case 11:
        row_ = 1;
        column_ = 1;
        break;
      case 12:
        clear();
        return {at, Stop::kCleared};
      case 28:
        if (column_ < kColumns) {
          ++column_;
        } else if (row_ < kTextAreaRows) {
          ++row_;
          column_ = 1;
        }
        break;
      case 29:
        if (column_ > 1) {
          --column_;
        } else if (row_ != 1 && row_ != kRows) {
          --row_;
          column_ = kColumns;
        }
        break;
      case 30:
        if (row_ != 1 && row_ != kRows) --row_;
        break;
      case 31:
        if (row_ < kTextAreaRows) ++row_;
        break;
      default:
        put_character(code);
    }
  }
  return {at, Stop::kEnd};
}

void PcScreen::put_character(std::uint8_t code) {
  if (column_ == kColumns + 1) line_end();
  cell_at(grid_, row_, column_) = Cell{code, attribute_};
  ++column_;
}

void PcScreen::line_end() {
  column_ = 1;
  if (row_ < kTextAreaRows) {
    ++row_;
    return;
  }
  std::copy(&cell_at(grid_, 2, 1), &cell_at(grid_, kTextAreaRows, 1) + kColumns,
            &cell_at(grid_, 1, 1));
  std::fill_n(&cell_at(grid_, kTextAreaRows, 1), kColumns, Cell{' ', attribute_});
  row_ = kTextAreaRows;
}

void PcScreen::write_report(std::string_view bytes) {
  for (char byte : bytes) {
    if (byte == '\r') {
      column_ = 1;
    } else if (byte == '\n') {
      const int column = column_;
      line_end();
      column_ = column;
    } else {
      put_character(static_cast<std::uint8_t>(byte));
    }
  }
  changed_ = true;
}

}  // namespace plovrix
