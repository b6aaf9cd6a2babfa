// SPDX-License-Identifier: MIT
// The rules of UTF-8 that both the text printed to the screen and the keys
// read from the terminal decode by.
#pragma once

#include <cstddef>

namespace gearflip {

// What a lead byte announces: the sequence's length (0 when the byte leads
// none), the code point bits it carries, and the least code point that
// length may encode (below it the sequence is overlong).
struct Utf8Lead {
  std::size_t length = 0;
  char32_t bits = 0;
  char32_t least = 0;
};

constexpr Utf8Lead Utf8LeadOf(unsigned char b0) {
  if ((b0 & 0xE0) == 0xC0) return {2, b0 & 0x1Fu, 0x80};
  if ((b0 & 0xF0) == 0xE0) return {3, b0 & 0x0Fu, 0x800};
  if ((b0 & 0xF8) == 0xF0) return {4, b0 & 0x07u, 0x10000};
  return {};
}

// Whether a sequence that `lead` began and that decoded to `cp` stands for
// a code point: not overlong, not past U+10FFFF, not a surrogate.
constexpr bool Utf8Holds(const Utf8Lead& lead, char32_t cp) {
  return cp >= lead.least && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

}  // namespace gearflip
