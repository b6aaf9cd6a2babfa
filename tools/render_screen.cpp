// SPDX-License-Identifier: MIT
// Turns a `tmux capture-pane -p -e` dump of an 80x25 screen into an SVG
// picture of that screen in the PC text palette, for the README.
//
// Usage: render_screen CAPTURE [CURSOR_COL CURSOR_ROW] > picture.svg
//
// libvterm plays the terminal, so the SGR codes tmux writes are read the way
// a terminal reads them, and what comes out is one cell per character with
// its colours. The cursor, when given (0-based, as tmux reports it), is drawn
// as the PC's underline cursor.

#include <vterm.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

constexpr int kRows = 25;
constexpr int kCols = 80;

// DejaVu Sans Mono advances 1233/2048 em per glyph; the cell is exactly one
// advance wide so that runs of text land on the grid.
constexpr double kFontSize = 16.0;
constexpr double kCellWidth = kFontSize * 1233.0 / 2048.0;
constexpr double kCellHeight = 20.0;
constexpr double kBaseline = 15.0;
constexpr double kMargin = 8.0;

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// The VGA text palette, by PC colour number.
constexpr std::array<Rgb, 16> kVga = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};
constexpr Rgb kDefaultFg = kVga[7];
constexpr Rgb kDefaultBg = kVga[0];

// ANSI numbers its eight colours red-first, the PC blue-first: bits 0 and 2
// trade places, the bright bit stays.
Rgb FromAnsiIndex(unsigned idx) {
  const unsigned low = idx & 7u;
  const unsigned pc = (idx & 8u) | ((low & 1u) << 2) | (low & 2u) | ((low & 4u) >> 2);
  return kVga[pc];
}

Rgb Resolve(VTermScreen* screen, VTermColor colour, bool foreground) {
  if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&colour)) return kDefaultFg;
  if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&colour)) return kDefaultBg;
  if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) return FromAnsiIndex(colour.indexed.idx);
  vterm_screen_convert_color_to_rgb(screen, &colour);
  return {colour.rgb.red, colour.rgb.green, colour.rgb.blue};
}

std::string Hex(Rgb c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.r, c.g, c.b);
  return buf;
}

std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

void AppendXmlChar(std::string& out, std::uint32_t cp) {
  switch (cp) {
    case '&': out += "&amp;"; return;
    case '<': out += "&lt;"; return;
    case '>': out += "&gt;"; return;
    case '"': out += "&quot;"; return;
    default: break;
  }
  // A cell never holds a control character, but XML would refuse one.
  if (cp < 0x20 || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

struct Cell {
  std::uint32_t ch = 0;
  Rgb fg = kDefaultFg;
  Rgb bg = kDefaultBg;
  bool bold = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: render_screen CAPTURE [CURSOR_COL CURSOR_ROW]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "render_screen: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string capture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int cursor_col = -1;
  int cursor_row = -1;
  if (argc == 4) {
    cursor_col = std::atoi(argv[2]);
    cursor_row = std::atoi(argv[3]);
  }

  // capture-pane ends every row with a bare line feed; a terminal needs the
  // carriage return too, and the last row's line end would scroll.
  std::string feed;
  for (std::size_t i = 0; i < capture.size(); ++i) {
    if (capture[i] == '\n') {
      if (i + 1 == capture.size()) break;
      feed += "\r\n";
    } else {
      feed += capture[i];
    }
  }

  VTerm* vt = vterm_new(kRows, kCols);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, feed.data(), feed.size());

  std::array<std::array<Cell, kCols>, kRows> grid{};
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kCols; ++col) {
      VTermScreenCell vc;
      if (!vterm_screen_get_cell(screen, VTermPos{row, col}, &vc)) continue;
      Cell& c = grid[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
      c.ch = vc.chars[0];
      c.fg = Resolve(screen, vc.fg, true);
      c.bg = Resolve(screen, vc.bg, false);
      if (vc.attrs.reverse) std::swap(c.fg, c.bg);
      c.bold = vc.attrs.bold != 0;
    }
  }
  vterm_free(vt);

  const double width = 2 * kMargin + kCols * kCellWidth;
  const double height = 2 * kMargin + kRows * kCellHeight;
  std::ostringstream svg;
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << static_cast<int>(width + 0.5)
      << "\" height=\"" << static_cast<int>(height + 0.5) << "\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"" << Hex(kDefaultBg) << "\"/>\n"
      << "<g font-family=\"DejaVu Sans Mono, monospace\" font-size=\"" << Number(kFontSize) << "\">\n";

  for (int row = 0; row < kRows; ++row) {
    const auto& line = grid[static_cast<std::size_t>(row)];
    const double y = kMargin + row * kCellHeight;
    // Backgrounds first, one rectangle per run of one colour.
    for (int col = 0; col < kCols;) {
      int end = col + 1;
      while (end < kCols && line[static_cast<std::size_t>(end)].bg == line[static_cast<std::size_t>(col)].bg) ++end;
      const Rgb bg = line[static_cast<std::size_t>(col)].bg;
      if (!(bg == kDefaultBg)) {
        svg << "<rect x=\"" << Number(kMargin + col * kCellWidth) << "\" y=\"" << Number(y) << "\" width=\""
            << Number((end - col) * kCellWidth) << "\" height=\"" << Number(kCellHeight) << "\" fill=\"" << Hex(bg)
            << "\"/>\n";
      }
      col = end;
    }
    // Text in runs of one colour that hold no blank, each placed at its own
    // column, so no renderer's handling of spaces can shift the grid.
    for (int col = 0; col < kCols;) {
      const Cell& first = line[static_cast<std::size_t>(col)];
      if (first.ch == 0 || first.ch == ' ') {
        ++col;
        continue;
      }
      std::string text;
      int end = col;
      while (end < kCols) {
        const Cell& c = line[static_cast<std::size_t>(end)];
        if (c.ch == 0 || c.ch == ' ' || !(c.fg == first.fg) || c.bold != first.bold) break;
        AppendXmlChar(text, c.ch);
        ++end;
      }
      svg << "<text x=\"" << Number(kMargin + col * kCellWidth) << "\" y=\"" << Number(y + kBaseline)
          << "\" fill=\"" << Hex(first.fg) << "\"" << (first.bold ? " font-weight=\"bold\"" : "") << ">" << text
          << "</text>\n";
      col = end;
    }
  }

  if (cursor_row >= 0 && cursor_row < kRows && cursor_col >= 0 && cursor_col < kCols) {
    const Cell& c = grid[static_cast<std::size_t>(cursor_row)][static_cast<std::size_t>(cursor_col)];
    svg << "<rect x=\"" << Number(kMargin + cursor_col * kCellWidth) << "\" y=\""
        << Number(kMargin + cursor_row * kCellHeight + kBaseline + 1.0) << "\" width=\"" << Number(kCellWidth)
        << "\" height=\"2\" fill=\"" << Hex(c.fg) << "\"/>\n";
  }
  svg << "</g>\n</svg>\n";

  const std::string out = svg.str();
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "render_screen: cannot write the picture\n");
    return 1;
  }
  return 0;
}
