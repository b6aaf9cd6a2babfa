// SPDX-License-Identifier: MIT
#include "console/screen.h"

#include <algorithm>
#include <string>

#include "common/errors.h"
#include "common/utf8.h"

namespace gearflip {

ScreenModel::ScreenModel() { ClearScreen(); }

void ScreenModel::ClearScreen() {
  row_end_.fill(0);
  row_fill_.fill(Cell{U' ', fg_, bg_});
  row_ = 1;
  col_ = 1;
  for (int r = 1; r <= kScreenRows; ++r) Touch(r);
  ++clears_;
}

void ScreenModel::SetColour(int fg, std::optional<int> bg) {
  if (fg < 0 || fg > 31 || (bg && (*bg < 0 || *bg > 15))) {
    throw BasicError(ErrorCode::IllegalFunctionCall, "COLOR");
  }
  fg_ = static_cast<std::uint8_t>(fg);
  if (bg) bg_ = static_cast<std::uint8_t>(*bg);
}

inline Cell* ScreenModel::RowToWrite() {
  Cell* cells = &cells_[Index(row_, 1)];
  std::uint8_t& end = row_end_[static_cast<std::size_t>(row_ - 1)];
  if (col_ - 1 > end) {
    FillWords(cells + end, static_cast<std::size_t>(col_ - 1 - end), row_fill_[static_cast<std::size_t>(row_ - 1)]);
    end = static_cast<std::uint8_t>(col_ - 1);
  }
  return cells;
}

std::size_t ScreenModel::PrintAscii(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && static_cast<unsigned char>(text[i]) < 0x80) {
    if (col_ > kScreenCols) {
      col_ = 1;
      MoveDown();
    }
    // Straight into the row: the cell in the current colours with the
    // character put in.
    Cell* cell = RowToWrite() + (col_ - 1);
    const std::size_t stop = std::min(n, i + static_cast<std::size_t>(kScreenCols + 1 - col_));
    Cell shown{0, fg_, bg_};
    std::size_t j = i;
    for (; j < stop; ++j) {
      const auto byte = static_cast<unsigned char>(text[j]);
      if (byte >= 0x80) break;
      shown.ch = byte;
      *cell++ = shown;
    }
    col_ += static_cast<int>(j - i);
    Touch(row_);
    std::uint8_t& end = row_end_[static_cast<std::size_t>(row_ - 1)];
    end = std::max(end, static_cast<std::uint8_t>(col_ - 1));
    i = j;
  }
  if (i > 0) ++changes_;
  return i;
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
  std::copy(row_end_.begin() + 1, row_end_.begin() + kScrollBottom, row_end_.begin());
  std::copy(row_fill_.begin() + 1, row_fill_.begin() + kScrollBottom, row_fill_.begin());
  row_end_[kScrollBottom - 1] = 0;
  row_fill_[kScrollBottom - 1] = Cell{U' ', fg_, bg_};
  row_ = kScrollBottom;
  for (int r = 1; r <= kScrollBottom; ++r) Touch(r);
  ++scrolls_;
}

}  // namespace gearflip
