// SPDX-License-Identifier: MIT
#include "console/render.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "common/utf8.h"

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
// Each by a reset of its own: a soft reset (DECSTR) is not in every terminal.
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

std::size_t Digits(int n) {
  std::size_t digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}

// The length of ESC [ n final as AppendCsi sends it.
std::size_t CsiSize(int n) { return n == 1 ? 3 : 3 + Digits(n); }

// Whether two rows of cells hold the same: compared as the bytes they are,
// which a cell with no padding allows, in one pass the library makes fast.
static_assert(std::has_unique_object_representations_v<Cell>);
bool SameCells(const Cell* a, const Cell* b, int count) {
  return std::memcmp(a, b, static_cast<std::size_t>(count) * sizeof(Cell)) == 0;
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

Renderer::Renderer(TerminalShape shape) : shape_(shape) {
  front_memo_.fill(-1);
  out_.reserve(64 * 1024);
}

inline Renderer::Shown Renderer::ShownOf(const Cell& cell, bool colours) {
  Shown s;
  s.ch = cell.ch >= 0x20 && cell.ch < 0x7F ? cell.ch : VisibleChar(cell.ch);
  // A blank is steady: it has nothing to blink, and the Linux console may
  // show a blinking one on a bright background instead.
  s.blink = cell.fg >= 16 && s.ch != U' ';
  s.fg = static_cast<std::int8_t>(colours ? cell.fg & 15 : 0);
  s.bg = static_cast<std::int8_t>(colours ? cell.bg & 7 : 0);
  return s;
}

Renderer::Need Renderer::NeedOf(const Shown& want) {
  return {want.ch == U' ' ? -1 : want.fg, want.bg, want.blink ? 1 : 0};
}

Renderer::Pen Renderer::AfterSgr0() const {
  // With no colours, the terminal's own is the only one, the 0 every cell shows.
  if (shape_.colours == 0) return Pen{0, 0, 0, 0};
  return Pen{kDefaultColour, kDefaultColour, 0, 0};
}

void Renderer::SgrText::AddNumber(int n) {
  const auto end = std::to_chars(bytes_ + size_, bytes_ + sizeof bytes_, n).ptr;
  size_ = static_cast<std::size_t>(end - bytes_);
}

Renderer::SgrText Renderer::Sgr(Pen& pen, const Need& need) const {
  // The colour of the cube (16-231: levels 0, 95, 135, 175, 215, 255) or of
  // the grey ramp (232-255: 8 + 10k) nearest to each VGA colour, by the
  // distance in RGB.
  static constexpr std::array<int, 16> kNearestIn256 = [] {
    constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    std::array<int, 16> nearest{};
    for (std::size_t pc = 0; pc < 16; ++pc) {
      const int want[3] = {static_cast<int>(kVgaRgb[pc] >> 16), static_cast<int>((kVgaRgb[pc] >> 8) & 0xFF),
                           static_cast<int>(kVgaRgb[pc] & 0xFF)};
      int best = -1;
      int best_distance = 0;
      auto consider = [&](int index, int r, int g, int b) {
        const int dr = r - want[0];
        const int dg = g - want[1];
        const int db = b - want[2];
        const int distance = dr * dr + dg * dg + db * db;
        if (best < 0 || distance < best_distance) best = index, best_distance = distance;
      };
      for (int i = 0; i < 216; ++i) consider(16 + i, kLevels[i / 36], kLevels[i / 6 % 6], kLevels[i % 6]);
      for (int k = 0; k < 24; ++k) consider(232 + k, 8 + 10 * k, 8 + 10 * k, 8 + 10 * k);
      nearest[pc] = best;
    }
    return nearest;
  }();
  SgrText params;
  params.Add("\x1b[");
  auto add = [&params](std::string_view p) {
    if (params.Size() > 2) params.Add(";");
    params.Add(p);
  };
  auto add_colour = [&](int pc, bool background) {
    if (shape_.colour_mode == ColourMode::kDirect) {
      add(background ? "48;2" : "38;2");
      for (int shift = 16; shift >= 0; shift -= 8) {
        params.Add(";");
        params.AddNumber(static_cast<int>((kVgaRgb[pc] >> shift) & 0xFF));
      }
      return;
    }
    if (shape_.colour_mode == ColourMode::kCube) {
      add(background ? "48;5;" : "38;5;");
      params.AddNumber(kNearestIn256[static_cast<std::size_t>(pc)]);
      return;
    }
    const int ansi = PcToAnsi(pc);
    const char code[2] = {background ? '4' : ansi >= 8 && shape_.colours >= 16 ? '9' : '3',
                          static_cast<char>('0' + (ansi & 7))};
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
      pen = AfterSgr0();
    }
    pen.blink = need.blink;
  }
  if (colours && need.fg >= 0 && need.fg != pen.fg) {
    const bool bold_bright = shape_.colour_mode == ColourMode::kPalette && shape_.colours < 16;
    const int bold = PcToAnsi(need.fg) >= 8 ? 1 : 0;
    // Where bright is bold, only 22 ends it: 30-37 keep the intensity on.
    if (bold_bright && bold != pen.bold) add(bold ? "1" : "22");
    if (bold_bright) pen.bold = bold;
    const bool same_colour = bold_bright && pen.fg >= 0 && pen.fg < 16 && (PcToAnsi(pen.fg) & 7) == (PcToAnsi(need.fg) & 7);
    if (!same_colour) add_colour(need.fg, false);
    pen.fg = need.fg;
  }
  if (colours && need.bg >= 0 && need.bg != pen.bg) {
    add_colour(need.bg, true);
    pen.bg = need.bg;
  }
  if (params.Size() == 2) return {};
  params.Add("m");
  return params;
}

Renderer::CursorMove Renderer::PlanMove(int row, int col) const {
  if (cursor_row_ == row && cursor_col_ == col) return {};
  const std::size_t cup = row == 1 && col == 1 ? 3 : col == 1 ? 3 + Digits(row) : 4 + Digits(row) + Digits(col);
  CursorMove best{'H', row, 0, col, cup};
  if (cursor_row_ == 0) return best;
  const bool ecma = shape_.line_and_column_moves;
  // A move to the row (none, up or down, VPA, CNL or CPL), leaving the
  // cursor in column `from`, then along the row: relative, or CHA.
  auto consider = [&](char row_final, int row_n, int from) {
    CursorMove m{row_final, row_n, 0, 0, row_final == 0 ? 0 : CsiSize(row_n)};
    if (from != col) {
      const int n = std::abs(col - from);
      const bool absolute = ecma && CsiSize(col) < CsiSize(n);
      m.col_final = absolute ? 'G' : col > from ? 'C' : 'D';
      m.col_n = absolute ? col : n;
      m.size += CsiSize(m.col_n);
    }
    if (m.size < best.size) best = m;
  };
  const int rows = std::abs(row - cursor_row_);
  if (rows == 0) {
    consider(0, 0, cursor_col_);
  } else {
    consider(row > cursor_row_ ? 'B' : 'A', rows, cursor_col_);
    if (ecma) {
      consider('d', row, cursor_col_);
      consider(row > cursor_row_ ? 'E' : 'F', rows, 1);  // CNL and CPL go to column 1
    }
  }
  return best;
}

void Renderer::MoveTo(int row, int col) {
  const CursorMove m = PlanMove(row, col);
  if (m.row_final == 'H') {
    out_ += "\x1b[";
    if (row != 1 || col != 1) AppendNumber(out_, row);
    if (col != 1) {
      out_ += ';';
      AppendNumber(out_, col);
    }
    out_ += 'H';
  } else {
    if (m.row_final != 0) AppendCsi(out_, m.row_n, m.row_final);
    if (m.col_final != 0) AppendCsi(out_, m.col_n, m.col_final);
  }
  cursor_row_ = row;
  cursor_col_ = col;
}

void Renderer::Clear(const ScreenModel& model, int cursor_row, int cursor_col, bool repaint) {
  // For a repaint, SGR 0 drops whatever the terminal had from before (bold,
  // reverse video) that the pen does not track. The erase then fills the
  // screen in the background most rows are filled with (what a clear of the
  // model or a scroll left them), and in the foreground of the cell the
  // cursor will rest on.
  int count[8] = {};
  const bool colours = shape_.colours > 0;
  for (int r = 1; r <= rows_; ++r) ++count[ShownOf(model.RowFill(r), colours).bg];
  const int bg = static_cast<int>(std::max_element(count, count + 8) - count);
  const int fg = ShownOf(model.At(cursor_row, cursor_col), colours).fg;
  if (repaint) {
    for (auto& row : painted_) row = {};  // sent in another shape's forms
    out_ += kModeResets;
    out_ += "\x1b[0m";
    pen_ = AfterSgr0();
  }
  SetPen(Need{fg, bg, 0});
  out_ += "\x1b[2J";
  cursor_row_ = cursor_col_ = 0;
  Shown cleared;  // not known: each cell is written
  if (erase_shows_background_) cleared = Shown{U' ', static_cast<std::int8_t>(fg), static_cast<std::int8_t>(bg), false};
  front_end_.fill(0);
  front_fill_.fill(cleared);
  front_memo_.fill(-1);
  valid_ = true;
}

Renderer::RowPlan Renderer::PlanRow(const ScreenModel& model, int row, bool as_drawn) {
  // A row whose cells are as they were at the last frame shows them still;
  // what it is to show and its blank end were worked out then.
  RowPlan plan = plan_[static_cast<std::size_t>(row - 1)];
  plan.first_change = plan.last_change = 0;
  plan.memo = -1;
  std::uint64_t& drawn = drawn_rows_[static_cast<std::size_t>(row - 1)];
  if (as_drawn && model.RowChanges(row) == drawn) return plan;
  drawn = model.RowChanges(row);
  Shown* want = &want_[Index(row, 1)];
  const Cell* cells = model.RowCells(row);
  const Shown& blank = front_fill_[static_cast<std::size_t>(row - 1)];
  const bool onto_blank = front_end_[static_cast<std::size_t>(row - 1)] == 0;
  // A blank row onto the same blank needs nothing, nor a look at its cells.
  const Shown row_fill = ShownOf(model.RowFill(row), shape_.colours > 0);
  if (onto_blank && model.RowEnd(row) == 0 && Looks(blank, row_fill)) {
    want_known_[static_cast<std::size_t>(row - 1)] = false;
    plan.blank_bg = row_fill.bg;
    plan.blank_end = 1;
    return plan;
  }
  // A row painted onto such a blank row before is painted as then.
  std::array<Painted, 2>& painted = painted_[static_cast<std::size_t>(row - 1)];
  const int written = std::min(model.RowEnd(row), cols_);
  for (const Painted& p : painted) {
    if (onto_blank && p.valid && p.blank == blank && p.written == written && p.fill == model.RowFill(row) &&
        SameCells(cells, p.cells.data(), written)) {
      want_known_[static_cast<std::size_t>(row - 1)] = false;
      return p.plan;
    }
  }
  // What the row is to show, and where that differs from what it shows.
  FillWant(row);
  const Shown fill = want[std::min(written, cols_ - 1)];  // past the columns written
  // Past both rows' ends the row's fill meets the front's, once.
  const int both_end = std::max(written, front_end_[static_cast<std::size_t>(row - 1)]);
  const bool tail_changes = both_end < cols_ && !Looks(front_fill_[static_cast<std::size_t>(row - 1)], fill);
  int first = 1;
  while (first <= both_end && Looks(Front(row, first), want[first - 1])) ++first;
  int last = tail_changes ? cols_ : both_end;
  while (last >= first && Looks(Front(row, last), want[last - 1])) --last;
  if (first > last) first = last = 0;
  plan.first_change = first;
  plan.last_change = last;
  // The blank end: the blanks of the last cell's background the row ends in.
  plan.blank_bg = want[cols_ - 1].bg;
  int end = written + 1;
  while (end > 1 && want[end - 2].ch == U' ' && want[end - 2].bg == plan.blank_bg) --end;
  plan.blank_end = end;
  // A row to paint onto a blank one is remembered once it is painted, in
  // place of the one of the two painted longer ago.
  if (onto_blank && plan.first_change != 0) {
    plan.memo = painted[0].last_used <= painted[1].last_used ? 0 : 1;
    Painted& p = painted[static_cast<std::size_t>(plan.memo)];
    p.valid = false;
    front_memo_[static_cast<std::size_t>(row - 1)] = -1;  // the row is blank: none of its cells lie in p
    p.blank = blank;
    p.written = written;
    p.fill = model.RowFill(row);
    std::copy(cells, cells + written, p.cells.begin());
    p.plan = plan;
  }
  return plan;
}

void Renderer::FillWant(int row) {
  // Past the columns written the model's row holds its blank fill alone.
  Shown* want = &want_[Index(row, 1)];
  const Cell* cells = model_->RowCells(row);
  const int written = std::min(model_->RowEnd(row), cols_);
  const bool colours = shape_.colours > 0;
  for (int c = 0; c < written; ++c) want[c] = ShownOf(cells[c], colours);
  FillWords(want + written, static_cast<std::size_t>(cols_ - written), ShownOf(model_->RowFill(row), colours));
  want_known_[static_cast<std::size_t>(row - 1)] = true;
}

void Renderer::EnsureWant(int row) {
  if (!want_known_[static_cast<std::size_t>(row - 1)]) FillWant(row);
}

bool Renderer::SomeRowShows(const ScreenModel& model) const {
  for (int r = 1; r <= rows_; ++r) {
    const int written = std::min(model.RowEnd(r), cols_);
    const Cell* cells = model.RowCells(r);
    int c = 0;
    while (c < written && Looks(Front(r, c + 1), ShownOf(cells[c], shape_.colours > 0))) ++c;
    if (written > 0 && c == written) return true;
  }
  return false;
}

bool Renderer::PrintsOver(int row, int from, int to, const Need& at_to) const {
  // Printing costs the cells' characters and the colour changes they need,
  // then the change the cell at `to` needs from the pen they leave; moving
  // costs the move and that cell's change from the pen as it stands. A tie
  // prints: the same bytes in fewer sequences.
  // Up to three ASCII cells in the pen as it stands cost no more than the
  // shortest move (ESC [ C), and leave the pen as a move would: most gaps.
  bool plain = to - from <= 3;
  for (int c = from; c < to && plain; ++c) plain = Want(row, c).ch < 0x80 && Fits(Want(row, c));
  if (plain) return true;
  Pen moved = pen_;
  const std::size_t move = PlanMove(row, to).size + Sgr(moved, at_to).Size();
  Pen pen = pen_;
  std::size_t print = 0;
  for (int c = from; c < to && print <= move; ++c) {
    const Shown w = Want(row, c);
    print += Sgr(pen, NeedOf(w)).Size() + Utf8Length(w.ch);
  }
  if (print > move) return false;
  return print + Sgr(pen, at_to).Size() <= move;
}

void Renderer::PaintRun(int row, int from, int to) {
  // Without the pending wrap the terminal's last cell scrolls the screen
  // when written with autowrap on.
  const int last_cell = !shape_.pending_wrap && row == shape_.rows ? shape_.cols : 0;
  const Shown* want = WantRow(row);
  Shown* front = FrontToWrite(row, from);
  // The colours are set once for each stretch of cells the pen prints as
  // they stand, whose characters then go out together.
  for (int col = from; col < to;) {
    if (!Fits(want[col - 1])) SetPen(NeedOf(want[col - 1]));
    const std::int8_t blank_fg = PenForeground();
    if (col == last_cell) out_ += "\x1b[?7l";
    char text[4 * kScreenCols];
    std::size_t n = 0;
    int c = col;
    do {
      const Shown& w = want[c - 1];
      if (w.ch < 0x80) {
        text[n++] = static_cast<char>(w.ch);
      } else {
        n += EncodeUtf8(w.ch, text + n);
      }
      front[c - 1] = w;
      if (w.ch == U' ') front[c - 1].fg = blank_fg;
      ++c;
    } while (c < to && c != last_cell && Fits(want[c - 1]));
    out_.append(text, n);
    if (col == last_cell) out_ += "\x1b[?7h";
    col = c;
  }
  int& end = front_end_[static_cast<std::size_t>(row - 1)];
  end = std::max(end, to - 1);
  cursor_row_ = row;
  cursor_col_ = to;
  // After the last column a wrap is pending, or done: where the cursor
  // stands then differs from terminal to terminal.
  if (to > shape_.cols) cursor_row_ = cursor_col_ = 0;
}

Renderer::Shown* Renderer::FrontToWrite(int row, int col) {
  const std::size_t r = static_cast<std::size_t>(row - 1);
  Shown* own = &front_[Index(row, 1)];
  int& end = front_end_[r];
  if (front_memo_[r] >= 0) {
    const Shown* memo = painted_[r][static_cast<std::size_t>(front_memo_[r])].front.data();
    std::copy(memo, memo + end, own);
    front_memo_[r] = -1;
  }
  if (col - 1 > end) {
    FillWords(own + end, static_cast<std::size_t>(col - 1 - end), front_fill_[r]);
    end = col - 1;
  }
  return own;
}

void Renderer::SetPen(const Need& need) { out_ += Sgr(pen_, need).View(); }

void Renderer::Erase(int row, int col, bool to_screen_end) {
  EnsureWant(row);
  MoveTo(row, col);
  const int bg = Want(row, col).bg;
  SetPen(Need{-1, bg, 0});
  out_ += to_screen_end ? "\x1b[J" : "\x1b[K";
  const Shown blank{U' ', PenForeground(), static_cast<std::int8_t>(bg), false};
  for (int r = row; r <= (to_screen_end ? rows_ : row); ++r) {
    const int from = r == row ? col : 1;
    if (from > 1) FrontToWrite(r, from);  // the cells before the erase stay
    front_memo_[static_cast<std::size_t>(r - 1)] = -1;
    front_end_[static_cast<std::size_t>(r - 1)] = from - 1;
    front_fill_[static_cast<std::size_t>(r - 1)] = blank;
  }
}

void Renderer::RenderRow(int row) {
  const RowPlan& plan = plan_[static_cast<std::size_t>(row - 1)];
  if (plan.first_change == 0) return;
  Painted* memo = plan.memo < 0 ? nullptr : &painted_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(plan.memo)];
  if (memo != nullptr) memo->last_used = ++frames_;
  if (memo != nullptr && memo->valid && memo->pen_before == pen_) {
    const Painted& painted = *memo;
    // The move to the row is the same again from where it started then.
    if (cursor_row_ == painted.cursor_row_before && cursor_col_ == painted.cursor_col_before) {
      out_ += painted.bytes;
    } else {
      MoveTo(row, plan.first_change);
      out_.append(painted.bytes, painted.move_size);
    }
    pen_ = painted.pen_after;
    cursor_row_ = painted.cursor_row;
    cursor_col_ = painted.cursor_col;
    front_memo_[static_cast<std::size_t>(row - 1)] = static_cast<std::int8_t>(plan.memo);
    front_end_[static_cast<std::size_t>(row - 1)] = painted.front_end;
    front_fill_[static_cast<std::size_t>(row - 1)] = painted.front_fill;
    return;
  }
  // Painted onto a blank row, and remembered with the move to its first
  // change.
  EnsureWant(row);
  std::size_t start = 0;
  const Shown* want = WantRow(row);
  auto unchanged = [&](int col) { return Looks(Front(row, col), want[col - 1]); };
  int last = plan.last_change;
  // A blank end with more than three cells to change goes in one erase.
  int erase_at = 0;
  if (erase_shows_background_ && plan.last_change >= plan.blank_end) {
    int c = std::max(plan.blank_end, plan.first_change);
    while (unchanged(c)) ++c;
    if (plan.last_change - c + 1 > 3) {
      erase_at = c;
      last = c - 1;
    }
  }
  // Runs of changed cells, and between them gaps of unchanged ones, printed
  // over or moved past as the cost rule says.
  // A gap printed over goes out with the run after it.
  int c = plan.first_change;
  Painted* const remember = c <= last ? memo : nullptr;
  if (remember != nullptr) {
    remember->pen_before = pen_;
    remember->cursor_row_before = cursor_row_;
    remember->cursor_col_before = cursor_col_;
    start = out_.size();
  }
  if (c <= last) MoveTo(row, c);
  if (remember != nullptr) remember->move_size = out_.size() - start;
  int from = c;
  while (c <= last) {
    int end = c + 1;
    while (end <= last && !unchanged(end)) ++end;
    PaintRun(row, from, end);
    int next = end;
    while (next <= last && unchanged(next)) ++next;
    if (next > last) break;
    if (PrintsOver(row, end, next, NeedOf(want[next - 1]))) {
      from = end;
    } else {
      MoveTo(row, next);
      from = next;
    }
    c = next;
  }
  if (erase_at != 0) {
    // From anywhere in the blank end the erase is the same; from where the
    // cursor already stands it needs no move.
    if (cursor_row_ == row && cursor_col_ >= plan.blank_end && cursor_col_ < erase_at) erase_at = cursor_col_;
    Erase(row, erase_at, false);
  }
  if (remember != nullptr) {
    remember->bytes.assign(out_, start);
    remember->pen_after = pen_;
    remember->cursor_row = cursor_row_;
    remember->cursor_col = cursor_col_;
    remember->front_end = front_end_[static_cast<std::size_t>(row - 1)];
    const Shown* front = FrontToWrite(row, remember->front_end + 1);
    std::copy(front, front + remember->front_end, remember->front.begin());
    remember->front_fill = front_fill_[static_cast<std::size_t>(row - 1)];
    remember->valid = true;
  }
}

void Renderer::PlaceCursor(int row, int col) {
  // The row's other cells are worked out only where some of them are to be
  // printed.
  const Shown want = want_known_[static_cast<std::size_t>(row - 1)] ? Want(row, col)
                                                                     : ShownOf(model_->At(row, col), shape_.colours > 0);
  const bool behind = cursor_row_ == row && cursor_col_ < col;
  // Some terminals draw a block cursor in the colour of the glyph under it,
  // so the blank it rests on gets its foreground too.
  if (want.ch == U' ' && shape_.colours > 0 && Front(row, col).fg != want.fg) {
    EnsureWant(row);
    const Need need{want.fg, want.bg, 0};
    if (behind && PrintsOver(row, cursor_col_, col, need)) PaintRun(row, cursor_col_, col);
    MoveTo(row, col);
    SetPen(need);
    PaintRun(row, col, col + 1);
  } else if (behind) {
    EnsureWant(row);
    if (PrintsOver(row, cursor_col_, col, Need{})) PaintRun(row, cursor_col_, col);
  }
  MoveTo(row, col);
}

std::string_view Renderer::Frame(const ScreenModel& model, bool bell) {
  out_.clear();
  model_ = &model;
  const bool unchanged = valid_ && seen_model_ == &model && seen_changes_ == model.Changes();
  rows_ = std::clamp(shape_.rows, 0, kScreenRows);
  cols_ = std::clamp(shape_.cols, 0, kScreenCols);
  if (!unchanged && rows_ > 0 && cols_ > 0) {
    erase_shows_background_ = shape_.erase_fills_background || shape_.colours == 0;
    const int cursor_row = std::clamp(model.CursorRow(), 1, rows_);
    const int cursor_col = std::clamp(model.CursorCol(), 1, cols_);
    // After a clear of the model whose text shows nowhere on the terminal,
    // the terminal is cleared too and the rows are painted onto blanks.
    const bool cleared = valid_ && erase_shows_background_ && seen_model_ == &model &&
                         model.Clears() != seen_clears_ && !SomeRowShows(model);
    const bool as_drawn = valid_ && !cleared && seen_model_ == &model;
    if (!valid_ || cleared) Clear(model, cursor_row, cursor_col, !valid_);
    for (int r = 1; r <= rows_; ++r) plan_[static_cast<std::size_t>(r - 1)] = PlanRow(model, r, as_drawn);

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

    for (int r = 1; r <= rows_ && !(erase_below && r == below); ++r) RenderRow(r);
    if (erase_below) Erase(below, 1, true);
    PlaceCursor(cursor_row, cursor_col);
    seen_model_ = &model;
    seen_changes_ = model.Changes();
    seen_clears_ = model.Clears();
  }
  if (bell) out_ += '\a';
  return out_;
}

}  // namespace gearflip
