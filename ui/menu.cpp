// SPDX-License-Identifier: MIT
#include "ui/menu.h"

#include <string_view>

#include "console/console.h"

namespace gearflip {
namespace {

// Draws the menu from a status board, top to bottom, in three foreground colours on background 0.
// DrawMenu sends its text through one Pen, which remembers the colour in force, so nothing else
// may change the console's colour while the Pen is in use. PrintMarked splits texts at their
// brackets to highlight the hot letters.
constexpr int kTitle = 15;
constexpr int kText = 7;
constexpr int kHot = 14;

// Prints in `colour`, setting it only where it differs from the one in force.
class Pen {
 public:
  // Sets the colour up front so that colour_ matches the console from the first Print on.
  explicit Pen(Console& console) : console_(console) { console_.SetColour(colour_, 0); }
  void Print(int colour, std::string_view text) {
    if (colour != colour_) {
      console_.SetColour(colour, 0);
      colour_ = colour;
    }
    console_.Print(text);
  }
  void EndRow() { console_.PrintLine(""); }

 private:
  Console& console_;
  int colour_ = kTitle;
};

// A text whose character after each '[' is a hot letter, in `colour`.
void PrintMarked(Pen& pen, int colour, std::string_view text) {
  std::size_t from = 0;
  // A '[' that ends the text has no letter after it, so it is left to the plain print below.
  for (std::size_t at = text.find('['); at != std::string_view::npos && at + 1 < text.size();
       at = text.find('[', from)) {
    // The bracket itself stays plain: "[H]elp" prints as "[", then a hot "H", then "]elp".
    pen.Print(colour, text.substr(from, at + 1 - from));
    pen.Print(kHot, text.substr(at + 1, 1));
    from = at + 2;
  }
  pen.Print(colour, text.substr(from));
}

void PrintOptionRow(Pen& pen, const OptionEntry& entry, const StatusBoard& board) {
  pen.Print(kText, DisplayText(board[entry.option]));
  pen.Print(kText, " : ");
  PrintMarked(pen, kText, entry.text);
  if (entry.current != Current::kNone) {
    pen.Print(kText, " (Current: ");
    pen.Print(kHot, entry.current == Current::kPlayers ? board.current_players : board.current_units);
    pen.Print(kText, ")");
  }
  pen.EndRow();
}

}  // namespace

void DrawMenu(Console& console, const StatusBoard& board) {
  console.ClearScreen();
  Pen pen(console);
  pen.Print(kTitle, "Korvane DOS Version 1.22p Gearflip v5.0");
  pen.EndRow();
  pen.Print(kTitle, kAuthorshipLine);
  pen.EndRow();
  pen.EndRow();
  PrintMarked(pen, kTitle, "Status     Select Hidden [O]ption and Press ENTER to Toggle Enabled or Disabled");
  pen.EndRow();
  for (const OptionEntry& entry : kOptions) PrintOptionRow(pen, entry, board);
  PrintMarked(pen, kText, "Restore All Hidden Options to [D]efault (Disabled) Status / [H]elp / [Q]uit");
  pen.EndRow();
  // Goes past the Pen, so the prompt gets these colours whatever was printed last.
  console.SetColour(kText, 0);
}

}  // namespace gearflip
