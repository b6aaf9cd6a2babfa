// SPDX-License-Identifier: MIT
#include "console/render.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/text_width.h"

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

int CellWidth(char32_t ch) { return TerminalCellWidth(ch); }

// The number as decimal digits at `p`; returns the end.
char* PutNumber(char* p, int n) {
  char digits[12];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (k > 0) *p++ = digits[--k];
  return p;
}

int Digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : n < 10000 ? 4 : 4 + Digits(n / 10000); }

// The length of ESC [ n F, the parameter left out when it is 1, its default.
int CsiCost(int n) { return n == 1 ? 3 : 3 + Digits(n); }

int CupCost(int row, int col) {
  if (col == 1) return row == 1 ? 3 : 3 + Digits(row);
  return 4 + Digits(row) + Digits(col);
}

int Utf8Length(char32_t ch) { return ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4; }

char* PutUtf8(char* p, char32_t ch) {
  if (ch < 0x80) {
    *p++ = static_cast<char>(ch);
  } else if (ch < 0x800) {
    *p++ = static_cast<char>(0xC0 | (ch >> 6));
    *p++ = static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (ch >> 12));
    *p++ = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (ch >> 18));
    *p++ = static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (ch & 0x3F));
  }
  return p;
}

char* Put(char* p, std::string_view s) {
  for (const char c : s) *p++ = c;
  return p;
}

constexpr std::uint8_t kUnknown = 0xFF;
constexpr char32_t kNoGlyph = 0xFFFFFFFF;  // a cell whose content is not known
constexpr int kDefaultColour = 99;         // the terminal's own colour, after SGR 0
// Printing over unchanged cells only pays while it is no longer than the
// move it saves; no move within a row costs more than this.
constexpr int kLongestBridge = 8;

}  // namespace

int PcToAnsi(int pc) {
  const int low = pc & 7;
  const int swapped = ((low & 1) << 2) | (low & 2) | ((low & 4) >> 2);
  return (pc & 8) | swapped;
}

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

char32_t VisibleChar(char32_t ch) {
  if (ch < 0x20) return kCp437Controls[ch];
  if (ch == 0x7F) return U'\u2302';
  if (ch < 0x7F) return ch;
  if (ch < 0xA0) return U'\uFFFD';  // C1 controls
  if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF) || WidthInDoubt(ch)) return U'\uFFFD';
  return CellWidth(ch) == 1 ? ch : U'\uFFFD';
}

struct Renderer::Move {
  // Up to two CSI sequences: a first one ('H' takes the row and column),
  // then one along the row. A final byte of 0 sends nothing.
  char first = 0;
  int first_n = 0;
  int col = 0;  // for 'H'
  char second = 0;
  int second_n = 0;
  int cost = 0;
};

namespace {

struct Along {
  char final = 0;
  int n = 0;
  int cost = 0;
};

// The shortest way from column `from` to column `to` on the same row; CHA
// only where the terminal has it.
Along AlongRow(int from, int to, bool cha) {
  if (from == to) return {};
  const Along rel = to > from ? Along{'C', to - from, CsiCost(to - from)} : Along{'D', from - to, CsiCost(from - to)};
  const Along absolute{'G', to, CsiCost(to)};
  return cha && absolute.cost <= rel.cost ? absolute : rel;
}

char* PutCsi(char* p, char final, int n) {
  *p++ = '\x1b';
  *p++ = '[';
  if (n != 1) p = PutNumber(p, n);
  *p++ = final;
  return p;
}

// The most one frame can take: for every cell a move, a change of every
// colour in 24 bits and a four-byte character; for every row an erase with
// its move and colours; the reset, the cursor's cell and its move, a bell.
constexpr std::size_t kFrameCapacity = kScreenRows * kScreenCols * 64 + 4096;

}  // namespace

Renderer::Renderer(TerminalShape shape) : shape_(shape), out_(new char[kFrameCapacity]), end_(out_.get()) {}

static_assert(sizeof(Cell) == 8 && offsetof(Cell, ch) == 0 && offsetof(Cell, fg) == 4 && offsetof(Cell, bg) == 5,
              "a model cell and a shown cell share one layout");

inline bool Renderer::SameBits(std::uint64_t front, std::uint64_t want) {
  // A blank matches any blank of its background, whatever the foreground.
  const std::uint64_t differ = front ^ want;
  return (static_cast<char32_t>(want) == U' ' ? differ & ~kForeground : differ) == 0;
}

inline std::uint64_t Renderer::ShownBits(const Cell& cell) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(cell) & kShownOfCell;
  const auto ch = static_cast<char32_t>(bits);  // the low half
  if (ch - 0x20 >= 0x5F) bits = (bits & ~std::uint64_t{0xFFFFFFFF}) | VisibleChar(ch);  // all but printable ASCII
  return bits;
}

inline Renderer::Need Renderer::NeedOf(const Shown& want) {
  // A blank is printed steady: it has nothing to blink, and the Linux
  // console may show a blinking one on a bright background instead.
  if (want.ch == U' ') return {-1, want.bg, 0};
  return {want.fg & 15, want.bg, want.fg >= 16 ? 1 : 0};
}

inline bool Renderer::PenHas(const Need& need) const {
  return need.bg == pen_.bg && need.blink == pen_.blink && (need.fg < 0 || need.fg == pen_.fg);
}

inline std::uint8_t Renderer::PenForeground() const {
  return pen_.fg >= 0 && pen_.fg < 16 ? static_cast<std::uint8_t>(pen_.fg) : kUnknown;
}

int Renderer::SgrParams(Pen& pen, const Need& need, char* params) const {
  char* p = params;
  auto separate = [&] {
    if (p != params) *p++ = ';';
  };
  auto colour = [&](int pc, bool background) {
    if (shape_.truecolor) {
      const unsigned rgb = kVgaRgb[pc];
      *p++ = background ? '4' : '3';
      *p++ = '8';
      *p++ = ';';
      *p++ = '2';
      for (int shift = 16; shift >= 0; shift -= 8) {
        *p++ = ';';
        p = PutNumber(p, static_cast<int>((rgb >> shift) & 0xFF));
      }
    } else if (background) {
      *p++ = '4';  // 40, not 49: background 0 is real black
      *p++ = static_cast<char>('0' + PcToAnsi(pc));
    } else {
      const int ansi = PcToAnsi(pc);
      *p++ = ansi >= 8 ? '9' : '3';
      *p++ = static_cast<char>('0' + (ansi & 7));
    }
  };
  if (need.blink != pen.blink) {
    separate();
    if (need.blink == 0) *p++ = '2';
    *p++ = '5';
    pen.blink = need.blink;
  }
  if (need.fg >= 0 && need.fg != pen.fg) {
    separate();
    colour(need.fg, false);
    pen.fg = need.fg;
  }
  if (need.bg != pen.bg) {
    separate();
    colour(need.bg, true);
    pen.bg = need.bg;
  }
  return static_cast<int>(p - params);
}

int Renderer::SgrCost(Pen pen, const Need& need) const {
  char params[48];
  const int len = SgrParams(pen, need, params);
  return len == 0 ? 0 : len + 3;
}

void Renderer::SetPen(const Need& need) {
  char* p = end_;
  *p++ = '\x1b';
  *p++ = '[';
  const int len = SgrParams(pen_, need, p);
  if (len == 0) return;
  end_ = p + len;
  *end_++ = 'm';
  PenMoved();
}

void Renderer::PenMoved() {
  const bool known = pen_.bg >= 0 && pen_.bg < 8 && (pen_.blink == 0 || pen_.blink == 1);
  glyph_pen_ = known && pen_.fg >= 0 && pen_.fg < 16 ? (pen_.fg | pen_.blink << 4) | pen_.bg << 8 : -1;
  blank_pen_ = known && pen_.blink == 0 ? pen_.bg : -1;
  blank_fg_ = PenForeground();
}

inline bool Renderer::FitsPen(const Shown& w) const {
  return w.ch == U' ' ? w.bg == blank_pen_ : (w.fg | w.bg << 8) == glyph_pen_;
}

Renderer::Move Renderer::PlanMove(int row, int col) const {
  Move best;
  best.first = 'H';
  best.first_n = row;
  best.col = col;
  best.cost = CupCost(row, col);
  if (term_row_ == 0) return best;
  auto consider = [&best](char first, int n, int first_cost, const Along& along) {
    const int cost = first_cost + along.cost;
    if (cost < best.cost) best = Move{first, n, 0, along.final, along.n, cost};
  };
  const bool more = shape_.line_and_column_moves;
  if (row == term_row_) {
    if (col == term_col_) return Move{};
    consider(0, 0, 0, AlongRow(term_col_, col, more));
    return best;
  }
  const int down = row - term_row_;
  const int rows = down > 0 ? down : -down;
  const Along from_here = AlongRow(term_col_, col, more);
  consider(down > 0 ? 'B' : 'A', rows, CsiCost(rows), from_here);  // down or up, same column
  if (more) {
    consider('d', row, CsiCost(row), from_here);                                  // to the row, same column
    consider(down > 0 ? 'E' : 'F', rows, CsiCost(rows), AlongRow(1, col, true));  // to the start of the row
  }
  return best;
}

void Renderer::MoveTo(int row, int col) {
  if (term_row_ == row && term_col_ == col) return;
  const Move m = PlanMove(row, col);
  char* p = end_;
  if (m.first == 'H') {
    *p++ = '\x1b';
    *p++ = '[';
    if (m.first_n != 1 || m.col != 1) p = PutNumber(p, m.first_n);
    if (m.col != 1) {
      *p++ = ';';
      p = PutNumber(p, m.col);
    }
    *p++ = 'H';
  } else if (m.first != 0) {
    p = PutCsi(p, m.first, m.first_n);
  }
  if (m.second != 0) p = PutCsi(p, m.second, m.second_n);
  end_ = p;
  term_row_ = row;
  term_col_ = col;
}

inline void Renderer::MarkCursorAfter(int col) {
  // After the last column the terminal holds a pending wrap: its cursor is
  // then nowhere a relative move can count on.
  if (col >= shape_.cols) {
    term_row_ = term_col_ = 0;
  } else {
    term_col_ = col + 1;
  }
}

inline char* Renderer::PaintCell(char* p, Shown& front, std::uint64_t bits) {
  const auto ch = static_cast<char32_t>(bits);
  const auto colours = static_cast<int>((bits >> 32) & 0xFFFF);  // fg | bg << 8
  const int bg = colours >> 8;
  if (ch == U' ') {
    if (bg != blank_pen_) {
      end_ = p;
      SetPen(Need{-1, bg, 0});
      p = end_;
    }
    *p++ = ' ';
    front = Shown{U' ', blank_fg_, static_cast<std::uint8_t>(bg)};
    return p;
  }
  if (colours != glyph_pen_) {
    end_ = p;
    SetPen(Need{colours & 15, bg, (colours >> 4) & 1});
    p = end_;
  }
  if (ch < 0x80) {
    *p++ = static_cast<char>(ch);
  } else {
    p = PutUtf8(p, ch);
  }
  // As one word: the compiler would otherwise store it field by field.
  std::memcpy(static_cast<void*>(&front), &bits, sizeof bits);
  return p;
}

void Renderer::PaintRun(int row, int from, int to) {
  Shown* front = &front_[Index(row, 1)] - 1;  // 1-based along the row
  const Cell* cell = cells_ + Index(row, 1) - 1;
  char* p = end_;
  for (int c = from; c < to; ++c) p = PaintCell(p, front[c], ShownBits(cell[c]));
  end_ = p;
  term_row_ = row;
  MarkCursorAfter(to - 1);
}

void Renderer::Erase(int row, int col, bool below) {
  MoveTo(row, col);
  const std::uint8_t bg = Want(Index(row, col)).bg;
  const Need need{-1, bg, 0};
  if (!PenHas(need)) SetPen(need);
  end_ = Put(end_, below ? "\x1b[J" : "\x1b[K");
  const Shown blank{U' ', PenForeground(), bg};
  const int last_row = below ? rows_ : row;
  if (cols_ == kScreenCols) {  // the rows lie end to end
    FillWords(&front_[Index(row, col)], Index(last_row, cols_) + 1 - Index(row, col), blank);
    return;
  }
  for (int r = row; r <= last_row; ++r) {
    for (int c = (r == row ? col : 1); c <= cols_; ++c) front_[Index(r, c)] = blank;
  }
}

void Renderer::Reset(int foreground, int background) {
  // SGR 0 first: it drops whatever the terminal had from before (bold,
  // reverse video) that the pen does not track. The erase then fills the
  // screen in the background most cells want, and with the foreground of
  // the cell the cursor will rest on.
  end_ = Put(end_, "\x1b[0;");
  pen_ = Pen{kDefaultColour, kDefaultColour, 0};
  end_ += SgrParams(pen_, Need{foreground, background, 0}, end_);
  PenMoved();
  end_ = Put(end_, "m\x1b[2J");
  term_row_ = term_col_ = 0;
  const Shown cleared = shape_.erase_fills_background
                            ? Shown{U' ', static_cast<std::uint8_t>(foreground), static_cast<std::uint8_t>(background)}
                            : Shown{kNoGlyph, kUnknown, kUnknown};
  FillWords(front_.data(), front_.size(), cleared);
  valid_ = true;
}

inline bool Renderer::Bridges(int row, int from_col, int to_col) const {
  // Up to four ASCII cells in the pen as it stands print in no more bytes
  // than the shortest move past them (three for one cell, four for more).
  if (to_col - from_col <= 4) {
    bool plain = true;
    for (int c = from_col; c < to_col && plain; ++c) {
      const Shown w = Want(Index(row, c));
      plain = w.ch < 0x80 && FitsPen(w);
    }
    if (plain) return true;
  }
  return BridgeIsCheaper(row, from_col, to_col);
}

bool Renderer::BridgeIsCheaper(int row, int from_col, int to_col) const {
  if (to_col - from_col > kLongestBridge) return false;
  const int jump_move = AlongRow(from_col, to_col, shape_.line_and_column_moves).cost;
  // Mostly the cells between print in the pen as it stands, and the pen
  // then meets the cell after them as it would after a move: only the
  // characters weigh against the move.
  int plain = 0;
  bool as_it_stands = true;
  for (int c = from_col; c < to_col && as_it_stands; ++c) {
    const Shown w = Want(Index(row, c));
    as_it_stands = FitsPen(w);
    plain += Utf8Length(w.ch);
  }
  if (as_it_stands) return plain <= jump_move;

  Pen pen = pen_;
  int bridge = 0;
  char params[48];
  for (int c = from_col; c < to_col; ++c) {
    const Shown w = Want(Index(row, c));
    const int len = SgrParams(pen, NeedOf(w), params);
    bridge += (len == 0 ? 0 : len + 3) + Utf8Length(w.ch);
  }
  const Need at_target = NeedOf(Want(Index(row, to_col)));
  bridge += SgrCost(pen, at_target);
  return bridge <= jump_move + SgrCost(pen_, at_target);
}

void Renderer::RenderRow(int row, int last_col, bool may_erase) {
  Shown* front = &front_[Index(row, 1)] - 1;  // 1-based along the row
  const Cell* cell = cells_ + Index(row, 1) - 1;
  const RowSummary& sum = rows_summary_[static_cast<std::size_t>(row - 1)];
  const int first = sum.first_diff;
  if (first == 0 || first > last_col) return;

  // The row's end: blanks of one background, erased in one go when more
  // than three of its cells are to change.
  int paint_end = last_col;
  int erase_at = 0;
  const int tail = sum.tail;
  if (may_erase && last_col == cols_ && tail <= last_col && sum.last_diff >= tail) {
    int lo = std::max(tail, first);
    while (SameBits(front[lo].Bits(), ShownBits(cell[lo]))) ++lo;
    if (sum.last_diff - lo + 1 > 3) {
      erase_at = lo;
      paint_end = lo - 1;
    }
  }

  int c = first;
  while (c <= paint_end) {
    std::uint64_t want = ShownBits(cell[c]);
    if (SameBits(front[c].Bits(), want)) {
      ++c;
      continue;
    }
    // One span of cells to print: the changed ones, and the unchanged ones
    // between them wherever printing them over is shorter than a move, each
    // gap weighed with the pen as the cells before it left it.
    MoveTo(row, c);
    char* p = end_;
    int after = c;  // the column after the last one printed
    for (;;) {
      p = PaintCell(p, front[c], want);
      after = ++c;
      // Then changed glyphs of plain ASCII in the pen as it stands, the bulk
      // of every screen: each one byte out and one word in, nothing to weigh.
      if (glyph_pen_ >= 0) {
        const auto pen = static_cast<std::uint64_t>(glyph_pen_);
        while (c <= paint_end) {
          const std::uint64_t bits = std::bit_cast<std::uint64_t>(cell[c]) & kShownOfCell;
          const auto ch = static_cast<char32_t>(bits);
          if ((bits >> 32) != pen || ch - 0x21 >= 0x5E || front[c].Bits() == bits) break;
          *p++ = static_cast<char>(ch);
          std::memcpy(static_cast<void*>(&front[c]), &bits, sizeof bits);
          after = ++c;
        }
      }
      if (c > paint_end) break;
      want = ShownBits(cell[c]);
      if (!SameBits(front[c].Bits(), want)) continue;
      int next = c + 1;
      while (next <= paint_end && SameBits(front[next].Bits(), want = ShownBits(cell[next]))) ++next;
      end_ = p;
      if (next > paint_end || !Bridges(row, c, next)) {
        c = next;
        break;
      }
      for (; c < next; ++c) p = PaintCell(p, front[c], ShownBits(cell[c]));
      // `want` is the changed cell at `next`, where the loop goes on.
    }
    end_ = p;
    term_row_ = row;
    MarkCursorAfter(after - 1);
  }
  if (erase_at != 0) {
    // Erasing from anywhere in the blank end is the same; from where the
    // cursor already is, it needs no move.
    if (term_row_ == row && term_col_ >= tail && term_col_ < erase_at) erase_at = term_col_;
    Erase(row, erase_at, false);
  }
}

void Renderer::Reach(int row, int col) {
  // A few cells to the right on the same row: printing them again may be
  // shorter than the move.
  if (term_row_ == row && term_col_ < col && Bridges(row, term_col_, col)) PaintRun(row, term_col_, col);
  MoveTo(row, col);
}

void Renderer::FixCursorCell(int row, int col) {
  // Some terminals draw a block cursor in the colour of the glyph under it,
  // so the blank it rests on gets its foreground too.
  const std::size_t i = Index(row, col);
  const Shown w = Want(i);
  const Shown& f = front_[i];
  if (w.ch != U' ' || (f.fg != kUnknown && f.fg == (w.fg & 15))) return;
  Reach(row, col);
  const Need need{w.fg & 15, w.bg, 0};
  if (!PenHas(need)) SetPen(need);
  *end_++ = ' ';
  front_[i] = Shown{U' ', static_cast<std::uint8_t>(w.fg & 15), w.bg};
  MarkCursorAfter(col);
}

void Renderer::FindEraseBelow(int& below_row, int& below_col, int& blank_row, int& blank_col) const {
  below_row = below_col = blank_row = blank_col = 0;
  const RowSummary& bottom = rows_summary_[static_cast<std::size_t>(rows_ - 1)];
  if (bottom.tail > cols_) return;  // the last cell is no blank
  int r = rows_;
  while (r > 1) {
    const RowSummary& s = rows_summary_[static_cast<std::size_t>(r - 1)];
    const RowSummary& above = rows_summary_[static_cast<std::size_t>(r - 2)];
    if (s.tail != 1 || s.tail_bg != bottom.tail_bg || above.tail > cols_ || above.tail_bg != bottom.tail_bg) break;
    --r;
  }
  const RowSummary& top = rows_summary_[static_cast<std::size_t>(r - 1)];
  blank_row = r;
  blank_col = top.tail;
  // The first cell to change from there on. Worth it when more than three
  // cells change there, or cells on more than one row.
  for (int rr = r; rr <= rows_; ++rr) {
    const RowSummary& s = rows_summary_[static_cast<std::size_t>(rr - 1)];
    if (s.first_diff == 0 || s.last_diff < (rr == r ? blank_col : 1)) continue;
    if (below_row != 0) return;  // a second row
    below_row = rr;
    int c = rr == r ? std::max(blank_col, s.first_diff) : s.first_diff;
    while (Same(front_[Index(rr, c)], Want(Index(rr, c)))) ++c;
    below_col = c;
    int count = 0;
    for (int cc = c; cc <= s.last_diff && count < 4; ++cc) {
      if (!Same(front_[Index(rr, cc)], Want(Index(rr, cc)))) ++count;
    }
    if (count >= 4) return;
  }
  if (below_row != 0) below_row = below_col = 0;  // one row, three cells at most
}

std::string_view Renderer::Frame(const ScreenModel& model, bool bell) {
  end_ = out_.get();
  if (valid_ && !bell && seen_model_ == &model && seen_changes_ == model.Changes()) return {};
  rows_ = std::clamp(shape_.rows, 0, kScreenRows);
  cols_ = std::clamp(shape_.cols, 0, kScreenCols);
  if (rows_ > 0 && cols_ > 0) {
    const int row = std::clamp(model.CursorRow(), 1, rows_);
    const int col = std::clamp(model.CursorCol(), 1, cols_);
    if (!valid_) {
      int backgrounds[8] = {};
      for (int r = 1; r <= rows_; ++r) {
        for (int c = 1; c <= cols_; ++c) ++backgrounds[model.At(r, c).bg & 7];
      }
      Reset(model.At(row, col).fg & 15, static_cast<int>(std::max_element(backgrounds, backgrounds + 8) - backgrounds));
    }
    // What each cell should show, and for each row where its changes lie
    // and where its blank end starts.
    const int cols = cols_;  // kept out of memory in the loops below
    cells_ = &model.At(1, 1);
    for (int r = 1; r <= rows_; ++r) {
      const Cell* cell = &model.At(r, 1);
      const Shown* front = &front_[Index(r, 1)];
      RowSummary& sum = rows_summary_[static_cast<std::size_t>(r - 1)];
      int first = 0;
      while (first < cols && SameBits(front[first].Bits(), ShownBits(cell[first]))) ++first;
      if (first < cols) {
        int last = cols - 1;
        while (SameBits(front[last].Bits(), ShownBits(cell[last]))) --last;
        sum.first_diff = first + 1;
        sum.last_diff = last + 1;
      } else {
        sum.first_diff = sum.last_diff = 0;
      }
      // The blank end: the blanks of the last cell's background the row
      // ends in. Past the row's end the model holds its fill alone.
      const std::uint64_t last_cell = ShownBits(cell[cols - 1]);
      const auto tail_bg = std::bit_cast<Shown>(last_cell).bg;
      const std::uint64_t tail_blank = Shown{U' ', 0, tail_bg}.Bits();
      int tail = cols;
      if ((last_cell & ~kForeground) == tail_blank) {
        tail = std::min(model.RowEnd(r), cols);
        while (tail > 0 && (ShownBits(cell[tail - 1]) & ~kForeground) == tail_blank) --tail;
      }
      sum.tail = tail + 1;
      sum.tail_bg = tail_bg;
    }

    // The screen's blank end: erased below the first of its cells that is to
    // change, when enough of them are.
    int below_row = 0;
    int below_col = 0;
    int blank_row = 0;
    int blank_col = 0;
    if (shape_.erase_fills_background) FindEraseBelow(below_row, below_col, blank_row, blank_col);

    for (int r = 1; r <= rows_; ++r) {
      if (r == below_row) {
        RenderRow(r, below_col - 1, false);
        // As with a row's end: erasing from the cursor saves the move when
        // it already stands in the blank end, before the first change.
        if (term_row_ != 0 && (term_row_ > blank_row || (term_row_ == blank_row && term_col_ >= blank_col)) &&
            (term_row_ < below_row || (term_row_ == below_row && term_col_ < below_col)) && term_col_ <= cols_) {
          Erase(term_row_, term_col_, true);
        } else {
          Erase(r, below_col, true);
        }
        break;
      }
      RenderRow(r, cols_, shape_.erase_fills_background);
    }
    FixCursorCell(row, col);
    Reach(row, col);
    seen_model_ = &model;
    seen_changes_ = model.Changes();
  }
  if (bell) *end_++ = '\a';
  return std::string_view(out_.get(), static_cast<std::size_t>(end_ - out_.get()));
}

}  // namespace gearflip
