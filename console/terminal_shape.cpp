// SPDX-License-Identifier: MIT
#include "console/terminal_shape.h"

namespace gearflip {

TerminalShape ShapeForTerminal(const TerminalFacts& facts) {
  TerminalShape shape;
  if (!facts.described) {
    // Nothing is known: most often a terminal newer than the system's
    // database, reached from elsewhere. Sixteen colours by 90-97, which all
    // of those take and which stay bright where bold is only a heavier
    // face; blanks written rather than erased, the cursor moved by CUP and
    // its four steps alone, and the screen's last cell left alone in case
    // writing it scrolls.
    shape.colours = 16;
    shape.colour_mode = ColourMode::kPalette;
    shape.erase_fills_background = false;
    shape.pending_wrap = false;
    shape.line_and_column_moves = false;
    return shape;
  }
  shape.colours = facts.colours < 0 ? 0 : facts.colours;
  shape.pending_wrap = facts.pending_wrap;
  shape.line_and_column_moves = facts.line_and_column_moves;
  shape.erase_fills_background = facts.erase_fills_background;
  // tmux fills an erased cell with the current background whatever its
  // entry says.
  if (facts.inside_tmux && !facts.inside_screen) shape.erase_fills_background = true;
  // The first sixteen colours are the user's to set, and rarely near the
  // PC's; those of the cube and the grey ramp are the same in every
  // terminal of 256.
  if (shape.colours >= 256) shape.colour_mode = ColourMode::kCube;
  // COLORTERM is passed on by whatever sits in between; believed only where
  // the entry shows a terminal of the age that takes 24-bit colour, and
  // never of GNU screen's own entries, whose screen drops 24-bit colours
  // wherever the variable came from.
  const bool colorterm_believed = facts.colorterm_truecolor && shape.colours >= 256 && !facts.term_names_screen;
  if (shape.colours > 0 && (facts.direct_colour || colorterm_believed)) shape.colour_mode = ColourMode::kDirect;
  if (facts.inside_screen) {
    // GNU screen drops 24-bit colours and fills an erase with its own
    // background unless told otherwise, which it says then only by a -bce
    // entry of its own: whatever TERM its configuration put in the window.
    shape.colour_mode = shape.colours >= 256 ? ColourMode::kCube : ColourMode::kPalette;
    shape.erase_fills_background = facts.term_names_screen && facts.erase_fills_background;
  }
  return shape;
}

}  // namespace gearflip
