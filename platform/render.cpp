#include "platform/render.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <string_view>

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

int CellWidth(char32_t ch) {
  // wcwidth follows the thread's locale; ask a UTF-8 one, whatever the
  // user's LANG says, since we always send UTF-8.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) return ch < 0x300 ? 1 : -1;
  locale_t old = uselocale(utf8);
  const int w = wcwidth(static_cast<wchar_t>(ch));
  uselocale(old);
  return w;
}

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

int Digits(int n) {
  int d = 1;
  for (; n >= 10; n /= 10) ++d;
  return d;
}

// The length of ESC [ n F, the parameter left out when it is 1, its default.
int CsiCost(int n) { return n == 1 ? 3 : 3 + Digits(n); }

int CupCost(int row, int col) {
  if (col == 1) return row == 1 ? 3 : 3 + Digits(row);
  return 4 + Digits(row) + Digits(col);
}

int Utf8Length(char32_t ch) { return ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4; }

constexpr std::uint8_t kUnknown = 0xFF;
constexpr char32_t kNoGlyph = 0xFFFFFFFF;  // a cell whose content is not known
constexpr int kDefaultColour = 99;         // the terminal's own colour, after SGR 0
// Printing over unchanged cells only pays while it is no longer than the
// move it saves; no move within a row costs more than this.
constexpr int kLongestBridge = 8;

bool StartsFamily(std::string_view term, std::string_view family) {
  return term.substr(0, family.size()) == family &&
         (term.size() == family.size() || term[family.size()] == '-' || term[family.size()] == '.');
}

}  // namespace

TerminalShape CapabilitiesForTerm(std::string_view term, std::string_view colorterm) {
  TerminalShape shape;
  shape.truecolor = colorterm == "truecolor" || colorterm == "24bit";
  // Terminals whose erase fills with the current background. GNU screen is
  // not among them: it does so only when told to (defbce), which TERM does
  // not say.
  for (std::string_view family : {"xterm", "tmux", "linux", "vte", "gnome", "konsole", "rxvt", "alacritty", "foot",
                                  "kitty", "putty"}) {
    if (StartsFamily(term, family)) shape.erase_fills_background = true;
  }
  return shape;
}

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

// The shortest way from column `from` to column `to` on the same row.
Along AlongRow(int from, int to) {
  if (from == to) return {};
  Along best{'G', to, CsiCost(to)};
  const Along rel = to > from ? Along{'C', to - from, CsiCost(to - from)} : Along{'D', from - to, CsiCost(from - to)};
  return rel.cost < best.cost ? rel : best;
}

char* PutCsi(char* p, char final, int n) {
  *p++ = '\x1b';
  *p++ = '[';
  if (n != 1) p = PutNumber(p, n);
  *p++ = final;
  return p;
}

}  // namespace

Renderer::Renderer(TerminalShape shape) : shape_(shape) { out_.reserve(8192); }

bool Renderer::Same(const Shown& front, const Shown& want) {
  if (want.ch == U' ') return front.ch == U' ' && front.bg == want.bg;
  return front == want;
}

Renderer::Need Renderer::NeedOf(const Shown& want) {
  // A blank is printed steady: a blinking blank shows nothing blink, and the
  // Linux console would show it on a bright background.
  if (want.ch == U' ') return {-1, want.bg, 0};
  return {want.fg & 15, want.bg, want.fg >= 16 ? 1 : 0};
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
  char seq[52];
  seq[0] = '\x1b';
  seq[1] = '[';
  const int len = SgrParams(pen_, need, seq + 2);
  if (len == 0) return;
  seq[len + 2] = 'm';
  out_.append(seq, static_cast<std::size_t>(len + 3));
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
  if (row == term_row_) {
    if (col == term_col_) return Move{};
    consider(0, 0, 0, AlongRow(term_col_, col));
    return best;
  }
  const int down = row - term_row_;
  const int rows = down > 0 ? down : -down;
  const Along from_here = AlongRow(term_col_, col);
  consider('d', row, CsiCost(row), from_here);                    // to the row, same column
  consider(down > 0 ? 'B' : 'A', rows, CsiCost(rows), from_here);  // down or up, same column
  consider(down > 0 ? 'E' : 'F', rows, CsiCost(rows), AlongRow(1, col));  // to the start of the row
  return best;
}

void Renderer::MoveTo(int row, int col) {
  if (term_row_ == row && term_col_ == col) return;
  const Move m = PlanMove(row, col);
  char seq[32];
  char* p = seq;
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
  out_.append(seq, static_cast<std::size_t>(p - seq));
  term_row_ = row;
  term_col_ = col;
}

void Renderer::MarkCursorAfter(int col) {
  // After the last column the terminal holds a pending wrap: its cursor is
  // then nowhere a relative move can count on.
  if (col >= shape_.cols) {
    term_row_ = term_col_ = 0;
  } else {
    term_col_ = col + 1;
  }
}

void Renderer::Paint(int row, int col) {
  const std::size_t i = Index(row, col);
  const Shown& w = want_[i];
  SetPen(NeedOf(w));
  AppendUtf8(out_, w.ch);
  if (w.ch == U' ') {
    const std::uint8_t fg = pen_.fg >= 0 && pen_.fg < 16 ? static_cast<std::uint8_t>(pen_.fg) : kUnknown;
    front_[i] = Shown{U' ', fg, w.bg};
  } else {
    front_[i] = w;
  }
  MarkCursorAfter(col);
}

void Renderer::Erase(int row, int col, bool below) {
  MoveTo(row, col);
  const std::uint8_t bg = want_[Index(row, col)].bg;
  SetPen(Need{-1, bg, 0});
  out_ += below ? "\x1b[J" : "\x1b[K";
  const std::uint8_t fg = pen_.fg >= 0 && pen_.fg < 16 ? static_cast<std::uint8_t>(pen_.fg) : kUnknown;
  const Shown blank{U' ', fg, bg};
  const int last_row = below ? rows_ : row;
  for (int r = row; r <= last_row; ++r) {
    for (int c = (r == row ? col : 1); c <= cols_; ++c) front_[Index(r, c)] = blank;
  }
}

void Renderer::Reset(int foreground, int background) {
  // SGR 0 first: it drops whatever the terminal had from before (bold,
  // reverse video) that the pen does not track. The erase then fills the
  // screen in the background most cells want, and with the foreground of
  // the cell the cursor will rest on.
  out_ += "\x1b[0;";
  pen_ = Pen{kDefaultColour, kDefaultColour, 0};
  char params[48];
  const int len = SgrParams(pen_, Need{foreground, background, 0}, params);
  out_.append(params, static_cast<std::size_t>(len));
  out_ += "m\x1b[2J";
  term_row_ = term_col_ = 0;
  const Shown cleared = shape_.erase_fills_background
                            ? Shown{U' ', static_cast<std::uint8_t>(foreground), static_cast<std::uint8_t>(background)}
                            : Shown{kNoGlyph, kUnknown, kUnknown};
  front_.fill(cleared);
  valid_ = true;
}

bool Renderer::BridgeIsCheaper(int row, int from_col, int to_col) const {
  if (to_col - from_col > kLongestBridge) return false;
  Pen pen = pen_;
  int bridge = 0;
  char params[48];
  for (int c = from_col; c < to_col; ++c) {
    const Shown& w = want_[Index(row, c)];
    const int len = SgrParams(pen, NeedOf(w), params);
    bridge += (len == 0 ? 0 : len + 3) + Utf8Length(w.ch);
  }
  const Need at_target = NeedOf(want_[Index(row, to_col)]);
  bridge += SgrCost(pen, at_target);
  const int jump = PlanMove(row, to_col).cost + SgrCost(pen_, at_target);
  return bridge <= jump;
}

void Renderer::RenderRow(int row, int last_col, bool may_erase) {
  const std::size_t base = Index(row, 1);
  auto differs = [&](int c) {
    const auto i = base + static_cast<std::size_t>(c - 1);
    return !Same(front_[i], want_[i]);
  };
  int first = 1;
  while (first <= last_col && !differs(first)) ++first;
  if (first > last_col) return;

  // The row's end: blanks of one background, erased in one go when more
  // than three of its cells are to change.
  int paint_end = last_col;
  int erase_at = 0;
  int tail = last_col;
  const Shown& end = want_[base + static_cast<std::size_t>(last_col - 1)];
  if (may_erase && end.ch == U' ') {
    while (tail > 1) {
      const Shown& w = want_[base + static_cast<std::size_t>(tail - 2)];
      if (w.ch != U' ' || w.bg != end.bg) break;
      --tail;
    }
    int lo = 0;
    int hi = 0;
    for (int c = std::max(tail, first); c <= last_col; ++c) {
      if (!differs(c)) continue;
      if (lo == 0) lo = c;
      hi = c;
    }
    if (lo != 0 && hi - lo + 1 > 3) {
      erase_at = lo;
      paint_end = lo - 1;
    }
  }

  int c = first;
  while (c <= paint_end) {
    if (!differs(c)) {
      ++c;
      continue;
    }
    MoveTo(row, c);
    for (;;) {
      Paint(row, c);
      ++c;
      if (c > paint_end) break;
      if (differs(c)) continue;
      int next = c + 1;
      while (next <= paint_end && !differs(next)) ++next;
      if (next > paint_end || !BridgeIsCheaper(row, c, next)) {
        c = next;
        break;
      }
      while (c < next) Paint(row, c++);
    }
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
  if (term_row_ == row && term_col_ < col && BridgeIsCheaper(row, term_col_, col)) {
    while (term_col_ < col) Paint(row, term_col_);
  }
  MoveTo(row, col);
}

void Renderer::FixCursorCell(int row, int col) {
  // Some terminals draw a block cursor in the colour of the glyph under it,
  // so the blank it rests on gets its foreground too.
  const std::size_t i = Index(row, col);
  const Shown& w = want_[i];
  const Shown& f = front_[i];
  if (w.ch != U' ' || (f.fg != kUnknown && f.fg == (w.fg & 15))) return;
  Reach(row, col);
  SetPen(Need{w.fg & 15, w.bg, 0});
  out_ += ' ';
  front_[i] = Shown{U' ', static_cast<std::uint8_t>(w.fg & 15), w.bg};
  MarkCursorAfter(col);
}

std::string_view Renderer::Frame(const ScreenModel& model, bool bell) {
  out_.clear();
  rows_ = std::clamp(shape_.rows, 0, kScreenRows);
  cols_ = std::clamp(shape_.cols, 0, kScreenCols);
  if (rows_ > 0 && cols_ > 0) {
    int backgrounds[8] = {};
    for (int r = 1; r <= rows_; ++r) {
      for (int c = 1; c <= cols_; ++c) {
        const Cell& cell = model.At(r, c);
        const char32_t ch = (cell.ch >= 0x20 && cell.ch < 0x7F) ? cell.ch : VisibleChar(cell.ch);
        const auto bg = static_cast<std::uint8_t>(cell.bg & 7);
        want_[Index(r, c)] = Shown{ch, cell.fg, bg};
        ++backgrounds[bg];
      }
    }
    const int row = std::clamp(model.CursorRow(), 1, rows_);
    const int col = std::clamp(model.CursorCol(), 1, cols_);
    if (!valid_) {
      Reset(want_[Index(row, col)].fg & 15,
            static_cast<int>(std::max_element(backgrounds, backgrounds + 8) - backgrounds));
    }

    // The screen's blank end: erased below the first of its cells that is to
    // change, when enough of them are.
    int below_row = 0;
    int below_col = 0;
    int blank_row = 0;  // where the blank end starts
    int blank_col = 0;
    const Shown& last = want_[Index(rows_, cols_)];
    if (shape_.erase_fills_background && last.ch == U' ') {
      int r = rows_;
      int c = cols_;
      for (;;) {
        const int pr = c > 1 ? r : r - 1;
        const int pc = c > 1 ? c - 1 : cols_;
        if (pr < 1) break;
        const Shown& w = want_[Index(pr, pc)];
        if (w.ch != U' ' || w.bg != last.bg) break;
        r = pr;
        c = pc;
      }
      blank_row = r;
      blank_col = c;
      int count = 0;
      bool several_rows = false;
      for (int rr = r; rr <= rows_ && count < 4 && !several_rows; ++rr) {
        for (int cc = rr == r ? c : 1; cc <= cols_; ++cc) {
          if (Same(front_[Index(rr, cc)], want_[Index(rr, cc)])) continue;
          if (count++ == 0) {
            below_row = rr;
            below_col = cc;
          } else if (rr != below_row) {
            several_rows = true;
            break;
          }
        }
      }
      if (count < 4 && !several_rows) below_row = 0;
    }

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
  }
  if (bell) out_ += '\a';
  return out_;
}

}  // namespace gearflip
