// SPDX-License-Identifier: MIT
#include "platform/text_width.h"

#include <windows.h>

namespace gearflip {
namespace {

// East Asian wide and fullwidth characters of the basic plane, and the
// emoji there that consoles draw in two cells. The system's character
// types do not say how wide a character is drawn.
bool Wide(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kWide[] = {
      {0x1100, 0x115F}, {0x231A, 0x231B}, {0x2329, 0x232A}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0},
      {0x23F3, 0x23F3}, {0x25FD, 0x25FE}, {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F},
      {0x2693, 0x2693}, {0x26A1, 0x26A1}, {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5},
      {0x26CE, 0x26CE}, {0x26D4, 0x26D4}, {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5},
      {0x26FA, 0x26FA}, {0x26FD, 0x26FD}, {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728},
      {0x274C, 0x274C}, {0x274E, 0x274E}, {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797},
      {0x27B0, 0x27B0}, {0x27BF, 0x27BF}, {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55},
      {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA000, 0xA4CF},
      {0xA960, 0xA97F}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE10, 0xFE19}, {0xFE30, 0xFE6F},
      {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6},
  };
  for (const Range& r : kWide) {
    if (c >= r.first && c <= r.last) return true;
  }
  return false;
}

}  // namespace

int TerminalCellWidth(char32_t ch) {
  // A console cell holds one UTF-16 unit: nothing beyond the basic plane fits.
  if (ch > 0xFFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return -1;
  if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) return -1;
  if (Wide(ch)) return 2;
  const wchar_t w = static_cast<wchar_t>(ch);
  WORD type1 = 0;
  WORD type3 = 0;
  if (!GetStringTypeW(CT_CTYPE1, &w, 1, &type1) || (type1 & C1_DEFINED) == 0 || (type1 & C1_CNTRL) != 0) return -1;
  // A precomposed letter reports the marks of its decomposition as well:
  // only a mark that is no letter stands on no column of its own.
  if (GetStringTypeW(CT_CTYPE3, &w, 1, &type3) && (type3 & C3_NONSPACING) != 0 && (type3 & C3_ALPHA) == 0) return 0;
  if ((ch >= 0x200B && ch <= 0x200F) || (ch >= 0x2060 && ch <= 0x2064) || ch == 0xFEFF) return 0;
  return 1;
}

}  // namespace gearflip
