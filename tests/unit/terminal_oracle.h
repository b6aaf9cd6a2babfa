// SPDX-License-Identifier: MIT
// What a terminal (libvterm) shows, held against the cell model the way a
// user sees a screen: every glyph with its background; the foreground and
// blinking of every glyph that is not blank; and for the blank the cursor
// rests on, its foreground too, since some terminals draw the cursor in it.
// A blank's own foreground and blinking show nowhere else.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "console/render.h"
#include "console/screen.h"
#include "support/vterm_screen.h"

namespace gearflip::test {

// The VGA text palette, as 24-bit terminals are sent it.
inline constexpr unsigned kVgaPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// What a terminal of `colours` colours shows as PC colour `pc`: 24-bit
// terminals get the VGA values; those of 8 colours show a bright one as bold
// with the normal colour, so bold counts as bright there; those of 16 or more
// take the bright indices.
inline bool SameColour(bool rgb_terminal, int colours, bool got_rgb, unsigned got_rgb_value, int got_index, bool bold,
                       int pc) {
  if (rgb_terminal) return got_rgb && got_rgb_value == kVgaPalette[pc];
  if (colours < 16 && got_index >= 8) return false;  // such a terminal knows no 90-97
  if (colours < 16 && got_index >= 0 && bold) got_index += 8;
  return !got_rgb && got_index == AnsiIndexOfPc(pc);
}

// Rows and columns beyond the model's 25 by 80 are left out; the terminal's
// own size decides how much of the model it shows. A terminal of no colours
// shows the text and the blink alone, and must have been sent no colour.
inline ::testing::AssertionResult ShowsModel(const ScreenModel& m, const VtScreen& vt, bool truecolor = false,
                                             int colours = 16) {
  const int rows = std::min(vt.Rows(), kScreenRows);
  const int cols = std::min(vt.Cols(), kScreenCols);
  const int cursor_row = std::clamp(m.CursorRow(), 1, rows);
  const int cursor_col = std::clamp(m.CursorCol(), 1, cols);
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      const Cell& want = m.At(r, c);
      const VtCell got = vt.Cell(r, c);
      const char32_t glyph = VisibleChar(want.ch);
      const char32_t shown = got.ch == 0 ? U' ' : got.ch;  // an erased cell holds no character
      const std::string at = " at row " + std::to_string(r) + ", column " + std::to_string(c);
      if (shown != glyph) {
        return ::testing::AssertionFailure() << "U+" << std::hex << static_cast<unsigned>(shown) << " instead of U+"
                                             << static_cast<unsigned>(glyph) << std::dec << at;
      }
      if (glyph != U' ' && got.blink != (want.fg >= 16)) {
        return ::testing::AssertionFailure() << (got.blink ? "blinks" : "steady") << at;
      }
      if (colours == 0) {
        if (got.fg != -1 || got.bg != -1 || got.fg_rgb || got.bg_rgb || got.bold) {
          return ::testing::AssertionFailure() << "a colour or bold on a terminal of none" << at;
        }
        continue;
      }
      if (!SameColour(truecolor, colours, got.bg_rgb, got.bg_value, got.bg, false, want.bg & 7)) {
        return ::testing::AssertionFailure() << "background not " << (want.bg & 7) << at;
      }
      const bool under_cursor = r == cursor_row && c == cursor_col;
      if ((glyph != U' ' || under_cursor) &&
          !SameColour(truecolor, colours, got.fg_rgb, got.fg_value, got.fg, got.bold, want.fg & 15)) {
        return ::testing::AssertionFailure() << "foreground not " << (want.fg & 15) << at;
      }
    }
  }
  if (vt.CursorRow() != cursor_row || vt.CursorCol() != cursor_col) {
    return ::testing::AssertionFailure() << "cursor at " << vt.CursorRow() << "," << vt.CursorCol() << " instead of "
                                         << cursor_row << "," << cursor_col;
  }
  return ::testing::AssertionSuccess();
}

// libvterm erases in the current background. A terminal that erases in its
// own default background instead is played by doing every erase in colour
// 200 of the 256, which no cell of the model can ask for: any cell the
// renderer left to such an erase shows up wrong.
inline std::string EraseInDefaultBackground(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] != '\x1b' || i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      out += bytes[i++];
      continue;
    }
    std::size_t end = i + 2;
    while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) ++end;
    if (end >= bytes.size()) {
      out.append(bytes.substr(i));
      break;
    }
    const std::string_view seq = bytes.substr(i, end + 1 - i);
    const char final = bytes[end];
    if (final == 'J' || final == 'K' || final == 'X') {
      // Save the cursor and pen, erase in the stranger colour, restore them.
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

}  // namespace gearflip::test
