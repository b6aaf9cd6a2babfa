// SPDX-License-Identifier: MIT
// Random sequences of the cell model's own operations, drawn by the renderer
// into libvterm: after every frame the terminal shows what the model holds,
// cell by cell and with the cursor in its place. The renderer may find
// cheaper ways to get there; it may never get there wrong.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/render.h"
#include "console/screen.h"
#include "support/vterm_screen.h"
#include "terminal_oracle.h"

namespace gearflip {
namespace {

using test::EraseInDefaultBackground;
using test::ShowsModel;
using test::VtScreen;

struct Terminal {
  const char* name;
  TerminalShape shape;
};

// rows, columns, colour mode, erase fills the background, CHA/VPA/CNL/CPL,
// colours, pending wrap at the last column
const Terminal kTerminals[] = {
    {"80x25, erase fills the background, the cube's colours", {25, 80, ColourMode::kCube, true, true, 256, true}},
    {"80x25, erase leaves the default background, VT100 moves", {25, 80, ColourMode::kPalette, false, false, 16, true}},
    {"80x25, erase fills the background, VT100 moves", {25, 80, ColourMode::kPalette, true, false, 16, true}},
    {"80x24", {24, 80, ColourMode::kPalette, true, true, 16, true}},
    {"80x25, 24-bit colour", {25, 80, ColourMode::kDirect, true, true, 256, true}},
    {"100x30, larger than the screen", {30, 100, ColourMode::kPalette, true, true, 16, true}},
    {"79x25, one column short", {25, 79, ColourMode::kPalette, true, true, 16, true}},
    {"40x10, small and not erasing", {10, 40, ColourMode::kDirect, false, false, 16, true}},
    {"8 colours, erase fills (the Linux console)", {25, 80, ColourMode::kPalette, true, true, 8, true}},
    {"8 colours, erase leaves the default (GNU screen)", {25, 80, ColourMode::kPalette, false, true, 8, true}},
    {"no colours (VT100)", {25, 80, ColourMode::kPalette, false, false, 0, true}},
    {"8 colours, no pending wrap, not erasing (ANSI)", {25, 80, ColourMode::kPalette, false, false, 8, false}},
    {"16 colours, no pending wrap, erase fills", {25, 80, ColourMode::kPalette, true, true, 16, false}},
    {"80x24, no pending wrap, not erasing", {24, 80, ColourMode::kPalette, false, false, 16, false}},
};

// What a full repaint starts with: no scroll region, origin mode off, insert
// mode off, ASCII in G0 and shifted in, autowrap on, normal screen, cursor shown.
constexpr std::string_view kModeResets = "\x1b[r\x1b[?6l\x1b[4l\x1b(B\x0f\x1b[?7h\x1b[?5l\x1b[?25h";

// One piece of a frame: the mode resets, a CSI sequence (`final` set, and
// `params` between the bracket and it), or one character of text.
struct Piece {
  std::string_view bytes;
  char final = 0;
  std::string_view params;
};

Piece NextPiece(std::string_view bytes, std::size_t i) {
  const std::string_view rest = bytes.substr(i);
  if (rest.substr(0, kModeResets.size()) == kModeResets) return {rest.substr(0, kModeResets.size()), 0, {}};
  if (rest.size() >= 2 && rest[0] == '\x1b' && rest[1] == '[') {
    std::size_t end = 2;
    while (end < rest.size() && ((rest[end] >= '0' && rest[end] <= '9') || rest[end] == ';' || rest[end] == '?')) ++end;
    if (end < rest.size()) return {rest.substr(0, end + 1), rest[end], rest.substr(2, end - 2)};
  }
  std::size_t len = 1;
  while (len < rest.size() && (static_cast<unsigned char>(rest[len]) & 0xC0) == 0x80) ++len;
  return {rest.substr(0, len), 0, {}};
}

// Everything the terminal may receive, as the harness's oracle holds it.
::testing::AssertionResult OnlyTextAndOurSequences(std::string_view bytes, bool bell, bool repaint,
                                                   const TerminalShape& shape) {
  const std::string fault = test::StreamFault(bytes, bell, repaint, shape);
  if (fault.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << fault;
}

// A terminal whose erase leaves its own background is played by erasing in a
// colour no cell asks for; one with no colours has no other background.
std::string AsPlayed(const TerminalShape& shape, std::string_view bytes) {
  const bool erase_shows = shape.erase_fills_background || shape.colours == 0;
  return erase_shows ? std::string(bytes) : EraseInDefaultBackground(bytes);
}

// Feeds a frame piece by piece to a terminal that has no pending wrap,
// played by libvterm, which has one: the last cell of the last row is
// written only with autowrap off (else the screen scrolls), and after a
// character in the last column only an absolute move may place the cursor,
// since it stands elsewhere on each kind of terminal.
::testing::AssertionResult FedWithoutPendingWrap(VtScreen& vt, const TerminalShape& shape, std::string_view bytes) {
  bool autowrap = true;
  bool cursor_lost = false;
  for (std::size_t i = 0; i < bytes.size();) {
    const Piece piece = NextPiece(bytes, i);
    const bool text = piece.final == 0 && piece.bytes != kModeResets && piece.bytes != "\a";
    if (cursor_lost && (text || (piece.final != 0 && std::string_view("JKABCDEFGd").find(piece.final) != std::string_view::npos))) {
      return ::testing::AssertionFailure() << "relies on the cursor after the last column, at " << i;
    }
    if (text && autowrap && vt.CursorRow() == shape.rows && vt.CursorCol() == shape.cols) {
      return ::testing::AssertionFailure() << "writes the last cell with autowrap on, at " << i;
    }
    if (text && vt.CursorCol() == shape.cols) cursor_lost = true;
    if (piece.final == 'H' || piece.bytes == kModeResets) cursor_lost = false;
    if (piece.params == "?7") autowrap = piece.final == 'h';
    if (piece.bytes == kModeResets) autowrap = true;
    vt.Feed(AsPlayed(shape, piece.bytes));
    i += piece.bytes.size();
  }
  return ::testing::AssertionSuccess();
}

// Text as the program prints it, and as outside text may be: words and runs
// of blanks, control codes, letters beyond ASCII, characters of doubtful width.
std::string RandomText(std::mt19937& rng) {
  static const char* const kWords[] = {"Disabled", "ENABLED ", " : ", "[", "]", "DOS RULES!!!", "GAME    .NEW",
                                       "     ", " ", "Bytes free", "\xc3\xa9t\xc3\xa9", "\xd0\x96", "\x1b[H",
                                       "\x07\r\n", "\xd8\x80", "\xf0\x9f\xa5\x86", "\xff", "x", "##########"};
  std::string out;
  const int words = static_cast<int>(rng() % 8);
  for (int k = 0; k < words; ++k) out += kWords[rng() % std::size(kWords)];
  return out;
}

void RandomOperation(std::mt19937& rng, ScreenModel& m) {
  switch (rng() % 12) {
    case 0: case 1: case 2: m.Print(RandomText(rng)); break;
    case 3: m.PrintLine(RandomText(rng)); break;
    case 4: {
      // Mostly the program's own colours; now and then any of them, with blinking.
      const int fg = rng() % 3 == 0 ? static_cast<int>(rng() % 32) : std::vector<int>{7, 14, 15, 12, 28}[rng() % 5];
      if (rng() % 4 == 0) {
        m.SetColour(fg, rng() % 3 == 0 ? static_cast<int>(rng() % 16) : 0);
      } else {
        m.SetColour(fg);
      }
      break;
    }
    case 5: m.LineEnd(); break;
    case 6: m.MoveCursor(static_cast<int>(rng() % 25) + 1, static_cast<int>(rng() % 81) + 1); break;
    case 7: if (rng() % 4 == 0) m.ClearScreen(); break;
    case 8: m.PutChar(AdmittedChar(static_cast<char32_t>(rng() % 3 == 0 ? rng() % 0x2600 : 0x20 + rng() % 0x60))); break;
    case 9: m.Print(std::string(rng() % 200, static_cast<char>('a' + rng() % 26))); break;  // wraps and scrolls
    default: {
      // A whole screen, as the program draws one: cleared, then rows of pieces.
      m.SetColour(7, 0);
      m.ClearScreen();
      const int rows = static_cast<int>(rng() % 26);
      for (int r = 0; r < rows; ++r) {
        const int pieces = static_cast<int>(rng() % 5);
        for (int p = 0; p < pieces; ++p) {
          m.SetColour(std::vector<int>{7, 14, 15}[rng() % 3]);
          m.Print(RandomText(rng));
        }
        m.LineEnd();
      }
      break;
    }
  }
}

// What a child process or a resize leaves behind: anything at all.
void Scribble(std::mt19937& rng, VtScreen& vt) {
  std::string junk = "\x1b[1;7;3" + std::to_string(rng() % 8) + ";4" + std::to_string(rng() % 8) + "m";
  for (int i = 0; i < 600; ++i) junk += static_cast<char>(rng() % 5 == 0 ? ' ' : 'A' + rng() % 26);
  vt.Feed(junk + "\x1b[" + std::to_string(rng() % 25 + 1) + ";" + std::to_string(rng() % 80 + 1) + "H");
  // And the modes an editor may leave behind: a scroll region, origin mode,
  // insert mode, the line-drawing set in G0 or shifted in from G1, no
  // autowrap, reverse screen, a hidden cursor.
  static const char* const kModes[] = {"\x1b[5;10r", "\x1b[?6h", "\x1b[4h", "\x1b(0", "\x1b)0\x0e", "\x1b[?7l",
                                       "\x1b[?5h",   "\x1b[?25l"};
  for (const char* mode : kModes) {
    if (rng() % 3 == 0) vt.Feed(mode);
  }
}

TEST(RenderSequences, AfterEveryFrameTheTerminalShowsTheModel) {
  for (const Terminal& t : kTerminals) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(std::string(t.name) + ", seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      TerminalShape shape = t.shape;
      ScreenModel m;
      Renderer r(shape);
      auto vt = std::make_unique<VtScreen>(shape.rows, shape.cols);
      Scribble(rng, *vt);
      bool repaint = true;
      auto feed = [&](std::string_view bytes) -> ::testing::AssertionResult {
        if (shape.pending_wrap) {
          vt->Feed(AsPlayed(shape, bytes));
          return ::testing::AssertionSuccess();
        }
        return FedWithoutPendingWrap(*vt, shape, bytes);
      };
      for (int step = 0; step < 400; ++step) {
        RandomOperation(rng, m);
        const unsigned event = rng() % 16;
        if (event >= 5) continue;
        if (event == 0) {  // the help editor had the terminal
          Scribble(rng, *vt);
          r.Invalidate();
          repaint = true;
        } else if (event == 1 && rng() % 4 == 0) {  // a resize, to another size or back
          const Terminal& other = kTerminals[rng() % std::size(kTerminals)];
          shape.rows = other.shape.rows;
          shape.cols = other.shape.cols;
          r.SetShape(shape);
          vt = std::make_unique<VtScreen>(shape.rows, shape.cols);
          Scribble(rng, *vt);
          repaint = true;
        }
        const bool bell = rng() % 8 == 0;
        const std::string_view bytes = r.Frame(m, bell);
        ASSERT_TRUE(OnlyTextAndOurSequences(bytes, bell, repaint, shape)) << "step " << step;
        ASSERT_TRUE(feed(bytes)) << "step " << step;
        ASSERT_TRUE(ShowsModel(m, *vt, shape.colour_mode, shape.colours)) << "step " << step;
        repaint = false;
      }
      ASSERT_TRUE(feed(r.Frame(m)));
      ASSERT_TRUE(ShowsModel(m, *vt, shape.colour_mode, shape.colours)) << "the last frame";
      ASSERT_EQ(r.Frame(m), "") << "a frame with nothing new sends nothing";
    }
  }
}

}  // namespace
}  // namespace gearflip
