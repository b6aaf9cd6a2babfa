// SPDX-License-Identifier: MIT
// The key decoder fed as a terminal feeds it: bytes arrive in chunks, and
// between some chunks the input pauses long enough for the Esc timeout.
//
// Input: byte 0 picks the delivery (bit 0: line mode, as for input that is
// not a terminal; bit 1: pauses happen; bits 2-7 seed the chunk sizes); the
// rest are the bytes typed.
//
// A pause is where the reader decodes what it holds as settled, so a lone Esc
// there is the Esc key, while the same Esc followed at once by "[A" is an
// arrow. The property is therefore stated per stretch of input between pauses:
// the keys of the chunked run must be those of decoding each stretch whole and
// settled, one after the other. With no pauses that is the whole input decoded
// at once. Chunk boundaries that are not pauses must make no difference at all.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"
#include "console/screen.h"
#include "common/utf8.h"

namespace {

using gearflip::DecodeKey;
using gearflip::Decoded;
using gearflip::DecodeStatus;
using gearflip::Key;

void Require(bool ok) {
  if (!ok) __builtin_trap();
}

bool SameResult(const Decoded& a, const Decoded& b) {
  return a.status == b.status && a.used == b.used &&
         (a.status != DecodeStatus::kKey || a.key == b.key);
}

// One decode, with what every caller's loop relies on to make progress.
Decoded CheckedDecode(std::string_view bytes, bool settled, bool line_mode) {
  const Decoded d = DecodeKey(bytes, settled, line_mode);
  if (d.status == DecodeStatus::kNeedMore) {
    Require(!settled);  // settled input must always come out, or the reader stalls
    return d;
  }
  Require(d.used > 0 && d.used <= bytes.size());
  if (d.status == DecodeStatus::kKey) {
    const char32_t ch = d.key.ch;
    Require(ch <= 0x10FFFF && !(ch >= 0xD800 && ch <= 0xDFFF));
    if (ch == 0) Require(d.key.scan != 0);  // an extended key always says which
  }
  if (!settled) {
    // A decision taken before the timeout must be the one taken after it.
    Require(SameResult(d, DecodeKey(bytes, true, line_mode)));
  }
  return d;
}

// The console's reader: take every key that is complete, keep the rest.
void Drain(std::string& pending, bool settled, bool line_mode, std::vector<Key>& keys) {
  while (!pending.empty()) {
    const Decoded d = CheckedDecode(pending, settled, line_mode);
    if (d.status == DecodeStatus::kNeedMore) return;
    if (d.status == DecodeStatus::kKey) keys.push_back(d.key);
    pending.erase(0, d.used);
  }
}

std::vector<Key> DecodeWhole(std::string_view bytes, bool line_mode) {
  std::string pending(bytes);
  std::vector<Key> keys;
  Drain(pending, true, line_mode, keys);
  Require(pending.empty());
  return keys;
}

// Bytes that are plain text in this mode decode exactly as the screen's UTF-8
// decoder reads them: the two must agree on every malformed sequence.
void CheckAgainstTextDecoder(std::string_view bytes, bool line_mode, const std::vector<Key>& keys) {
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x7F || b == 0x00) return;  // Backspace, and NUL as Ctrl+@, in both modes
    if (line_mode && (b == '\r' || b == '\n')) return;
    if (!line_mode && (b == 0x1B || b == 0x08)) return;
  }
  const std::u32string text = gearflip::DecodeUtf8(bytes);
  Require(text.size() == keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) Require(keys[i] == Key{text[i], 0});
}

// Chunk sizes and pauses from a seed, so one byte of input reaches many patterns.
struct Splitter {
  std::uint32_t state;
  std::uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool line_mode = (data[0] & 1) != 0;
  const bool pauses = (data[0] & 2) != 0;
  Splitter split{0x9E3779B9u ^ (static_cast<std::uint32_t>(data[0] >> 2) * 0x01000193u)};
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<Key> chunked;
  std::vector<Key> expected;
  std::string pending;
  std::size_t stretch_start = 0;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t len = 1 + split.Next() % 7;
    const std::size_t end = pos + len < bytes.size() ? pos + len : bytes.size();
    pending.append(bytes.substr(pos, end - pos));
    pos = end;
    Drain(pending, false, line_mode, chunked);
    if (pauses && split.Next() % 3 == 0) {
      Drain(pending, true, line_mode, chunked);
      Require(pending.empty());
      for (const Key& k : DecodeWhole(bytes.substr(stretch_start, pos - stretch_start), line_mode)) {
        expected.push_back(k);
      }
      stretch_start = pos;
    }
  }
  Drain(pending, true, line_mode, chunked);  // input ended
  Require(pending.empty());
  for (const Key& k : DecodeWhole(bytes.substr(stretch_start), line_mode)) expected.push_back(k);
  Require(chunked == expected);

  const std::vector<Key> whole = DecodeWhole(bytes, line_mode);
  if (!pauses) Require(whole == chunked);
  CheckAgainstTextDecoder(bytes, line_mode, whole);
  return 0;
}
