// SPDX-License-Identifier: MIT
#include "console/terminal_shape.h"

namespace gearflip {

TerminalShape ShapeForTerminal(const TerminalFacts& facts) {
  TerminalShape shape;
  if (!facts.has_entry) {
    // Nothing is known: most often a terminal newer than the system's
    // database, reached from elsewhere. Sixteen colours by 90-97, which all
    // of those take and which stay bright where bold is only a heavier
    // face; blanks written rather than erased, the cursor moved by CUP and
    // its four steps alone, and the screen's last cell left alone in case
    // writing it scrolls.
    shape.colours = 16;
    shape.erase_fills_background = false;
    shape.pending_wrap = false;
    shape.line_and_column_moves = false;
    shape.truecolor = false;
    return shape;
  }
  shape.colours = facts.colours < 0 ? 0 : facts.colours;
  shape.pending_wrap = facts.eat_newline_glitch;
  shape.line_and_column_moves = facts.column_and_row_moves;
  shape.erase_fills_background = facts.back_colour_erase;
  // tmux fills an erased cell with the current background whatever its
  // entry says.
  if (facts.inside_tmux && !facts.inside_screen) shape.erase_fills_background = true;
  // COLORTERM is passed on by whatever sits in between; trusted only where
  // the entry shows a terminal of the age that takes 24-bit colour.
  shape.truecolor = shape.colours > 0 && (facts.direct_colour || (facts.colorterm_truecolor && shape.colours >= 256));
  if (facts.inside_screen) {
    // GNU screen drops 24-bit colours and fills an erase with its own
    // background unless told otherwise, which it says then only by a -bce
    // entry of its own: whatever TERM its configuration put in the window.
    shape.truecolor = false;
    shape.erase_fills_background = facts.term_names_screen && facts.back_colour_erase;
  }
  return shape;
}

}  // namespace gearflip
