// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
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

TEST(ScreenModel, EightyCharacterLineMovesDownOneRowNotTwo) {
  ScreenModel m;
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
  m.MoveCursor(25, 1);
  m.Print("status row");
  for (int r = 1; r <= 24; ++r) {
    m.MoveCursor(r, 1);
    m.Print("row " + std::to_string(r));
  }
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
  for (const Case& c : {Case{32, 0}, Case{-1, 0}, Case{7, 16}, Case{7, -1}}) {
    EXPECT_THROW(m.SetColour(c.fg, c.bg), BasicError);
  }
  EXPECT_EQ(m.Foreground(), 12) << "a refused call changes nothing";
  m.SetColour(31, 15);
  EXPECT_EQ(m.Foreground(), 31);
}

// A renderer skips what lies past a row's end, and a row whose count of
// changes stands still, so neither may ever be wrong: past a row's end
// every cell is the row's fill, and a row whose count is as before holds
// the cells it held, through prints that wrap, scrolls, clears in new
// colours and writes anywhere.
TEST(ScreenModel, PastARowsEndLiesOnlyItsFillAndAnUnchangedCountMeansUnchangedCells) {
  std::mt19937 rng(7);
  ScreenModel m;
  std::vector<std::vector<Cell>> before(kScreenRows);
  std::vector<std::uint64_t> counts(kScreenRows);
  for (int step = 0; step < 3000; ++step) {
    for (int r = 1; r <= kScreenRows; ++r) {
      before[static_cast<std::size_t>(r - 1)].assign(&m.At(r, 1), &m.At(r, 1) + kScreenCols);
      counts[static_cast<std::size_t>(r - 1)] = m.RowChanges(r);
    }
    switch (rng() % 7) {
      case 0: m.Print(std::string(rng() % 120, static_cast<char>('a' + rng() % 26))); break;
      case 1: m.Print("\xc3\xa9t\xc3\xa9 \xff"); break;
      case 2: m.PutChar(rng() % 2 == 0 ? U' ' : U'\u2592'); break;
      case 3: m.LineEnd(); break;
      case 4: m.MoveCursor(static_cast<int>(rng() % 25) + 1, static_cast<int>(rng() % 81) + 1); break;
      case 5: m.SetColour(static_cast<int>(rng() % 32), static_cast<int>(rng() % 16)); break;
      default: if (rng() % 8 == 0) m.ClearScreen(); break;
    }
    for (int r = 1; r <= kScreenRows; ++r) {
      for (int c = m.RowEnd(r) + 1; c <= kScreenCols; ++c) {
        ASSERT_EQ(m.At(r, c), m.RowFill(r)) << "step " << step << ", row " << r << ", column " << c;
      }
      if (m.RowChanges(r) == counts[static_cast<std::size_t>(r - 1)]) {
        ASSERT_TRUE(std::equal(&m.At(r, 1), &m.At(r, 1) + kScreenCols, before[static_cast<std::size_t>(r - 1)].begin()))
            << "step " << step << ", row " << r;
      }
    }
  }
}

TEST(Utf8, MalformedBytesBecomeReplacementCharacters) {
  EXPECT_EQ(DecodeUtf8("a\xC3\xA9z"), U"a\u00E9z");
  EXPECT_EQ(DecodeUtf8("\xFF\xC3"), U"\uFFFD\uFFFD");
  EXPECT_EQ(DecodeUtf8("\xC0\x80"), U"\uFFFD\uFFFD") << "overlong NUL";
  EXPECT_EQ(DecodeUtf8("\xED\xA0\x80"), U"\uFFFD\uFFFD\uFFFD") << "surrogate";
}

}  // namespace
}  // namespace gearflip
