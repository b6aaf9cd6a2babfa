// SPDX-License-Identifier: MIT
// UTF-8 for the whole engine: the one decoder that text printed to the
// screen goes through, the one encoder that everything sent to a terminal
// goes through, and the rules of lead bytes that the key decoder reads typed
// keys by as well.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

// Reads UTF-8 one code point at a time, with no copy; each malformed byte
// becomes U+FFFD, so outside text can never smuggle a byte past the renderer.
class Utf8Reader {
 public:
  explicit Utf8Reader(std::string_view utf8) : s_(utf8) {}
  // The next code point; false at the end.
  bool Next(char32_t& cp);
  // How many bytes the code points read so far took.
  std::size_t Consumed() const { return i_; }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

// The code point `utf8` starts with, as Utf8Reader reads it, taken off
// the front of `utf8`, which is not empty.
char32_t TakeCodePoint(std::string_view& utf8);

// The whole text decoded as Utf8Reader reads it.
std::u32string DecodeUtf8(std::string_view utf8);

// How many bytes EncodeUtf8 writes for `ch` (1 to 4).
constexpr std::size_t Utf8Length(char32_t ch) { return ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4; }

// Writes `ch` (a code point, U+10FFFF at most) as UTF-8 at `out`, which has
// room for Utf8Length(ch) bytes; returns that length.
std::size_t EncodeUtf8(char32_t ch, char* out);

// `ch` as UTF-8 at the end of `out`.
void AppendUtf8(std::string& out, char32_t ch);

}  // namespace gearflip
