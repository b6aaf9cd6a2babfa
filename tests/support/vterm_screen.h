// SPDX-License-Identifier: MIT
// libvterm as the oracle: terminal bytes in, the cells a real terminal would
// show out.
#pragma once

#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace gearflip::test {

struct VtCell {
  char32_t ch = 0;
  int fg = -1;  // ANSI index 0-15, or -1 for the default colour / an RGB colour
  int bg = -1;
  bool blink = false;
  bool bold = false;
  bool fg_rgb = false;
  bool bg_rgb = false;
  unsigned fg_value = 0;  // 0xRRGGBB when fg_rgb
  unsigned bg_value = 0;
};

class VtScreen {
 public:
  explicit VtScreen(int rows = 25, int cols = 80);
  ~VtScreen();
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;

  void Feed(std::string_view bytes);
  // Row text (1-based), trailing blanks removed; unwritten cells read as blanks.
  std::string Row(int row) const;
  std::string All() const;  // every row joined with '\n'
  VtCell Cell(int row, int col) const;
  int CursorRow() const;  // 1-based
  int CursorCol() const;
  int Rows() const { return rows_; }
  int Cols() const { return cols_; }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  int rows_;
  int cols_;
};

// PC palette number (0-15) as the ANSI index a terminal would show.
int AnsiIndexOfPc(int pc);

// Replays a terminal's output from its start on a fresh screen and tells
// whether `text` stood on it (as in All()) at some moment after byte `from`:
// a screen that flashed by and was drawn over, too. Looked at before each
// escape sequence and at the end.
bool TranscriptShowed(std::string_view transcript, std::string_view text, int rows = 25, int cols = 80,
                      std::size_t from = 0);

}  // namespace gearflip::test
