// SPDX-License-Identifier: MIT
// The cell model into console cells: the attribute words, and which cells a
// frame writes. The console itself is the oracle in console_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "console/cell_renderer.h"
#include "console/screen.h"

namespace gearflip {
namespace {

TEST(CellRenderer, PcColoursAreConsoleAttributes) {
  struct Case {
    int fg;
    int bg;
    std::uint16_t attributes;
  };
  // Console attribute bits: 1 blue, 2 green, 4 red, 8 bright; the same
  // four again, shifted by 4, for the background.
  const Case cases[] = {
      {7, 0, 0x07},   // light grey on black: the option rows
      {15, 0, 0x0F},  // white: the title
      {14, 0, 0x0E},  // yellow: the hot letters
      {12, 0, 0x0C},  // light red
      {1, 0, 0x01},   // blue is bit 0, as on the PC
      {4, 2, 0x24},   // red on green
      {0, 9, 0x10},   // a bright background shows as its dark half
      {28, 0, 0x8C},  // blinking light red: light red on a bright background
      {16, 0, 0x80},  // blinking black
      {31, 7, 0xFF},
  };
  for (const Case& c : cases) {
    ScreenModel m;
    m.SetColour(c.fg, c.bg);
    m.PutChar(U'x');
    EXPECT_EQ(CellAttributes(m.At(1, 1)), c.attributes) << "fg " << c.fg << " bg " << c.bg;
  }
}

TEST(CellRenderer, TheFirstFrameClearsAndWritesEveryCell) {
  CellRenderer r;
  ScreenModel m;
  m.Print("Hi");
  const ConsoleFrame f = r.Frame(m);
  EXPECT_TRUE(f.clear);
  ASSERT_EQ(f.runs.size(), 25u);
  for (int row = 0; row < 25; ++row) {
    EXPECT_EQ(f.runs[static_cast<std::size_t>(row)].row, row);
    EXPECT_EQ(f.runs[static_cast<std::size_t>(row)].col, 0);
    EXPECT_EQ(f.runs[static_cast<std::size_t>(row)].chars.size(), 80u);
    EXPECT_EQ(f.runs[static_cast<std::size_t>(row)].attributes.size(), 80u);
  }
  EXPECT_EQ(f.runs[0].chars.substr(0, 3), u"Hi ");
  EXPECT_EQ(f.runs[0].attributes[0], 0x07);
}

TEST(CellRenderer, LaterFramesWriteOnlyWhatChanged) {
  CellRenderer r;
  ScreenModel m;
  r.Frame(m);
  EXPECT_TRUE(r.Frame(m).runs.empty()) << "nothing changed, nothing written";

  m.MoveCursor(3, 10);
  m.PutChar(U'a');  // col 10
  m.MoveCursor(3, 13);
  m.PutChar(U'b');  // col 13: two unchanged cells apart, one run
  m.MoveCursor(3, 40);
  m.PutChar(U'c');  // far away: a run of its own
  m.MoveCursor(5, 1);
  m.SetColour(14);
  m.PutChar(U' ');  // the same blank in a new colour is a change
  const ConsoleFrame f = r.Frame(m);
  EXPECT_FALSE(f.clear);
  ASSERT_EQ(f.runs.size(), 3u);
  EXPECT_EQ(f.runs[0].row, 2);
  EXPECT_EQ(f.runs[0].col, 9);
  EXPECT_EQ(f.runs[0].chars, u"a  b");
  EXPECT_EQ(f.runs[0].attributes.size(), 4u);
  EXPECT_EQ(f.runs[1].col, 39);
  EXPECT_EQ(f.runs[1].chars.size(), 1u);
  EXPECT_EQ(f.runs[2].row, 4);
  EXPECT_EQ(f.runs[2].attributes[0], 0x0E);

  r.Invalidate();
  EXPECT_EQ(r.Frame(m).runs.size(), 25u) << "after a child process, every cell again";
}

TEST(CellRenderer, CharactersThatAConsoleCellCannotHoldBecomeGlyphs) {
  CellRenderer r;
  ScreenModel m;
  m.PrintChars(U"\x01\x1b\x7f\U0001F600\u00E9\u2588");
  const ConsoleFrame f = r.Frame(m);
  const std::u16string& row = f.runs[0].chars;
  EXPECT_EQ(row[0], 0x263A) << "the PC's glyph for 1";
  EXPECT_EQ(row[1], 0x2190) << "Esc shows its glyph, never acts";
  EXPECT_EQ(row[2], 0x2302);
  EXPECT_EQ(row[3], 0xFFFD) << "beyond the basic plane";
  EXPECT_EQ(row[4], 0x00E9);
  EXPECT_EQ(row[5], 0x2588);
  EXPECT_EQ(row[6], u' ');
}

TEST(CellRenderer, ASmallerWindowShowsTheTopLeftAndTheCursorInsideIt) {
  CellRenderer r;
  r.SetSize(24, 60);
  ScreenModel m;
  m.MoveCursor(25, 81);
  const ConsoleFrame f = r.Frame(m);
  ASSERT_EQ(f.runs.size(), 24u);
  EXPECT_EQ(f.runs[0].chars.size(), 60u);
  EXPECT_EQ(f.cursor_row, 23);
  EXPECT_EQ(f.cursor_col, 59);

  ScreenModel full;
  full.MoveCursor(2, 81);  // a pending wrap shows in column 80
  r.SetSize(25, 80);
  const ConsoleFrame g = r.Frame(full);
  EXPECT_TRUE(g.clear) << "a new window shape starts over";
  EXPECT_EQ(g.cursor_row, 1);
  EXPECT_EQ(g.cursor_col, 79);
}

}  // namespace
}  // namespace gearflip
