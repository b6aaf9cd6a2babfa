// SPDX-License-Identifier: MIT
// Turns the cell model into ECMA-48 bytes for an xterm-compatible terminal.
// It keeps a front buffer of what the terminal is believed to show and sends
// only what differs from it, by the fewest bytes it can find: short runs of
// unchanged cells are printed over rather than jumped, row ends and the
// screen's blank end are erased where the terminal erases in the current
// background, colours change by the parameters that differ, and the cursor
// takes the shortest move. A redraw of an unchanged screen costs nothing.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <string_view>

#include "console/screen.h"
#include "console/terminal_shape.h"

namespace gearflip {

// PC palette number (0-15) to the ANSI colour number (0-7, +8 for bright):
// the PC puts blue in bit 0, ANSI puts red there.
int PcToAnsi(int pc);
// The character a cell shows: control codes become the PC's glyphs for them,
// so no cell can ever emit a control sequence; a character that does not
// take exactly one column becomes U+FFFD.
char32_t VisibleChar(char32_t ch);

class Renderer {
 public:
  explicit Renderer(TerminalShape shape = {});

  // The bytes that bring the terminal to `model`, cursor included, with a
  // bell at the end when `bell` is set. Updates the front buffer as if they
  // had been written. The view points into the renderer's own buffer, the
  // same for every frame; it stays valid until the next call.
  std::string_view Frame(const ScreenModel& model, bool bell = false);
  // The next frame clears the terminal and draws everything again (first
  // frame, resize, after a child process had the terminal).
  void Invalidate() { valid_ = false; }
  void SetShape(TerminalShape shape) {
    shape_ = shape;
    valid_ = false;
  }

 private:
  // A cell as the terminal shows it: its glyph, the foreground in the
  // model's terms (0-15, plus 16 for blinking) and the background (0-7).
  // A blank shows only its background; its foreground is kept for the cell
  // under the cursor, which some terminals draw in it.
  struct Shown {
    char32_t ch;
    std::uint8_t fg;
    std::uint8_t bg;
    std::uint16_t zero = 0;  // no padding: a cell compares as one word
    std::uint64_t Bits() const { return std::bit_cast<std::uint64_t>(*this); }
    friend bool operator==(const Shown& a, const Shown& b) { return a.Bits() == b.Bits(); }
  };
  // The bits of a shown cell that hold its foreground; and those of a model
  // cell, which has the same layout, that it shows.
  static constexpr std::uint64_t kForeground = std::bit_cast<std::uint64_t>(Shown{0, 0xFF, 0, 0});
  static constexpr std::uint64_t kShownOfCell = std::bit_cast<std::uint64_t>(Shown{0xFFFFFFFF, 0xFF, 7, 0});
  // The terminal's current colours; -1 where they are not known.
  struct Pen {
    int fg = -1;  // 0-15, or kDefaultColour after a reset
    int bg = -1;  // 0-7, or kDefaultColour
    int blink = -1;
  };
  // A colour need: fg -1 for a blank, which shows none.
  struct Need {
    int fg;
    int bg;
    int blink;
  };
  struct Move;
  // Where a row's changes lie (columns, 0 for none) and where its blank end
  // starts (past the last column when it ends in a glyph).
  struct RowSummary {
    int first_diff = 0;
    int last_diff = 0;
    int tail = 0;
    std::uint8_t tail_bg = 0;
  };

  static std::size_t Index(int row, int col) {
    return static_cast<std::size_t>((row - 1) * kScreenCols + (col - 1));
  }
  static bool Same(const Shown& front, const Shown& want) { return SameBits(front.Bits(), want.Bits()); }
  static bool SameBits(std::uint64_t front, std::uint64_t want);
  // What a model cell shows, as one word: its background modulo 8, its
  // character as VisibleChar makes it.
  static std::uint64_t ShownBits(const Cell& cell);
  Shown Want(std::size_t i) const { return std::bit_cast<Shown>(ShownBits(cells_[i])); }
  static Need NeedOf(const Shown& want);
  bool PenHas(const Need& need) const;
  std::uint8_t PenForeground() const;

  // Clears the whole terminal in the given colours; nothing is known of it
  // but what that erase left.
  void Reset(int foreground, int background);
  // Brings columns 1..last_col of a row to what the model wants, its blank
  // end erased when `may_erase` and that is shorter.
  void RenderRow(int row, int last_col, bool may_erase);
  // Whether the unchanged cells from_col..to_col-1 are printed over, from
  // the cursor at from_col in the pen as it stands, rather than moved past:
  // a short cut for the few plain cells most gaps are, then the weighing.
  bool Bridges(int row, int from_col, int to_col) const;
  bool BridgeIsCheaper(int row, int from_col, int to_col) const;
  // Prints the cells from..to-1 of a row, the cursor standing at `from`.
  void PaintRun(int row, int from, int to);
  // Prints one cell (`bits` as ShownBits gives it) at `p`, the pen set as
  // it needs; records it in `front`. Returns the new end of the frame.
  char* PaintCell(char* p, Shown& front, std::uint64_t bits);
  // Erases from (row, col) to the end of the row, or of the screen.
  void Erase(int row, int col, bool below);
  // Where the screen's blank end starts (blank_*) and, when erasing below
  // pays, its first cell to change (below_*, else 0).
  void FindEraseBelow(int& below_row, int& below_col, int& blank_row, int& blank_col) const;
  void FixCursorCell(int row, int col);
  // The cursor to (row, col): moved, or along its row by printing over.
  void Reach(int row, int col);

  // The SGR parameters that take `pen` to `need`, written to `params`;
  // returns their length (0: nothing to send) and updates `pen`.
  int SgrParams(Pen& pen, const Need& need, char* params) const;
  int SgrCost(Pen pen, const Need& need) const;
  void SetPen(const Need& need);
  // Refreshes the pen's forms below after `pen_` changed.
  void PenMoved();
  // Whether the pen prints the cell as it is.
  bool FitsPen(const Shown& want) const;
  Move PlanMove(int row, int col) const;
  void MoveTo(int row, int col);
  void MarkCursorAfter(int col);

  TerminalShape shape_;
  bool valid_ = false;
  int rows_ = 0;  // the part of the model the terminal shows
  int cols_ = 0;
  std::array<Shown, kScreenRows * kScreenCols> front_{};
  // The model's cells while a frame is built. What a cell should show is
  // worked out where it is looked at, cheaper than a copy of the screen.
  const Cell* cells_ = nullptr;
  std::array<RowSummary, kScreenRows> rows_summary_{};
  // The frame being built: one buffer for the renderer's life, big enough
  // for the largest frame there can be, written through `end_`.
  std::unique_ptr<char[]> out_;
  char* end_;
  // Where the terminal's cursor is; 0 when not known (after a reset, or
  // after the last column was written and a wrap is pending).
  int term_row_ = 0;
  int term_col_ = 0;
  Pen pen_;
  // The pen as a glyph's colours (foreground with its blink bit, and
  // background) and as a blank's (background, steady), -1 where it prints
  // neither: one compare per cell then tells whether it fits. And the
  // foreground a blank printed now is shown in.
  int glyph_pen_ = -1;
  int blank_pen_ = -1;
  std::uint8_t blank_fg_ = 0xFF;
  // The model the last frame brought the terminal to, and how changed it
  // was then: the same again needs no look at its cells.
  const ScreenModel* seen_model_ = nullptr;
  std::uint64_t seen_changes_ = 0;
};

}  // namespace gearflip
