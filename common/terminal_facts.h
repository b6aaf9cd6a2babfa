// SPDX-License-Identifier: MIT
// What is known of the terminal at start: what its terminfo entry says, as
// far as drawing goes, and the environment it runs in. The platform fills it
// once; the console reads it and decides from it what the renderer may
// assume. Each capability has one name here and the same one wherever it
// goes on (the terminfo name beside it).
#pragma once

namespace gearflip {

struct TerminalFacts {
  // The system's database of terminals describes TERM. Where it does not,
  // the entry's fields below keep the values given here.
  bool described = false;
  // From the entry.
  int colours = -1;                     // colors; -1 where the entry has none
  bool erase_fills_background = false;  // bce: an erase fills with the current background
  bool pending_wrap = false;            // xenl: the cursor waits at the last column
  bool direct_colour = false;           // RGB or Tc, or colors of 2^24: 24-bit colour said by the entry itself
  bool line_and_column_moves = false;   // hpa and vpa are CHA and VPA (CSI G, CSI d)
  // From the environment.
  bool term_names_screen = false;       // TERM is one of GNU screen's own: "screen", "screen.*", "screen-*"
  bool colorterm_truecolor = false;     // COLORTERM is "truecolor" or "24bit"
  bool inside_screen = false;           // STY is set: GNU screen stands between us and the terminal
  bool inside_tmux = false;             // TMUX is set
};

}  // namespace gearflip
