// SPDX-License-Identifier: MIT
// Turns the cell model into what a console's cell calls take: runs of
// UTF-16 characters, each with the console's attribute word. It keeps a
// front buffer of what the console is believed to show and hands out only
// the runs that differ, so a redraw of an unchanged screen writes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/screen.h"

namespace gearflip {

// The console's attribute word for a cell: the PC palette's bits are the
// console's own (blue in bit 0, intensity in bit 3). A console cannot blink:
// a blinking cell shows a bright background instead, as a PC does when its
// blink bit is turned into a background bit.
std::uint16_t CellAttributes(const Cell& cell);

struct CellRun {
  int row = 0;  // 0-based within the model
  int col = 0;
  std::u16string chars;
  std::vector<std::uint16_t> attributes;  // one for each of `chars`
};

struct ConsoleFrame {
  bool clear = false;  // blank the whole window first (nothing known of it)
  std::vector<CellRun> runs;
  int cursor_row = 0;  // 0-based within the model, inside the window
  int cursor_col = 0;
};

class CellRenderer {
 public:
  // The runs that bring the console to `model`; the front buffer is updated
  // as if they had been written.
  ConsoleFrame Frame(const ScreenModel& model);
  // The next frame rewrites every cell.
  void Invalidate() { valid_ = false; }
  // How much of our 80x25 the window shows, from its top left; every cell
  // again, since the window moved or changed.
  void SetSize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    valid_ = false;
  }

 private:
  struct Shown {
    char16_t ch = 0;
    std::uint16_t attributes = 0;
    friend bool operator==(const Shown&, const Shown&) = default;
  };

  int rows_ = kScreenRows;
  int cols_ = kScreenCols;
  bool valid_ = false;
  std::array<Shown, kScreenRows * kScreenCols> front_{};
};

}  // namespace gearflip
