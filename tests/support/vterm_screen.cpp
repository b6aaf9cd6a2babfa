// SPDX-License-Identifier: MIT
#include "support/vterm_screen.h"

#include <vterm.h>

#include "console/screen.h"
#include "console/utf8.h"

namespace gearflip::test {

int AnsiIndexOfPc(int pc) {
  const int low = pc & 7;
  return (pc & 8) | ((low & 1) << 2) | (low & 2) | ((low & 4) >> 2);
}

VtScreen::VtScreen(int rows, int cols) : rows_(rows), cols_(cols) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
}

VtScreen::~VtScreen() { vterm_free(vt_); }

void VtScreen::Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

VtCell VtScreen::Cell(int row, int col) const {
  VTermScreenCell c{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
  VtCell out;
  out.ch = c.chars[0];
  out.blink = c.attrs.blink != 0;
  out.bold = c.attrs.bold != 0;
  if (VTERM_COLOR_IS_INDEXED(&c.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&c.fg)) out.fg = c.fg.indexed.idx;
  if (VTERM_COLOR_IS_RGB(&c.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&c.fg)) {
    out.fg_rgb = true;
    out.fg_value = (unsigned{c.fg.rgb.red} << 16) | (unsigned{c.fg.rgb.green} << 8) | c.fg.rgb.blue;
  }
  if (VTERM_COLOR_IS_INDEXED(&c.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&c.bg)) out.bg = c.bg.indexed.idx;
  if (VTERM_COLOR_IS_RGB(&c.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&c.bg)) {
    out.bg_rgb = true;
    out.bg_value = (unsigned{c.bg.rgb.red} << 16) | (unsigned{c.bg.rgb.green} << 8) | c.bg.rgb.blue;
  }
  return out;
}

std::string VtScreen::Row(int row) const {
  std::string out;
  for (int col = 1; col <= cols_; ++col) {
    const char32_t ch = Cell(row, col).ch;
    AppendUtf8(out, ch == 0 ? U' ' : ch);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string VtScreen::All() const {
  std::string out;
  for (int row = 1; row <= rows_; ++row) {
    out += Row(row);
    out += '\n';
  }
  return out;
}

int VtScreen::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int VtScreen::CursorCol() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

bool TranscriptShowed(std::string_view transcript, std::string_view text, int rows, int cols, std::size_t from) {
  VtScreen vt(rows, cols);
  std::size_t fed = 0;
  while (fed < transcript.size()) {
    std::size_t next = transcript.find('\x1b', fed + 1);
    if (next == std::string_view::npos) next = transcript.size();
    vt.Feed(transcript.substr(fed, next - fed));
    fed = next;
    if (fed > from && vt.All().find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace gearflip::test
