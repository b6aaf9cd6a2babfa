// SPDX-License-Identifier: MIT
// The PC text screen as a plain cell model: 80x25 cells, a cursor that may
// stand at column 81 with a wrap pending, and a scroll area of rows 1-24.
// No I/O here; the renderer turns this into terminal bytes. Text comes in
// as UTF-8, read by common/utf8.h's rules.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

namespace gearflip {

constexpr int kScreenRows = 25;
constexpr int kScreenCols = 80;
constexpr int kScrollBottom = 24;  // row 25 lies outside the scroll area

struct Cell {
  char32_t ch = U' ';
  std::uint8_t fg = 7;  // 0-31: a palette number, plus 16 for blinking
  std::uint8_t bg = 0;  // 0-15: shown modulo 8
  std::uint16_t zero = 0;  // no padding: a cell is one word to copy and compare
  friend bool operator==(const Cell&, const Cell&) = default;
};

class ScreenModel {
 public:
  ScreenModel();

  void ClearScreen();
  // Raises IllegalFunctionCall for a value out of range; an omitted background
  // stays as it was.
  void SetColour(int fg, std::optional<int> bg = std::nullopt) {
    if (fg < 0 || fg > 31 || (bg && (*bg < 0 || *bg > 15))) RefuseColour();
    fg_ = static_cast<std::uint8_t>(fg);
    if (bg) bg_ = static_cast<std::uint8_t>(*bg);
  }
  // UTF-8 text; each code point takes one cell.
  void Print(std::string_view utf8);
  // The ASCII that `text` starts with; returns how many bytes that was.
  std::size_t PrintAscii(std::string_view text);
  void PrintChars(std::u32string_view text);
  void PutChar(char32_t ch);
  void LineEnd();
  void PrintLine(std::string_view utf8) {
    Print(utf8);
    LineEnd();
  }
  // Places the cursor (1-based; col may be 81 for a pending wrap).
  void MoveCursor(int row, int col);

  const Cell& At(int row, int col) const {
    return col > RowEnd(row) ? RowFill(row) : cells_[Index(row, col)];
  }
  // The row's cells, of which only those before its end (RowEnd) are read:
  // past it, what lies there says nothing.
  const Cell* RowCells(int row) const { return &cells_[Index(row, 1)]; }
  int CursorRow() const { return row_; }
  int CursorCol() const { return col_; }
  int Foreground() const { return fg_; }
  int Background() const { return bg_; }
  // How many times rows 1-24 have scrolled, so a line editor can follow its
  // own text up the screen.
  std::uint64_t ScrollCount() const { return scrolls_; }
  // Grows with every change to the cells or the cursor, so that a renderer
  // can tell an unchanged screen without looking at it.
  std::uint64_t Changes() const { return changes_; }
  // How many times the screen was cleared.
  std::uint64_t Clears() const { return clears_; }
  // Past this column (0-80) a row holds only RowFill(row), the blank the
  // clear or the scroll that emptied it left, so a renderer need not look,
  // and a clear need not write the cells.
  int RowEnd(int row) const { return row_end_[static_cast<std::size_t>(row - 1)]; }
  // Changes() as it stood after the last change to the row's cells: the same
  // figure again means the same cells, so a renderer tells an unchanged row
  // by one comparison.
  std::uint64_t RowChanges(int row) const { return row_changes_[static_cast<std::size_t>(row - 1)]; }
  const Cell& RowFill(int row) const { return row_fill_[static_cast<std::size_t>(row - 1)]; }

 private:
  static std::size_t Index(int row, int col) {
    return static_cast<std::size_t>((row - 1) * kScreenCols + (col - 1));
  }
  [[noreturn]] static void RefuseColour();
  void MoveDown();
  // The cursor's row, to be written from the cursor on: the cells before it
  // that lay past the row's end hold its fill.
  Cell* RowToWrite();
  void Touch(int row) { row_changes_[static_cast<std::size_t>(row - 1)] = ++changes_; }

  std::array<Cell, kScreenRows * kScreenCols> cells_;
  std::array<std::uint8_t, kScreenRows> row_end_{};
  std::array<Cell, kScreenRows> row_fill_{};
  std::array<std::uint64_t, kScreenRows> row_changes_{};
  int row_ = 1;
  int col_ = 1;
  std::uint8_t fg_ = 7;
  std::uint8_t bg_ = 0;
  std::uint64_t scrolls_ = 0;
  std::uint64_t changes_ = 0;
  std::uint64_t clears_ = 0;
};

// Sets `count` cells from `first` on to `value` by doubling copies, which
// take whole vectors, where a loop would store one cell at a time. For the
// one-word cells of the screen and of its renderer.
template <class Word>
void FillWords(Word* first, std::size_t count, const Word& value) {
  static_assert(sizeof(Word) == 8 && std::is_trivially_copyable_v<Word>);
  if (count == 0) return;
  first[0] = value;
  for (std::size_t done = 1; done < count; done *= 2) {
    std::memcpy(static_cast<void*>(first + done), first, std::min(done, count - done) * sizeof(Word));
  }
}

}  // namespace gearflip
