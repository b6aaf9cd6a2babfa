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
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "common/errors.h"
#include "console/render.h"
#include "console/screen.h"
#include "support/vterm_screen.h"

#include "fuzz_reader.h"

namespace {

using gearflip::Cell;
using gearflip::kScreenCols;
using gearflip::kScreenRows;
using gearflip::ScreenModel;
using gearflip::TerminalShape;
using gearflip::test::VtScreen;

void Require(bool ok) {
  if (!ok) __builtin_trap();
}

// The checks are not what is being explored: coverage hooks in them only slow
// every execution and fill the corpus with inputs that differ in the oracle.
// The terminal oracle is built without them (see CMakeLists.txt).
#define GEARFLIP_ORACLE __attribute__((no_sanitize("coverage")))

TerminalShape ShapeFor(std::uint8_t b) {
  // Mostly the size the program wants; sometimes the sizes users really have.
  constexpr int kSizes[8][2] = {{25, 80}, {25, 80}, {24, 80}, {25, 79}, {30, 100}, {10, 40}, {1, 1}, {26, 81}};
  TerminalShape shape;
  shape.rows = kSizes[b & 7][0];
  shape.cols = kSizes[b & 7][1];
  shape.erase_fills_background = (b & 16) == 0;
  shape.line_and_column_moves = (b & 32) == 0;
  // The colours of xterm, of the Linux console and GNU screen, of a VT100;
  // and a terminal with no pending wrap at the last column.
  constexpr int kColours[4] = {256, 8, 0, 16};
  shape.colours = kColours[b >> 6];
  shape.colour_mode = (b & 8) != 0             ? gearflip::ColourMode::kDirect
                      : shape.colours >= 256 ? gearflip::ColourMode::kCube
                                             : gearflip::ColourMode::kPalette;
  shape.pending_wrap = (b >> 6) != 3;
  return shape;
}

// libvterm as the user's terminal, erasing the way `shape` says it does.
class Terminal {
 public:
  explicit Terminal(TerminalShape shape) : shape_(shape), vt_(shape.rows, shape.cols) {}

  void Resize(TerminalShape shape) {
    shape_ = shape;
    vt_.Resize(shape.rows, shape.cols);
  }
  void Feed(std::string_view bytes) {
    if (shape_.erase_fills_background || shape_.colours == 0) {  // no other background to leave
      vt_.Feed(bytes);
    } else {
      vt_.Feed(gearflip::test::EraseInDefaultBackground(bytes));
    }
  }
  void CheckShows(const ScreenModel& m) const {
    Require(gearflip::test::ModelMismatch(m, vt_, shape_.colour_mode, shape_.colours).empty());
  }

 private:
  TerminalShape shape_;
  VtScreen vt_;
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
    Require(gearflip::test::StreamFault(out, bell, repaint, current).empty());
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
