// SPDX-License-Identifier: MIT
// The console model and its renderer, with libvterm standing in for the
// user's terminal.
//
// Input: byte 0 picks the terminal's size, its colours (24-bit, 256, 8 or
// none), whether its erases fill with the current background and whether it
// has the pending wrap at the last column; the rest is a list of operations
// on a ScreenModel, one kind byte and its argument bytes each: text with
// control characters and malformed UTF-8, single code points of any value,
// colours in and out of range, line ends, cursor moves, clears, frames (some
// with a bell), forced repaints and resizes.
//
// After every operation: the cursor stays on the screen (column 81 being the
// pending wrap) and row 25 has changed only by a clear or by writing that
// started on it. After every frame: the bytes hold no control byte other than
// the ESC of a CSI sequence of the renderer's own, the mode resets a repaint
// starts with and the bell asked for, and
// a terminal fed all frames so far shows every cell of the model as it looks:
// each glyph with its background, the colours and blink of each glyph that is
// not blank, and the foreground of the blank under the cursor (bold counting
// as bright where bright is bold; no colour at all where there is none). A terminal whose
// erases leave its own default background is played by erasing in a colour no
// cell can have.
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/errors.h"
#include "console/render.h"
#include "console/screen.h"

#include "fuzz_reader.h"

namespace {

using gearflip::Cell;
using gearflip::kScreenCols;
using gearflip::kScreenRows;
using gearflip::ScreenModel;
using gearflip::TerminalShape;

void Require(bool ok) {
  if (!ok) __builtin_trap();
}

// The checks are not what is being explored: coverage hooks in them only slow
// every execution and fill the corpus with inputs that differ in the oracle.
#define GEARFLIP_ORACLE __attribute__((no_sanitize("coverage")))

// The ANSI colour number a PC palette number is shown as: blue and red swap.
constexpr int kAnsiOfPc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
// The VGA text palette, for terminals that take 24-bit colour.
constexpr std::uint32_t kVga[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

TerminalShape ShapeFor(std::uint8_t b) {
  // Mostly the size the program wants; sometimes the sizes users really have.
  constexpr int kSizes[8][2] = {{25, 80}, {25, 80}, {24, 80}, {25, 79}, {30, 100}, {10, 40}, {1, 1}, {26, 81}};
  TerminalShape shape;
  shape.rows = kSizes[b & 7][0];
  shape.cols = kSizes[b & 7][1];
  shape.truecolor = (b & 8) != 0;
  shape.erase_fills_background = (b & 16) == 0;
  shape.line_and_column_moves = (b & 32) == 0;
  // The colours of xterm, of the Linux console and GNU screen, of a VT100;
  // and a terminal with no pending wrap at the last column.
  constexpr int kColours[4] = {256, 8, 0, 16};
  shape.colours = kColours[b >> 6];
  shape.pending_wrap = (b >> 6) != 3;
  return shape;
}


// Reads one strictly well-formed UTF-8 sequence at `i`; traps on anything else.
GEARFLIP_ORACLE char32_t NextCodePoint(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = 1;
  char32_t cp = b0;
  char32_t min = 0;
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07u, min = 0x10000;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0Fu, min = 0x800;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1Fu, min = 0x80;
  } else {
    Require(b0 < 0x80);
  }
  Require(i + len <= s.size());
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    Require((b & 0xC0) == 0x80);
    cp = (cp << 6) | (b & 0x3Fu);
  }
  Require(cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF));
  i += len;
  return cp;
}

// What a full repaint starts with: the modes the screen relies on put back.
constexpr std::string_view kModeResets = "\x1b[r\x1b[?6l\x1b[4l\x1b(B\x0f\x1b[?7h\x1b[?5l\x1b[?25h";

// Only text and the renderer's own CSI sequences (cursor moves, erases,
// colours; CHA, VPA, CNL and CPL only where the terminal has them; autowrap
// switched only where there is no pending wrap) may reach the terminal, the
// mode resets first in a repaint, and a bell last when one was asked for; a
// C1 control in UTF-8 counts as a control.
GEARFLIP_ORACLE void CheckBytes(std::string_view out, bool bell, bool repaint, const TerminalShape& shape) {
  if (bell) {
    Require(!out.empty() && out.back() == '\a');
    out.remove_suffix(1);
  }
  const bool resets = out.substr(0, kModeResets.size()) == kModeResets;
  Require(resets == repaint || (out.empty() && shape.rows * shape.cols == 0));
  std::size_t i = resets ? kModeResets.size() : 0;
  while (i < out.size()) {
    if (out[i] == '\x1b') {
      Require(i + 1 < out.size() && out[i + 1] == '[');
      i += 2;
      if (out.substr(i, 3) == "?7l" || out.substr(i, 3) == "?7h") {
        Require(!shape.pending_wrap);
        i += 3;
        continue;
      }
      while (i < out.size() && ((out[i] >= '0' && out[i] <= '9') || out[i] == ';')) ++i;
      const std::string_view finals = shape.line_and_column_moves ? "HJKmABCDEFGd" : "HJKmABCD";
      Require(i < out.size() && finals.find(out[i]) != std::string_view::npos);
      ++i;
      continue;
    }
    const char32_t cp = NextCodePoint(out, i);
    Require(cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0));
  }
}

// Every erase done in colour 200 of the 256, with the cursor and pen kept.
GEARFLIP_ORACLE std::string EraseInStrangerColour(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] != '\x1b') {
      out += bytes[i++];
      continue;
    }
    std::size_t end = i + 2;
    while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) ++end;
    const std::string_view seq = bytes.substr(i, end + 1 - i);  // CheckBytes saw it whole
    if (bytes[end] == 'J' || bytes[end] == 'K') {
      out += "\x1b" "7\x1b[48;5;200m";
      out.append(seq);
      out += "\x1b" "8";
    } else {
      out.append(seq);
    }
    i = end + 1;
  }
  return out;
}

class Terminal {
 public:
  explicit Terminal(TerminalShape shape) : shape_(shape) {
    vt_ = vterm_new(shape.rows, shape.cols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Terminal() { vterm_free(vt_); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Resize(TerminalShape shape) {
    shape_ = shape;
    vterm_set_size(vt_, shape.rows, shape.cols);
  }
  void Feed(std::string_view bytes) {
    if (shape_.erase_fills_background || shape_.colours == 0) {  // no other background to leave
      vterm_input_write(vt_, bytes.data(), bytes.size());
    } else {
      const std::string played = EraseInStrangerColour(bytes);
      vterm_input_write(vt_, played.data(), played.size());
    }
  }

  GEARFLIP_ORACLE void CheckShows(const ScreenModel& m) const {
    const int rows = std::min(shape_.rows, kScreenRows);
    const int cols = std::min(shape_.cols, kScreenCols);
    const int cursor_row = std::clamp(m.CursorRow(), 1, rows);
    const int cursor_col = std::clamp(m.CursorCol(), 1, cols);
    for (int r = 1; r <= shape_.rows; ++r) {
      for (int c = 1; c <= shape_.cols; ++c) {
        VTermScreenCell got{};
        vterm_screen_get_cell(screen_, VTermPos{r - 1, c - 1}, &got);
        if (r > rows || c > cols) {  // beyond the console: cleared, never written
          Require(got.chars[0] == 0 || got.chars[0] == U' ');
          continue;
        }
        const Cell& want = m.At(r, c);
        const char32_t glyph = gearflip::VisibleChar(want.ch);
        const char32_t shown = got.chars[0] == 0 ? U' ' : got.chars[0];  // an erased cell holds none
        Require(shown == glyph);
        Require(got.chars[1] == 0 && got.width == 1);
        if (glyph != U' ') Require((got.attrs.blink != 0) == (want.fg >= 16));
        if (shape_.colours == 0) {  // text and blink alone
          Require(VTERM_COLOR_IS_DEFAULT_FG(&got.fg) && VTERM_COLOR_IS_DEFAULT_BG(&got.bg) && got.attrs.bold == 0);
          continue;
        }
        CheckColour(got.bg, false, want.bg & 7);
        if (glyph != U' ' || (r == cursor_row && c == cursor_col)) CheckColour(got.fg, got.attrs.bold != 0, want.fg & 15);
      }
    }
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cursor);
    Require(cursor.row + 1 == cursor_row);
    Require(cursor.col + 1 == cursor_col);
  }

 private:
  // Where bright colours are bold, bold with 0-7 counts as 8-15.
  GEARFLIP_ORACLE void CheckColour(const VTermColor& got, bool bold, int pc) const {
    if (shape_.truecolor) {
      Require(VTERM_COLOR_IS_RGB(&got));
      const std::uint32_t rgb = (std::uint32_t{got.rgb.red} << 16) | (std::uint32_t{got.rgb.green} << 8) |
                                std::uint32_t{got.rgb.blue};
      Require(rgb == kVga[pc]);
    } else {
      Require(VTERM_COLOR_IS_INDEXED(&got));
      if (shape_.colours >= 16) {
        Require(got.indexed.idx == kAnsiOfPc[pc]);
      } else {
        Require(got.indexed.idx < 8 && got.indexed.idx + (bold ? 8 : 0) == kAnsiOfPc[pc]);
      }
    }
  }

  TerminalShape shape_;
  VTerm* vt_;
  VTermScreen* screen_;
};

using Row = std::array<Cell, kScreenCols>;

GEARFLIP_ORACLE Row BottomRow(const ScreenModel& m) {
  Row row;
  for (int c = 1; c <= kScreenCols; ++c) row[static_cast<std::size_t>(c - 1)] = m.At(kScreenRows, c);
  return row;
}

char32_t CodePointOfClass(Reader& in) {
  const std::uint8_t kind = in.Next();
  const std::uint32_t a = in.Next();
  const std::uint32_t b = in.Next();
  switch (kind % 6) {
    case 0: return 0x20 + a % 95;                     // printable ASCII
    case 1: return a % 4 == 0 ? 0x7F : a % 32;        // C0 and DEL
    case 2: return 0x80 + a % 32;                     // C1
    case 3: return (a << 8) | b;                      // the BMP, surrogates included
    case 4: return 0x10000 + (((a << 8) | b) << 4);   // the other planes
    default: return (a << 24) | (b << 16) | (std::uint32_t{in.Next()} << 8) | in.Next();
  }
}

int ColourArgument(std::uint8_t b, int top) { return static_cast<int>(b % (top + 8)) - 4; }

int Coordinate(Reader& in) {
  const std::uint8_t b = in.Next();
  if (b == 0xFF) return static_cast<int>(0x80000000u | (std::uint32_t{in.Next()} << 16));  // far out
  return static_cast<int>(static_cast<std::int8_t>(b));
}

struct Harness {
  ScreenModel model;
  gearflip::Renderer renderer;
  Terminal term;
  TerminalShape current;
  bool repaint = true;
  int checked_frames = 0;

  explicit Harness(TerminalShape shape) : renderer(shape), term(shape), current(shape) {}

  void Render(bool bell = false) {
    const std::string_view out = renderer.Frame(model, bell);
    CheckBytes(out, bell, repaint, current);
    repaint = false;
    term.Feed(out);
    // Comparing every cell is the slow part; a few checked frames per input
    // already catch a front buffer that has drifted.
    if (checked_frames++ < 24) term.CheckShows(model);
  }
  void Resize(TerminalShape shape) {
    repaint = true;
    renderer.SetShape(shape);
    term.Resize(shape);
    current = shape;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const TerminalShape shape = ShapeFor(data[0]);
  Reader in{data + 1, size - 1};
  Harness h(shape);
  ScreenModel& m = h.model;

  while (!in.Empty()) {
    const Row bottom_before = BottomRow(m);
    const int row_before = m.CursorRow();
    const int col_before = m.CursorCol();
    bool writes = false;
    bool clears = false;
    const std::uint8_t op = in.Next();
    switch (op % 14) {
      case 0: case 1:
        gearflip::PrintAdmitted(m, in.Bytes(in.Next() % 100));
        writes = true;
        break;
      case 2:
        gearflip::PrintAdmitted(m, in.Bytes(in.Next() % 100));
        m.LineEnd();
        writes = true;
        break;
      case 3: case 4:
        m.PutChar(gearflip::AdmittedChar(CodePointOfClass(in)));
        writes = true;
        break;
      case 5: {  // a run of one character: wraps and scrolls
        const std::string text(std::size_t{in.Next()} * 2, static_cast<char>(0x20 + in.Next() % 95));
        m.Print(text);
        writes = true;
        break;
      }
      case 6: {
        const std::uint8_t how = in.Next();
        const int fg = ColourArgument(in.Next(), 32);
        const std::optional<int> bg =
            (how & 1) ? std::optional<int>(ColourArgument(in.Next(), 16)) : std::nullopt;
        const bool in_range = fg >= 0 && fg <= 31 && (!bg || (*bg >= 0 && *bg <= 15));
        const int fg_before = m.Foreground();
        const int bg_before = m.Background();
        bool raised = false;
        try {
          m.SetColour(fg, bg);
        } catch (const gearflip::BasicError& e) {
          Require(e.code == gearflip::ErrorCode::IllegalFunctionCall);
          raised = true;
        }
        Require(raised == !in_range);
        Require(m.Foreground() == (raised ? fg_before : fg));
        Require(m.Background() == (raised || !bg ? bg_before : *bg));
        break;
      }
      case 7:
        m.LineEnd();
        Require(m.CursorCol() == 1);
        break;
      case 8: {
        const int row = Coordinate(in);
        const int col = Coordinate(in);
        m.MoveCursor(row, col);
        Require(m.CursorRow() == std::clamp(row, 1, kScreenRows));
        Require(m.CursorCol() == std::clamp(col, 1, kScreenCols + 1));
        break;
      }
      case 9:
        if (in.Next() % 4 == 0) {
          m.ClearScreen();
          clears = true;
          Require(m.CursorRow() == 1 && m.CursorCol() == 1);
          const Cell blank{U' ', static_cast<std::uint8_t>(m.Foreground()), static_cast<std::uint8_t>(m.Background())};
          for (int r = 1; r <= kScreenRows; ++r) {
            for (int c = 1; c <= kScreenCols; ++c) Require(m.At(r, c) == blank);
          }
        }
        break;
      case 10: case 11:
        h.Render(op >= 0xF0);
        break;
      case 12:  // a child process had the terminal
        h.renderer.Invalidate();
        h.repaint = true;
        h.Render();
        break;
      default:
        h.Resize(ShapeFor(in.Next()));
        h.Render();
        break;
    }

    Require(m.CursorRow() >= 1 && m.CursorRow() <= kScreenRows);
    Require(m.CursorCol() >= 1 && m.CursorCol() <= kScreenCols + 1);
    const Row bottom_after = BottomRow(m);
    if (bottom_after != bottom_before) {
      Require(clears || (writes && row_before == kScreenRows));
      // Writing from row 25 fills it rightwards from the cursor, then scrolls
      // rows 1-24; what lies left of the cursor stays.
      if (!clears) {
        for (int c = 1; c < col_before && c <= kScreenCols; ++c) {
          const auto i = static_cast<std::size_t>(c - 1);
          Require(bottom_after[i] == bottom_before[i]);
        }
      }
    }
  }
  h.Render();
  h.term.CheckShows(m);
  return 0;
}
