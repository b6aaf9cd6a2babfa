// SPDX-License-Identifier: MIT
#include "console/keys.h"

#include "common/utf8.h"

namespace gearflip {
namespace scan {

std::uint8_t AltScanFor(char32_t ch) {
  // Scan codes of the letter keys, row by row of the PC keyboard.
  constexpr std::uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                         0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                         0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (ch >= U'a' && ch <= U'z') return kLetters[ch - U'a'];
  if (ch >= U'A' && ch <= U'Z') return kLetters[ch - U'A'];
  if (ch >= U'1' && ch <= U'9') return static_cast<std::uint8_t>(0x78 + (ch - U'1'));
  if (ch == U'0') return 0x81;
  return 0;
}

bool IsAltLetter(std::uint8_t code) {
  return (code >= 0x10 && code <= 0x19) || (code >= 0x1E && code <= 0x26) ||
         (code >= 0x2C && code <= 0x32);
}

}  // namespace scan

namespace {

Decoded MakeKey(std::size_t used, char32_t ch) { return {DecodeStatus::kKey, used, Key{ch, 0}}; }
Decoded MakeExtended(std::size_t used, std::uint8_t code) {
  return {DecodeStatus::kKey, used, Key{0, code}};
}
Decoded Skip(std::size_t used) { return {DecodeStatus::kSkip, used, {}}; }
Decoded NeedMore() { return {DecodeStatus::kNeedMore, 0, {}}; }

bool IsControlByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}

std::uint8_t TildeKey(int n) {
  switch (n) {
    case 1: case 7: return scan::kHome;
    case 2: return scan::kInsert;
    case 3: return scan::kDelete;
    case 4: case 8: return scan::kEnd;
    case 5: return scan::kPageUp;
    case 6: return scan::kPageDown;
    case 11: case 12: case 13: case 14: case 15:
      return static_cast<std::uint8_t>(scan::kF1 + (n - 11));
    case 17: case 18: case 19: case 20: case 21:
      return static_cast<std::uint8_t>(scan::kF1 + 5 + (n - 17));
    case 23: return scan::kF11;
    case 24: return scan::kF12;
    default: return 0;
  }
}

std::uint8_t LetterKey(char final) {
  switch (final) {
    case 'A': return scan::kUp;
    case 'B': return scan::kDown;
    case 'C': return scan::kRight;
    case 'D': return scan::kLeft;
    case 'H': return scan::kHome;
    case 'F': return scan::kEnd;
    case 'P': return scan::kF1;
    case 'Q': return static_cast<std::uint8_t>(scan::kF1 + 1);
    case 'R': return static_cast<std::uint8_t>(scan::kF1 + 2);
    case 'S': return static_cast<std::uint8_t>(scan::kF1 + 3);
    default: return 0;
  }
}

// A CSI sequence: ESC [ parameters intermediates final. Modifiers after ';'
// (Shift+arrow and the like) are accepted and ignored.
Decoded DecodeCsi(std::string_view b, bool settled) {
  constexpr std::size_t kLongest = 32;  // longer is noise, not a key
  std::size_t i = 2;
  if (i < b.size() && b[i] == '[') {  // Linux console: ESC [ [ A .. E are F1 .. F5
    if (i + 1 >= b.size()) return settled ? Skip(b.size()) : NeedMore();
    const char f = b[i + 1];
    if (f >= 'A' && f <= 'E') return MakeExtended(4, static_cast<std::uint8_t>(scan::kF1 + (f - 'A')));
    return Skip(IsControlByte(f) ? 3 : 4);  // a control byte that broke it off is a key of its own
  }
  int first = -1;
  bool in_first = true;
  for (; i < b.size() && i < kLongest; ++i) {
    const auto c = static_cast<unsigned char>(b[i]);
    if (c >= 0x40 && c <= 0x7E) {
      const std::size_t used = i + 1;
      if (c == '~') {
        const std::uint8_t code = TildeKey(first);
        return code ? MakeExtended(used, code) : Skip(used);
      }
      const std::uint8_t code = LetterKey(static_cast<char>(c));
      return code ? MakeExtended(used, code) : Skip(used);
    }
    if (c >= '0' && c <= '9') {
      if (in_first) first = (first < 0 ? 0 : first) * 10 + (c - '0');
      if (first > 9999) first = 9999;
    } else if (c == ';' || c == ':') {
      in_first = false;
    } else if (c < 0x20 || c >= 0x7F) {
      return Skip(i);  // not a CSI byte: the sequence was broken off
    }  // other parameter and intermediate bytes carry nothing we use
  }
  if (i >= kLongest) return Skip(i);
  return settled ? Skip(b.size()) : NeedMore();
}

Decoded DecodeEscape(std::string_view b, bool settled) {
  if (b.size() == 1) return settled ? MakeKey(1, kEscape) : NeedMore();
  const char next = b[1];
  if (next == '[') return DecodeCsi(b, settled);
  if (next == 'O') {  // SS3: application cursor keys and F1-F4
    if (b.size() < 3) return settled ? MakeExtended(2, scan::AltScanFor('O')) : NeedMore();  // Alt+Shift+O
    if (b[2] == 'M') return MakeKey(3, kEnter);  // keypad Enter
    if (IsControlByte(b[2])) return MakeExtended(2, scan::AltScanFor('O'));  // the control key stays a key
    const std::uint8_t code = LetterKey(b[2]);
    return code ? MakeExtended(3, code) : Skip(3);
  }
  const auto c = static_cast<unsigned char>(next);
  if (c >= 0x20 && c < 0x7F) {  // Alt sent as an Esc prefix
    const std::uint8_t code = scan::AltScanFor(c);
    if (code) return MakeExtended(2, code);
  }
  return MakeKey(1, kEscape);  // Esc, then whatever follows on its own
}

Decoded DecodeUtf8Char(std::string_view b, bool settled) {
  const Utf8Lead lead = Utf8LeadOf(static_cast<unsigned char>(b[0]));
  if (lead.length == 0) return MakeKey(1, U'\uFFFD');
  char32_t cp = lead.bits;
  for (std::size_t k = 1; k < lead.length; ++k) {
    if (k >= b.size()) return settled ? MakeKey(1, U'\uFFFD') : NeedMore();
    const auto c = static_cast<unsigned char>(b[k]);
    if ((c & 0xC0) != 0x80) return MakeKey(1, U'\uFFFD');
    cp = (cp << 6) | (c & 0x3Fu);
  }
  if (!Utf8Holds(lead, cp)) return MakeKey(1, U'\uFFFD');
  return MakeKey(lead.length, cp);
}

}  // namespace

Decoded DecodeKey(std::string_view b, bool settled, bool line_mode) {
  if (b.empty()) return NeedMore();
  const auto c = static_cast<unsigned char>(b[0]);
  if (line_mode) {
    if (c == '\r') {
      if (b.size() == 1 && !settled) return NeedMore();  // CR LF is one line end
      return MakeKey(b.size() > 1 && b[1] == '\n' ? 2 : 1, kEnter);
    }
    if (c == '\n') return MakeKey(1, kEnter);
    if (c == 0x7F) return MakeKey(1, kBackspace);
    if (c == 0x00) return MakeExtended(1, scan::kCtrlAt);
    if (c >= 0x80) return DecodeUtf8Char(b, settled);
    return MakeKey(1, c);
  }
  if (c == 0x1B) return DecodeEscape(b, settled);
  if (c == 0x7F || c == 0x08) return MakeKey(1, kBackspace);
  if (c == 0x00) return MakeExtended(1, scan::kCtrlAt);
  if (c >= 0x80) return DecodeUtf8Char(b, settled);
  return MakeKey(1, c);
}

}  // namespace gearflip
