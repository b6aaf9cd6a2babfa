// SPDX-License-Identifier: MIT
// What the renderer may assume of the terminal it draws on. Filled in once
// at start from what describes the terminal; the renderer only reads it.
#pragma once

#include "console/screen.h"

namespace gearflip {

struct TerminalShape {
  int rows = kScreenRows;
  int cols = kScreenCols;
  bool truecolor = false;  // takes 24-bit SGR colours (38;2 / 48;2)
  // Erasing (a line's end, the screen below the cursor, the whole screen)
  // fills with the current background. Elsewhere an erase leaves the
  // terminal's own default background, which need not be black, so every
  // cell is then written out instead.
  bool erase_fills_background = false;
  // The cursor moves to a column (CHA), a row (VPA) and the start of a row
  // below or above (CNL, CPL), which ECMA-48 has and a VT100 does not;
  // elsewhere only CUP and the four relative moves are sent.
  bool line_and_column_moves = false;
  // How many colours SGR selects: 0 (none: only blink may be shown), 8 (the
  // bright ones as bold with 30-37), 16 or more (90-97 for the bright ones).
  int colours = 16;
  // After a character in the last column the cursor stays there with a wrap
  // pending; without it the terminal wraps at once, and the last cell of the
  // last row scrolls the screen when written.
  bool pending_wrap = true;
};

// What is known of the terminal at start: its terminfo entry, as far as the
// renderer cares, and the environment it runs in. Plain facts, so the rules
// below are a pure function; reading them is the system's side.
struct TerminalFacts {
  bool has_entry = false;             // the terminfo database describes TERM
  bool term_names_screen = false;     // TERM is one of GNU screen's own: "screen", "screen.*", "screen-*"
  int colours = -1;                   // terminfo colors; -1 when absent
  bool back_colour_erase = false;     // bce
  bool eat_newline_glitch = false;    // xenl: the pending wrap at the last column
  bool direct_colour = false;         // RGB or Tc, or colors of 2^24: the entry itself says 24-bit
  bool column_and_row_moves = false;  // hpa and vpa, both in their ECMA-48 form
  bool inside_screen = false;         // STY is set: GNU screen stands between us and the terminal
  bool inside_tmux = false;           // TMUX is set
  bool colorterm_truecolor = false;   // COLORTERM is "truecolor" or "24bit"
};

// What the renderer may assume of a terminal so described. Rows and columns
// stay at 25 by 80 for the caller to fill in from the terminal itself.
TerminalShape ShapeForTerminal(const TerminalFacts& facts);

}  // namespace gearflip
