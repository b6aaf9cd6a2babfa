// SPDX-License-Identifier: MIT
#include "platform/windows/cell_renderer.h"

#include <algorithm>

#include "console/render.h"

namespace gearflip {
namespace {

// Unchanged cells between two changed ones that are cheaper to write again
// than to start a second run for.
constexpr int kJoinGap = 4;

CHAR_INFO ToCharInfo(const Cell& cell) {
  CHAR_INFO ci{};
  // VisibleChar turns controls into glyphs and anything that does not take
  // exactly one cell into U+FFFD, so one UTF-16 unit always holds it.
  ci.Char.UnicodeChar = static_cast<WCHAR>(VisibleChar(cell.ch));
  ci.Attributes = CellAttributes(cell);
  return ci;
}

bool Same(const CHAR_INFO& a, const CHAR_INFO& b) {
  return a.Char.UnicodeChar == b.Char.UnicodeChar && a.Attributes == b.Attributes;
}

}  // namespace

WORD CellAttributes(const Cell& cell) {
  const int fg = cell.fg & 15;
  const int bg = (cell.bg & 7) | (cell.fg >= 16 ? 8 : 0);
  return static_cast<WORD>(fg | (bg << 4));
}

ConsoleFrame CellRenderer::Frame(const ScreenModel& model) {
  ConsoleFrame frame;
  frame.clear = !valid_;
  const int rows = std::clamp(shape_.rows, 0, kScreenRows);
  const int cols = std::clamp(shape_.cols, 0, kScreenCols);
  for (int r = 0; r < rows; ++r) {
    CellRun* run = nullptr;
    int last_changed = -1;
    for (int c = 0; c < cols; ++c) {
      const std::size_t i = static_cast<std::size_t>(r * kScreenCols + c);
      const CHAR_INFO want = ToCharInfo(model.At(r + 1, c + 1));
      if (valid_ && Same(front_[i], want)) continue;
      front_[i] = want;
      if (run != nullptr && c - last_changed <= kJoinGap) {
        // Carry the unchanged cells in between along.
        for (int k = last_changed + 1; k < c; ++k) {
          run->cells.push_back(front_[static_cast<std::size_t>(r * kScreenCols + k)]);
        }
      } else {
        frame.runs.push_back(CellRun{r, c, {}});
        run = &frame.runs.back();
      }
      run->cells.push_back(want);
      last_changed = c;
    }
  }
  valid_ = true;
  // At column 81 the wrap is pending: the cursor shows in column 80.
  frame.cursor_row = std::clamp(model.CursorRow() - 1, 0, std::max(rows - 1, 0));
  frame.cursor_col = std::clamp(model.CursorCol() - 1, 0, std::max(cols - 1, 0));
  return frame;
}

}  // namespace gearflip
