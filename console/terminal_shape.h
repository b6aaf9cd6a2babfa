// SPDX-License-Identifier: MIT
// What the renderer may assume of the terminal it draws on. Filled in once
// at start from what describes the terminal; the renderer only reads it.
#pragma once

#include "common/terminal_facts.h"
#include "console/screen.h"

namespace gearflip {

// How SGR names a colour.
enum class ColourMode {
  kPalette,  // 30-37 and 40-47, 90-97 for the bright ones: the terminal's own palette, whatever it holds
  kCube,     // 38;5;n and 48;5;n from the 256-colour cube and grey ramp, fixed in every such terminal
  kDirect,   // 38;2;r;g;b and 48;2;r;g;b: the VGA values themselves
};

struct TerminalShape {
  int rows = kScreenRows;
  int cols = kScreenCols;
  ColourMode colour_mode = ColourMode::kPalette;
  // Erasing (a line's end, the screen below the cursor, the whole screen)
  // fills with the current background. Elsewhere an erase leaves the
  // terminal's own default background, which need not be black, so every
  // cell is then written out instead.
  bool erase_fills_background = false;
  // The cursor moves to a column (CHA), a row (VPA) and the start of a row
  // below or above (CNL, CPL), which ECMA-48 has and a VT100 does not;
  // elsewhere only CUP and the four relative moves are sent.
  bool line_and_column_moves = false;
  // How many colours SGR selects: 0 (none: only blink may be shown), 8 (in
  // the palette, the bright ones as bold with 30-37), 16 or more.
  int colours = 16;
  // After a character in the last column the cursor stays there with a wrap
  // pending; without it the terminal wraps at once, and the last cell of the
  // last row scrolls the screen when written.
  bool pending_wrap = true;
};

// What the renderer may assume of a terminal so described. Rows and columns
// stay at 25 by 80 for the caller to fill in from the terminal itself.
TerminalShape ShapeForTerminal(const TerminalFacts& facts);

}  // namespace gearflip
