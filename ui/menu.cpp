// SPDX-License-Identifier: MIT
#include "ui/menu.h"

#include <string_view>

#include "console/console.h"

namespace gearflip {
namespace {

// Keeps the menu screen as one flat table of pieces, which both public functions walk from the
// start. DrawMenu prints every piece in its colour and fills the status and value pieces from the
// board. OptionDescription picks the literal text of one option's row out of the same table, so a
// change of wording there reaches both outputs. An option's row is found by the status piece that
// opens it, and a line-end piece closes each row.
constexpr int kTitle = 15;
constexpr int kText = 7;
constexpr int kHot = 14;

// A piece of a row: literal text in a colour, or a value taken from the board.
enum class Fill { kLiteral, kStatus, kPlayers, kUnits, kLineEnd };
// text counts only for kLiteral and option only for kStatus. In the other kinds option keeps its
// default F, which means nothing there, so check fill before reading it.
struct Piece {
  Fill fill;
  int colour;
  std::string_view text = {};
  Option option = Option::F;
};

constexpr Piece T(std::string_view text) { return {Fill::kLiteral, kText, text}; }
constexpr Piece H(std::string_view letter) { return {Fill::kLiteral, kHot, letter}; }
constexpr Piece S(Option option) { return {Fill::kStatus, kText, {}, option}; }
constexpr Piece kEnd{Fill::kLineEnd, kText};
constexpr Piece kQuote = T("\"");

// Row 9 has no closing bracket after its hot letter, and row 18 prints its
// four double quotes as pieces of their own: both as the menu always was.
constexpr Piece kMenu[] = {
    {Fill::kLiteral, kTitle, "Korvane DOS Version 1.22p Gearflip v5.0"}, kEnd,
    {Fill::kLiteral, kTitle, kAuthorshipLine}, kEnd,
    kEnd,
    {Fill::kLiteral, kTitle, "Status     Select Hidden ["}, H("O"),
    {Fill::kLiteral, kTitle, "]ption and Press ENTER to Toggle Enabled or Disabled"}, kEnd,
    S(Option::F), T(" : ENABLE Capture the ["), H("F"), T("]lag Mode for Multiplayer Games with AI Players"), kEnd,
    S(Option::L), T(" : DISABLE Human Players Check for ["), H("L"), T("]AN Multiplayer Games"), kEnd,
    S(Option::N), T(" : SHOW True Civilian and Civilian Object ["), H("N"), T("]ames"), kEnd,
    S(Option::Players), T(" : ALLOW ["), H("2"), T("]/["), H("3"), T("]/["), H("5"), T("]/["), H("6"),
    T("] Player LAN Multiplayer Games "), T("(Current: "), {Fill::kPlayers, kHot}, T(")"), kEnd,
    S(Option::V), T(" : USE Three Point Turn Logic for Wheeled ["), H("V"), T("ehicles"), kEnd,
    S(Option::P), T(" : ALLOW Separate Helipad ["), H("P"), T("]urchase Without Helicopter"), kEnd,
    S(Option::M), T(" : ALLOW Undeploy of Construction Yard Back to ["), H("M"), T("]CV"), kEnd,
    S(Option::B), T(" : DISABLE Building ["), H("B"), T("]ib Pieces for Buildings"), kEnd,
    S(Option::T), T(" : ALLOW Normal Targeting of ["), H("T"), T("]rees"), kEnd,
    S(Option::C), T(" : ["), H("C"), T("]ombat (Note: Effect Currently Unknown)"), kEnd,
    S(Option::U), T(" : EMPLOY Smarter Self-Defense Logic for ["), H("U"), T("]nits"), kEnd,
    S(Option::O), T(" : DISABLE Tiberium Spawning and ["), H("O"), T("]verrun"), kEnd,
    S(Option::E), T(" : USE Beta Version Sound ["), H("E"), T("]ffects"), kEnd,
    S(Option::S), T(" : DISABLE Mouse Map ["), H("S"), T("]crolling Over "), kQuote, T("Options"), kQuote,
    T(" and "), kQuote, T("Sidebar"), kQuote, T(" Tabs"), kEnd,
    S(Option::R), T(" : USE Alternate ["), H("R"), T("]emix Music Scores"), kEnd,
    S(Option::A), T(" : DISABLE AI Players ["), H("A"), T("]lliance for Multiplayer Games"), kEnd,
    S(Option::G), T(" : DISABLE Music Muting for Multiplayer ["), H("G"), T("]ames"), kEnd,
    S(Option::I), T(" : ["), H("I"), T("]NCREASE Multiplayer Games Max Unit Count With Bases "), T("(Current: "),
    {Fill::kUnits, kHot}, T(")"), kEnd,
    T("Restore All Hidden Options to ["), H("D"), T("]efault (Disabled) Status / ["), H("H"), T("]elp"),
    T(" / ["), H("Q"), T("]uit"), kEnd,
};

}  // namespace

void DrawMenu(Console& console, const StatusBoard& board) {
  console.ClearScreen();
  console.SetColour(kTitle, 0);
  // Tracks the colour last set on the console so that SetColour is called only on a change. It
  // must start equal to the colour set just above.
  int colour = kTitle;
  for (const Piece& piece : kMenu) {
    // Handled before the colour check, so the colour stored in kEnd never reaches the console.
    if (piece.fill == Fill::kLineEnd) {
      console.PrintLine("");
      continue;
    }
    if (piece.colour != colour) {
      console.SetColour(piece.colour, 0);
      colour = piece.colour;
    }
    switch (piece.fill) {
      case Fill::kLiteral: console.Print(piece.text); break;
      case Fill::kStatus: console.Print(DisplayText(board[piece.option])); break;
      case Fill::kPlayers: console.Print(board.current_players); break;
      case Fill::kUnits: console.Print(board.current_units); break;
      case Fill::kLineEnd: break;
    }
  }
  // Sets the promised prompt colours whatever colour the table's last piece had.
  console.SetColour(kText, 0);
}

std::string OptionDescription(Option option) {
  std::string text;
  bool in_row = false;
  for (const Piece& piece : kMenu) {
    if (!in_row) {
      // The status piece only switches collecting on; its own value is never added to the text.
      in_row = piece.fill == Fill::kStatus && piece.option == option;
      continue;
    }
    // The current value and what frames it are not part of the description.
    if (piece.fill != Fill::kLiteral || piece.text == "(Current: ") break;
    // Brackets are dropped wherever they stand, which joins the hot letter to its word: "[", "F",
    // "]lag" becomes "Flag", and the player row reads "2/3/5/6 Player".
    for (char c : piece.text) {
      if (c != '[' && c != ']') text += c;
    }
  }
  // The collected text starts with the " : " separator, and a row cut off before "(Current: " ends
  // in a space; both are trimmed here.
  const std::size_t first = text.find_first_not_of(" :");
  const std::size_t last = text.find_last_not_of(' ');
  // An option with no row in the table gives an empty string.
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

}  // namespace gearflip
