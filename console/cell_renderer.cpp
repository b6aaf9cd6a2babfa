// SPDX-License-Identifier: MIT
#include "console/cell_renderer.h"

#include <algorithm>

#include "console/render.h"

namespace gearflip {
namespace {

// Unchanged cells between two changed ones that are cheaper to write again
// than to start a second run for.
constexpr int kJoinGap = 4;

}  // namespace

std::uint16_t CellAttributes(const Cell& cell) {
  const int fg = cell.fg & 15;
  const int bg = (cell.bg & 7) | (cell.fg >= 16 ? 8 : 0);
  return static_cast<std::uint16_t>(fg | (bg << 4));
}

ConsoleFrame CellRenderer::Frame(const ScreenModel& model) {
  ConsoleFrame frame;
  frame.clear = !valid_;
  const int rows = std::clamp(rows_, 0, kScreenRows);
  const int cols = std::clamp(cols_, 0, kScreenCols);
  for (int r = 0; r < rows; ++r) {
    CellRun* run = nullptr;
    int last_changed = -1;
    for (int c = 0; c < cols; ++c) {
      const std::size_t i = static_cast<std::size_t>(r * kScreenCols + c);
      const Cell& cell = model.At(r + 1, c + 1);
      // VisibleChar turns controls into glyphs; a character beyond the basic
      // plane needs two units, which no console cell holds.
      const char32_t glyph = VisibleChar(cell.ch);
      const Shown want{glyph > 0xFFFF ? u'\uFFFD' : static_cast<char16_t>(glyph), CellAttributes(cell)};
      if (valid_ && front_[i] == want) continue;
      front_[i] = want;
      if (run != nullptr && c - last_changed <= kJoinGap) {
        // Carry the unchanged cells in between along.
        for (int k = last_changed + 1; k < c; ++k) {
          const Shown& kept = front_[static_cast<std::size_t>(r * kScreenCols + k)];
          run->chars.push_back(kept.ch);
          run->attributes.push_back(kept.attributes);
        }
      } else {
        frame.runs.push_back(CellRun{r, c, {}, {}});
        run = &frame.runs.back();
      }
      run->chars.push_back(want.ch);
      run->attributes.push_back(want.attributes);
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
