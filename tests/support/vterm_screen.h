// SPDX-License-Identifier: MIT
// libvterm as the oracle: terminal bytes in, the cells a real terminal would
// show out; and the one check, shared by the unit suites, the fuzzers and
// the benchmark, that a terminal shows what a cell model holds.
#pragma once

#include <string>
#include <string_view>

#include "console/screen.h"
#include "console/terminal_shape.h"

struct VTerm;
struct VTermScreen;

namespace gearflip::test {

struct VtCell {
  char32_t ch = 0;
  int fg = -1;  // ANSI index 0-15, or -1 for the default colour / an RGB colour
  int bg = -1;
  bool blink = false;
  bool bold = false;
  bool fg_rgb = false;
  bool bg_rgb = false;
  unsigned fg_value = 0;  // 0xRRGGBB when fg_rgb
  unsigned bg_value = 0;
  int width = 1;          // columns the character takes
  bool combined = false;  // more code points follow the first in the cell
};

class VtScreen {
 public:
  explicit VtScreen(int rows = 25, int cols = 80);
  ~VtScreen();
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;

  void Feed(std::string_view bytes);
  // As a terminal window does when the user drags its edge.
  void Resize(int rows, int cols);
  // Row text (1-based), trailing blanks removed; unwritten cells read as blanks.
  std::string Row(int row) const;
  std::string All() const;  // every row joined with '\n'
  VtCell Cell(int row, int col) const;
  // The colours and blink the next printed character would take (ch 0).
  VtCell Pen() const;
  int CursorRow() const;  // 1-based
  int CursorCol() const;
  int Rows() const { return rows_; }
  int Cols() const { return cols_; }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  int rows_;
  int cols_;
};

// The VGA text palette, as 24-bit terminals are sent it.
inline constexpr unsigned kVgaPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// PC palette number (0-15) as the ANSI index a terminal would show.
int AnsiIndexOfPc(int pc);

// PC palette number (0-15) as the colour of the 256-colour cube (levels 0,
// 95, 135, 175, 215, 255) or grey ramp (8 + 10k) nearest to its VGA value,
// written out from those levels: 0x0000AA is 19 (0x0000AF), 0xAA5500 130
// (0xAF5F00), 0xAAAAAA 248 (0xA8A8A8), 0x555555 240 (0x585858), 0x5555FF
// 63 (0x5F5FFF), 0xFFFF55 227 (0xFFFF5F).
inline constexpr int kCubeIndexOfPc[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};

// Where the terminal does not show the model as a user sees a screen, what
// differs first; empty when it does. Every glyph with its background; the
// foreground and blinking of every glyph that is not blank; for the blank
// the cursor rests on, its foreground too, since some terminals draw the
// cursor in it; one column per cell; the cursor in its place. A blank's own
// foreground and blinking show nowhere else. On a terminal of 8 colours
// bold counts as bright; one of no colours shows the text and the blink
// alone, and must have been sent no colour; in the cube's colours a cell
// shows kCubeIndexOfPc, in direct colour the VGA value. The terminal's own size decides
// how much of the model it shows; what lies beyond the model's 25 by 80 is
// blank.
std::string ModelMismatch(const ScreenModel& m, const VtScreen& vt, ColourMode mode = ColourMode::kPalette,
                          int colours = 16);

// What a full repaint starts with: no scroll region, origin mode off, insert
// mode off, ASCII in G0 and shifted in, autowrap on, normal screen, cursor
// shown.
inline constexpr std::string_view kModeResets = "\x1b[r\x1b[?6l\x1b[4l\x1b(B\x0f\x1b[?7h\x1b[?5l\x1b[?25h";

// Where `bytes` hold more than a renderer may send, what comes first; empty
// when they hold the mode resets at the start of a repaint and nowhere
// else, text, and the renderer's own CSI sequences (cursor moves, erases,
// colours in a form the terminal knows; CHA, VPA, CNL and CPL only where it
// has them; autowrap switched only where it has no pending wrap), with a
// bell last when one was asked for. A C1 control in UTF-8 and malformed
// UTF-8 count as faults.
std::string StreamFault(std::string_view bytes, bool bell, bool repaint, const TerminalShape& shape);

// libvterm erases in the current background. A terminal that erases in its
// own default background instead is played by doing every erase in colour
// 200 of the 256, which no cell of the model can ask for: any cell the
// renderer left to such an erase shows up wrong.
std::string EraseInDefaultBackground(std::string_view bytes);

// Replays a terminal's output from its start on a fresh screen and tells
// whether `text` stood on it (as in All()) at some moment after byte `from`:
// a screen that flashed by and was drawn over, too. Looked at before each
// escape sequence and at the end.
bool TranscriptShowed(std::string_view transcript, std::string_view text, int rows = 25, int cols = 80,
                      std::size_t from = 0);

}  // namespace gearflip::test
