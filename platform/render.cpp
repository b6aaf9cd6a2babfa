// SPDX-License-Identifier: MIT
#include "platform/render.h"

#include <algorithm>
#include <cstdio>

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

void AppendNumber(std::string& out, int n) {
  char buf[16];
  const int len = std::snprintf(buf, sizeof buf, "%d", n);
  out.append(buf, static_cast<std::size_t>(len));
}

void AppendRgb(std::string& out, const char* lead, unsigned rgb) {
  out += lead;
  AppendNumber(out, static_cast<int>((rgb >> 16) & 0xFF));
  out += ';';
  AppendNumber(out, static_cast<int>((rgb >> 8) & 0xFF));
  out += ';';
  AppendNumber(out, static_cast<int>(rgb & 0xFF));
}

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

void Renderer::AppendAttributes(std::string& out, const Cell& cell) {
  const int fg = cell.fg;
  const int bg = cell.bg & 7;
  if (fg == sgr_fg_ && bg == sgr_bg_) return;
  const int colour = fg & 15;
  out += (fg >= 16) ? "\x1b[5;" : "\x1b[25;";
  if (shape_.truecolor) {
    AppendRgb(out, "38;2;", kVgaRgb[colour]);
    AppendRgb(out, ";48;2;", kVgaRgb[bg]);
  } else {
    const int ansi = PcToAnsi(colour);
    AppendNumber(out, ansi >= 8 ? 90 + (ansi - 8) : 30 + ansi);
    out += ';';
    AppendNumber(out, 40 + PcToAnsi(bg));  // 40, not 49: background 0 is real black
  }
  out += 'm';
  sgr_fg_ = fg;
  sgr_bg_ = bg;
}

void Renderer::MoveTo(std::string& out, int row, int col) {
  if (term_row_ == row && term_col_ == col) return;
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, col);
  out += 'H';
  term_row_ = row;
  term_col_ = col;
}

std::string Renderer::Frame(const ScreenModel& model) {
  std::string out;
  const int rows = std::min(shape_.rows, kScreenRows);
  const int cols = std::min(shape_.cols, kScreenCols);
  if (!valid_) {
    // Clear whatever the terminal held before, beyond our 80x25 too.
    out += "\x1b[0m\x1b[H\x1b[2J";
    term_row_ = term_col_ = -1;
    sgr_fg_ = sgr_bg_ = -1;
  }
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      const std::size_t i = static_cast<std::size_t>((r - 1) * kScreenCols + (c - 1));
      const Cell& cell = model.At(r, c);
      if (valid_ && front_[i] == cell) continue;
      MoveTo(out, r, c);
      AppendAttributes(out, cell);
      AppendUtf8(out, VisibleChar(cell.ch));
      front_[i] = cell;
      term_row_ = r;
      // After the last column the terminal holds a pending wrap: its cursor
      // position is no longer one we can count on.
      term_col_ = (c == shape_.cols) ? -1 : c + 1;
    }
  }
  valid_ = true;
  const int want_row = std::clamp(model.CursorRow(), 1, std::max(rows, 1));
  const int want_col = std::clamp(model.CursorCol(), 1, std::max(cols, 1));
  MoveTo(out, want_row, want_col);
  return out;
}

}  // namespace gearflip
