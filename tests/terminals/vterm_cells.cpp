// SPDX-License-Identifier: MIT
// libvterm reads a recorded transcript: at each named offset, every cell as
// libvterm shows it, one JSON object a line.
//
//   gearflip_vterm_cells TRANSCRIPT NAME=OFFSET...    (offsets rising)
#include <vterm.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Replays a terminal transcript through a 25 by 80 libvterm screen and prints a snapshot at each
// named offset. One terminal lives through all the snapshots, so each one builds on the bytes fed
// for those before it. main walks the cells row by row, and the two helpers write a cell's
// character and colours straight to stdout as JSON values, so the order of calls is the order of
// the fields.
void PutColour(const VTermColor& c, bool foreground) {
  // The default is a flag on top of an indexed or RGB value, so it has to be tested before the
  // kind of colour.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) {
    std::fputs("null", stdout);
  } else if (VTERM_COLOR_IS_INDEXED(&c)) {
    std::printf("%d", c.indexed.idx);
  } else {
    std::printf("\"#%02x%02x%02x\"", c.rgb.red, c.rgb.green, c.rgb.blue);
  }
}

void PutChar(std::uint32_t ch) {
  // A cell never written holds 0; it is shown as a blank.
  if (ch == 0) ch = ' ';
  if (ch == '"' || ch == '\\') {
    std::printf("\"\\%c\"", static_cast<char>(ch));
  } else if (ch >= 0x20 && ch < 0x7F) {
    std::printf("\"%c\"", static_cast<char>(ch));
  } else {
    // Four hex digits cannot hold a character above 0xFFFF, so it becomes the replacement
    // character.
    std::printf("\"\\u%04x\"", ch > 0xFFFF ? 0xFFFD : ch);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: gearflip_vterm_cells TRANSCRIPT NAME=OFFSET...\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  std::size_t fed = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::size_t eq = arg.find('=');
    const std::size_t offset = std::strtoul(arg.c_str() + eq + 1, nullptr, 10);
    // Offsets count from the start of the transcript: 100 and then 250 feeds 150 bytes the second
    // time. An offset that does not rise, or lies past the end, feeds nothing and prints the
    // screen as it stands.
    if (offset > fed && offset <= bytes.size()) {
      vterm_input_write(vt, bytes.data() + fed, offset - fed);
      fed = offset;
    }
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
    std::printf("{\"name\": \"%s\", \"cursor\": [%d, %d], \"cursor_hidden\": null, \"cells\": [",
                arg.substr(0, eq).c_str(), cursor.row + 1, cursor.col + 1);
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
        // The sum is 0 only for the very first cell, the one without a comma before it.
        std::fputs(r + c == 0 ? "[" : ", [", stdout);
        PutChar(cell.chars[0]);
        std::fputs(", ", stdout);
        PutColour(cell.fg, true);
        std::fputs(", ", stdout);
        PutColour(cell.bg, false);
        std::printf(", %s, %s, %s]", cell.attrs.bold ? "true" : "false", cell.attrs.blink ? "true" : "false",
                    cell.attrs.reverse ? "true" : "false");
      }
    }
    std::fputs("]}\n", stdout);
  }
  vterm_free(vt);
  return 0;
}
