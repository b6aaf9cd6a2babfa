// SPDX-License-Identifier: MIT
#include "console/screen.h"

#include <algorithm>
#include <string>

#include "common/errors.h"
#include "common/utf8.h"

namespace gearflip {

// Holds the screen as cells that a clear leaves unwritten: each row keeps an end and a fill, and a
// later write first fills whatever gap lies before the cursor. Print alternates runs of PrintAscii
// with single calls of PutChar; both put off a wrap until a character arrives with the cursor at
// column 81. Cell changes pass through Touch, which stamps the row from the shared change counter.
ScreenModel::ScreenModel() { ClearScreen(); }

void ScreenModel::ClearScreen() {
  row_end_.fill(0);
  row_fill_.fill(Cell{U' ', fg_, bg_});
  row_ = 1;
  col_ = 1;
  for (int r = 1; r <= kScreenRows; ++r) Touch(r);
  ++clears_;
}

void ScreenModel::RefuseColour() { throw BasicError(ErrorCode::IllegalFunctionCall, "COLOR"); }

inline Cell* ScreenModel::RowToWrite() {
  Cell* cells = &cells_[Index(row_, 1)];
  std::uint8_t& end = row_end_[static_cast<std::size_t>(row_ - 1)];
  // Cells past the row's end may still hold old text, so the gap must be filled before the end
  // moves over it. With the end at 3 and the cursor at column 10, columns 4 to 9 take the fill and
  // the end becomes 9. Callers wrap first, so the column is at most 80 here.
  if (col_ - 1 > end) {
    FillWords(cells + end, static_cast<std::size_t>(col_ - 1 - end), row_fill_[static_cast<std::size_t>(row_ - 1)]);
    end = static_cast<std::uint8_t>(col_ - 1);
  }
  return cells;
}

std::size_t ScreenModel::PrintAscii(std::string_view text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* next = begin;
  while (next != end && static_cast<unsigned char>(*next) < 0x80) {
    if (col_ > kScreenCols) {
      col_ = 1;
      MoveDown();
    }
    // Straight into the row, up to its last column. A cell's zero word is
    // zero from the start and stays so: only its character and colours go in.
    Cell* cell = RowToWrite() + (col_ - 1);
    // At column 78 three characters fit (81 - 78). The cursor then stands at 81, and the next pass
    // wraps only if more ASCII follows.
    const char* const stop = next + std::min(end - next, static_cast<std::ptrdiff_t>(kScreenCols + 1 - col_));
    const char* const from = next;
    const std::uint8_t fg = fg_;
    const std::uint8_t bg = bg_;
    for (; next != stop && static_cast<unsigned char>(*next) < 0x80; ++next, ++cell) {
      cell->ch = static_cast<unsigned char>(*next);
      cell->fg = fg;
      cell->bg = bg;
    }
    col_ += static_cast<int>(next - from);
    Touch(row_);
    std::uint8_t& row_end = row_end_[static_cast<std::size_t>(row_ - 1)];
    row_end = std::max(row_end, static_cast<std::uint8_t>(col_ - 1));
  }
  if (next != begin) ++changes_;
  return static_cast<std::size_t>(next - begin);
}

void ScreenModel::Print(std::string_view utf8) {
  // ASCII, the bulk of every screen, goes in by the stretch.
  while (!utf8.empty()) {
    utf8.remove_prefix(PrintAscii(utf8));
    if (!utf8.empty()) PutChar(TakeCodePoint(utf8));
  }
}

void ScreenModel::PrintChars(std::u32string_view text) {
  for (char32_t ch : text) PutChar(ch);
}

void ScreenModel::PutChar(char32_t ch) {
  if (col_ > kScreenCols) {
    col_ = 1;
    MoveDown();
  }
  RowToWrite()[col_ - 1] = Cell{ch, fg_, bg_};
  std::uint8_t& end = row_end_[static_cast<std::size_t>(row_ - 1)];
  end = std::max(end, static_cast<std::uint8_t>(col_));
  ++col_;
  Touch(row_);
}

void ScreenModel::LineEnd() {
  // Resetting the column first drops a pending wrap, so a full line of 80 characters followed by
  // LineEnd moves down one row, not two.
  col_ = 1;
  ++changes_;
  MoveDown();
}

void ScreenModel::MoveCursor(int row, int col) {
  row_ = std::clamp(row, 1, kScreenRows);
  col_ = std::clamp(col, 1, kScreenCols + 1);
  ++changes_;
}

void ScreenModel::MoveDown() {
  if (row_ < kScrollBottom) {
    ++row_;
    return;
  }
  // From row 24, and from row 25 too, the scroll area moves up; row 25 stays.
  auto first = cells_.begin();
  auto last_scrolled = first + static_cast<std::ptrdiff_t>(kScrollBottom * kScreenCols);
  std::copy(first + kScreenCols, last_scrolled, first);
  // Ends and fills must move up with their cells, or At would judge a moved row by its old
  // neighbour's end.
  std::copy(row_end_.begin() + 1, row_end_.begin() + kScrollBottom, row_end_.begin());
  std::copy(row_fill_.begin() + 1, row_fill_.begin() + kScrollBottom, row_fill_.begin());
  row_end_[kScrollBottom - 1] = 0;
  row_fill_[kScrollBottom - 1] = Cell{U' ', fg_, bg_};
  row_ = kScrollBottom;
  for (int r = 1; r <= kScrollBottom; ++r) Touch(r);
  ++scrolls_;
}

}  // namespace gearflip
