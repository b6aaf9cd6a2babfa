// SPDX-License-Identifier: MIT
#include "common/utf8.h"

namespace gearflip {

bool Utf8Reader::Next(char32_t& out) {
  if (i_ >= s_.size()) return false;
  const auto b0 = static_cast<unsigned char>(s_[i_]);
  if (b0 < 0x80) {
    out = b0;
    ++i_;
    return true;
  }
  const Utf8Lead lead = Utf8LeadOf(b0);
  char32_t cp = lead.bits;
  bool ok = lead.length > 0 && i_ + lead.length <= s_.size();
  for (std::size_t k = 1; ok && k < lead.length; ++k) {
    const auto b = static_cast<unsigned char>(s_[i_ + k]);
    if ((b & 0xC0) != 0x80) ok = false;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  if (ok && !Utf8Holds(lead, cp)) ok = false;
  if (ok) {
    out = cp;
    i_ += lead.length;
  } else {
    out = U'\uFFFD';
    ++i_;
  }
  return true;
}

char32_t TakeCodePoint(std::string_view& utf8) {
  Utf8Reader r(utf8);
  char32_t ch = 0;
  r.Next(ch);
  utf8.remove_prefix(r.Consumed());
  return ch;
}

std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  char32_t ch = 0;
  for (Utf8Reader r(s); r.Next(ch);) out.push_back(ch);
  return out;
}

std::size_t EncodeUtf8(char32_t ch, char* out) {
  const std::size_t length = Utf8Length(ch);
  if (length == 1) {
    out[0] = static_cast<char>(ch);
    return 1;
  }
  // The lead byte's marker: as many ones as the sequence has bytes.
  static constexpr unsigned char kLeadMarks[5] = {0, 0, 0xC0, 0xE0, 0xF0};
  for (std::size_t k = length - 1; k > 0; --k) {
    out[k] = static_cast<char>(0x80 | (ch & 0x3F));
    ch >>= 6;
  }
  out[0] = static_cast<char>(kLeadMarks[length] | ch);
  return length;
}

void AppendUtf8(std::string& out, char32_t ch) {
  char bytes[4];
  out.append(bytes, EncodeUtf8(ch, bytes));
}

}  // namespace gearflip
