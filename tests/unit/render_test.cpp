// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/render.h"
#include "console/screen.h"
#include "common/utf8.h"
#include "support/menu_screen.h"
#include "support/vterm_screen.h"
#include "terminal_oracle.h"

namespace gearflip {
namespace {

using test::EraseInDefaultBackground;
using test::ShowsModel;
using test::VtScreen;

constexpr TerminalShape kErasing{25, 80, ColourMode::kPalette, true, true};
constexpr TerminalShape kNotErasing{25, 80, ColourMode::kPalette, false, false};
// As terminfo and the environment describe them: rows, columns, colour
// mode, erase in the background, CHA/VPA/CNL/CPL, colours, pending wrap.
// kXterm holds to the palette, as an unknown terminal is drawn.
constexpr TerminalShape kXterm{25, 80, ColourMode::kPalette, true, true, 256, true};
constexpr TerminalShape kXtermCube{25, 80, ColourMode::kCube, true, true, 256, true};
constexpr TerminalShape kTrueColour{25, 80, ColourMode::kDirect, true, true, 256, true};
constexpr TerminalShape kLinuxConsole{25, 80, ColourMode::kPalette, true, true, 8, true};
constexpr TerminalShape kGnuScreen{25, 80, ColourMode::kPalette, false, true, 8, true};
constexpr TerminalShape kVt100{25, 80, ColourMode::kPalette, false, false, 0, true};
constexpr TerminalShape kAnsi{25, 80, ColourMode::kPalette, false, false, 8, false};

// What every full repaint starts with: no scroll region, origin mode off,
// insert mode off, ASCII in G0 and shifted in, autowrap on, normal screen,
// the cursor shown.
constexpr std::string_view kModeResets = "\x1b[r\x1b[?6l\x1b[4l\x1b(B\x0f\x1b[?7h\x1b[?5l\x1b[?25h";

// The terminal for a shape: erases of a terminal that does not fill them
// with the current background are played in a colour no cell asks for.
// A terminal with no colours has no other background to leave.
void Feed(VtScreen& vt, const TerminalShape& shape, std::string_view bytes) {
  const bool erase_shows = shape.erase_fills_background || shape.colours == 0;
  vt.Feed(erase_shows ? std::string(bytes) : EraseInDefaultBackground(bytes));
}

// A terminal left in a state nothing of ours produced: text in odd colours,
// reverse video and bold, everywhere.
void FillWithJunk(VtScreen& vt) {
  std::string junk = "\x1b[1;7;35;46m";
  for (int i = 0; i < 25 * 80; ++i) junk += static_cast<char>('a' + i % 26);
  vt.Feed(junk + "\x1b[3;9H");
}

TEST(Renderer, PcPaletteMapsToAnsiWithBlueAndRedSwapped) {
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(PcToAnsi(pc), expected[pc]) << pc;
}

TEST(Renderer, ColoursBlinkScrollingAndPendingWrapReachTheTerminalAsInTheModel) {
  for (const TerminalShape& shape : {kErasing, kNotErasing}) {
    SCOPED_TRACE(shape.erase_fills_background ? "erase fills the background" : "erase leaves the default");
    ScreenModel m;
    Renderer r(shape);
    VtScreen vt;
    m.SetColour(28, 0);
    m.Print("ERROR!");
    m.SetColour(12, 0);
    m.PrintLine(" text");
    for (int colour = 1; colour <= 15; ++colour) {
      m.SetColour(colour);
      m.PrintLine("DOS RULES!!!");
    }
    Feed(vt, shape, r.Frame(m));
    ASSERT_TRUE(ShowsModel(m, vt));
    for (int colour = 1; colour <= 15; ++colour) {  // scrolls from the 21st line on
      m.SetColour(colour, colour % 8);
      m.PrintLine("DOS RULES!!!");
    }
    m.Print(std::string(80, '#'));  // leaves a pending wrap
    Feed(vt, shape, r.Frame(m));
    ASSERT_TRUE(ShowsModel(m, vt));
    m.Print("w");
    Feed(vt, shape, r.Frame(m));
    ASSERT_TRUE(ShowsModel(m, vt));
  }
}

TEST(Renderer, AFrameSendsOnlyWhatShowsAndARepaintStandsOnItsOwn) {
  ScreenModel m;
  Renderer r(kErasing);
  VtScreen vt;
  FillWithJunk(vt);
  const std::string text = "Korvane DOS Version 1.22p";
  m.PrintLine(text);
  const std::string first(r.Frame(m));
  vt.Feed(first);
  ASSERT_TRUE(ShowsModel(m, vt));
  // The text, one erase of the whole screen, and a few moves and colours:
  // the blank cells cost nothing.
  EXPECT_LE(first.size(), kModeResets.size() + text.size() + 40) << "the first frame";
  EXPECT_EQ(r.Frame(m), "") << "an unchanged screen";
  EXPECT_EQ(r.Frame(m, true), "\a") << "a bell on an unchanged screen is the bell alone";
  m.MoveCursor(1, 1);
  m.Print("k");
  const std::string one(r.Frame(m));
  EXPECT_LT(one.size(), 16u) << "one cell";
  vt.Feed(one);
  ASSERT_TRUE(ShowsModel(m, vt));

  // After a child process or a resize, the frame alone must bring back the
  // screen, whatever the terminal then holds.
  r.Invalidate();
  const std::string repaint(r.Frame(m));
  VtScreen other;
  FillWithJunk(other);
  other.Feed(repaint);
  ASSERT_TRUE(ShowsModel(m, other));
  EXPECT_LE(repaint.size(), kModeResets.size() + text.size() + 40);

  // Where an erase leaves the terminal's own background, every cell is written.
  Renderer plain(kNotErasing);
  const std::string whole(plain.Frame(m));
  EXPECT_GE(whole.size(), 25u * 80u);
  VtScreen third;
  FillWithJunk(third);
  Feed(third, kNotErasing, whole);
  ASSERT_TRUE(ShowsModel(m, third));
}

std::string Readable(std::string_view bytes);

// After a clear of the model that leaves none of its text where the
// terminal shows it, the terminal is cleared too where an erase fills in the
// background, and the new screen painted onto the blanks; where an erase
// leaves the terminal's own background, every cell is written instead. A
// clear that draws the same text again sends nothing.
TEST(Renderer, AClearOfTheModelClearsTheTerminalWhereAnEraseFillsInTheBackground) {
  for (const TerminalShape& shape : {kXterm, kVt100, kNotErasing}) {
    const bool erases = shape.erase_fills_background || shape.colours == 0;
    SCOPED_TRACE(erases ? "erase fills the background" : "erase leaves the default");
    ScreenModel m;
    Renderer r(shape);
    VtScreen vt;
    for (int row = 1; row <= 23; ++row) m.PrintLine("a row of the old screen, number " + std::to_string(row));
    Feed(vt, shape, r.Frame(m));
    m.ClearScreen();
    m.SetColour(14);
    m.PrintLine("/tmp/game");
    m.SetColour(7);
    m.PrintLine("GAME    .NEW");
    const std::string bytes(r.Frame(m));
    Feed(vt, shape, bytes);
    EXPECT_TRUE(ShowsModel(m, vt, shape.colour_mode, shape.colours));
    EXPECT_EQ(bytes.find(kModeResets), std::string::npos) << "no repaint: the modes stand";
    EXPECT_EQ(bytes.find("\x1b[2J") != std::string::npos, erases) << Readable(bytes);
    if (erases) {
      EXPECT_LE(bytes.size(), 9u + 12u + 25u) << "the text, an erase, two colours, a few moves: " << Readable(bytes);
    }
    m.ClearScreen();
    m.SetColour(14);
    m.PrintLine("/tmp/game");
    m.SetColour(7);
    m.PrintLine("GAME    .NEW");
    EXPECT_EQ(r.Frame(m), "") << "the same text again";
  }
}

// A row painted onto blanks again goes out as it did before only from the
// same colours: here the row above it leaves them yellow the second time.
// And a screen drawn again after a flash comes back whole each time.
TEST(Renderer, ARowPaintedAgainOntoBlanksComesOutRightFromAnyPen) {
  for (const TerminalShape& shape : {kXterm, kLinuxConsole, kVt100}) {
    SCOPED_TRACE(std::to_string(shape.colours) + " colours");
    ScreenModel m;
    Renderer r(shape);
    VtScreen vt;
    auto screen = [&](int first_fg) {
      m.SetColour(7, 0);
      m.ClearScreen();
      m.SetColour(first_fg);
      m.PrintLine("first row");
      m.SetColour(7);
      m.PrintLine("second row, the same each time");
      m.Print("prompt? ");
    };
    auto flash = [&] {
      m.SetColour(7, 0);
      m.ClearScreen();
      m.PrintLine("/tmp/listing");
    };
    for (const int first_fg : {7, 14, 7, 7}) {
      screen(first_fg);
      Feed(vt, shape, r.Frame(m));
      ASSERT_TRUE(ShowsModel(m, vt, shape.colour_mode, shape.colours)) << first_fg;
      flash();
      Feed(vt, shape, r.Frame(m));
      ASSERT_TRUE(ShowsModel(m, vt, shape.colour_mode, shape.colours)) << "the flash";
    }
  }
}

TEST(Renderer, BlanksDifferingOnlyInTheirInvisibleForegroundAreLeftAloneButUnderTheCursor) {
  ScreenModel m;
  Renderer r(kErasing);
  VtScreen vt;
  m.PrintLine("a     b");
  m.MoveCursor(3, 1);
  vt.Feed(r.Frame(m));
  ASSERT_TRUE(ShowsModel(m, vt));
  m.SetColour(15, 0);
  m.MoveCursor(1, 2);
  m.Print("     ");
  m.MoveCursor(3, 1);
  EXPECT_EQ(r.Frame(m), "") << "white blanks on black look like grey ones";
  m.MoveCursor(1, 4);  // the cursor rests on a white blank now: some terminals draw it white
  const std::string bytes(r.Frame(m));
  vt.Feed(bytes);
  ASSERT_TRUE(ShowsModel(m, vt));
  EXPECT_LT(bytes.size(), 20u);
  m.SetColour(7, 1);
  m.MoveCursor(1, 2);
  m.Print("     ");  // a different background does show
  m.MoveCursor(3, 1);
  vt.Feed(r.Frame(m));
  ASSERT_TRUE(ShowsModel(m, vt));
}

TEST(Renderer, OutsideTextCannotMoveTheCursorOrRetitleTheTerminal) {
  ScreenModel m;
  Renderer r(kErasing);
  VtScreen vt;
  // A directory name made to attack a terminal: OSC title, cursor home, CSI, C1 CSI.
  m.Print("/tmp/\x1b]0;owned\x07\x1b[H\r\n\x9b" "2J\x7f" "end");
  std::string bytes(r.Frame(m));
  vt.Feed(bytes);
  ASSERT_TRUE(ShowsModel(m, vt));
  ASSERT_EQ(bytes.rfind(kModeResets, 0), 0u);
  bytes.erase(0, kModeResets.size());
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

// A character that the Console admits and the renderer lets through must
// take exactly one column on a real terminal, or the rest of its row would
// shift.
TEST(Renderer, EveryCharacterLetThroughTakesOneColumn) {
  VtScreen vt(1, 80);
  std::string bytes;
  for (char32_t ch = 0x20; ch < 0x30000; ++ch) {
    if (VisibleChar(AdmittedChar(ch)) != ch) continue;
    bytes = "\x1b[H\x1b[2K";
    AppendUtf8(bytes, ch);
    bytes += 'X';
    vt.Feed(bytes);
    ASSERT_EQ(vt.Cell(1, 1).ch, ch) << "U+" << std::hex << static_cast<unsigned>(ch);
    ASSERT_EQ(vt.Cell(1, 2).ch, U'X') << "U+" << std::hex << static_cast<unsigned>(ch);
  }
  EXPECT_EQ(AdmittedChar(U'\u4E00'), U'\uFFFD') << "wide";
  EXPECT_EQ(AdmittedChar(U'\u0301'), U'\uFFFD') << "no column of its own";
  EXPECT_EQ(VisibleChar(U'\u0600'), U'\uFFFD');
  EXPECT_EQ(VisibleChar(U'\U0001F946'), U'\uFFFD');
  EXPECT_EQ(VisibleChar(U'\u00E9'), U'\u00E9');
  EXPECT_EQ(VisibleChar(U'\u0416'), U'\u0416');
}

TEST(Renderer, TrueColourTerminalsGetTheVgaValues) {
  for (const bool erases : {false, true}) {
    ScreenModel m;
    const TerminalShape shape{25, 80, ColourMode::kDirect, erases, erases};
    Renderer r(shape);
    VtScreen vt;
    m.SetColour(6, 1);
    m.Print("b");
    m.SetColour(14, 0);
    m.Print("y");
    Feed(vt, shape, r.Frame(m));
    const test::VtCell brown = vt.Cell(1, 1);
    ASSERT_TRUE(brown.fg_rgb && brown.bg_rgb);
    EXPECT_EQ(brown.fg_value, 0xAA5500u);
    EXPECT_EQ(brown.bg_value, 0x0000AAu);
    EXPECT_EQ(vt.Cell(1, 2).fg_value, 0xFFFF55u);
    EXPECT_EQ(vt.Cell(1, 3).bg_value, 0x000000u) << "background 0 is real black";
    EXPECT_TRUE(ShowsModel(m, vt, ColourMode::kDirect));
  }
}

TEST(Renderer, A24RowTerminalShowsRows1To24) {
  ScreenModel m;
  Renderer r(TerminalShape{24, 80, ColourMode::kPalette, true, true});
  VtScreen vt(24, 80);
  for (int i = 1; i <= 30; ++i) m.PrintLine("line " + std::to_string(i));
  vt.Feed(r.Frame(m));
  ASSERT_TRUE(ShowsModel(m, vt));
  EXPECT_EQ(vt.Row(1), "line 8");
  EXPECT_EQ(vt.CursorRow(), 24);
}

// The frame's bytes with the escape shown, for a message.
std::string Readable(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) out += c == '\x1b' ? std::string("\\e") : std::string(1, c);
  return out;
}

// The cost rule, case by case: after a first frame of row 1 as ".", the
// gap's cells and "." with the cursor home, the cells on either side of the
// gap change and the cursor ends just past the second, so that the second
// frame is the first change, the gap printed over or moved past, the
// second change. Moving past costs ESC [ n C (3 bytes for one cell, 4 up to
// nine, 5 from ten) and the colour the second change needs from the pen as
// it stands; printing over costs the gap's characters, their colours, and
// the second change's colour from the pen they leave. A tie prints.
TEST(Renderer, TheCostRuleTakesTheShorterOfPrintingOverAGapAndMovingPastIt) {
  struct Case {
    const char* what;
    const char* gap;  // one cell per code point, unchanged between the frames
    int gap_fg;
    const char* first;
    int first_fg;
    const char* second;
    int second_fg;
    std::size_t bytes;
  };
  const Case cases[] = {
      {"one plain cell: printed (1) over ESC[C (3)", "a", 7, "X", 7, "Y", 7, 3},
      {"three plain cells: printed (3) over ESC[3C (4)", "aaa", 7, "X", 7, "Y", 7, 5},
      {"four plain cells: a tie (4 and 4)", "aaaa", 7, "X", 7, "Y", 7, 6},
      {"five plain cells: moved past (4) over printed (5)", "aaaaa", 7, "X", 7, "Y", 7, 6},
      {"nine plain cells: moved past", "aaaaaaaaa", 7, "X", 7, "Y", 7, 6},
      {"ten plain cells: a move of two digits (5)", "aaaaaaaaaa", 7, "X", 7, "Y", 7, 7},
      {"a colour change across the gap: printing needs two more", "a", 7, "X", 14, "Y", 14, 10},
      {"three cells, the changes in another colour than the gap", "aaa", 7, "X", 14, "Y", 14, 11},
      {"three cells in the colour after them: printed, that colour once", "aaa", 14, "X", 7, "Y", 14, 10},
      {"five cells in the colour after them: moved past", "aaaaa", 14, "X", 7, "Y", 14, 11},
      {"one cell in a third colour: moved past", "a", 14, "X", 7, "Y", 7, 5},
      {"one two-byte character: printed (2) over ESC[C (3)", "\u00e9", 7, "X", 7, "Y", 7, 4},
      {"three two-byte characters: moved past (4) over printed (6)", "\u00e9\u00e9\u00e9", 7, "X", 7, "Y", 7, 6},
      {"one three-byte character: a tie (3 and 3)", "\u2591", 7, "X", 7, "Y", 7, 5},
      {"two three-byte characters: moved past (4) over printed (6)", "\u2591\u2591", 7, "X", 7, "Y", 7, 6},
      {"a wide character in the gap shows as U+FFFD: a tie", "\u4e2d", 7, "X", 7, "Y", 7, 5},
      {"a wide character beside a gap of two: printed over", "aa", 7, "\u4e2d", 7, "Y", 7, 6},
      {"a wide character beside a gap of five: moved past", "aaaaa", 7, "X", 7, "\u4e2d", 7, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenModel m;
    Renderer r(kXterm);
    VtScreen vt;
    // The text goes in as the Console prints it, a wide character admitted
    // as U+FFFD.
    m.Print(".");
    m.SetColour(c.gap_fg);
    PrintAdmitted(m, c.gap);
    m.SetColour(7);
    m.Print(".");
    m.MoveCursor(1, 1);
    vt.Feed(r.Frame(m));
    const int gap = static_cast<int>(DecodeUtf8(c.gap).size());
    m.SetColour(c.first_fg);
    PrintAdmitted(m, c.first);
    m.MoveCursor(1, gap + 2);
    m.SetColour(c.second_fg);
    PrintAdmitted(m, c.second);
    const std::string bytes(r.Frame(m));
    vt.Feed(bytes);
    EXPECT_TRUE(ShowsModel(m, vt));
    EXPECT_EQ(bytes.size(), c.bytes) << Readable(bytes);
  }
}

// Each kind of terminal gets colours and blink in its own form: 90-97 where
// it has 16 colours or more; bold with 30-37 where it has 8, and 22 to end
// the bold, since there 30-37 keep the intensity on; the cube's nearest
// where it has 256; the VGA values in 24 bits; no colour at all where it has none, and the blink ended by SGR 0,
// since a VT100 knows no 25.
TEST(Renderer, ColoursAndBlinkGoOutInTheFormEachTerminalKnows) {
  struct Case {
    const char* what;
    TerminalShape shape;
    const char* bright_between_normal;  // "A" in 7, "B" in 15, "C" in 7
    const char* blinking_then_steady;   // "ERROR!" blinking in 12, " text" steady in 12
  };
  const Case cases[] = {
      {"16 colours or more, in the palette", kXterm, "A\x1b[97mB\x1b[37mC", "\x1b[5;91mERROR!\x1b[25m text"},
      {"256 colours: the cube's and the grey ramp's", kXtermCube, "A\x1b[38;5;231mB\x1b[38;5;248mC",
       "\x1b[5;38;5;203mERROR!\x1b[25m text"},
      {"8 colours", kLinuxConsole, "A\x1b[1mB\x1b[22mC", "\x1b[5;1;31mERROR!\x1b[25m text"},
      {"24-bit colour", kTrueColour, "A\x1b[38;2;255;255;255mB\x1b[38;2;170;170;170mC",
       "\x1b[5;38;2;255;85;85mERROR!\x1b[25m text"},
      {"no colours", kVt100, "ABC", "\x1b[5mERROR!\x1b[0m text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool blink : {false, true}) {
      ScreenModel m;
      Renderer r(c.shape);
      VtScreen vt;
      vt.Feed(r.Frame(m));  // a blank screen, in light grey on black
      if (blink) {
        m.SetColour(28, 0);
        m.Print("ERROR!");
        m.SetColour(12);
        m.Print(" text");
      } else {
        for (const auto& [fg, text] : {std::pair{7, "A"}, {15, "B"}, {7, "C"}}) {
          m.SetColour(fg);
          m.Print(text);
        }
      }
      const std::string bytes(r.Frame(m));
      EXPECT_EQ(Readable(bytes), Readable(blink ? c.blinking_then_steady : c.bright_between_normal));
      vt.Feed(bytes);
      EXPECT_TRUE(ShowsModel(m, vt, c.shape.colour_mode, c.shape.colours));
    }
  }
}

// Whatever a child process or the shell left the terminal in, a repaint
// comes out whole, and so do the frames after it: each mode alone and all
// of them at once, on a terminal holding text in it.
TEST(Renderer, ARepaintPutsBackTheModesTheScreenReliesOn) {
  const char* const left_behind[] = {
      "\x1b[5;10r",          // a scroll region
      "\x1b[5;10r\x1b[?6h",  // origin mode within it
      "\x1b[4h",             // insert mode
      "\x1b(0",              // the line-drawing set in G0
      "\x1b)0\x0e",          // the line-drawing set in G1, shifted in
      "\x1b[?7l",            // no autowrap
      "\x1b[?5h",            // reverse screen
      "\x1b[?25l",           // the cursor hidden
      "\x1b[5;10r\x1b[?6h\x1b[4h\x1b(0\x1b)0\x0e\x1b[?7l\x1b[?5h\x1b[?25l",
  };
  for (const TerminalShape& shape : {kXterm, kXtermCube, kVt100, kAnsi}) {
    for (const char* mode : left_behind) {
      SCOPED_TRACE(Readable(mode) + ", " + std::to_string(shape.colours) + " colours");
      ScreenModel m;
      Renderer r(shape);
      VtScreen vt;
      for (int row = 1; row <= 25; ++row) m.PrintLine("qqqq lines of text, row " + std::to_string(row));
      m.Print("prompt? ");
      Feed(vt, shape, r.Frame(m));
      FillWithJunk(vt);
      vt.Feed(mode);
      r.Invalidate();
      const std::string repaint(r.Frame(m));
      EXPECT_EQ(repaint.rfind(kModeResets, 0), 0u) << "the resets come first";
      Feed(vt, shape, repaint);
      EXPECT_TRUE(ShowsModel(m, vt, shape.colour_mode, shape.colours)) << "the repaint";
      m.MoveCursor(12, 3);
      m.Print("Q");  // one cell in the middle of a row: insert mode would shift the rest
      m.MoveCursor(25, 9);
      Feed(vt, shape, r.Frame(m));
      EXPECT_TRUE(ShowsModel(m, vt, shape.colour_mode, shape.colours)) << "the frame after it";
    }
  }
}

// ---------------------------------------------------------------------------
// The program's own kinds of screen, one after another as a session shows
// them, each frame held to a budget: the characters that must be sent, five
// bytes for each change of colour along a row, three for reaching each row,
// a few for an erase, and three tenths on top.

struct Piece {
  int fg;
  std::string text;
};
using Row = std::vector<Piece>;

// Draws a screen as the program does: cleared, then row by row with a line end.
void DrawScreen(ScreenModel& m, const std::vector<Row>& rows) {
  m.SetColour(7, 0);
  m.ClearScreen();
  for (const Row& row : rows) {
    for (const Piece& p : row) {
      m.SetColour(p.fg, 0);
      m.Print(p.text);
    }
    m.LineEnd();
  }
}

// The menu's rows: a hot letter in yellow after every "[" and after a "^",
// which marks a current value and is not shown; the rest in `base`.
Row MenuRow(int base, const std::string& text) {
  Row row;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '^') continue;
    const int fg = i > 0 && (text[i - 1] == '[' || text[i - 1] == '^') ? 14 : base;
    if (row.empty() || row.back().fg != fg) row.push_back({fg, ""});
    row.back().text += text[i];
  }
  return row;
}

// A row of the menu as the shared fixture has it, in its pieces.
Row FixtureRow(int row, test::RowFill fill = {}) {
  const std::string text = test::MenuRow(row, fill);
  const std::vector<int> yellow = test::YellowColumns(row, fill);
  Row out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hot = std::find(yellow.begin(), yellow.end(), static_cast<int>(i) + 1) != yellow.end();
    const int fg = hot ? 14 : test::MenuRowColour(row);
    if (out.empty() || out.back().fg != fg) out.push_back({fg, ""});
    out.back().text += text[i];
  }
  return out;
}

std::size_t Budget(const std::vector<Row>& rows) {
  std::size_t bytes = 16;  // an erase, the colour it needs and the cursor's last move
  for (const Row& row : rows) {
    std::size_t chars = 0;
    for (const Piece& p : row) chars += p.text.size();
    if (chars == 0) continue;
    bytes += 3 + chars + 5 * row.size();
  }
  return bytes * 13 / 10;
}

TEST(Renderer, TheProgramsScreensEachStayWithinTheirBudget) {
  const std::vector<Row> listing = {MenuRow(7, "/tmp/gearflip-bench-abc123/game"),
                                    MenuRow(7, "GAME    .NEW      "), {}, MenuRow(7, " 81660716544 Bytes free")};
  std::vector<Row> menu;
  for (int r = 1; r <= 23; ++r) menu.push_back(FixtureRow(r));
  const std::string prompt = test::ShippedMenuRow(24);
  std::vector<Row> toggled = menu;
  toggled[8] = FixtureRow(test::OptionRow('V'), {"ENABLED "});
  const std::vector<Row> quit = {MenuRow(7, "Battle control initiated."), {}, MenuRow(7, "Press any key to exit...")};

  for (const TerminalShape& shape : {kXterm, kXtermCube, kLinuxConsole, kGnuScreen, kVt100, kAnsi}) {
    SCOPED_TRACE(std::to_string(shape.colours) + " colours, erase " +
                 (shape.erase_fills_background ? "fills" : "leaves the default"));
    ScreenModel m;
    Renderer r(shape);
    VtScreen vt;
    FillWithJunk(vt);
    auto frame = [&](const std::string& what, std::size_t budget) {
      const std::string bytes(r.Frame(m));
      Feed(vt, shape, bytes);
      EXPECT_TRUE(ShowsModel(m, vt, shape.colour_mode, shape.colours)) << what;
      // Where erases fill with the background; elsewhere every cell is written.
      if (shape.erase_fills_background) {
        EXPECT_LE(bytes.size(), budget) << what;
      }
    };
    auto show_menu = [&](const std::vector<Row>& rows) {
      DrawScreen(m, rows);
      m.Print(prompt);
    };

    DrawScreen(m, listing);
    frame("the first listing", Budget(listing));
    show_menu(menu);
    frame("the first menu", Budget(menu) + prompt.size());
    for (const std::vector<Row>* next : {&toggled, &menu}) {
      m.Print("v");
      DrawScreen(m, listing);
      frame("the listing over the menu", Budget(listing));
      show_menu(*next);
      frame("the menu over the listing", Budget(*next) + prompt.size());
    }
    m.Print("x");
    frame("the typed x", 8);
    show_menu(menu);
    frame("the menu drawn again after x", 8);
    m.Print("q");
    DrawScreen(m, quit);
    frame("the quit screen", Budget(quit));

    std::vector<Row> show;
    for (int pass = 0; pass < 2; ++pass) {
      for (int colour = 1; colour <= 15; ++colour) {
        m.SetColour(colour);
        m.PrintLine("DOS RULES!!!");
        show.push_back({{colour, "DOS RULES!!!"}});
      }
    }
    show.erase(show.begin(), show.end() - 23);
    frame("the closing show", Budget(show));
  }
}

}  // namespace
}  // namespace gearflip
