// SPDX-License-Identifier: MIT
// Turns the cell model into what the Windows console's cell API takes: runs
// of CHAR_INFO cells for WriteConsoleOutputW. It keeps a front buffer of
// what the console is believed to show and hands out only the runs that
// differ, so a redraw of an unchanged screen writes nothing.
#pragma once

#include <windows.h>

#include <array>
#include <vector>

#include "console/screen.h"

namespace gearflip {

// The console's attribute word for a cell: the PC palette's bits are the
// console's own (blue in bit 0, intensity in bit 3). A console cannot blink:
// a blinking cell shows a bright background instead, as a PC does when its
// blink bit is turned into a background bit.
WORD CellAttributes(const Cell& cell);

// What the console window shows of our 80x25, 0-based in its buffer.
struct ConsoleShape {
  int left = 0;
  int top = 0;
  int rows = kScreenRows;
  int cols = kScreenCols;
  friend bool operator==(const ConsoleShape&, const ConsoleShape&) = default;
};

struct CellRun {
  int row = 0;  // 0-based within the model
  int col = 0;
  std::vector<CHAR_INFO> cells;
};

struct ConsoleFrame {
  bool clear = false;  // blank the whole window first (nothing known of it)
  std::vector<CellRun> runs;
  int cursor_row = 0;  // 0-based within the model, inside the shape
  int cursor_col = 0;
};

class CellRenderer {
 public:
  // The runs that bring the console to `model`; the front buffer is updated
  // as if they had been written.
  ConsoleFrame Frame(const ScreenModel& model);
  // The next frame rewrites every cell.
  void Invalidate() { valid_ = false; }
  // A new window position or size also means every cell again.
  void SetShape(ConsoleShape shape) {
    if (shape == shape_) return;
    shape_ = shape;
    valid_ = false;
  }
  const ConsoleShape& Shape() const { return shape_; }

 private:
  ConsoleShape shape_;
  bool valid_ = false;
  std::array<CHAR_INFO, kScreenRows * kScreenCols> front_{};
};

}  // namespace gearflip
