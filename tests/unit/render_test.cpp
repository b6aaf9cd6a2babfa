// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/render.h"
#include "platform/screen.h"
#include "support/vterm_screen.h"

namespace gearflip {
namespace {

using test::AnsiIndexOfPc;
using test::VtScreen;

// Every cell the terminal shows matches the model: character and colours.
void ExpectSameScreen(const ScreenModel& m, const VtScreen& vt, int rows = kScreenRows) {
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= kScreenCols; ++c) {
      const Cell& want = m.At(r, c);
      const test::VtCell got = vt.Cell(r, c);
      ASSERT_EQ(got.ch, VisibleChar(want.ch)) << "row " << r << " col " << c;
      ASSERT_EQ(got.fg, AnsiIndexOfPc(want.fg & 15)) << "row " << r << " col " << c;
      ASSERT_EQ(got.bg, AnsiIndexOfPc(want.bg & 7)) << "row " << r << " col " << c;
      ASSERT_EQ(got.blink, want.fg >= 16) << "row " << r << " col " << c;
    }
  }
}

TEST(Renderer, PcPaletteMapsToAnsiWithBlueAndRedSwapped) {
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(PcToAnsi(pc), expected[pc]) << pc;
}

TEST(Renderer, ColoursBlinkScrollingAndPendingWrapReachTheTerminalAsInTheModel) {
  ScreenModel m;
  Renderer r;
  VtScreen vt;
  m.SetColour(28, 0);
  m.Print("ERROR!");
  m.SetColour(12, 0);
  m.PrintLine(" text");
  for (int colour = 1; colour <= 15; ++colour) {
    m.SetColour(colour);
    m.PrintLine("DOS RULES!!!");
  }
  vt.Feed(r.Frame(m));
  ExpectSameScreen(m, vt);
  for (int colour = 1; colour <= 15; ++colour) {  // scrolls from the 21st line on
    m.SetColour(colour, colour % 8);
    m.PrintLine("DOS RULES!!!");
  }
  m.Print(std::string(80, '#'));  // leaves a pending wrap
  vt.Feed(r.Frame(m));
  ExpectSameScreen(m, vt);
  m.Print("w");
  vt.Feed(r.Frame(m));
  ExpectSameScreen(m, vt);
  EXPECT_EQ(vt.CursorRow(), m.CursorRow());
  EXPECT_EQ(vt.CursorCol(), m.CursorCol());
}

TEST(Renderer, RandomOperationsKeepTerminalAndModelIdentical) {
  std::mt19937 rng(1234);
  ScreenModel m;
  Renderer r;
  VtScreen vt;
  for (int step = 0; step < 400; ++step) {
    switch (rng() % 6) {
      case 0: m.SetColour(static_cast<int>(rng() % 32), static_cast<int>(rng() % 16)); break;
      case 1: m.Print(std::string(rng() % 90, static_cast<char>('A' + rng() % 26))); break;
      case 2: m.LineEnd(); break;
      case 3: m.MoveCursor(static_cast<int>(rng() % 25) + 1, static_cast<int>(rng() % 81) + 1); break;
      case 4: if (rng() % 10 == 0) m.ClearScreen(); break;
      case 5: m.PutChar(static_cast<char32_t>(rng() % 0x80)); break;
    }
    if (rng() % 3 == 0) vt.Feed(r.Frame(m));
  }
  vt.Feed(r.Frame(m));
  ExpectSameScreen(m, vt);
}

TEST(Renderer, AnUnchangedScreenCostsNoBytesAndOneCellCostsFew) {
  ScreenModel m;
  Renderer r;
  m.PrintLine("Korvane DOS Version 1.22p");
  const std::string first = r.Frame(m);
  EXPECT_GT(first.size(), 2000u);
  EXPECT_EQ(r.Frame(m), "");
  m.MoveCursor(1, 1);
  m.Print("k");
  EXPECT_LT(r.Frame(m).size(), 40u);
  r.Invalidate();
  EXPECT_GT(r.Frame(m).size(), 2000u) << "a repaint after resize or a child sends everything";
}

TEST(Renderer, OutsideTextCannotMoveTheCursorOrRetitleTheTerminal) {
  ScreenModel m;
  Renderer r;
  VtScreen vt;
  // A directory name made to attack a terminal: OSC title, cursor home, CSI, C1 CSI.
  m.Print("/tmp/\x1b]0;owned\x07\x1b[H\r\n\x9b" "2J\x7f" "end");
  const std::string bytes = r.Frame(m);
  vt.Feed(bytes);
  ExpectSameScreen(m, vt);
  std::size_t escapes = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1b) {
      ++escapes;
      ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '[') << "only our own CSI sequences";
    }
    ASSERT_FALSE(c == 0x07 || c == '\r' || c == '\n' || c == 0x08) << "control byte at " << i;
  }
  EXPECT_GT(escapes, 0u);
  EXPECT_EQ(vt.Row(1).rfind("/tmp/\u2190", 0), 0u) << "Esc shows as the PC's arrow glyph";
}

// A character the renderer lets through must take exactly one column on a
// real terminal, or the rest of its row would shift.
TEST(Renderer, EveryCharacterLetThroughTakesOneColumn) {
  VtScreen vt(1, 80);
  std::string bytes;
  for (char32_t ch = 0x20; ch < 0x30000; ++ch) {
    if (VisibleChar(ch) != ch) continue;
    bytes = "\x1b[H\x1b[2K";
    AppendUtf8(bytes, ch);
    bytes += 'X';
    vt.Feed(bytes);
    ASSERT_EQ(vt.Cell(1, 1).ch, ch) << "U+" << std::hex << static_cast<unsigned>(ch);
    ASSERT_EQ(vt.Cell(1, 2).ch, U'X') << "U+" << std::hex << static_cast<unsigned>(ch);
  }
  EXPECT_EQ(VisibleChar(U'\u0600'), U'\uFFFD');
  EXPECT_EQ(VisibleChar(U'\U0001F946'), U'\uFFFD');
  EXPECT_EQ(VisibleChar(U'\u00E9'), U'\u00E9');
  EXPECT_EQ(VisibleChar(U'\u0416'), U'\u0416');
}

TEST(Renderer, TrueColourTerminalsGetTheVgaValues) {
  ScreenModel m;
  Renderer r(TerminalShape{25, 80, true});
  VtScreen vt;
  m.SetColour(6, 1);
  m.Print("b");
  m.SetColour(14, 0);
  m.Print("y");
  vt.Feed(r.Frame(m));
  const test::VtCell brown = vt.Cell(1, 1);
  ASSERT_TRUE(brown.fg_rgb && brown.bg_rgb);
  EXPECT_EQ(brown.fg_value, 0xAA5500u);
  EXPECT_EQ(brown.bg_value, 0x0000AAu);
  EXPECT_EQ(vt.Cell(1, 2).fg_value, 0xFFFF55u);
  EXPECT_EQ(vt.Cell(1, 3).bg_value, 0x000000u) << "background 0 is real black";
}

TEST(Renderer, A24RowTerminalShowsRows1To24) {
  ScreenModel m;
  Renderer r(TerminalShape{24, 80, false});
  VtScreen vt(24, 80);
  for (int i = 1; i <= 30; ++i) m.PrintLine("line " + std::to_string(i));
  vt.Feed(r.Frame(m));
  ExpectSameScreen(m, vt, 24);
  EXPECT_EQ(vt.Row(1), "line 8");
  EXPECT_EQ(vt.CursorRow(), 24);
}

}  // namespace
}  // namespace gearflip
