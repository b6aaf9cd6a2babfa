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
  // Starts from the defaults, so facts that are not parameters, such as colorterm_truecolor or
  // inside_tmux, keep their default values. A case that needs one of them turns it on through the
  // with lambda in the rules test.
  TerminalFacts f;
  // Sets these facts apart from a bare TerminalFacts{}, which stands for an unknown TERM and is
  // expected to come out with 16 colours and no other ability.
  f.has_entry = true;
  f.colours = colours;
  f.back_colour_erase = bce;
  f.eat_newline_glitch = xenl;
  f.column_and_row_moves = hpa_vpa;
  return f;
}

TEST(TerminalShapeRules, EachTerminalInEachSurroundingGetsWhatItCanShow) {
  struct Case {
    const char* what;
    TerminalFacts facts;
    int colours;
    bool truecolor;
    bool erases;
    bool pending_wrap;
    bool moves;
  };
  // Takes the facts by value, so each case changes a copy and the shared xterm256 and screen256
  // stay as built for the rows after it.
  auto with = [](TerminalFacts f, auto change) {
    change(f);
    return f;
  };
  const TerminalFacts xterm256 = Entry(256, true, true);
  const TerminalFacts screen256 = with(Entry(256, false, true), [](TerminalFacts& f) { f.term_names_screen = true; });
  // Rows differ by one or two facts so that each rule shows alone. COLORTERM gives 24 bits with
  // 256 colours but not with 8, and not inside GNU screen. Erasing follows the entry's own flag,
  // except that tmux turns it on (false becomes true for tmux-256color) and GNU screen turns it
  // off unless the entry is screen's own and claims it. With both multiplexers flagged, screen's
  // rule wins. A count of -1 comes out as 0 colours.
  const Case cases[] = {
      {"xterm-256color", xterm256, 256, false, true, true, true},
      {"xterm-256color, COLORTERM=truecolor", with(xterm256, [](TerminalFacts& f) { f.colorterm_truecolor = true; }),
       256, true, true, true, true},
      {"xterm, COLORTERM=truecolor: an eight-colour entry is not trusted with 24 bits",
       with(Entry(8, true, true), [](TerminalFacts& f) { f.colorterm_truecolor = true; }), 8, false, true, true, true},
      {"linux", Entry(8, true, true), 8, false, true, true, true},
      {"an entry that says 24-bit itself",
       with(Entry(256, true, true), [](TerminalFacts& f) { f.direct_colour = true; }), 256, true, true, true, true},
      {"screen-256color outside screen (a login from inside it)", screen256, 256, false, false, true, true},
      {"tmux-256color in tmux: tmux erases in the background all the same",
       with(Entry(256, false, true), [](TerminalFacts& f) { f.inside_tmux = true; }), 256, false, true, true, true},
      {"screen-256color in tmux", with(screen256, [](TerminalFacts& f) { f.inside_tmux = true; }), 256, false, true,
       true, true},
      {"xterm-256color in GNU screen, COLORTERM=truecolor passed on: no 24 bits, no erase",
       with(xterm256, [](TerminalFacts& f) { f.inside_screen = f.colorterm_truecolor = true; }), 256, false, false,
       true, true},
      {"screen-bce in GNU screen: screen itself says it erases",
       with(Entry(8, true, true), [](TerminalFacts& f) { f.inside_screen = f.term_names_screen = true; }), 8, false,
       true, true, true},
      {"GNU screen inside tmux: screen is the nearer one",
       with(xterm256, [](TerminalFacts& f) { f.inside_screen = f.inside_tmux = true; }), 256, false, false, true, true},
      {"vt100: no colours, so no 24 bits either",
       with(Entry(-1, false, true, false), [](TerminalFacts& f) { f.colorterm_truecolor = true; }), 0, false, false,
       true, false},
      {"ansi: no pending wrap", Entry(8, false, false), 8, false, false, false, true},
      {"an unknown TERM", with(TerminalFacts{}, [](TerminalFacts& f) { f.colorterm_truecolor = true; }), 16, false,
       false, false, false},
  };
  for (const Case& c : cases) {
    // Puts the row's description into every failure below, which would otherwise show only the two
    // values that differ.
    SCOPED_TRACE(c.what);
    const TerminalShape s = ShapeForTerminal(c.facts);
    EXPECT_EQ(s.colours, c.colours);
    EXPECT_EQ(s.truecolor, c.truecolor);
    EXPECT_EQ(s.erase_fills_background, c.erases);
    EXPECT_EQ(s.pending_wrap, c.pending_wrap);
    EXPECT_EQ(s.line_and_column_moves, c.moves);
    // No row sets a size, so the shape has to carry 25 by 80 whatever the terminal can do.
    EXPECT_EQ(s.rows, 25);
    EXPECT_EQ(s.cols, 80);
  }
}

// The database as the system has it; the expected facts are infocmp's.
TEST(TerminfoReader, ReadsTheSystemsEntries) {
  struct Case {
    const char* term;
    int colors;
    bool bce;
    bool xenl;
    bool hpa_vpa;
  };
  // These are the same four facts that Entry takes, so a row here backs the row for that terminal
  // in the rules test. The -1 for vt100 means the entry has no colour count; ReadTerminfo hands it
  // on as it is, and the rules turn it into 0.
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
    const posix::TerminfoEntry e = posix::ReadTerminfo(c.term);
    // Leaves the whole test at the first entry that is not installed, since the other fields say
    // nothing without one. The later terminals are then not looked at.
    ASSERT_TRUE(e.found);
    EXPECT_EQ(e.colors, c.colors);
    EXPECT_EQ(e.bce, c.bce);
    EXPECT_EQ(e.xenl, c.xenl);
    EXPECT_EQ(e.ecma_hpa_vpa, c.hpa_vpa);
    EXPECT_FALSE(e.direct);
  }
  // An absent name, an empty one and a null pointer, as from an unset TERM, must each come back as
  // not found.
  EXPECT_FALSE(posix::ReadTerminfo("no-such-terminal-anywhere").found);
  EXPECT_FALSE(posix::ReadTerminfo("").found);
  EXPECT_FALSE(posix::ReadTerminfo(nullptr).found);
}

// An entry of the user's own, under a name that looks like xterm's: what it
// says counts, not what its name suggests.
TEST(TerminfoReader, TakesAUsersOwnEntryOverItsName) {
  test::TempDir dir;
  const std::string source = dir.path() + "/mine.ti";
  test::WriteFileText(source,
                      "xterm-mine|an xterm-like name for a terminal that is not,\n"
                      "\tcolors#16, RGB,\n\tcup=\\E[%i%p1%d;%p2%dH, hpa=\\E[%i%p1%d`,\n");
  // With -x, tic keeps names outside the standard set, and RGB is such a name; without it the
  // direct flag would be lost. The -o folder keeps the compiled entry out of the user's own
  // database.
  const std::string tic = "tic -x -o '" + dir.path() + "' '" + source + "' 2>/dev/null";
  ASSERT_EQ(std::system(tic.c_str()), 0);
  // Must be set before the read, as it is what leads the lookup to the temporary folder.
  ASSERT_EQ(setenv("TERMINFO", dir.path().c_str(), 1), 0);
  const posix::TerminfoEntry e = posix::ReadTerminfo("xterm-mine");
  // Undone before the first check, because a failed ASSERT leaves the function and would pass the
  // setting on to later tests.
  unsetenv("TERMINFO");
  ASSERT_TRUE(e.found);
  EXPECT_EQ(e.colors, 16);
  EXPECT_FALSE(e.bce);
  EXPECT_FALSE(e.xenl);
  EXPECT_TRUE(e.direct) << "the RGB flag, an extended name";
  EXPECT_FALSE(e.ecma_hpa_vpa) << "an hpa of another form, and no vpa";
}

}  // namespace
}  // namespace gearflip
