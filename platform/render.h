// SPDX-License-Identifier: MIT
// Turns the cell model into ECMA-48 bytes for an xterm-compatible terminal.
// It keeps a front buffer of what the terminal is believed to show and sends
// only the cells that differ, so a redraw of an unchanged screen costs nothing.
#pragma once

#include <array>
#include <string>

#include "platform/screen.h"

namespace gearflip {

struct TerminalShape {
  int rows = kScreenRows;
  int cols = kScreenCols;
  bool truecolor = false;  // COLORTERM says truecolor or 24bit
};

// PC palette number (0-15) to the ANSI colour number (0-7, +8 for bright):
// the PC puts blue in bit 0, ANSI puts red there.
int PcToAnsi(int pc);
// The character a cell shows: control codes become the PC's glyphs for them,
// so no cell can ever emit a control sequence; a character that does not
// take exactly one column becomes U+FFFD.
char32_t VisibleChar(char32_t ch);

class Renderer {
 public:
  explicit Renderer(TerminalShape shape = {}) : shape_(shape) {}

  // The bytes that bring the terminal to `model`, cursor included. Updates
  // the front buffer as if they had been written.
  std::string Frame(const ScreenModel& model);
  // The next frame repaints every cell (first frame, resize, after a child
  // process had the terminal).
  void Invalidate() { valid_ = false; }
  void SetShape(TerminalShape shape) {
    shape_ = shape;
    valid_ = false;
  }

 private:
  void AppendAttributes(std::string& out, const Cell& cell);
  // A cursor move, only when the terminal's cursor is elsewhere.
  void MoveTo(std::string& out, int row, int col);

  TerminalShape shape_;
  bool valid_ = false;
  std::array<Cell, kScreenRows * kScreenCols> front_{};
  // What the terminal's own cursor and colours are known to be; -1 unknown.
  int term_row_ = -1;
  int term_col_ = -1;
  int sgr_fg_ = -1;
  int sgr_bg_ = -1;
};

}  // namespace gearflip
