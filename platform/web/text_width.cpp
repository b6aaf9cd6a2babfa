// SPDX-License-Identifier: MIT
// Column widths as xterm.js counts them (its Unicode 6 tables): combining
// marks take none, the East Asian wide and full-width blocks two.
#include "platform/text_width.h"

#include <iterator>

namespace gearflip {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

constexpr Range kNoColumn[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
};
constexpr Range kTwoColumns[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

bool In(const Range* begin, const Range* end, char32_t ch) {
  for (const Range* r = begin; r != end; ++r) {
    if (ch >= r->first && ch <= r->last) return true;
  }
  return false;
}

}  // namespace

int TerminalCellWidth(char32_t ch) {
  if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) return -1;
  if (In(std::begin(kNoColumn), std::end(kNoColumn), ch)) return 0;
  if (In(std::begin(kTwoColumns), std::end(kTwoColumns), ch)) return 2;
  return 1;
}

}  // namespace gearflip
