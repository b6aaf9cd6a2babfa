// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "common/errors.h"
#include "console/screen.h"
#include "common/utf8.h"
#include "support/screen_rows.h"

namespace gearflip {
namespace {

using test::ModelRow;

// Checks the screen model's rules for wrap, scroll, clear and colours, first in small cases on a
// fresh model, then in a long random run. The small cases print text and read back the cursor,
// single cells or a row's text. The random run gives the same step to ScreenModel and to
// PlainScreen and compares the whole grid after it, so PlainScreen sets the expected result and
// must keep the same 1-based positions and pending wrap. The last test covers DecodeUtf8 alone,
// whose replacement characters the random run also expects from Print.
TEST(ScreenModel, EightyCharacterLineMovesDownOneRowNotTwo) {
  ScreenModel m;
  // The 80th character leaves the cursor at column 81 of row 1, and the line end then goes to row
  // 2. A wrap made at once would add a second step and end on row 3.
  m.PrintLine(std::string(80, 'x'));
  EXPECT_EQ(m.CursorRow(), 2);
  EXPECT_EQ(m.CursorCol(), 1);
  EXPECT_EQ(ModelRow(m, 2), "");
}

TEST(ScreenModel, WrapIsPendingAtColumn81UntilTheNextCharacter) {
  ScreenModel m;
  m.Print(std::string(80, 'a'));
  EXPECT_EQ(m.CursorRow(), 1);
  EXPECT_EQ(m.CursorCol(), 81);
  m.Print("b");
  EXPECT_EQ(m.CursorRow(), 2);
  EXPECT_EQ(m.CursorCol(), 2);
  EXPECT_EQ(ModelRow(m, 2), "b");
}

TEST(ScreenModel, LineEndOnRow24ScrollsOnlyRows1To24) {
  ScreenModel m;
  // Row 25 is filled first so that a scroll reaching too far would show there.
  m.MoveCursor(25, 1);
  m.Print("status row");
  for (int r = 1; r <= 24; ++r) {
    m.MoveCursor(r, 1);
    m.Print("row " + std::to_string(r));
  }
  // Changed only after the rows are printed, so background 2 on row 24 can come from nowhere but
  // the scroll.
  m.SetColour(4, 2);
  m.LineEnd();  // on row 24
  EXPECT_EQ(ModelRow(m, 1), "row 2");
  EXPECT_EQ(ModelRow(m, 23), "row 24");
  EXPECT_EQ(ModelRow(m, 24), "");
  EXPECT_EQ(m.At(24, 1).bg, 2) << "the new row 24 is blank in the current colours";
  EXPECT_EQ(ModelRow(m, 25), "status row");
  EXPECT_EQ(m.CursorRow(), 24);
  EXPECT_EQ(m.ScrollCount(), 1u);
}

TEST(ScreenModel, MovingDownFromRow25ScrollsTheAreaAboveAndLandsOnRow24) {
  ScreenModel m;
  m.Print("top");
  m.MoveCursor(25, 1);
  m.PrintLine("bottom");
  EXPECT_EQ(m.CursorRow(), 24);
  EXPECT_EQ(ModelRow(m, 25), "bottom");
  EXPECT_EQ(ModelRow(m, 1), "");
}

TEST(ScreenModel, ClearScreenFillsAll25RowsInTheCurrentColoursAndHomesTheCursor) {
  ScreenModel m;
  m.Print("junk");
  m.SetColour(28, 1);
  m.ClearScreen();
  EXPECT_EQ(m.CursorRow(), 1);
  EXPECT_EQ(m.CursorCol(), 1);
  for (int r : {1, 25}) {
    // "junk" covered only columns 1 to 4, so the colours at column 80 must come from the clear
    // itself.
    EXPECT_EQ(m.At(r, 80).ch, U' ');
    EXPECT_EQ(m.At(r, 80).fg, 28);
    EXPECT_EQ(m.At(r, 80).bg, 1);
  }
}

TEST(ScreenModel, SetColourKeepsAnOmittedBackgroundAndRefusesOutOfRange) {
  ScreenModel m;
  m.SetColour(28, 0);
  m.SetColour(12);
  EXPECT_EQ(m.Foreground(), 12);
  EXPECT_EQ(m.Background(), 0);
  struct Case {
    int fg;
    std::optional<int> bg;
  };
  // One value is out of range in each case, the limits being 0 to 31 and 0 to 15. The last two
  // pair a valid foreground 7 with a bad background: setting the foreground before checking both
  // would leave 7 instead of 12.
  for (const Case& c : {Case{32, 0}, Case{-1, 0}, Case{7, 16}, Case{7, -1}}) {
    EXPECT_THROW(m.SetColour(c.fg, c.bg), BasicError);
  }
  EXPECT_EQ(m.Foreground(), 12) << "a refused call changes nothing";
  m.SetColour(31, 15);
  EXPECT_EQ(m.Foreground(), 31);
}

// The PC screen as plainly as it can be kept: every cell stored, each
// character put in one at a time. What the model must always show.
class PlainScreen {
 public:
  // The cells have no initial value of their own. The colours do, and they are set before this
  // body runs, so the first screen is blank in 7 on 0.
  PlainScreen() { Clear(); }
  void Clear() {
    for (auto& row : cells_) row.fill(Cell{U' ', fg_, bg_});
    row_ = col_ = 1;
  }
  void Colour(int fg, int bg) {
    fg_ = static_cast<std::uint8_t>(fg);
    bg_ = static_cast<std::uint8_t>(bg);
  }
  // The wrap is made when the next character arrives, not when the row fills. From column 1, 80
  // characters leave col_ at 81 on the same row, and the 81st goes to column 1 of the next.
  void Put(char32_t ch) {
    if (col_ > kScreenCols) {
      col_ = 1;
      Down();
    }
    cells_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(col_ - 1)] = Cell{ch, fg_, bg_};
    ++col_;
  }
  void Put(std::u32string_view text) {
    for (char32_t ch : text) Put(ch);
  }
  // Resetting the column drops a pending wrap, so a line end at column 81 moves down one row.
  void LineEnd() {
    col_ = 1;
    Down();
  }
  void Move(int row, int col) {
    row_ = row;
    col_ = col;
  }
  const Cell& At(int row, int col) const {
    return cells_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)];
  }

 private:
  // Row 25 takes the scrolling branch too, so leaving it moves the area above and puts the cursor
  // on row 24. The copy runs upwards through the index so that a row is read before it is
  // overwritten, and the row below the area is not touched.
  void Down() {
    if (row_ < kScrollBottom) {
      ++row_;
      return;
    }
    for (std::size_t r = 0; r + 1 < kScrollBottom; ++r) cells_[r] = cells_[r + 1];
    cells_[kScrollBottom - 1].fill(Cell{U' ', fg_, bg_});
    row_ = kScrollBottom;
  }
  std::array<std::array<Cell, kScreenCols>, kScreenRows> cells_;
  int row_ = 1;
  int col_ = 1;
  std::uint8_t fg_ = 7;
  std::uint8_t bg_ = 0;
};

// A renderer skips what lies past a row's end, and a row whose count of
// changes stands still, and a clear writes no cell, so none of it may ever
// be wrong: every cell is what a plain screen shows after the same steps,
// and a row whose count is as before holds the cells it held, through
// prints that wrap, scrolls, clears in new colours and writes anywhere.
TEST(ScreenModel, EveryCellIsAsOnAPlainScreenAndAnUnchangedCountMeansUnchangedCells) {
  // The fixed seed makes the run repeat, so the step named in a failure can be reached again.
  std::mt19937 rng(7);
  ScreenModel m;
  PlainScreen plain;
  auto row_of = [&m](int r) {
    std::vector<Cell> cells;
    for (int c = 1; c <= kScreenCols; ++c) cells.push_back(m.At(r, c));
    return cells;
  };
  std::vector<std::vector<Cell>> before(kScreenRows);
  std::vector<std::uint64_t> counts(kScreenRows);
  for (int step = 0; step < 3000; ++step) {
    for (int r = 1; r <= kScreenRows; ++r) {
      before[static_cast<std::size_t>(r - 1)] = row_of(r);
      counts[static_cast<std::size_t>(r - 1)] = m.RowChanges(r);
    }
    switch (rng() % 7) {
      case 0: {
        // Up to 119 characters: 119 from column 60 put 21 on that row, 80 on the next and 18 on a
        // third. Length 0 also occurs and must change nothing.
        const std::string text(rng() % 120, static_cast<char>('a' + rng() % 26));
        m.Print(text);
        for (char ch : text) plain.Put(static_cast<char32_t>(ch));
        break;
      }
      case 1:
        // The plain screen has no decoder, so it gets the text already decoded: seven bytes give
        // five characters, the lone last byte becoming U+FFFD.
        m.Print("\xc3\xa9t\xc3\xa9 \xff");
        plain.Put(U"\u00e9t\u00e9 \uFFFD");
        break;
      case 2: {
        const char32_t ch = rng() % 2 == 0 ? U' ' : U'\u2592';
        m.PutChar(ch);
        plain.Put(ch);
        break;
      }
      case 3:
        m.LineEnd();
        plain.LineEnd();
        break;
      case 4: {
        const int row = static_cast<int>(rng() % 25) + 1;
        // Column 81 is included, which starts a step with the wrap pending though nothing was
        // printed.
        const int col = static_cast<int>(rng() % 81) + 1;
        m.MoveCursor(row, col);
        plain.Move(row, col);
        break;
      }
      case 5: {
        const int fg = static_cast<int>(rng() % 32);
        const int bg = static_cast<int>(rng() % 16);
        m.SetColour(fg, bg);
        plain.Colour(fg, bg);
        break;
      }
      default:
        // A clear comes about once in 56 steps, some 54 times in the run, leaving time for the
        // screen to fill and scroll in between.
        if (rng() % 8 == 0) {
          m.ClearScreen();
          plain.Clear();
        }
        break;
    }
    for (int r = 1; r <= kScreenRows; ++r) {
      for (int c = 1; c <= kScreenCols; ++c) {
        ASSERT_EQ(m.At(r, c), plain.At(r, c)) << "step " << step << ", row " << r << ", column " << c;
      }
      for (int c = m.RowEnd(r) + 1; c <= kScreenCols; ++c) {
        ASSERT_EQ(plain.At(r, c), m.RowFill(r)) << "step " << step << ", row " << r << ", column " << c;
      }
      // This holds one way only: a count that moved while the cells stayed equal is allowed.
      if (m.RowChanges(r) == counts[static_cast<std::size_t>(r - 1)]) {
        ASSERT_EQ(row_of(r), before[static_cast<std::size_t>(r - 1)]) << "step " << step << ", row " << r;
      }
    }
  }
}

TEST(Utf8, MalformedBytesBecomeReplacementCharacters) {
  EXPECT_EQ(DecodeUtf8("a\xC3\xA9z"), U"a\u00E9z");
  EXPECT_EQ(DecodeUtf8("\xFF\xC3"), U"\uFFFD\uFFFD");
  // A bad sequence gives one replacement for each of its bytes, not one for the whole: two here,
  // three for the surrogate below.
  EXPECT_EQ(DecodeUtf8("\xC0\x80"), U"\uFFFD\uFFFD") << "overlong NUL";
  EXPECT_EQ(DecodeUtf8("\xED\xA0\x80"), U"\uFFFD\uFFFD\uFFFD") << "surrogate";
}

}  // namespace
}  // namespace gearflip
