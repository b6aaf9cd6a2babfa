// SPDX-License-Identifier: MIT
#include "console/console_keys.h"

namespace gearflip {
namespace {

constexpr std::uint32_t kAlt = vk::kLeftAltPressed | vk::kRightAltPressed;
constexpr std::uint32_t kCtrl = vk::kLeftCtrlPressed | vk::kRightCtrlPressed;

bool IsModifier(std::uint16_t code) {
  switch (code) {
    case vk::kShift: case vk::kControl: case vk::kMenu: case vk::kLeftShift: case vk::kRightShift:
    case vk::kLeftControl: case vk::kRightControl: case vk::kLeftMenu: case vk::kRightMenu: case vk::kLeftWin:
    case vk::kRightWin: case vk::kCapital: case vk::kNumLock: case vk::kScroll:
      return true;
    default:
      return false;
  }
}

// Keys with no character, by what they are rather than by what they type.
std::uint8_t ExtendedScan(std::uint16_t code) {
  if (code >= vk::kF1 && code <= vk::kF10) return static_cast<std::uint8_t>(scan::kF1 + (code - vk::kF1));
  switch (code) {
    case vk::kF11: return scan::kF11;
    case vk::kF12: return scan::kF12;
    case vk::kUp: return scan::kUp;
    case vk::kDown: return scan::kDown;
    case vk::kLeft: return scan::kLeft;
    case vk::kRight: return scan::kRight;
    case vk::kHome: return scan::kHome;
    case vk::kEnd: return scan::kEnd;
    case vk::kPrior: return scan::kPageUp;
    case vk::kNext: return scan::kPageDown;
    case vk::kInsert: return scan::kInsert;
    case vk::kDelete: return scan::kDelete;
    default: return 0;
  }
}

// Keys that type a control character, for consoles (Wine's) that leave it out.
char32_t ControlCharacter(std::uint16_t code) {
  switch (code) {
    case vk::kEscape: return kEscape;
    case vk::kReturn: return kEnter;
    case vk::kBack: return kBackspace;
    case vk::kTab: return kTab;
    default: return 0;
  }
}

}  // namespace

void KeyRecordDecoder::Feed(bool key_down, std::uint16_t repeat_count, std::uint16_t code, char16_t unit,
                            std::uint32_t state, std::deque<Key>& keys) {
  if (!key_down) {
    // Alt and a number typed on the keypad: the character comes with
    // Alt's release.
    if (code == vk::kMenu && unit != 0) keys.push_back(Key{unit, 0});
    return;
  }
  // Ctrl+Break is the control handler's; a record of it is no key.
  if (IsModifier(code) || code == vk::kCancel) return;
  const int repeat = repeat_count > 0 ? repeat_count : 1;
  auto push = [&](Key key) {
    for (int k = 0; k < repeat; ++k) keys.push_back(key);
  };

  // Alt with a letter or digit, but not AltGr (Ctrl+Alt), which types.
  if ((state & kAlt) != 0 && (state & kCtrl) == 0 &&
      ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9'))) {
    push(Key{0, scan::AltScanFor(static_cast<char32_t>(code))});
    return;
  }
  if (const std::uint8_t extended = ExtendedScan(code)) {
    push(Key{0, extended});
    return;
  }
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    if (high_surrogate_ != 0) push(Key{U'\uFFFD', 0});
    high_surrogate_ = unit;
    return;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    if (high_surrogate_ == 0) {
      push(Key{U'\uFFFD', 0});
      return;
    }
    const char32_t ch = 0x10000 + ((static_cast<char32_t>(high_surrogate_) - 0xD800) << 10) +
                        (static_cast<char32_t>(unit) - 0xDC00);
    high_surrogate_ = 0;
    push(Key{ch, 0});
    return;
  }
  if (high_surrogate_ != 0) {
    keys.push_back(Key{U'\uFFFD', 0});
    high_surrogate_ = 0;
  }
  if (unit != 0) {
    push(Key{unit, 0});
    return;
  }
  if (const char32_t ch = ControlCharacter(code)) {
    push(Key{ch, 0});
    return;
  }
  if ((state & kCtrl) != 0 && code == '2') push(Key{0, scan::kCtrlAt});  // Ctrl+@: NUL, as the PC has it
}

}  // namespace gearflip
