// SPDX-License-Identifier: MIT
// Console key records into the PC keyboard buffer's keys: a character, or
// code 0 with the PC scan code for a key that has none. A plain type fed
// one record's fields at a time, so a test can hand it records of its own
// making on any system.
#pragma once

#include <cstdint>
#include <deque>

#include "console/keys.h"

namespace gearflip {

// The virtual-key codes and modifier bits that key records carry, as the
// Windows console numbers them.
namespace vk {
constexpr std::uint16_t kCancel = 0x03;  // Ctrl+Break
constexpr std::uint16_t kBack = 0x08;
constexpr std::uint16_t kTab = 0x09;
constexpr std::uint16_t kReturn = 0x0D;
constexpr std::uint16_t kShift = 0x10;
constexpr std::uint16_t kControl = 0x11;
constexpr std::uint16_t kMenu = 0x12;  // Alt
constexpr std::uint16_t kCapital = 0x14;
constexpr std::uint16_t kEscape = 0x1B;
constexpr std::uint16_t kPrior = 0x21;  // Page Up
constexpr std::uint16_t kNext = 0x22;   // Page Down
constexpr std::uint16_t kEnd = 0x23;
constexpr std::uint16_t kHome = 0x24;
constexpr std::uint16_t kLeft = 0x25;
constexpr std::uint16_t kUp = 0x26;
constexpr std::uint16_t kRight = 0x27;
constexpr std::uint16_t kDown = 0x28;
constexpr std::uint16_t kInsert = 0x2D;
constexpr std::uint16_t kDelete = 0x2E;
constexpr std::uint16_t kLeftWin = 0x5B;
constexpr std::uint16_t kRightWin = 0x5C;
constexpr std::uint16_t kF1 = 0x70;  // F1..F12 are 0x70..0x7B
constexpr std::uint16_t kF10 = 0x79;
constexpr std::uint16_t kF11 = 0x7A;
constexpr std::uint16_t kF12 = 0x7B;
constexpr std::uint16_t kNumLock = 0x90;
constexpr std::uint16_t kScroll = 0x91;
constexpr std::uint16_t kLeftShift = 0xA0;
constexpr std::uint16_t kRightShift = 0xA1;
constexpr std::uint16_t kLeftControl = 0xA2;
constexpr std::uint16_t kRightControl = 0xA3;
constexpr std::uint16_t kLeftMenu = 0xA4;
constexpr std::uint16_t kRightMenu = 0xA5;

constexpr std::uint32_t kRightAltPressed = 0x0001;
constexpr std::uint32_t kLeftAltPressed = 0x0002;
constexpr std::uint32_t kRightCtrlPressed = 0x0004;
constexpr std::uint32_t kLeftCtrlPressed = 0x0008;
constexpr std::uint32_t kShiftPressed = 0x0010;
}  // namespace vk

class KeyRecordDecoder {
 public:
  // Appends the keys one record makes (none for a release or a lone
  // modifier; `repeat_count` of them for a held key). `unit` is the UTF-16
  // unit the key typed, 0 for none; `control_state` the modifier bits.
  void Feed(bool key_down, std::uint16_t repeat_count, std::uint16_t virtual_key, char16_t unit,
            std::uint32_t control_state, std::deque<Key>& keys);

 private:
  char16_t high_surrogate_ = 0;  // the first half of a character beyond the basic plane
};

}  // namespace gearflip
