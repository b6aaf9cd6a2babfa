// SPDX-License-Identifier: MIT
// Keys as the PC keyboard buffer holds them: a character, or code 0 with a
// scan code for keys that have no character (arrows, function keys, Alt+letter).
// The decoder is a pure function over bytes so that tests and fuzzers can feed it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gearflip {

struct Key {
  char32_t ch = 0;        // 0: an extended key, `scan` says which
  std::uint8_t scan = 0;
  bool IsExtended() const { return ch == 0; }
  friend bool operator==(const Key&, const Key&) = default;
};

namespace scan {
constexpr std::uint8_t kCtrlAt = 0x03;
constexpr std::uint8_t kF1 = 0x3B;  // F1..F10 are 0x3B..0x44
constexpr std::uint8_t kF10 = 0x44;
constexpr std::uint8_t kHome = 0x47;
constexpr std::uint8_t kUp = 0x48;
constexpr std::uint8_t kPageUp = 0x49;
constexpr std::uint8_t kLeft = 0x4B;
constexpr std::uint8_t kRight = 0x4D;
constexpr std::uint8_t kEnd = 0x4F;
constexpr std::uint8_t kDown = 0x50;
constexpr std::uint8_t kPageDown = 0x51;
constexpr std::uint8_t kInsert = 0x52;
constexpr std::uint8_t kDelete = 0x53;
constexpr std::uint8_t kF11 = 0x85;
constexpr std::uint8_t kF12 = 0x86;
// Alt with a letter or digit carries the letter's key position, as on the PC.
std::uint8_t AltScanFor(char32_t ch);  // 0 when the PC has none
bool IsAltLetter(std::uint8_t code);
}  // namespace scan

constexpr char32_t kEnter = 13;
constexpr char32_t kBackspace = 8;
constexpr char32_t kLineFeed = 10;
constexpr char32_t kTab = 9;
constexpr char32_t kEscape = 27;
constexpr char32_t kCtrlC = 3;

enum class DecodeStatus {
  kKey,       // `key` is one key, made of `used` bytes
  kNeedMore,  // the bytes so far begin a key; wait for more (or for the Esc timeout)
  kSkip,      // `used` bytes make no key (an unknown sequence): drop them
};

struct Decoded {
  DecodeStatus status = DecodeStatus::kNeedMore;
  std::size_t used = 0;
  Key key;
};

// Decodes the first key of `bytes`. `settled` says no more bytes are coming
// soon (the Esc timeout has passed, or input ended): a lone Esc is then Esc
// and an unfinished sequence is dropped. In `line_mode` (input that is not a
// terminal) LF and CR both end a line, CR LF counting once, and there are no
// escape sequences.
Decoded DecodeKey(std::string_view bytes, bool settled, bool line_mode = false);

}  // namespace gearflip
