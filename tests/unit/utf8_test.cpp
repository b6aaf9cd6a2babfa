// SPDX-License-Identifier: MIT
// The engine's one UTF-8 encoder, at the edges of each sequence length.
#include <gtest/gtest.h>

#include <string>

#include "common/utf8.h"

namespace gearflip {
namespace {

TEST(Utf8, EncodesEachLengthToItsEdges) {
  struct Case {
    char32_t ch;
    const char* bytes;
  };
  // Neighbouring rows straddle each change of length: 0x7F takes one byte and 0x80 two, 0x7FF two
  // and 0x800 three, 0xFFFF three and 0x10000 four. 0x10FFFF is the last code point there is.
  const Case cases[] = {
      {U'\0', "\x00"},          {U'A', "A"},
      {0x7F, "\x7F"},           {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},       {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},  {0x263A, "\xE2\x98\xBA"},
      {0xFFFD, "\xEF\xBF\xBD"}, {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"}, {0x1F946, "\xF0\x9F\xA5\x86"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    // A C string ends at its first zero byte, so std::string(c.bytes) would be empty for U+0000,
    // whose encoding is one zero byte.
    const std::string want = c.ch == 0 ? std::string(1, '\0') : std::string(c.bytes);
    // The text already there must survive: the encoder appends, it does not assign.
    std::string got = "<";
    AppendUtf8(got, c.ch);
    EXPECT_EQ(got, "<" + want) << "U+" << std::hex << static_cast<unsigned>(c.ch);
    char raw[4] = {};
    // Fatal on a mismatch, because the length is then used to read raw, which has no terminator.
    ASSERT_EQ(EncodeUtf8(c.ch, raw), want.size());
    EXPECT_EQ(Utf8Length(c.ch), want.size());
    EXPECT_EQ(std::string(raw, want.size()), want);
    EXPECT_EQ(DecodeUtf8(want), std::u32string(1, c.ch)) << "and back";
  }
}

}  // namespace
}  // namespace gearflip
