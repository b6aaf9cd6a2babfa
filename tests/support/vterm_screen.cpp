// SPDX-License-Identifier: MIT
#include "support/vterm_screen.h"

#include <vterm.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "console/render.h"
#include "console/screen.h"
#include "common/utf8.h"

namespace gearflip::test {

// Turns terminal bytes into cells through libvterm and judges a renderer from two sides.
// ModelMismatch compares the resulting cells and cursor with a ScreenModel, while StreamFault
// walks the raw bytes and accepts only permitted sequences. EraseInDefaultBackground rewrites a
// stream before it is fed, and TranscriptShowed replays one piece by piece on a fresh screen. Rows
// and columns are 1-based here and become 0-based only at the libvterm calls.
int AnsiIndexOfPc(int pc) {
  const int low = pc & 7;
  // Red and blue trade places, bits 0 and 2, while green and the bright bit stay: PC 1 becomes
  // ANSI 4, 12 becomes 9, and 2 stays 2.
  return (pc & 8) | ((low & 1) << 2) | (low & 2) | ((low & 4) >> 2);
}

namespace {

// A colour as VtCell holds it: the index of an indexed colour, or the value
// of an RGB one; the terminal's default is neither.
void Colour(const VTermColor& c, bool is_default, int& index, bool& rgb, unsigned& value) {
  // A default colour in libvterm also carries a type, so without this return it would pass for an
  // RGB or indexed one. The outputs keep the values the caller gave them.
  if (is_default) return;
  if (VTERM_COLOR_IS_INDEXED(&c)) index = c.indexed.idx;
  if (VTERM_COLOR_IS_RGB(&c)) {
    rgb = true;
    value = (unsigned{c.rgb.red} << 16) | (unsigned{c.rgb.green} << 8) | c.rgb.blue;
  }
}

}  // namespace

VtScreen::VtScreen(int rows, int cols) : rows_(rows), cols_(cols) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  // libvterm needs a reset before the screen is used; the 1 asks for a hard one, which clears the
  // cells.
  vterm_screen_reset(screen_, 1);
}

VtScreen::~VtScreen() { vterm_free(vt_); }

void VtScreen::Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

void VtScreen::Resize(int rows, int cols) {
  // Row and All loop by these copies, so they must change together with libvterm's own size.
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
}

VtCell VtScreen::Cell(int row, int col) const {
  VTermScreenCell c{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
  VtCell out;
  out.ch = c.chars[0];
  // The characters of a cell end at the first zero, so a second non-zero one is a combining mark
  // or the like.
  out.combined = c.chars[0] != 0 && c.chars[1] != 0;
  out.width = c.width;
  out.blink = c.attrs.blink != 0;
  out.bold = c.attrs.bold != 0;
  Colour(c.fg, VTERM_COLOR_IS_DEFAULT_FG(&c.fg), out.fg, out.fg_rgb, out.fg_value);
  Colour(c.bg, VTERM_COLOR_IS_DEFAULT_BG(&c.bg), out.bg, out.bg_rgb, out.bg_value);
  return out;
}

VtCell VtScreen::Pen() const {
  // The pen belongs to libvterm's state layer, not to a cell. Bold is not read here and stays
  // false in the result.
  VTermState* state = vterm_obtain_state(vt_);
  VtCell out;
  VTermValue v{};
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &v);
  Colour(v.color, VTERM_COLOR_IS_DEFAULT_FG(&v.color), out.fg, out.fg_rgb, out.fg_value);
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &v);
  Colour(v.color, VTERM_COLOR_IS_DEFAULT_BG(&v.color), out.bg, out.bg_rgb, out.bg_value);
  vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &v);
  out.blink = v.boolean != 0;
  return out;
}

std::string VtScreen::Row(int row) const {
  std::string out;
  for (int col = 1; col <= cols_; ++col) {
    const char32_t ch = Cell(row, col).ch;
    // An unwritten or erased cell holds 0, which must become a space to keep later characters in
    // their columns.
    AppendUtf8(out, ch == 0 ? U' ' : ch);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string VtScreen::All() const {
  std::string out;
  for (int row = 1; row <= rows_; ++row) {
    out += Row(row);
    // The last row gets a newline too, and a searched text that spans rows must contain the
    // newline between them.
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

namespace {

// What a terminal of `colours` colours shows as PC colour `pc`: 24-bit
// terminals get the VGA values, 256-colour ones the cube's nearest; in the
// palette those of 8 colours show a bright one as bold with the normal
// colour, so bold counts as bright there; those of 16 or more take the bright
// indices.
bool SameColour(ColourMode mode, int colours, bool got_rgb, unsigned got_rgb_value, int got_index, bool bold,
                int pc) {
  if (mode == ColourMode::kDirect) return got_rgb && got_rgb_value == kVgaPalette[pc];
  if (mode == ColourMode::kCube) return !got_rgb && !bold && got_index == kCubeIndexOfPc[pc];
  if (colours < 16 && got_index >= 8) return false;  // such a terminal knows no 90-97
  if (colours < 16 && got_index >= 0 && bold) got_index += 8;
  return !got_rgb && got_index == AnsiIndexOfPc(pc);
}

std::string At(int row, int col) { return " at row " + std::to_string(row) + ", column " + std::to_string(col); }

std::string Hex(char32_t ch) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (int shift = 20; shift >= 0; shift -= 4) out += kDigits[(ch >> shift) & 0xF];
  // Leading zeros go, but at least four digits stay: 000041 becomes U+0041 and 01F600 becomes
  // U+1F600. For 0 the search finds nothing, and min still removes just two digits.
  out.erase(0, std::min(out.find_first_not_of('0'), out.size() - 4));
  return "U+" + out;
}

}  // namespace

std::string ModelMismatch(const ScreenModel& m, const VtScreen& vt, ColourMode mode, int colours) {
  const int rows = std::min(vt.Rows(), kScreenRows);
  const int cols = std::min(vt.Cols(), kScreenCols);
  const int cursor_row = std::clamp(m.CursorRow(), 1, rows);
  const int cursor_col = std::clamp(m.CursorCol(), 1, cols);
  for (int r = 1; r <= vt.Rows(); ++r) {
    for (int c = 1; c <= vt.Cols(); ++c) {
      const VtCell got = vt.Cell(r, c);
      const char32_t shown = got.ch == 0 ? U' ' : got.ch;  // an erased cell holds no character
      if (r > rows || c > cols) {
        if (shown != U' ') return Hex(shown) + " beyond the screen" + At(r, c);
        continue;
      }
      const Cell& want = m.At(r, c);
      const char32_t glyph = VisibleChar(want.ch);
      if (shown != glyph) return Hex(shown) + " instead of " + Hex(glyph) + At(r, c);
      if (got.combined || got.width != 1) return "not one column of one character" + At(r, c);
      if (glyph != U' ' && got.blink != (want.fg >= 16)) return (got.blink ? "blinks" : "steady") + At(r, c);
      if (colours == 0) {
        if (got.fg != -1 || got.bg != -1 || got.fg_rgb || got.bg_rgb || got.bold) {
          return "a colour or bold on a terminal of none" + At(r, c);
        }
        continue;
      }
      if (!SameColour(mode, colours, got.bg_rgb, got.bg_value, got.bg, false, want.bg & 7)) {
        return "background not " + std::to_string(want.bg & 7) + At(r, c);
      }
      const bool under_cursor = r == cursor_row && c == cursor_col;
      if ((glyph != U' ' || under_cursor) &&
          !SameColour(mode, colours, got.fg_rgb, got.fg_value, got.fg, got.bold, want.fg & 15)) {
        return "foreground not " + std::to_string(want.fg & 15) + At(r, c);
      }
    }
  }
  if (vt.CursorRow() != cursor_row || vt.CursorCol() != cursor_col) {
    return "cursor at " + std::to_string(vt.CursorRow()) + "," + std::to_string(vt.CursorCol()) + " instead of " +
           std::to_string(cursor_row) + "," + std::to_string(cursor_col);
  }
  return {};
}

namespace {

// The code point of one strictly well-formed UTF-8 sequence at `i`, moving
// past it; nothing for anything else.
std::optional<char32_t> NextCodePoint(std::string_view s, std::size_t& i) {
  // The caller must make sure that i lies inside s. On failure i is left where it was.
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = 1;
  char32_t cp = b0;
  char32_t min = 0;
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    // The minimum rejects overlong forms: E0 80 80 decodes to 0, below the 0x800 that three bytes
    // must reach.
    len = 4, cp = b0 & 0x07u, min = 0x10000;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0Fu, min = 0x800;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1Fu, min = 0x80;
  } else if (b0 >= 0x80) {
    // Stray continuation bytes, C0, C1 and F5 to FF cannot begin a sequence.
    return std::nullopt;
  }
  if (i + len > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 41 = 233, U+00E9.
    cp = (cp << 6) | (b & 0x3Fu);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += len;
  return cp;
}


// Whether every parameter of an SGR is one the terminal knows: none but
// blink and its end by 0 where it has no colours (a VT100 knows no 25), no
// 90-97 where bright is bold, 24-bit colour only where it takes it.
bool SgrFits(std::string_view params, const TerminalShape& shape) {
  std::vector<std::string_view> list;
  for (std::size_t start = 0;;) {
    const std::size_t semi = params.find(';', start);
    list.push_back(params.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  for (std::size_t k = 0; k < list.size(); ++k) {
    const std::string_view p = list[k];
    if (shape.colours == 0 && p != "0" && p != "5") return false;
    if (p == "38" || p == "48") {
      // 38;2;r;g;b in direct colour, 38;5;n in the cube's, nowhere else.
      const std::string_view form = k + 1 < list.size() ? list[k + 1] : "";
      if (shape.colour_mode == ColourMode::kDirect && form == "2") {
        k += 4;
      } else if (shape.colour_mode == ColourMode::kCube && form == "5") {
        k += 2;
      } else {
        return false;
      }
      continue;
    }
    if (shape.colour_mode != ColourMode::kPalette && p.size() == 2 && (p[0] == '3' || p[0] == '4' || p[0] == '9')) {
      return false;  // a colour of the palette where the terminal's own are not wanted
    }
    if (shape.colours < 16 && p.size() == 2 && p[0] == '9') return false;
  }
  return true;
}

}  // namespace

std::string StreamFault(std::string_view bytes, bool bell, bool repaint, const TerminalShape& shape) {
  if (bell) {
    if (bytes.empty() || bytes.back() != '\a') return "no bell at the end";
    // With the asked-for bell removed, a bell anywhere else is met by the loop and reported as a
    // control.
    bytes.remove_suffix(1);
  }
  const bool resets = bytes.substr(0, kModeResets.size()) == kModeResets;
  // A terminal of no cells is sent nothing, a repaint included.
  if (resets != repaint && !(bytes.empty() && shape.rows * shape.cols == 0)) {
    return repaint ? "a repaint without the mode resets" : "mode resets mid-way";
  }
  // E, F, G and d are CNL, CPL, CHA and VPA, allowed only where the terminal has them.
  const std::string_view finals = shape.line_and_column_moves ? "HJKmABCDEFGd" : "HJKmABCD";
  // The resets are skipped because they hold sequences the loop refuses. A second set further on
  // is therefore caught at its opening ESC [ r.
  std::size_t i = resets ? kModeResets.size() : 0;
  while (i < bytes.size()) {
    const std::size_t at = i;
    if (bytes[i] == '\x1b') {
      if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return "ESC without [ at " + std::to_string(at);
      i += 2;
      const std::string_view mode = bytes.substr(i, 3);
      if (mode == "?7l" || mode == "?7h") {
        // Autowrap is switched only around the last cell, where a write
        // there would otherwise scroll the screen.
        if (shape.pending_wrap) return "autowrap switched on a terminal with the pending wrap, at " + std::to_string(at);
        i += 3;
        continue;
      }
      const std::size_t params = i;
      while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) ++i;
      // A sequence cut off by the end of the bytes is a fault as well.
      if (i >= bytes.size() || finals.find(bytes[i]) == std::string_view::npos) {
        return "a sequence the renderer does not send, at " + std::to_string(at);
      }
      if (bytes[i] == 'm' && !SgrFits(bytes.substr(params, i - params), shape)) {
        return "SGR " + std::string(bytes.substr(params, i - params)) + " on a terminal of " +
               std::to_string(shape.colours) + " colours, at " + std::to_string(at);
      }
      ++i;
      continue;
    }
    // Decoding moves i on, so the messages use at, the offset where the character began.
    const std::optional<char32_t> cp = NextCodePoint(bytes, i);
    if (!cp) return "malformed UTF-8 at " + std::to_string(at);
    // Newline and carriage return are refused too, since the cursor is to be moved by CSI
    // sequences. C2 9B is well-formed UTF-8 but decodes to U+009B, a C1 control.
    if (*cp < 0x20 || *cp == 0x7F || (*cp >= 0x80 && *cp < 0xA0)) return "a control at " + std::to_string(at);
  }
  return {};
}

std::string EraseInDefaultBackground(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] != '\x1b' || i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      out += bytes[i++];
      continue;
    }
    std::size_t end = i + 2;
    while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) ++end;
    // An unfinished sequence at the end is copied as it stands.
    if (end >= bytes.size()) {
      out.append(bytes.substr(i));
      break;
    }
    const std::string_view seq = bytes.substr(i, end + 1 - i);
    // In ESC [ ? 7 h the scan stops at the question mark, which is taken as the final byte; the 7h
    // then follows as plain bytes, so the output is unchanged.
    const char final = bytes[end];
    if (final == 'J' || final == 'K' || final == 'X') {
      // Save the cursor and pen, erase in the stranger colour, restore them.
      out += "\x1b" "7\x1b[48;5;200m";
      out.append(seq);
      // The literal is split because \x takes in every hex digit that follows, and the 8 would
      // become part of the escape.
      out += "\x1b" "8";
    } else {
      out.append(seq);
    }
    i = end + 1;
  }
  return out;
}

bool TranscriptShowed(std::string_view transcript, std::string_view text, int rows, int cols, std::size_t from) {
  VtScreen vt(rows, cols);
  std::size_t fed = 0;
  while (fed < transcript.size()) {
    // Searching from one byte further on passes over the ESC that opens the current piece, so
    // every round feeds at least one byte.
    std::size_t next = transcript.find('\x1b', fed + 1);
    if (next == std::string_view::npos) next = transcript.size();
    vt.Feed(transcript.substr(fed, next - fed));
    fed = next;
    // Every piece is fed, even before from, since later output draws on the screen already there.
    // Text drawn earlier counts if it still stands once from is passed.
    if (fed > from && vt.All().find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace gearflip::test
