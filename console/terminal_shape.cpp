// SPDX-License-Identifier: MIT
#include "console/terminal_shape.h"

namespace gearflip {
namespace {

bool StartsFamily(std::string_view term, std::string_view family) {
  return term.substr(0, family.size()) == family &&
         (term.size() == family.size() || term[family.size()] == '-' || term[family.size()] == '.');
}

}  // namespace

TerminalShape CapabilitiesForTerm(std::string_view term, std::string_view colorterm) {
  TerminalShape shape;
  shape.truecolor = colorterm == "truecolor" || colorterm == "24bit";
  // Terminals whose erase fills with the current background, and which move
  // the cursor by CHA, VPA, CNL and CPL. GNU screen is not among them: it
  // fills so only when told to (defbce), which TERM does not say.
  for (std::string_view family : {"xterm", "tmux", "linux", "vte", "gnome", "konsole", "rxvt", "alacritty", "foot",
                                  "kitty", "putty"}) {
    if (StartsFamily(term, family)) shape.erase_fills_background = shape.line_and_column_moves = true;
  }
  return shape;
}

}  // namespace gearflip
