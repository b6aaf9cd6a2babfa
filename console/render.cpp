// SPDX-License-Identifier: MIT
#include "console/render.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "console/utf8.h"

namespace gearflip {
namespace {

constexpr char32_t kCp437Controls[32] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
};

// Standard VGA text-mode colours, for terminals that take 24-bit colour.
constexpr unsigned kVgaRgb[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The modes the screen relies on, whatever a child process or the shell
// left: no scroll region, origin mode off, insert mode off, ASCII in G0 and
// shifted in, autowrap on, normal (not reverse) screen, the cursor shown.
constexpr std::string_view kModeResets = "\x1b[r\x1b[?6l\x1b[4l\x1b(B\x0f\x1b[?7h\x1b[?5l\x1b[?25h";

// Characters whose width terminals disagree on with the C library: prepended
// marks that some draw in no column, and emoji that newer terminals draw in
// two. One wrong width shifts the rest of a row.
bool WidthInDoubt(char32_t ch) {
  switch (ch) {
    case 0x06DD: case 0x06DE: case 0x070F: case 0x08E2: case 0x1734: case 0x110BD: case 0x110CD:
      return true;
    default:
      return (ch >= 0x0600 && ch <= 0x0605) || ch >= 0x1F000;
  }
}

void AppendNumber(std::string& out, int n) {
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

// ESC [ n final, the parameter left out when it is 1, its default.
void AppendCsi(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) AppendNumber(out, n);
  out += final;
}

}  // namespace

int PcToAnsi(int pc) {
  const int low = pc & 7;
  const int swapped = ((low & 1) << 2) | (low & 2) | ((low & 4) >> 2);
  return (pc & 8) | swapped;
}

char32_t VisibleChar(char32_t ch) {
  if (ch < 0x20) return kCp437Controls[ch];
  if (ch == 0x7F) return U'\u2302';
  if (ch < 0x7F) return ch;
  if (ch < 0xA0) return U'\uFFFD';  // C1 controls
  if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF) || WidthInDoubt(ch)) return U'\uFFFD';
  return ch;
}

Renderer::Renderer(TerminalShape shape) : shape_(shape) { out_.reserve(64 * 1024); }

Renderer::Shown Renderer::Want(int row, int col) const {
  const Cell& cell = model_->At(row, col);
  Shown s;
  s.ch = cell.ch >= 0x20 && cell.ch < 0x7F ? cell.ch : VisibleChar(cell.ch);
  // A blank is steady: it has nothing to blink, and the Linux console may
  // show a blinking one on a bright background instead.
  s.blink = cell.fg >= 16 && s.ch != U' ';
  s.fg = shape_.colours > 0 ? cell.fg & 15 : 0;
  s.bg = shape_.colours > 0 ? cell.bg & 7 : 0;
  return s;
}

bool Renderer::Unchanged(int row, int col) const {
  const Shown w = Want(row, col);
  const Shown& f = Front(row, col);
  // A blank looks the same whatever its foreground.
  return f.ch == w.ch && f.bg == w.bg && f.blink == w.blink && (w.ch == U' ' || f.fg == w.fg);
}

Renderer::Need Renderer::NeedOf(const Shown& want) const {
  if (shape_.colours == 0) return {-1, -1, want.blink ? 1 : 0};
  return {want.ch == U' ' ? -1 : want.fg, want.bg, want.blink ? 1 : 0};
}

bool Renderer::PenHas(const Need& need) const {
  return (need.fg < 0 || need.fg == pen_.fg) && (need.bg < 0 || need.bg == pen_.bg) &&
         (need.blink < 0 || need.blink == pen_.blink);
}

std::string Renderer::Sgr(Pen& pen, const Need& need) const {
  std::string params;
  auto add = [&params](std::string_view p) {
    if (!params.empty()) params += ';';
    params += p;
  };
  auto add_colour = [&](int pc, bool background) {
    if (shape_.truecolor) {
      add(background ? "48;2" : "38;2");
      for (int shift = 16; shift >= 0; shift -= 8) {
        params += ';';
        AppendNumber(params, static_cast<int>((kVgaRgb[pc] >> shift) & 0xFF));
      }
      return;
    }
    const int ansi = PcToAnsi(pc);
    char code[3] = {background ? '4' : ansi >= 8 && shape_.colours >= 16 ? '9' : '3', static_cast<char>('0' + (ansi & 7))};
    add(std::string_view(code, 2));  // 40, not 49: background 0 is real black
  };
  const bool colours = shape_.colours > 0;
  if (need.blink >= 0 && need.blink != pen.blink) {
    if (need.blink == 1) {
      add("5");
    } else if (colours) {
      add("25");
    } else {
      add("0");  // a VT100 knows no 25; with no colours, 0 loses nothing else
      pen = Pen{kDefaultColour, kDefaultColour, 0, 0};
    }
    pen.blink = need.blink;
  }
  if (colours && need.fg >= 0 && need.fg != pen.fg) {
    const bool bold_bright = !shape_.truecolor && shape_.colours < 16;
    const int bold = PcToAnsi(need.fg) >= 8 ? 1 : 0;
    // Where bright is bold, only 22 ends it: 30-37 keep the intensity on.
    if (bold_bright && bold != pen.bold) add(bold ? "1" : "22");
    pen.bold = bold_bright ? bold : pen.bold;
    const bool same_colour = bold_bright && pen.fg >= 0 && pen.fg < 16 && (PcToAnsi(pen.fg) & 7) == (PcToAnsi(need.fg) & 7);
    if (!same_colour) add_colour(need.fg, false);
    pen.fg = need.fg;
  }
  if (colours && need.bg >= 0 && need.bg != pen.bg) {
    add_colour(need.bg, true);
    pen.bg = need.bg;
  }
  return params.empty() ? params : "\x1b[" + params + "m";
}

std::string Renderer::Move(int row, int col) const {
  std::string best = "\x1b[";
  if (row != 1 || col != 1) AppendNumber(best, row);
  if (col != 1) {
    best += ';';
    AppendNumber(best, col);
  }
  best += 'H';
  if (cursor_row_ == 0) return best;
  if (cursor_row_ == row && cursor_col_ == col) return {};
  const bool ecma = shape_.line_and_column_moves;
  // Along the row from column `from`: relative, or to the column (CHA).
  auto along = [&](std::string prefix, int from) {
    if (from == col) return prefix;
    std::string relative = prefix;
    AppendCsi(relative, std::abs(col - from), col > from ? 'C' : 'D');
    if (!ecma) return relative;
    AppendCsi(prefix, col, 'G');
    return prefix.size() < relative.size() ? prefix : relative;
  };
  auto consider = [&best](const std::string& s) {
    if (s.size() < best.size()) best = s;
  };
  if (row == cursor_row_) {
    consider(along("", cursor_col_));
    return best;
  }
  std::string vertical;
  AppendCsi(vertical, std::abs(row - cursor_row_), row > cursor_row_ ? 'B' : 'A');
  consider(along(vertical, cursor_col_));
  if (ecma) {
    std::string to_row;
    AppendCsi(to_row, row, 'd');
    consider(along(to_row, cursor_col_));
    std::string to_row_start;  // CNL and CPL also go to column 1
    AppendCsi(to_row_start, std::abs(row - cursor_row_), row > cursor_row_ ? 'E' : 'F');
    consider(along(to_row_start, 1));
  }
  return best;
}

void Renderer::MoveTo(int row, int col) {
  out_ += Move(row, col);
  cursor_row_ = row;
  cursor_col_ = col;
}

void Renderer::Reset(const ScreenModel& model, int cursor_row, int cursor_col) {
  // SGR 0 drops whatever the terminal had from before (bold, reverse video)
  // that the pen does not track. The erase then fills the screen in the
  // background most cells want, and in the foreground of the cell the
  // cursor will rest on.
  int count[8] = {};
  for (int r = 1; r <= rows_; ++r) {
    for (int c = 1; c <= cols_; ++c) ++count[model.At(r, c).bg & 7];
  }
  const int bg = shape_.colours > 0 ? static_cast<int>(std::max_element(count, count + 8) - count) : 0;
  const int fg = shape_.colours > 0 ? model.At(cursor_row, cursor_col).fg & 15 : 0;
  out_ += kModeResets;
  out_ += "\x1b[0m";
  pen_ = Pen{kDefaultColour, kDefaultColour, 0, 0};
  SetPen(Need{fg, bg, 0});
  out_ += "\x1b[2J";
  cursor_row_ = cursor_col_ = 0;
  Shown cleared;  // not known: each cell is written
  if (erase_shows_background_) cleared = Shown{U' ', shape_.colours > 0 ? fg : 0, bg, false};
  front_.fill(cleared);
  valid_ = true;
}

Renderer::RowPlan Renderer::PlanRow(int row) const {
  RowPlan plan;
  int first = 1;
  while (first <= cols_ && Unchanged(row, first)) ++first;
  if (first <= cols_) {
    int last = cols_;
    while (Unchanged(row, last)) --last;
    plan.first_change = first;
    plan.last_change = last;
  }
  // The blank end: the blanks of the last cell's background the row ends
  // in. Past RowEnd the model holds the row's fill alone.
  const Shown last_cell = Want(row, cols_);
  plan.blank_bg = last_cell.bg;
  int end = cols_ + 1;
  if (last_cell.ch == U' ') {
    end = std::min(model_->RowEnd(row), cols_) + 1;
    while (end > 1) {
      const Shown w = Want(row, end - 1);
      if (w.ch != U' ' || w.bg != plan.blank_bg) break;
      --end;
    }
  }
  plan.blank_end = end;
  return plan;
}

bool Renderer::PrintsOver(int row, int from, int to, const Need& at_to) const {
  // Printing costs the cells' characters and the colour changes they need,
  // then the change the cell at `to` needs from the pen they leave; moving
  // costs the move and that cell's change from the pen as it stands. A tie
  // prints: the same bytes in fewer sequences.
  Pen moved = pen_;
  const std::size_t move = Move(row, to).size() + Sgr(moved, at_to).size();
  Pen pen = pen_;
  std::size_t print = 0;
  for (int c = from; c < to && print <= move; ++c) {
    const Shown w = Want(row, c);
    print += Sgr(pen, NeedOf(w)).size() + Utf8Length(w.ch);
  }
  if (print > move) return false;
  return print + Sgr(pen, at_to).size() <= move;
}

void Renderer::PaintCell(int row, int col) {
  const Shown want = Want(row, col);
  const Need need = NeedOf(want);
  if (!PenHas(need)) SetPen(need);
  // Without the pending wrap the terminal's last cell scrolls the screen
  // when written with autowrap on.
  const bool last_cell = !shape_.pending_wrap && row == shape_.rows && col == shape_.cols;
  if (last_cell) out_ += "\x1b[?7l";
  AppendUtf8(out_, want.ch);
  if (last_cell) out_ += "\x1b[?7h";
  Shown& front = Front(row, col);
  front = want;
  if (want.ch == U' ') front.fg = pen_.fg >= 0 && pen_.fg < 16 ? pen_.fg : -1;
  cursor_row_ = row;
  cursor_col_ = col + 1;
  if (col >= shape_.cols) cursor_row_ = cursor_col_ = 0;  // a wrap pending, or done
}

void Renderer::Erase(int row, int col, bool to_screen_end) {
  MoveTo(row, col);
  const int bg = Want(row, col).bg;
  const Need need{-1, bg, 0};
  if (!PenHas(need)) SetPen(need);
  out_ += to_screen_end ? "\x1b[J" : "\x1b[K";
  const Shown blank{U' ', pen_.fg >= 0 && pen_.fg < 16 ? pen_.fg : -1, bg, false};
  for (int r = row; r <= (to_screen_end ? rows_ : row); ++r) {
    for (int c = (r == row ? col : 1); c <= cols_; ++c) Front(r, c) = blank;
  }
}

void Renderer::RenderRow(int row, int last, bool may_erase_end) {
  const RowPlan& plan = plan_[static_cast<std::size_t>(row - 1)];
  if (plan.first_change == 0 || plan.first_change > last) return;
  last = std::min(last, plan.last_change);
  // A blank end with more than three cells to change goes in one erase.
  int erase_at = 0;
  if (may_erase_end && last == plan.last_change && plan.last_change >= plan.blank_end) {
    int c = std::max(plan.blank_end, plan.first_change);
    while (Unchanged(row, c)) ++c;
    if (plan.last_change - c + 1 > 3) {
      erase_at = c;
      last = c - 1;
    }
  }
  int c = plan.first_change;
  if (c <= last) MoveTo(row, c);
  while (c <= last) {
    PaintCell(row, c++);
    int next = c;
    while (next <= last && Unchanged(row, next)) ++next;
    if (next > last) break;
    if (next > c && PrintsOver(row, c, next, NeedOf(Want(row, next)))) {
      while (c < next) PaintCell(row, c++);
    }
    MoveTo(row, next);
    c = next;
  }
  if (erase_at != 0) {
    // From anywhere in the blank end the erase is the same; from where the
    // cursor already stands it needs no move.
    if (cursor_row_ == row && cursor_col_ >= plan.blank_end && cursor_col_ < erase_at) erase_at = cursor_col_;
    Erase(row, erase_at, false);
  }
}

void Renderer::PlaceCursor(int row, int col) {
  // Some terminals draw a block cursor in the colour of the glyph under it,
  // so the blank it rests on gets its foreground too.
  const Shown want = Want(row, col);
  if (want.ch == U' ' && shape_.colours > 0 && Front(row, col).fg != want.fg) {
    if (cursor_row_ == row && cursor_col_ < col && PrintsOver(row, cursor_col_, col, Need{want.fg, want.bg, 0})) {
      while (cursor_col_ < col) PaintCell(row, cursor_col_);
    }
    MoveTo(row, col);
    SetPen(Need{want.fg, want.bg, 0});
    PaintCell(row, col);
  }
  if (cursor_row_ == row && cursor_col_ < col && PrintsOver(row, cursor_col_, col, Need{})) {
    while (cursor_col_ < col) PaintCell(row, cursor_col_);
  }
  MoveTo(row, col);
}

std::string_view Renderer::Frame(const ScreenModel& model, bool bell) {
  out_.clear();
  const bool unchanged = valid_ && seen_model_ == &model && seen_changes_ == model.Changes();
  rows_ = std::clamp(shape_.rows, 0, kScreenRows);
  cols_ = std::clamp(shape_.cols, 0, kScreenCols);
  if (!unchanged && rows_ > 0 && cols_ > 0) {
    model_ = &model;
    erase_shows_background_ = shape_.erase_fills_background || shape_.colours == 0;
    const int cursor_row = std::clamp(model.CursorRow(), 1, rows_);
    const int cursor_col = std::clamp(model.CursorCol(), 1, cols_);
    if (!valid_) Reset(model, cursor_row, cursor_col);
    for (int r = 1; r <= rows_; ++r) plan_[static_cast<std::size_t>(r - 1)] = PlanRow(r);

    // The screen's blank end, whole rows of one background down to the
    // last: erased in one go when cells on more than one of its rows change,
    // or more than three on one.
    int below = rows_ + 1;
    auto plan = [this](int r) -> const RowPlan& { return plan_[static_cast<std::size_t>(r - 1)]; };
    while (below > 1 && plan(below - 1).blank_end == 1 && plan(below - 1).blank_bg == plan(rows_).blank_bg) --below;
    int changed_rows = 0;
    int changed_cells = 0;
    for (int r = below; r <= rows_; ++r) {
      if (plan(r).first_change == 0) continue;
      ++changed_rows;
      changed_cells = plan(r).last_change - plan(r).first_change + 1;
    }
    const bool erase_below = erase_shows_background_ && (changed_rows > 1 || changed_cells > 3);

    for (int r = 1; r <= rows_ && !(erase_below && r == below); ++r) RenderRow(r, cols_, erase_shows_background_);
    if (erase_below) Erase(below, 1, true);
    PlaceCursor(cursor_row, cursor_col);
    seen_model_ = &model;
    seen_changes_ = model.Changes();
    model_ = nullptr;
  }
  if (bell) out_ += '\a';
  return out_;
}

}  // namespace gearflip
