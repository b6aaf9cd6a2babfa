// SPDX-License-Identifier: MIT
// The renderer's part of the benchmark: what the real gearflip sends its
// terminal for each screen, beside an estimate of the fewest bytes that could
// do it; and what one toggle of V costs in time on the CPU and from key to
// menu, beside a reference program that does only what a toggle cannot do
// without, the system calls that keep a shared file's promises and those of
// the cycle start after it included (render_reference.cpp --cycle-start),
// and beside the same program without the cycle start's calls. All three
// run in the test support's pty session, read back through its libvterm
// screen. Prints the benchmark's records on stdout:
//   section<TAB>TITLE, row<TAB>WHAT<TAB>MEASURED<TAB>REFERENCE<TAB>UNIT, note<TAB>TEXT
// and progress on stderr.
//
// The bytes: gearflip runs in an 80x25 pseudo-terminal under strace, which
// records every write(2) to the terminal whole. Each write is fed to libvterm
// in turn, and for every one the estimate is worked out from the screen
// before and the screen after it, as libvterm shows them, by the code below
// and nothing of the renderer's.
//
// Usage: gearflip-bench-render [--toggles N] [--gearflip PATH]
#include <linux/magic.h>
#include <sched.h>
#include <signal.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "patch/options.h"
#include "patch/site_table.h"
#include "proc_readers.h"
#include "session.h"
#include "support/files.h"
#include "support/pty_session.h"
#include "support/vterm_screen.h"
#include "table.h"

namespace {

using Clock = std::chrono::steady_clock;
using gearflip::test::PtyOptions;
using gearflip::test::PtySession;
using gearflip::test::VtCell;
using gearflip::test::VtScreen;
using namespace gearflip::bench;
using namespace std::chrono_literals;

constexpr int kRows = 25;
constexpr int kCols = 80;
constexpr int kFRow = 5;
constexpr int kVRow = 9;
constexpr auto kStepLimit = 20s;  // a bound against hangs, far above any step's time

void Progress(const std::string& what) { std::fprintf(stderr, "bench-render: %s\n", what.c_str()); }

// ---------------------------------------------------------------------------
// A screen as libvterm shows it, with the pen and the cursor.

// A colour in a Pen: an index (0-255), kRgb plus 0xRRGGBB, or -1 for the
// terminal's default.
constexpr int kRgb = 1 << 24;

struct Pen {
  int fg = -1;  // an index, kRgb + 0xRRGGBB, or -1: the terminal's default
  int bg = -1;
  bool blink = false;
  friend bool operator==(const Pen&, const Pen&) = default;
  friend auto operator<=>(const Pen&, const Pen&) = default;
};

struct Glyph {
  char32_t ch = 0;  // 0 where nothing was ever written or an erase left it
  Pen attrs;
};

struct Snapshot {
  std::vector<Glyph> cells = std::vector<Glyph>(kRows * kCols);
  int row = 1;  // the cursor, 1-based
  int col = 1;
  Pen pen;
  Glyph& At(int r, int c) { return cells[static_cast<std::size_t>((r - 1) * kCols + (c - 1))]; }
  const Glyph& At(int r, int c) const { return cells[static_cast<std::size_t>((r - 1) * kCols + (c - 1))]; }
};

int ColourOf(int index, bool rgb, unsigned value) { return rgb ? kRgb + static_cast<int>(value) : index; }

Snapshot Snap(const VtScreen& vt) {
  Snapshot s;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      const VtCell cell = vt.Cell(r, c);
      s.At(r, c) = Glyph{cell.ch, Pen{ColourOf(cell.fg, cell.fg_rgb, cell.fg_value),
                                      ColourOf(cell.bg, cell.bg_rgb, cell.bg_value), cell.blink}};
    }
  }
  const VtCell pen = vt.Pen();
  s.pen = Pen{ColourOf(pen.fg, pen.fg_rgb, pen.fg_value), ColourOf(pen.bg, pen.bg_rgb, pen.bg_value), pen.blink};
  s.row = vt.CursorRow();
  s.col = vt.CursorCol();
  return s;
}

// ---------------------------------------------------------------------------
// The estimate: the fewest bytes of ECMA-48 that take one screen to another,
// as a user sees them. A blank shows its background only, and under the
// cursor its foreground too; the cursor must end where it stands after.
//
// What may be sent: characters (UTF-8), SGR with only the parameters that
// change, erases where the terminal fills with the current background (to
// the end of the line, below the cursor, the whole screen), and the shortest
// cursor move among CUP (parameters left out at their defaults), CHA, VPA,
// CUU/CUD/CUF/CUB, CNL/CPL, CR and backspace; not a line feed, whose meaning
// depends on the terminal's line settings. Unchanged cells may be printed
// again where that is shorter than moving over them. Rows are worked one
// after another from the top; within a row the choice between printing over
// and moving, and where to erase its end, is made for the least bytes over
// every colour the pen may be left in; the whole-screen erase and the erase
// below are each tried, and the least of it all is the estimate.

namespace oracle {

bool Blank(const Glyph& g) { return g.ch == 0 || g.ch == U' '; }

bool Shows(const Glyph& have, const Glyph& want, bool under_cursor) {
  if (Blank(want)) {
    return Blank(have) && have.attrs.bg == want.attrs.bg && (!under_cursor || have.attrs.fg == want.attrs.fg);
  }
  return have.ch == want.ch && have.attrs == want.attrs;
}

int Digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }
int Csi(int n) { return 3 + (n == 1 ? 0 : Digits(n)); }  // ESC [ n F, n left out at 1
int Utf8(char32_t ch) { return ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4; }

int ColourParam(int index, bool background) {
  if (index < 0) return 2;                                 // 39, 49
  if (index < 8) return 2;                                 // 3x, 4x
  if (index < 16) return background ? 3 : 2;               // 10x, 9x
  if (index < 256) return 5 + Digits(index);               // 38;5;n, 48;5;n
  const int rgb = index - kRgb;                            // 38;2;r;g;b, 48;2;r;g;b
  return 7 + Digits(rgb >> 16) + Digits((rgb >> 8) & 0xFF) + Digits(rgb & 0xFF);
}

// Bytes of the SGR that makes `pen` show `want` (blank: background, and the
// foreground when it is under the cursor), and the pen after it.
int Sgr(Pen& pen, const Glyph& want, bool under_cursor) {
  int params = 0;
  int len = 0;
  auto add = [&](int n) {
    len += n;
    ++params;
  };
  const bool blank = Blank(want);
  if (!blank && pen.blink != want.attrs.blink) {
    add(want.attrs.blink ? 1 : 2);
    pen.blink = want.attrs.blink;
  }
  if ((!blank || under_cursor) && pen.fg != want.attrs.fg) {
    add(ColourParam(want.attrs.fg, false));
    pen.fg = want.attrs.fg;
  }
  if (pen.bg != want.attrs.bg) {
    add(ColourParam(want.attrs.bg, true));
    pen.bg = want.attrs.bg;
  }
  return params == 0 ? 0 : 3 + len + (params - 1);
}

int SgrForBackground(Pen& pen, int bg) {
  if (pen.bg == bg) return 0;
  pen.bg = bg;
  return 3 + ColourParam(bg, true);
}

int Along(int from, int to) {
  if (from == to) return 0;
  int best = Csi(to);  // CHA
  if (to == 1) best = 1;  // CR
  if (to > from) best = std::min(best, Csi(to - from));
  if (to < from) best = std::min({best, Csi(from - to), from - to});  // CUB, backspaces
  return best;
}

// Column 0: not known (after the last column, a pending wrap).
int Move(int r0, int c0, int r, int c) {
  int best = 3 + (r == 1 ? 0 : Digits(r)) + (c == 1 ? 0 : 1 + Digits(c));  // CUP
  if (c0 == 0) return best;
  if (r == r0) return std::min(best, Along(c0, c));
  const int n = std::abs(r - r0);
  const int vertical = std::min(3 + (r == 1 ? 0 : Digits(r)), Csi(n));  // VPA, CUU/CUD
  best = std::min(best, vertical + Along(c0, c));
  best = std::min(best, Csi(n) + Along(1, c));           // CNL, CPL
  best = std::min(best, 1 + vertical + Along(1, c));     // CR, then up or down
  return best;
}

struct State {
  int row = 0;
  int col = 0;  // 0: not known
  Pen pen;
  long cost = 0;
};

struct Work {
  const Snapshot* after_;
  std::vector<Glyph> have;  // what the terminal shows as the stream goes on
  int cursor_row;
  int cursor_col;

  const Glyph& Want(int r, int c) const { return after_->At(r, c); }
  Glyph& Have(int r, int c) { return have[static_cast<std::size_t>((r - 1) * kCols + (c - 1))]; }
  bool Differs(int r, int c) { return !Shows(Have(r, c), Want(r, c), r == cursor_row && c == cursor_col); }
  bool UnderCursor(int r, int c) const { return r == cursor_row && c == cursor_col; }
};

// Prints one cell of `after` from state `s`, the cursor already on it.
void Print(const Work& w, State& s, int r, int c) {
  const Glyph& want = w.Want(r, c);
  s.cost += Sgr(s.pen, want, w.UnderCursor(r, c)) + Utf8(Blank(want) ? U' ' : want.ch);
  s.row = r;
  s.col = c == kCols ? 0 : c + 1;
}

// The least bytes to print the cells `cols` of row r (ascending), each
// either reached by a move or by printing over the cells before it; every
// pen the row may end in is kept along the way. Returns the cheapest end.
State PaintCells(Work& w, const State& start, int r, const std::vector<int>& cols) {
  if (cols.empty()) return start;
  std::map<Pen, State> states;
  {
    State s = start;
    s.cost += Move(s.row, s.col, r, cols[0]);
    Print(w, s, r, cols[0]);
    states[s.pen] = s;
  }
  for (std::size_t k = 1; k < cols.size(); ++k) {
    const int from = cols[k - 1] + 1;
    const int to = cols[k];
    std::map<Pen, State> next;
    auto keep = [&next](const State& s) {
      auto it = next.find(s.pen);
      if (it == next.end() || s.cost < it->second.cost) next[s.pen] = s;
    };
    for (const auto& [pen, st] : states) {
      State jump = st;
      jump.cost += Move(st.row, st.col, r, to);
      Print(w, jump, r, to);
      keep(jump);
      if (st.col != 0 && to - from <= 12) {
        State bridge = st;
        for (int c = from; c <= to; ++c) Print(w, bridge, r, c);
        keep(bridge);
      }
    }
    states = std::move(next);
  }
  State best = states.begin()->second;
  for (const auto& [pen, st] : states) {
    if (st.cost < best.cost) best = st;
  }
  // Every listed cell now shows as wanted; a blank under the cursor was
  // printed in its own foreground, any other in whatever the pen held.
  for (const int c : cols) {
    const Glyph& want = w.Want(r, c);
    if (!Blank(want)) {
      w.Have(r, c) = want;
    } else {
      const int fg = w.UnderCursor(r, c) ? want.attrs.fg : best.pen.fg;
      w.Have(r, c) = Glyph{U' ', Pen{fg, want.attrs.bg, false}};
    }
  }
  return best;
}

std::vector<int> DiffersIn(Work& w, int r, int lo, int hi) {
  std::vector<int> out;
  for (int c = lo; c <= hi; ++c) {
    if (w.Differs(r, c)) out.push_back(c);
  }
  return out;
}

void EraseCells(Work& w, const State& s, int r, int c, bool below) {
  for (int rr = r; rr <= (below ? kRows : r); ++rr) {
    for (int cc = rr == r ? c : 1; cc <= kCols; ++cc) w.Have(rr, cc) = Glyph{0, s.pen};
  }
}

// One row's cells lo..hi: painted, or painted up to its blank end and that
// erased, whichever is fewer bytes.
State PaintRow(Work& w, const State& start, int r, int lo, int hi, bool may_erase_end) {
  const std::vector<int> all = DiffersIn(w, r, lo, hi);
  if (all.empty()) return start;
  Work plain_work = w;
  State best = PaintCells(plain_work, start, r, all);
  Work best_work = plain_work;

  const Glyph& end = w.Want(r, hi);
  if (may_erase_end && hi == kCols && Blank(end)) {
    int tail = hi;
    while (tail > lo && Blank(w.Want(r, tail - 1)) && w.Want(r, tail - 1).attrs.bg == end.attrs.bg) --tail;
    int first_tail_diff = 0;
    for (const int c : all) {
      if (c >= tail) {
        first_tail_diff = c;
        break;
      }
    }
    if (first_tail_diff != 0) {
      std::vector<int> head;
      for (const int c : all) {
        if (c < tail) head.push_back(c);
      }
      Work head_work = w;
      const State after_head = PaintCells(head_work, start, r, head);
      // Where to erase from: the end's first cell, its first cell to change,
      // or where the cursor already is between them.
      std::vector<int> starts = {tail, first_tail_diff};
      if (after_head.row == r && after_head.col > tail && after_head.col < first_tail_diff) {
        starts.push_back(after_head.col);
      }
      for (const int e : starts) {
        Work ew = head_work;
        State s = after_head;
        s.cost += Move(s.row, s.col, r, e);
        s.row = r;
        s.col = e;
        s.cost += SgrForBackground(s.pen, end.attrs.bg) + 3;
        EraseCells(ew, s, r, e, false);
        const std::vector<int> left = DiffersIn(ew, r, lo, hi);
        s = PaintCells(ew, s, r, left);
        if (s.cost < best.cost) {
          best = s;
          best_work = ew;
        }
      }
    }
  }
  w = std::move(best_work);
  return best;
}

long Pass(const Snapshot& before, const Snapshot& after, bool clear_first, bool erase_below) {
  Work w{&after, before.cells, after.row, after.col};
  State s{before.row, before.col, before.pen, 0};
  if (clear_first) {
    std::map<int, int> count;
    for (const Glyph& g : after.cells) ++count[g.attrs.bg];
    const int bg = std::max_element(count.begin(), count.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    s.cost += SgrForBackground(s.pen, bg) + 4;  // ED 2
    EraseCells(w, s, 1, 1, true);
  }
  // The screen's blank end, in reading order, and the first cell in it to change.
  int below_row = 0;
  int below_col = 0;
  int blank_row = kRows;
  int blank_col = kCols;
  if (erase_below && Blank(after.At(kRows, kCols))) {
    const int bg = after.At(kRows, kCols).attrs.bg;
    for (;;) {
      const int pr = blank_col > 1 ? blank_row : blank_row - 1;
      const int pc = blank_col > 1 ? blank_col - 1 : kCols;
      if (pr < 1 || !Blank(after.At(pr, pc)) || after.At(pr, pc).attrs.bg != bg) break;
      blank_row = pr;
      blank_col = pc;
    }
    for (int r = blank_row; r <= kRows && below_row == 0; ++r) {
      for (int c = r == blank_row ? blank_col : 1; c <= kCols; ++c) {
        if (w.Differs(r, c)) {
          below_row = r;
          below_col = c;
          break;
        }
      }
    }
    if (below_row == 0) return -1;  // nothing to erase: the same as without
  } else if (erase_below) {
    return -1;
  }
  for (int r = 1; r <= kRows; ++r) {
    if (r == below_row) {
      if (below_col > 1) s = PaintRow(w, s, r, 1, below_col - 1, false);
      // Erase from the cursor when it already stands in the blank end.
      const bool cursor_in_end = s.col != 0 && (s.row > blank_row || (s.row == blank_row && s.col >= blank_col)) &&
                                 (s.row < below_row || (s.row == below_row && s.col <= below_col));
      if (!cursor_in_end) {
        s.cost += Move(s.row, s.col, below_row, below_col);
        s.row = below_row;
        s.col = below_col;
      }
      s.cost += SgrForBackground(s.pen, after.At(kRows, kCols).attrs.bg) + 3;  // ED 0
      EraseCells(w, s, s.row, s.col, true);
      for (int rr = below_row; rr <= kRows; ++rr) s = PaintRow(w, s, rr, 1, kCols, false);  // the cursor's cell
      break;
    }
    s = PaintRow(w, s, r, 1, kCols, true);
  }
  // The cursor to its place: moved, or printed over to it along its row.
  long move = Move(s.row, s.col, after.row, after.col);
  if (s.row == after.row && s.col != 0 && s.col < after.col) {
    State bridge = s;
    Work scratch = w;
    for (int c = s.col; c < after.col; ++c) Print(scratch, bridge, after.row, c);
    move = std::min(move, bridge.cost - s.cost);
  }
  return s.cost + move;
}

long Estimate(const Snapshot& before, const Snapshot& after) {
  long best = -1;
  for (const bool clear : {false, true}) {
    for (const bool below : {false, true}) {
      const long cost = Pass(before, after, clear, below);
      if (cost >= 0 && (best < 0 || cost < best)) best = cost;
    }
  }
  return best;
}

}  // namespace oracle

// ---------------------------------------------------------------------------
// The writes to the terminal that strace saw: `write(1, "\x1b\x5b...", N) = N`.

std::vector<std::string> TerminalWrites(const std::string& trace_path) {
  std::vector<std::string> writes;
  std::ifstream in(trace_path);
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find("write(1, \"");
    if (at == std::string::npos) continue;
    std::string bytes;
    for (std::size_t i = at + 10; i + 3 < line.size() && line[i] == '\\' && line[i + 1] == 'x'; i += 4) {
      bytes += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
    }
    writes.push_back(std::move(bytes));
  }
  return writes;
}

std::size_t TotalBytes(const std::vector<std::string>& writes, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  std::size_t n = 0;
  for (std::size_t i = from; i < std::min(to, writes.size()); ++i) n += writes[i].size();
  return n;
}

struct ScreenFigures {
  std::string label;
  std::size_t first_write = 0;  // the writes of this step
  std::size_t end_write = 0;
  std::size_t bytes = 0;
  long estimate = 0;
};

struct BytesRun {
  std::string failure;
  std::vector<ScreenFigures> screens;
  std::vector<std::string> writes;
};

// Waits until strace has logged all the program sent, then notes which
// writes belong to the step that just ended.
bool Mark(PtySession& t, const std::string& trace, BytesRun& run, std::size_t& next_write, const std::string& label) {
  const Clock::time_point end = Clock::now() + kStepLimit;
  std::vector<std::string> writes;
  for (;;) {
    writes = TerminalWrites(trace);
    if (TotalBytes(writes) == t.Output().size()) break;
    if (Clock::now() >= end) return false;
    t.Pump(10);
  }
  run.screens.push_back({label, next_write, writes.size(), 0, 0});
  next_write = writes.size();
  return true;
}

// The session's screen has row `row` starting with `prefix`, or it comes
// before the limit.
bool RowComes(PtySession& t, int row, const std::string& prefix) {
  return t.WaitForRowPrefix(row, prefix, std::chrono::duration_cast<std::chrono::milliseconds>(kStepLimit));
}

BytesRun MeasureBytes(const std::string& binary, const std::string& dir, const std::string& trace,
                      const std::map<std::string, std::string>& env) {
  BytesRun run;
  const std::string strace = "/usr/bin/strace";
  if (access(strace.c_str(), X_OK) != 0) return run.failure = "no strace to see the writes", run;
  PtyOptions o;
  o.cwd = dir;
  o.env = env;
  o.binary = strace;
  o.args = {"-f", "-qq", "-e", "trace=write", "-e", "signal=none", "-xx", "-s", "1000000", "-o", trace, binary};
  PtySession t(o);
  pid_t program = -1;
  const Clock::time_point end = Clock::now() + kStepLimit;
  while (program < 0 && Clock::now() < end) {
    program = ChildRunning(t.Pid(), binary);
    if (program < 0) t.Pump(5);
  }
  if (program < 0) return run.failure = "gearflip did not start under strace", run;
  const std::string& prompt = kPromptRow;
  std::size_t next = 0;

  if (!RowComes(t, 24, prompt) || !Settle(t, program) ||
      !Mark(t, trace, run, next, "first menu (the listing flashes, then the menu)")) {
    return run.failure = "no first menu", run;
  }
  t.Send("x\r");
  if (!Settle(t, program) || !Mark(t, trace, run, next, "redraw after an unknown line (\"x\")")) {
    return run.failure = "no redraw", run;
  }
  // The toggles whose steps the timing below replays: each option on, then off.
  struct ToggleStep {
    const char* keys;
    int row;
    const char* state;
    const char* label;
    const char* failure;
  };
  static constexpr ToggleStep kToggleSteps[] = {
      {"v\r", kVRow, "ENABLED ", "one toggle (V on: the listing flashes, then the menu)", "V did not toggle on"},
      {"v\r", kVRow, "Disabled", "the toggle back (V off)", "V did not toggle off"},
      {"f\r", kFRow, "ENABLED ", "toggle F, 15 sites (on: the listing flashes, then the menu)", "F did not toggle on"},
      {"f\r", kFRow, "Disabled", "the toggle back (F off)", "F did not toggle off"},
  };
  for (const ToggleStep& step : kToggleSteps) {
    t.Send(step.keys);
    if (!RowComes(t, step.row, step.state) || !Settle(t, program) || !Mark(t, trace, run, next, step.label)) {
      return run.failure = step.failure, run;
    }
  }
  t.Send("q\r");
  if (!RowComes(t, 3, kQuitRow) || !Settle(t, program) ||
      !Mark(t, trace, run, next, "quit screen")) {
    return run.failure = "no quit screen", run;
  }
  t.Send(" ");
  if (!t.WaitExit() || !Mark(t, trace, run, next, "exit show (to the program's end)")) {
    return run.failure = "did not end after the quit screen", run;
  }
  run.writes = TerminalWrites(trace);

  // The screens libvterm shows before and after each write, and the estimate
  // for each change.
  VtScreen vt(kRows, kCols);
  Snapshot before = Snap(vt);
  for (ScreenFigures& s : run.screens) {
    for (std::size_t i = s.first_write; i < s.end_write; ++i) {
      vt.Feed(run.writes[i]);
      const Snapshot after = Snap(vt);
      s.bytes += run.writes[i].size();
      s.estimate += oracle::Estimate(before, after);
      before = after;
    }
  }
  return run;
}

// ---------------------------------------------------------------------------
// Toggles against the reference, taking turns.

void WriteCapture(const std::string& path, const std::vector<std::string>& writes, std::size_t from, std::size_t to) {
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = from; i < to; ++i) out << writes[i].size() << '\n' << writes[i];
}

// An option toggled: its key, its menu row, and the two steps of the bytes'
// run that toggled it on and off.
struct Toggled {
  char key;
  int row;
  std::size_t on_step;
  std::size_t off_step;
};

// A folder the game file lies in, and what holds it.
struct Folder {
  std::string path;
  std::string kind;  // "tmpfs" or "disk-backed"
};

std::string KindOf(const std::string& path) {
  struct statfs fs {};
  if (statfs(path.c_str(), &fs) != 0) return "unknown";
  return fs.f_type == TMPFS_MAGIC ? "tmpfs" : "disk-backed";
}

// A folder of its own on tmpfs, removed at the end; empty when the machine
// has no tmpfs at /dev/shm.
class TmpfsDir {
 public:
  TmpfsDir() {
    std::string templ = "/dev/shm/gearflip-bench-XXXXXX";
    if (KindOf("/dev/shm") == "tmpfs" && mkdtemp(templ.data()) != nullptr) path_ = templ;
  }
  ~TmpfsDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TmpfsDir(const TmpfsDir&) = delete;
  TmpfsDir& operator=(const TmpfsDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The reference's arguments for toggling `key` in `ref_dir`, its captures
// written there: the file, the sites, the start's writes and the toggles'.
std::vector<std::string> ReferenceArgs(const std::string& ref_dir, const BytesRun& run, const Toggled& t) {
  const std::string start_path = ref_dir + "/start.capture";
  const std::string on_path = ref_dir + "/on.capture";
  const std::string off_path = ref_dir + "/off.capture";
  const ScreenFigures& start = run.screens[0];
  const ScreenFigures& on = run.screens[t.on_step];
  const ScreenFigures& off = run.screens[t.off_step];
  WriteCapture(start_path, run.writes, start.first_write, start.end_write);
  WriteCapture(on_path, run.writes, on.first_write, on.end_write);
  WriteCapture(off_path, run.writes, off.first_write, off.end_write);
  std::string sites;
  for (const gearflip::PatchSite& site : gearflip::SitesOfKey(t.key)) {
    if (!sites.empty()) sites += ',';
    sites += std::to_string(site.position - 1) + ':' + std::to_string(site.enabled_byte) + ':' +
             std::to_string(site.default_byte);
  }
  return {ref_dir + "/GAME.NEW", sites, start_path, on_path, off_path};
}

std::string Probes() {
  std::string probes;
  for (const std::size_t i : gearflip::kProbeSites) {
    if (!probes.empty()) probes += ',';
    probes += std::to_string(gearflip::kSiteTable[i].position - 1);
  }
  return probes;
}

struct ToggleFigures {
  std::string failure;
  std::vector<double> gearflip_cpu_us, reference_cpu_us, calls_cpu_us;
  std::vector<double> gearflip_ms, reference_ms, calls_ms;
};

// Where the toggles run: the three contenders on one CPU, the benchmark on
// another. Each pair of toggles then runs on the same core moments apart,
// so that a process the scheduler happens to keep on a core busier or
// slower than the rest (a virtual machine's cores differ from moment to
// moment) cannot weigh on one side of every ratio for a whole run. The
// contenders also share that core's caches, as programs a user switches
// between do. With fewer than two CPUs to choose from, nothing is pinned.
class Placement {
 public:
  Placement() {
    if (sched_getaffinity(0, sizeof before_, &before_) != 0) return;
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(static_cast<std::size_t>(cpu), &before_)) allowed.push_back(cpu);
    }
    if (allowed.size() < 2) return;
    bench_cpu_ = allowed[allowed.size() - 2];
    contenders_cpu_ = allowed.back();
    cpu_set_t own;
    CPU_ZERO(&own);
    CPU_SET(static_cast<std::size_t>(bench_cpu_), &own);
    if (sched_setaffinity(0, sizeof own, &own) != 0) bench_cpu_ = contenders_cpu_ = -1;
  }
  ~Placement() {
    if (bench_cpu_ >= 0) sched_setaffinity(0, sizeof before_, &before_);
  }
  Placement(const Placement&) = delete;
  Placement& operator=(const Placement&) = delete;
  // Puts a contender on the contenders' CPU; false where it could not be.
  bool Place(pid_t pid) const {
    if (contenders_cpu_ < 0) return true;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(static_cast<std::size_t>(contenders_cpu_), &one);
    return sched_setaffinity(pid, sizeof one, &one) == 0;
  }
  std::string Describe() const {
    if (contenders_cpu_ < 0) return "not pinned: fewer than two CPUs to choose from";
    return "the three on CPU " + std::to_string(contenders_cpu_) + ", the benchmark on CPU " +
           std::to_string(bench_cpu_);
  }

 private:
  cpu_set_t before_{};
  int bench_cpu_ = -1;
  int contenders_cpu_ = -1;
};

// One key and Enter: the time on the CPU of `program` from the key to its
// next wait for a key, and the time from the key to the whole menu with the
// option's row showing `on` and the cursor after the prompt.
bool ToggleOnce(PtySession& t, const Toggled& what, bool on, std::vector<double>& cpu_us, std::vector<double>& ms) {
  const std::string& prompt = kPromptRow;
  const std::string state = on ? "ENABLED " : "Disabled";
  const VtScreen& screen = t.Screen();
  const long long cpu0 = OnCpuNs(t.Pid());
  const Clock::time_point t0 = Clock::now();
  const Clock::time_point end = t0 + kStepLimit;
  t.Send(std::string(1, static_cast<char>(what.key + ('a' - 'A'))) + "\r");
  while (!(screen.Row(what.row).rfind(state, 0) == 0 && screen.Row(24) == prompt && screen.CursorRow() == 24 &&
           screen.CursorCol() == 66)) {
    if (Clock::now() >= end) return false;
    t.Pump(1);
  }
  const Clock::time_point shown = Clock::now();
  if (!Settle(t, t.Pid())) return false;
  cpu_us.push_back(static_cast<double>(OnCpuNs(t.Pid()) - cpu0) / 1e3);
  ms.push_back(std::chrono::duration<double, std::milli>(shown - t0).count());
  return true;
}

ToggleFigures MeasureToggles(const std::string& binary, const std::string& reference, const Folder& dir,
                             const Folder& ref_dir, const BytesRun& run, const Toggled& what, int toggles,
                             const Placement& placement) {
  ToggleFigures f;
  gearflip::test::MakeGameFile(dir.path + "/GAME.NEW");
  gearflip::test::MakeGameFile(ref_dir.path + "/GAME.NEW");
  const std::vector<std::string> replay = ReferenceArgs(ref_dir.path, run, what);
  PtyOptions g_options;
  g_options.cwd = dir.path;
  g_options.binary = binary;
  PtyOptions r_options;
  r_options.cwd = ref_dir.path;
  r_options.binary = reference;
  r_options.args = replay;
  PtyOptions c_options = r_options;
  c_options.args = {"--cycle-start", Probes()};
  c_options.args.insert(c_options.args.end(), replay.begin(), replay.end());

  PtySession g(g_options);
  PtySession r(r_options);
  PtySession c(c_options);
  const std::string& prompt = kPromptRow;
  for (PtySession* who : {&g, &r, &c}) {
    if (!placement.Place(who->Pid())) return f.failure = "a contender could not be placed on its CPU", f;
  }
  for (PtySession* who : {&g, &r, &c}) {
    if (!RowComes(*who, 24, prompt) || !Settle(*who, who->Pid())) {
      return f.failure = "a contender drew no first menu", f;
    }
  }
  struct Contender {
    PtySession* session;
    std::vector<double>* cpu_us;
    std::vector<double>* ms;
    const char* name;
  };
  const Contender contenders[3] = {{&g, &f.gearflip_cpu_us, &f.gearflip_ms, "gearflip"},
                                   {&r, &f.reference_cpu_us, &f.reference_ms, "the reference"},
                                   {&c, &f.calls_cpu_us, &f.calls_ms, "the reference with the calls"}};
  for (int i = 0; i < toggles; ++i) {
    const bool on = i % 2 == 0;
    // Who goes first moves on every other toggle, so none always follows the same one.
    const int first = (i / 2) % 3;
    for (int turn = 0; turn < 3; ++turn) {
      const Contender& who = contenders[(first + turn) % 3];
      if (!ToggleOnce(*who.session, what, on, *who.cpu_us, *who.ms)) {
        return f.failure = std::string(who.name) + " did not toggle", f;
      }
    }
  }
  g.Send("q\r ");
  r.Send("q");
  c.Send("q");
  for (PtySession* who : {&g, &r, &c}) who->WaitExit();
  return f;
}

// The median of the ratios of paired samples: each toggle of gearflip against
// the reference's toggle of the same round, so that a load that comes and
// goes weighs on both sides of each ratio alike.
double PairedMedian(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (b[i] > 0) ratios.push_back(a[i] / b[i]);
  }
  return Median(ratios);
}

void PrintToggles(const ToggleFigures& tf, const Toggled& what, const Folder& dir) {
  // The sync of a disk, the same in both, leaves less of the ratio to gearflip.
  const char* cpu_budget = dir.kind == "tmpfs" ? "1.30" : "1.20";
  const std::string key(1, what.key);
  const double cpu_g = Median(tf.gearflip_cpu_us);
  const double cpu_c = Median(tf.calls_cpu_us);
  const double cpu_r = Median(tf.reference_cpu_us);
  const double lat_g = Median(tf.gearflip_ms);
  const double lat_c = Median(tf.calls_ms);
  std::printf("row\t  %s: on CPU, key to the next key wait\t%s\t%s\tµs\n", key.c_str(), Fixed(cpu_g, 1).c_str(),
              Fixed(cpu_c, 1).c_str());
  std::printf("row\t    gearflip / reference, paired\t%s\tat most %s\t\n",
              Fixed(PairedMedian(tf.gearflip_cpu_us, tf.calls_cpu_us), 2).c_str(), cpu_budget);
  std::printf("row\t  %s: key to the whole menu on the screen\t%s\t%s\tms\n", key.c_str(), Fixed(lat_g, 3).c_str(),
              Fixed(lat_c, 3).c_str());
  std::printf("row\t    gearflip / reference, paired\t%s\tat most 1.25\t\n",
              Fixed(PairedMedian(tf.gearflip_ms, tf.calls_ms), 2).c_str());
  std::printf("row\t  %s: the plain reference (no cycle start's calls), on CPU\t%s\t%s\tµs\n", key.c_str(),
              Fixed(cpu_g, 1).c_str(), Fixed(cpu_r, 1).c_str());
  std::printf("note\tToggle %s on CPU (µs): gearflip %s; reference %s; plain reference %s.\n", key.c_str(),
              Spread(tf.gearflip_cpu_us, 1).c_str(), Spread(tf.calls_cpu_us, 1).c_str(),
              Spread(tf.reference_cpu_us, 1).c_str());
  std::printf("note\tToggle %s latency (ms): gearflip %s; reference %s.\n", key.c_str(),
              Spread(tf.gearflip_ms, 3).c_str(), Spread(tf.calls_ms, 3).c_str());
}

// ---------------------------------------------------------------------------
// Instructions per toggle: the program under callgrind, which counts the
// instructions it runs in user mode whatever the machine's load. Two runs,
// the same but for the number of toggles, so that the start, the quit and
// valgrind's own part fall out of the difference.

constexpr const char* kValgrind = "/usr/bin/valgrind";

// The instructions of one run: `toggles` of `what`, then quit; -1 on failure.
long long CallgrindRun(const std::vector<std::string>& command, const std::string& cwd, const std::string& out,
                       const Toggled& what, int toggles, bool gearflip) {
  PtyOptions o;
  o.cwd = cwd;
  o.binary = kValgrind;
  o.args = {"--tool=callgrind", "--callgrind-out-file=" + out, "--dump-line=no", "--compress-strings=no"};
  o.args.insert(o.args.end(), command.begin(), command.end());
  o.env["SDL_AUDIODRIVER"] = "dummy";
  PtySession t(o);
  const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kStepLimit * 3);
  if (!t.WaitForRowPrefix(24, kPromptRow, limit) || !Settle(t, t.Pid(), 0, kStepLimit * 3)) return -1;
  std::vector<double> ignored_cpu, ignored_ms;
  for (int i = 0; i < toggles; ++i) {
    if (!ToggleOnce(t, what, i % 2 == 0, ignored_cpu, ignored_ms)) return -1;
  }
  t.Send(gearflip ? "q\r" : "q");
  if (gearflip && (!t.WaitForRowPrefix(3, kQuitRow, limit) || !Settle(t, t.Pid(), 0, kStepLimit * 3))) return -1;
  if (gearflip) t.Send(" ");
  if (!t.WaitExit(limit)) return -1;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("summary:", 0) == 0) return std::atoll(line.c_str() + 8);
  }
  return -1;
}

// Instructions per toggle of `what`: the difference of two runs over the
// toggles between them; -1 on failure.
double InstructionsPerToggle(const std::vector<std::string>& command, const std::string& cwd, const Toggled& what,
                             bool gearflip) {
  constexpr int kFew = 2;
  constexpr int kMany = 22;
  const long long few = CallgrindRun(command, cwd, cwd + "/few.callgrind", what, kFew, gearflip);
  const long long many = CallgrindRun(command, cwd, cwd + "/many.callgrind", what, kMany, gearflip);
  if (few < 0 || many < 0) return -1;
  return static_cast<double>(many - few) / (kMany - kFew);
}

}  // namespace

int main(int argc, char** argv) {
  int toggles = 200;
  std::string program = GEARFLIP_BINARY;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--toggles") == 0 && i + 1 < argc) {
      toggles = std::max(2, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--gearflip") == 0 && i + 1 < argc) {
      program = argv[++i];  // another build, to compare in the same harness
    } else {
      std::fprintf(stderr, "usage: %s [--toggles N] [--gearflip PATH]\n", argv[0]);
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  std::error_code ec;
  // Resolved, since the program under strace is recognised by /proc/PID/exe.
  const std::string binary = std::filesystem::canonical(program, ec).string();
  if (ec || access(binary.c_str(), X_OK) != 0 || access(GEARFLIP_RENDER_REFERENCE, X_OK) != 0) {
    std::fprintf(stderr, "bench-render: %s or %s is not built\n", program.c_str(), GEARFLIP_RENDER_REFERENCE);
    return 1;
  }
  gearflip::test::TempDir work;
  gearflip::test::TempDir ref_work;
  gearflip::test::TempDir scratch;
  TmpfsDir shm_work;
  TmpfsDir shm_ref_work;
  gearflip::test::MakeGameFile(work / "GAME.NEW");

  // Each way of sending colours, the smallest stream estimated in the same
  // one: the cube's (an entry of 256 colours), 24 bits (COLORTERM believed)
  // and the palette (an entry of fewer than 256).
  struct ColourWay {
    const char* title;
    std::map<std::string, std::string> env;
  };
  const ColourWay ways[] = {
      {"xterm-256color 80x25, the cube's colours", {{"TERM", "xterm-256color"}}},
      {"xterm-256color 80x25 with COLORTERM=truecolor, 24-bit colours",
       {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}}},
      {"rxvt-unicode (88 colours) 80x25, the palette's colours", {{"TERM", "rxvt-unicode"}}},
  };
  std::vector<BytesRun> runs;
  for (const ColourWay& way : ways) {
    Progress(std::string("the screens' bytes, under strace: ") + way.title);
    gearflip::test::MakeGameFile(work / "GAME.NEW");
    runs.push_back(MeasureBytes(binary, work.path(), scratch / "writes.txt", way.env));
    if (!runs.back().failure.empty()) {
      std::printf("note\tRenderer: stopped: %s.\n", runs.back().failure.c_str());
      return 1;
    }
  }
  const BytesRun& run = runs.front();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    std::printf("section\tTerminal bytes per screen, %s (reference: the smallest stream, estimated)\n",
                ways[i].title);
    for (const ScreenFigures& s : runs[i].screens) {
      const double ratio = s.estimate > 0 ? static_cast<double>(s.bytes) / static_cast<double>(s.estimate) : 0;
      std::printf("row\t  %s\t%zu\t%ld\tbytes\n", s.label.c_str(), s.bytes, s.estimate);
      if (s.estimate > 0) std::printf("row\t    sent / smallest\t%s\tat most 1.30\t\n", Fixed(ratio, 2).c_str());
    }
  }
  std::printf("note\tSmallest stream: estimated per write from the screens before and after it as libvterm shows\n");
  std::printf("note\t  them (a blank by its background, and under the cursor its foreground), with the shortest\n");
  std::printf("note\t  cursor moves, SGR changes, erases and reprinting over unchanged cells; by the benchmark's own code.\n");
  std::fflush(stdout);

  // The steps of the bytes' run that toggled each option on and off.
  const Toggled v{'V', kVRow, 2, 3};
  const Toggled f{'F', kFRow, 4, 5};
  std::vector<std::pair<Folder, Folder>> folders = {
      {{work.path(), KindOf(work.path())}, {ref_work.path(), KindOf(ref_work.path())}}};
  if (!shm_work.path().empty() && !shm_ref_work.path().empty()) {
    folders.push_back({{shm_work.path(), "tmpfs"}, {shm_ref_work.path(), "tmpfs"}});
  }
  {
    const Placement placement;  // until the toggles are measured; what follows runs anywhere
    for (const auto& [dir, ref_dir] : folders) {
      std::printf("section\tToggles in a %s folder (%s), medians of %d each, taking turns, %s (reference: a program"
                  " taking the same key, writing the same bytes, the same terminal bytes, and making a cycle start's"
                  " system calls)\n",
                  dir.kind.c_str(), dir.path.c_str(), toggles, placement.Describe().c_str());
      for (const Toggled& what : {f, v}) {
        Progress(std::to_string(toggles) + " toggles of " + what.key + " each in the " + dir.kind +
                 " folder, gearflip and the two references taking turns");
        const ToggleFigures tf =
            MeasureToggles(binary, GEARFLIP_RENDER_REFERENCE, dir, ref_dir, run, what, toggles, placement);
        if (!tf.failure.empty()) {
          std::printf("note\tToggles: stopped: %s.\n", tf.failure.c_str());
          return 1;
        }
        PrintToggles(tf, what, dir);
        std::fflush(stdout);
      }
    }
  }
  if (folders.size() < 2) std::printf("note\tNo tmpfs at /dev/shm: the toggles were measured on disk only.\n");
  std::printf("note\tToggle reference: gearflip-bench-render-reference --cycle-start in a pty of its own: the same raw\n");
  std::printf("note\t  mode, poll(2) and read(2) for the key, then pwrite(2) of each of the option's site bytes,\n");
  std::printf("note\t  fdatasync(2), with the calls a shared file's promises need around them (the lock and its\n");
  std::printf("note\t  release, the ending signals held and let go, the file's length asked before each write),\n");
  std::printf("note\t  the calls every cycle start must make (close the file, list the folder, reopen it without\n");
  std::printf("note\t  waiting and take the flag off, ask its size and marks, read the 19 probe bytes one by one),\n");
  std::printf("note\t  and gearflip's own writes for that toggle,\n");
  std::printf("note\t  captured above, replayed write for write: the least a toggle can cost with nothing drawn or\n");
  std::printf("note\t  decided. The plain reference leaves out the cycle start's calls. On CPU: schedstat, key to\n");
  std::printf("note\t  next key wait. The three take turns on one CPU, the benchmark on another, so that each pair\n");
  std::printf("note\t  runs on the same core. Paired: the median of each round's gearflip / reference.\n");
  std::printf("note\t  On a disk the sync's kernel time, the same in both, dilutes the ratio; tmpfs shows it whole.\n");

  std::printf("section\tUser instructions per toggle (valgrind --tool=callgrind; the same whatever the load)\n");
  if (access(kValgrind, X_OK) != 0) {
    std::printf("note\tNo valgrind: instructions not counted.\n");
    return 0;
  }
  const Folder& counted = folders.back().first;
  const Folder& ref_counted = folders.back().second;
  for (const Toggled& what : {f, v}) {
    Progress(std::string("instructions per toggle of ") + what.key + ", under callgrind");
    gearflip::test::MakeGameFile(counted.path + "/GAME.NEW");
    const double g = InstructionsPerToggle({binary}, counted.path, what, true);
    gearflip::test::MakeGameFile(ref_counted.path + "/GAME.NEW");
    std::vector<std::string> reference = {GEARFLIP_RENDER_REFERENCE, "--cycle-start", Probes()};
    const std::vector<std::string> replay = ReferenceArgs(ref_counted.path, run, what);
    reference.insert(reference.end(), replay.begin(), replay.end());
    const double r = InstructionsPerToggle(reference, ref_counted.path, what, false);
    std::printf("row\t  toggle %c (%zu site%s)\t%s\t%s\tinstructions\n", what.key, gearflip::SitesOfKey(what.key).size(),
                gearflip::SitesOfKey(what.key).size() == 1 ? "" : "s", g < 0 ? "failed" : Fixed(g / 1e3, 1).append("k").c_str(),
                r < 0 ? "failed" : Fixed(r / 1e3, 1).append("k").c_str());
    if (what.key == 'F') std::printf("row\t    gearflip\t%s\tat most 100.0k\t\n", g < 0 ? "failed" : Fixed(g / 1e3, 1).append("k").c_str());
  }
  std::printf("note\tInstructions: callgrind's count of the program's user-mode instructions, all threads, for runs of\n");
  std::printf("note\t  2 and of 22 toggles in the %s folder; the difference over 20. The reference as above.\n",
              counted.kind.c_str());
  return 0;
}
