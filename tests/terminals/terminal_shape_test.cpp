// SPDX-License-Identifier: MIT
// What the renderer is told of a terminal: the rules over plain facts, and
// the system's own terminfo database read for them.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "console/terminal_shape.h"
#include "platform/posix/terminfo.h"
#include "support/files.h"

namespace gearflip {
namespace {

// The facts the database gives for the common entries (infocmp -1), so the
// rules can be read against terminals by name.
TerminalFacts Entry(int colours, bool bce, bool xenl, bool hpa_vpa = true) {
  // Only the facts that an entry itself states are set here. The surroundings (tmux, GNU screen,
  // COLORTERM) and the 24-bit flag keep their defaults, so a case has to switch them on by name.
  TerminalFacts f;
  f.described = true;
  f.colours = colours;
  f.erase_fills_background = bce;
  f.pending_wrap = xenl;
  f.line_and_column_moves = hpa_vpa;
  return f;
}

constexpr ColourMode kPalette = ColourMode::kPalette;
constexpr ColourMode kCube = ColourMode::kCube;
constexpr ColourMode kDirect = ColourMode::kDirect;

TEST(TerminalShapeRules, EachTerminalInEachSurroundingGetsWhatItCanShow) {
  // The facts go in, and the five fields after them are the shape expected back. The text in front
  // names the row when a check fails.
  struct Case {
    const char* what;
    TerminalFacts facts;
    int colours;
    ColourMode mode;
    bool erases;
    bool pending_wrap;
    bool moves;
  };
  // Takes the facts by value and changes the copy, so xterm256 and screen256 can serve several
  // rows without one row altering the next.
  auto with = [](TerminalFacts f, auto change) {
    change(f);
    return f;
  };
  const TerminalFacts xterm256 = Entry(256, true, true);
  // An entry named after screen, with no sign in the environment that screen is running. The name
  // and the surrounding are separate facts because they lead to different answers: the name alone
  // is enough to refuse COLORTERM's 24 bits, while being inside screen also overrules a 24-bit
  // flag in the entry.
  const TerminalFacts screen256 = with(Entry(256, false, true), [](TerminalFacts& f) { f.term_names_screen = true; });
  const auto colorterm = [](TerminalFacts& f) { f.colorterm_truecolor = true; };
  // Many rows are there to show which fact wins. Entry(256, true, true) erases in the background,
  // but inside GNU screen it no longer does, unless the entry is screen's own, as in the
  // screen-bce row. tmux works the other way round: it turns the erase on although the entry says
  // no. The colour count is passed through as it is, even 1 << 24, with two exceptions: -1 becomes
  // 0, and a terminal without a description gets 16.
  const Case cases[] = {
      {"xterm-256color: the cube, whatever the palette holds", xterm256, 256, kCube, true, true, true},
      {"xterm-256color, COLORTERM=truecolor", with(xterm256, colorterm), 256, kDirect, true, true, true},
      {"xterm, COLORTERM=truecolor: an eight-colour entry is not trusted with 24 bits",
       with(Entry(8, true, true), colorterm), 8, kPalette, true, true, true},
      {"xterm-16color", Entry(16, true, true), 16, kPalette, true, true, true},
      {"linux", Entry(8, true, true), 8, kPalette, true, true, true},
      {"an entry that says 24-bit itself",
       with(Entry(256, true, true), [](TerminalFacts& f) { f.direct_colour = true; }), 256, kDirect, true, true, true},
      {"screen-256color outside screen (a login from inside it)", screen256, 256, kCube, false, true, true},
      {"screen-256color outside screen, COLORTERM=truecolor passed on: never 24 bits",
       with(screen256, colorterm), 256, kCube, false, true, true},
      {"tmux-256color in tmux: tmux erases in the background all the same",
       with(Entry(256, false, true), [](TerminalFacts& f) { f.inside_tmux = true; }), 256, kCube, true, true, true},
      {"tmux-256color in tmux, COLORTERM=truecolor",
       with(Entry(256, false, true), [](TerminalFacts& f) { f.inside_tmux = f.colorterm_truecolor = true; }), 256,
       kDirect, true, true, true},
      {"screen-256color in tmux", with(screen256, [](TerminalFacts& f) { f.inside_tmux = true; }), 256, kCube, true,
       true, true},
      {"xterm-256color in GNU screen, COLORTERM=truecolor passed on: no 24 bits, no erase",
       with(xterm256, [](TerminalFacts& f) { f.inside_screen = f.colorterm_truecolor = true; }), 256, kCube, false,
       true, true},
      {"an entry that says 24-bit itself, in GNU screen",
       with(Entry(1 << 24, true, true), [](TerminalFacts& f) { f.direct_colour = f.inside_screen = true; }), 1 << 24,
       kCube, false, true, true},
      {"screen-bce in GNU screen: screen itself says it erases",
       with(Entry(8, true, true), [](TerminalFacts& f) { f.inside_screen = f.term_names_screen = true; }), 8,
       kPalette, true, true, true},
      {"GNU screen inside tmux: screen is the nearer one",
       with(xterm256, [](TerminalFacts& f) { f.inside_screen = f.inside_tmux = true; }), 256, kCube, false, true,
       true},
      {"vt100: no colours, so no 24 bits either", with(Entry(-1, false, true, false), colorterm), 0, kPalette, false,
       true, false},
      {"ansi: no pending wrap", Entry(8, false, false), 8, kPalette, false, false, true},
      {"an unknown TERM", with(TerminalFacts{}, colorterm), 16, kPalette, false, false, false},
  };
  for (const Case& c : cases) {
    // All rows run through the same lines below, so without the trace a failure would not tell
    // which terminal it belongs to.
    SCOPED_TRACE(c.what);
    const TerminalShape s = ShapeForTerminal(c.facts);
    EXPECT_EQ(s.colours, c.colours);
    EXPECT_EQ(s.colour_mode, c.mode);
    EXPECT_EQ(s.erase_fills_background, c.erases);
    EXPECT_EQ(s.pending_wrap, c.pending_wrap);
    EXPECT_EQ(s.line_and_column_moves, c.moves);
    // No row gives a size, so each shape has to come with the 25 by 80 of the cell model.
    EXPECT_EQ(s.rows, 25);
    EXPECT_EQ(s.cols, 80);
  }
}

// The database as the system has it; the expected facts are infocmp's.
TEST(TerminfoReader, ReadsTheSystemsEntries) {
  // These are raw facts, before any rule is applied: vt100 keeps its -1 colours here, and only
  // ShapeForTerminal turns that into 0.
  struct Case {
    const char* term;
    int colors;
    bool bce;
    bool xenl;
    bool hpa_vpa;
  };
  const Case cases[] = {
      {"xterm-256color", 256, true, true, true},
      {"xterm", 8, true, true, true},
      {"linux", 8, true, true, true},
      {"screen", 8, false, true, true},
      {"screen-256color", 256, false, true, true},
      {"tmux-256color", 256, false, true, true},
      {"vt100", -1, false, true, false},
      {"ansi", 8, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    const TerminalFacts e = posix::ReadTerminfo(c.term);
    // An ASSERT leaves the whole test, so an entry that the system lacks also ends the checks of
    // the rows after it.
    ASSERT_TRUE(e.described);
    EXPECT_EQ(e.colours, c.colors);
    EXPECT_EQ(e.erase_fills_background, c.bce);
    EXPECT_EQ(e.pending_wrap, c.xenl);
    EXPECT_EQ(e.line_and_column_moves, c.hpa_vpa);
    // 256 colours alone must not be read as 24-bit colour; that takes a flag in the entry.
    EXPECT_FALSE(e.direct_colour);
  }
  // A name that cannot be looked up, a null pointer included, has to come back as facts that are
  // not described. ShapeForTerminal relies on that field to fall back to its cautious shape.
  EXPECT_FALSE(posix::ReadTerminfo("no-such-terminal-anywhere").described);
  EXPECT_FALSE(posix::ReadTerminfo("").described);
  EXPECT_FALSE(posix::ReadTerminfo(nullptr).described);
}

// Entries of the user's own, compiled into a TERMINFO folder of the test's:
// what an entry says counts, not what its name suggests, and the extended
// flags (RGB, Tc) are read as well as the standard ones.
TEST(TerminfoReader, TakesAUsersOwnEntriesOverTheirNames) {
  test::TempDir dir;
  const std::string source = dir.path() + "/mine.ti";
  // The first entry has an hpa that ends in a backtick where the others have G. The other two
  // differ in the Tc flag alone, so a difference in direct_colour between them can come from
  // nothing else.
  test::WriteFileText(source,
                      "xterm-mine|an xterm-like name for a terminal that is not,\n"
                      "\tcolors#16, RGB,\n\tcup=\\E[%i%p1%d;%p2%dH, hpa=\\E[%i%p1%d`,\n"
                      "tc-mine|a terminal that says 24-bit colour by the Tc flag alone,\n"
                      "\tbce, xenl, colors#256, Tc,\n\tcup=\\E[%i%p1%d;%p2%dH, hpa=\\E[%i%p1%dG, vpa=\\E[%i%p1%dd,\n"
                      "plain-mine|the same terminal without it,\n"
                      "\tbce, xenl, colors#256,\n\tcup=\\E[%i%p1%d;%p2%dH, hpa=\\E[%i%p1%dG, vpa=\\E[%i%p1%dd,\n");
  // The -x makes tic keep names it does not know as standard. Without it RGB and Tc would be
  // dropped, and the direct_colour checks below would fail.
  const std::string tic = "tic -x -o '" + dir.path() + "' '" + source + "' 2>/dev/null";
  ASSERT_EQ(std::system(tic.c_str()), 0);
  ASSERT_EQ(setenv("TERMINFO", dir.path().c_str(), 1), 0);
  const TerminalFacts mine = posix::ReadTerminfo("xterm-mine");
  const TerminalFacts tc = posix::ReadTerminfo("tc-mine");
  const TerminalFacts plain = posix::ReadTerminfo("plain-mine");
  // Done after the last read and before the first ASSERT on the results, so a failing check cannot
  // leave the variable pointing at this test's folder.
  unsetenv("TERMINFO");
  ASSERT_TRUE(mine.described);
  EXPECT_EQ(mine.colours, 16);
  EXPECT_FALSE(mine.erase_fills_background);
  EXPECT_FALSE(mine.pending_wrap);
  EXPECT_TRUE(mine.direct_colour) << "the RGB flag, an extended name";
  EXPECT_FALSE(mine.line_and_column_moves) << "an hpa of another form, and no vpa";

  ASSERT_TRUE(tc.described);
  EXPECT_EQ(tc.colours, 256);
  EXPECT_TRUE(tc.erase_fills_background);
  EXPECT_TRUE(tc.pending_wrap);
  // Here hpa ends in G and vpa in d, the forms that count, and both are present.
  EXPECT_TRUE(tc.line_and_column_moves);
  EXPECT_TRUE(tc.direct_colour) << "the Tc flag";
  EXPECT_EQ(ShapeForTerminal(tc).colour_mode, ColourMode::kDirect) << "without COLORTERM";
  ASSERT_TRUE(plain.described);
  EXPECT_FALSE(plain.direct_colour);
  EXPECT_EQ(ShapeForTerminal(plain).colour_mode, ColourMode::kCube);
}

}  // namespace
}  // namespace gearflip
