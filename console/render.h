// SPDX-License-Identifier: MIT
// Turns the cell model into the bytes that bring a terminal to it. The
// renderer keeps a front buffer, what the terminal is believed to show, and
// sends only the cells that differ from it: one pass over the rows that moves
// the cursor, changes the SGR parameters that differ, prints, and erases a
// blank row end where the terminal fills an erase with the background.
// What the terminal can do (TerminalShape) decides the forms: its colours,
// its cursor moves, whether it erases in the background, whether writing
// its last cell scrolls it.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "console/terminal_shape.h"

namespace gearflip {

// PC palette number (0-15) to the ANSI colour number (0-7, +8 for bright):
// the PC puts blue in bit 0, ANSI puts red there.
int PcToAnsi(int pc);
// The character a cell shows: control codes become the PC's glyphs for them,
// so no cell can ever emit a control sequence; one whose width terminals
// disagree on becomes U+FFFD. (Which characters take exactly one column on
// this terminal is the Console's to know: it admits no other to the model.)
char32_t VisibleChar(char32_t ch);

class Renderer {
 public:
  explicit Renderer(TerminalShape shape = {});

  // The bytes that bring the terminal to `model`, cursor included, with a
  // bell at the end when `bell` is set. Updates the front buffer as if they
  // had been written. The view stays valid until the next call.
  std::string_view Frame(const ScreenModel& model, bool bell = false);
  // The next frame puts back the modes the screen relies on, clears the
  // terminal and draws everything again (after a child process had the
  // terminal, after a resume).
  void Invalidate() { valid_ = false; }
  void SetShape(TerminalShape shape) {
    shape_ = shape;
    valid_ = false;
  }

 private:
  // A cell as the terminal shows it, in the terms the terminal can show:
  // no colours at all where it has none. A blank shows its background only.
  struct Shown {
    char32_t ch = kUnknownGlyph;
    std::int8_t fg = -1;  // 0-15; -1 where not known
    std::int8_t bg = -1;  // 0-7
    bool blink = false;
    std::uint8_t unused = 0;  // no padding: a cell copies in one move
    // The same in every field: what the terminal was told, not only how it looks.
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  // What a cell needs of the terminal's SGR state; -1 for "any".
  struct Need {
    int fg = -1;
    int bg = -1;
    int blink = -1;
  };
  // The terminal's SGR state; -1 where it is not known.
  struct Pen {
    int fg = -1;  // 0-15, or kDefaultColour after SGR 0 (0 where there are no colours)
    int bg = -1;  // 0-7, or kDefaultColour
    int blink = -1;
    int bold = -1;  // only where bright colours are bold
    friend bool operator==(const Pen&, const Pen&) = default;
  };
  static constexpr char32_t kUnknownGlyph = 0xFFFFFFFF;
  static constexpr int kDefaultColour = 99;

  // What a row needs: where its changes lie (columns, 0 for none) and where
  // its blank end starts (past the last column when it ends in a glyph).
  struct RowPlan {
    int first_change = 0;
    int last_change = 0;
    int blank_end = 0;
    int blank_bg = 0;
    int memo = -1;  // which of the row's two Painted this painting onto a blank row is, or -1
  };
  // A row painted onto a blank row, as it went out. The menu is drawn again
  // after every flash of the listing, its rows the same as before, so the
  // same cells onto the same blank from the same pen go out as the same
  // bytes again, with no look at a cell but the one comparison of the row.
  // Two for each row: a row that takes turns between two texts (the
  // listing's and the menu's, an option's two states) finds both.
  struct Painted {
    // What a row is matched on, ahead of the rest: the row it was painted
    // onto, and the model's row, its cells up to where it was written, then
    // its fill.
    bool valid = false;
    int written = 0;
    Shown blank;
    Cell fill;
    std::array<Cell, kScreenCols> cells{};
    std::uint64_t last_used = 0;  // frames_ when last matched or painted
    RowPlan plan;
    Pen pen_before;
    int cursor_row_before = 0;
    int cursor_col_before = 0;
    std::string bytes;  // the move to the row's first change, then the rest
    std::size_t move_size = 0;
    Pen pen_after;
    int cursor_row = 0;
    int cursor_col = 0;
    int front_end = 0;
    Shown front_fill;
    std::array<Shown, kScreenCols> front{};
  };

  // A cell of the model as a terminal with or without colours shows it.
  static Shown ShownOf(const Cell& cell, bool colours);
  // A row's cells, column c at [c - 1].
  const Shown* WantRow(int row) const { return &want_[Index(row, 1)]; }
  // Works out what a row is to show where its planning had no need to:
  // a row sent again as it was painted before.
  void EnsureWant(int row);
  void FillWant(int row);
  const Shown& Want(int row, int col) const { return want_[Index(row, col)]; }
  // What the terminal shows at (row, col): before the row's end, its cells
  // where they lie; past it, its fill.
  const Shown& Front(int row, int col) const {
    const std::size_t r = static_cast<std::size_t>(row - 1);
    if (col > front_end_[r]) return front_fill_[r];
    return front_memo_[r] < 0 ? front_[Index(row, col)]
                              : painted_[r][static_cast<std::size_t>(front_memo_[r])].front[static_cast<std::size_t>(col - 1)];
  }
  // The row's cells in front_, to be written from `col` on: those before it
  // put there as they show.
  Shown* FrontToWrite(int row, int col);
  static std::size_t Index(int row, int col) {
    return static_cast<std::size_t>((row - 1) * kScreenCols + (col - 1));
  }
  // The one test of a cell against another: whether a cell that shows
  // `have` looks as `want` should. A blank looks the same whatever its
  // foreground.
  static bool Looks(const Shown& have, const Shown& want) {
    return have.ch == want.ch && have.bg == want.bg && have.blink == want.blink &&
           (want.ch == U' ' || have.fg == want.fg);
  }
  static Need NeedOf(const Shown& want);
  // The pen as SGR 0 leaves it.
  Pen AfterSgr0() const;
  // Whether the pen prints `want` as it should look, as the pen stands.
  bool Fits(const Shown& want) const {
    return pen_.blink >= 0 && Looks(Shown{want.ch, static_cast<std::int8_t>(pen_.fg), static_cast<std::int8_t>(pen_.bg),
                                          pen_.blink == 1, 0},
                                    want);
  }
  // The foreground a blank printed now is shown in, -1 where not known.
  std::int8_t PenForeground() const { return static_cast<std::int8_t>(pen_.fg >= 0 && pen_.fg < 16 ? pen_.fg : -1); }
  // An SGR sequence, built in place: the longest (blink, bold and two
  // 24-bit colours) takes 41 bytes.
  class SgrText {
   public:
    void Add(std::string_view text) {
      std::memcpy(bytes_ + size_, text.data(), text.size());
      size_ += text.size();
    }
    void AddNumber(int n);
    std::string_view View() const { return {bytes_, size_}; }
    std::size_t Size() const { return size_; }

   private:
    char bytes_[64];
    std::size_t size_ = 0;
  };
  // The SGR sequence that takes `pen` to `need` (empty when it has it);
  // updates `pen` as the terminal would.
  SgrText Sgr(Pen& pen, const Need& need) const;
  void SetPen(const Need& need);  // sends nothing when the pen has it
  // A cursor move: CUP ('H', to row_n and col_n), or a move to the row and
  // one along it, each a CSI sequence of one parameter (a final of 0: none).
  struct CursorMove {
    char row_final = 0;
    int row_n = 0;
    char col_final = 0;
    int col_n = 0;
    std::size_t size = 0;  // in bytes
  };
  // The shortest move to (row, col) from where the cursor stands.
  CursorMove PlanMove(int row, int col) const;
  void MoveTo(int row, int col);

  // Clears the terminal in the background most rows are filled with, after
  // putting back the modes the screen relies on for a repaint; the front is
  // then blank throughout (or not known, where an erase leaves the
  // terminal's own background).
  void Clear(const ScreenModel& model, int cursor_row, int cursor_col, bool repaint);
  // `as_drawn`: the terminal shows the last frame, whose rows' counts of
  // changes drawn_rows_ holds.
  RowPlan PlanRow(const ScreenModel& model, int row, bool as_drawn);
  // Whether some row of the model that holds text shows on the terminal already.
  bool SomeRowShows(const ScreenModel& model) const;
  // Brings a row to what the model wants.
  void RenderRow(int row);
  // The cost rule: whether the unchanged cells from..to-1 of a row are
  // printed over, the cursor standing at `from`, rather than moved past.
  bool PrintsOver(int row, int from, int to, const Need& at_to) const;
  // Prints the cells from..to-1 of a row, the cursor standing at `from`.
  void PaintRun(int row, int from, int to);
  // Erases from (row, col) to the end of the row, or of the screen.
  void Erase(int row, int col, bool to_screen_end);
  void PlaceCursor(int row, int col);

  TerminalShape shape_;
  bool valid_ = false;
  int rows_ = 0;  // the part of the model the terminal shows
  int cols_ = 0;
  // Erases leave cells as the model wants them: in the current background,
  // or in the only one there is.
  bool erase_shows_background_ = false;
  // Past its end (a column, 0-80) a row of the front holds its fill alone,
  // whatever lies in its cells there, so that neither a clear nor the
  // planner need touch them. Before it, the row's cells lie in front_, or,
  // for a row sent again as it was painted, in that Painted's front
  // (front_memo_ says which), copied only when a cell is written.
  std::array<Shown, kScreenRows * kScreenCols> front_{};
  std::array<int, kScreenRows> front_end_{};
  std::array<Shown, kScreenRows> front_fill_{};
  std::array<std::int8_t, kScreenRows> front_memo_{};
  // The model as the terminal is to show it, for the frame being built:
  // the rows whose want_known_ is set.
  const ScreenModel* model_ = nullptr;
  std::array<Shown, kScreenRows * kScreenCols> want_{};
  std::array<bool, kScreenRows> want_known_{};
  std::array<RowPlan, kScreenRows> plan_{};
  // On the heap: with them the renderer is too big for a small stack.
  std::vector<std::array<Painted, 2>> painted_ = std::vector<std::array<Painted, 2>>(kScreenRows);
  std::uint64_t frames_ = 0;  // rows painted or sent again, for Painted::last_used
  // The model's count of changes of each row the last frames brought the
  // terminal to.
  std::array<std::uint64_t, kScreenRows> drawn_rows_{};
  std::string out_;
  // Where the terminal's cursor is; 0 when not known (after a reset, and
  // after the last column, where a wrap may be pending or done).
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  Pen pen_;
  // The model the last frame brought the terminal to, and how changed it
  // was then: the same again needs no look at its cells.
  const ScreenModel* seen_model_ = nullptr;
  std::uint64_t seen_changes_ = 0;
  std::uint64_t seen_clears_ = 0;
};

}  // namespace gearflip
