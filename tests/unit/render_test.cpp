// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/render.h"
#include "console/screen.h"
#include "support/vterm_screen.h"
#include "terminal_oracle.h"

namespace gearflip {
namespace {

using test::EraseInDefaultBackground;
using test::ShowsModel;
using test::VtScreen;

constexpr TerminalShape kErasing{25, 80, false, true, true};
constexpr TerminalShape kNotErasing{25, 80, false, false, false};

// The terminal for a shape: erases of a terminal that does not fill them
// with the current background are played in a colour no cell asks for.
void Feed(VtScreen& vt, const TerminalShape& shape, std::string_view bytes) {
  vt.Feed(shape.erase_fills_background ? std::string(bytes) : EraseInDefaultBackground(bytes));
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

TEST(Renderer, TermDecidesErasingAndCursorMovesAndColortermTheColours) {
  struct Case {
    const char* term;
    const char* colorterm;
    bool erases;
    bool truecolor;
  };
  const Case cases[] = {
      {"xterm-256color", "", true, false}, {"xterm", "truecolor", true, true}, {"tmux-256color", "24bit", true, true},
      {"linux", "", true, false},          {"vte-256color", "", true, false},  {"xterm-kitty", "", true, false},
      {"rxvt-unicode-256color", "", true, false},
      // GNU screen fills with the background only when told to; the others say nothing of it.
      {"screen-256color", "", false, false}, {"screen", "truecolor", false, true}, {"vt100", "", false, false},
      {"ansi", "", false, false},            {"xtermish", "", false, false},      {"", "", false, false},
      {"xterm-256color", "yes", true, false},
  };
  for (const Case& c : cases) {
    const TerminalShape s = CapabilitiesForTerm(c.term, c.colorterm);
    EXPECT_EQ(s.erase_fills_background, c.erases) << c.term;
    EXPECT_EQ(s.line_and_column_moves, c.erases) << c.term << ": the same terminals";
    EXPECT_EQ(s.truecolor, c.truecolor) << c.term << " / " << c.colorterm;
    EXPECT_EQ(s.rows, 25);
    EXPECT_EQ(s.cols, 80);
  }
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
  EXPECT_LE(first.size(), text.size() + 40) << "the first frame";
  EXPECT_EQ(r.Frame(m), "") << "an unchanged screen";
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
  EXPECT_LE(repaint.size(), text.size() + 40);

  // Where an erase leaves the terminal's own background, every cell is written.
  Renderer plain(kNotErasing);
  const std::string whole(plain.Frame(m));
  EXPECT_GE(whole.size(), 25u * 80u);
  VtScreen third;
  FillWithJunk(third);
  Feed(third, kNotErasing, whole);
  ASSERT_TRUE(ShowsModel(m, third));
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
  const std::string bytes(r.Frame(m));
  vt.Feed(bytes);
  ASSERT_TRUE(ShowsModel(m, vt));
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
  for (const bool erases : {false, true}) {
    ScreenModel m;
    const TerminalShape shape{25, 80, true, erases, erases};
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
    EXPECT_TRUE(ShowsModel(m, vt, true));
  }
}

TEST(Renderer, A24RowTerminalShowsRows1To24) {
  ScreenModel m;
  Renderer r(TerminalShape{24, 80, false, true, true});
  VtScreen vt(24, 80);
  for (int i = 1; i <= 30; ++i) m.PrintLine("line " + std::to_string(i));
  vt.Feed(r.Frame(m));
  ASSERT_TRUE(ShowsModel(m, vt));
  EXPECT_EQ(vt.Row(1), "line 8");
  EXPECT_EQ(vt.CursorRow(), 24);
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
  std::vector<Row> menu = {MenuRow(15, "Korvane DOS Version 1.22p Gearflip v5.0"),
                           MenuRow(15, "Gearflip by the Korvane modding crew"), {},
                           MenuRow(15, "Status     Select Hidden [O]ption and Press ENTER to Toggle Enabled or Disabled")};
  for (const char* text : {"Disabled : ENABLE Capture the [F]lag Mode for Multiplayer Games with AI Players",
                           "Disabled : DISABLE Human Players Check for [L]AN Multiplayer Games",
                           "Disabled : SHOW True Civilian and Civilian Object [N]ames",
                           "Disabled : ALLOW [2]/[3]/[5]/[6] Player LAN Multiplayer Games (Current: ^4)",
                           "Disabled : USE Three Point Turn Logic for Wheeled [Vehicles",
                           "Disabled : ALLOW Separate Helipad [P]urchase Without Helicopter",
                           "Disabled : ALLOW Undeploy of Construction Yard Back to [M]CV",
                           "Disabled : DISABLE Building [B]ib Pieces for Buildings",
                           "Disabled : ALLOW Normal Targeting of [T]rees",
                           "Disabled : [C]ombat (Note: Effect Currently Unknown)",
                           "Disabled : EMPLOY Smarter Self-Defense Logic for [U]nits",
                           "Disabled : DISABLE Tiberium Spawning and [O]verrun",
                           "Disabled : USE Beta Version Sound [E]ffects",
                           "Disabled : DISABLE Mouse Map [S]crolling Over \"Options\" and \"Sidebar\" Tabs",
                           "Disabled : USE Alternate [R]emix Music Scores",
                           "Disabled : DISABLE AI Players [A]lliance for Multiplayer Games",
                           "Disabled : DISABLE Music Muting for Multiplayer [G]ames",
                           "Disabled : [I]NCREASE Multiplayer Games Max Unit Count With Bases (Current: ^1^2)",
                           "Restore All Hidden Options to [D]efault (Disabled) Status / [H]elp / [Q]uit"}) {
    menu.push_back(MenuRow(7, text));
  }
  const std::string prompt = "Select Option [F,L,N,2,3,5,6,V,P,M,B,T,C,U,O,E,S,R,A,G,I,D,H,Q]? ";
  std::vector<Row> toggled = menu;
  toggled[8] = MenuRow(7, "ENABLED  : USE Three Point Turn Logic for Wheeled [Vehicles");
  const std::vector<Row> quit = {MenuRow(7, "Battle control initiated."), {}, MenuRow(7, "Press any key to exit...")};

  ScreenModel m;
  Renderer r(kErasing);
  VtScreen vt;
  FillWithJunk(vt);
  auto frame = [&](const std::string& what, std::size_t budget) {
    const std::string bytes(r.Frame(m));
    vt.Feed(bytes);
    EXPECT_TRUE(ShowsModel(m, vt)) << what;
    EXPECT_LE(bytes.size(), budget) << what;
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

}  // namespace
}  // namespace gearflip
