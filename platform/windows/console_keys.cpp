// SPDX-License-Identifier: MIT
#include "platform/windows/console_keys.h"

namespace gearflip {
namespace {

constexpr DWORD kAlt = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;
constexpr DWORD kCtrl = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;

bool IsModifier(WORD vk) {
  switch (vk) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_LSHIFT: case VK_RSHIFT: case VK_LCONTROL:
    case VK_RCONTROL: case VK_LMENU: case VK_RMENU: case VK_LWIN: case VK_RWIN: case VK_CAPITAL:
    case VK_NUMLOCK: case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

// Keys with no character, by what they are rather than by what they type.
std::uint8_t ExtendedScan(WORD vk) {
  if (vk >= VK_F1 && vk <= VK_F10) return static_cast<std::uint8_t>(scan::kF1 + (vk - VK_F1));
  switch (vk) {
    case VK_F11: return scan::kF11;
    case VK_F12: return scan::kF12;
    case VK_UP: return scan::kUp;
    case VK_DOWN: return scan::kDown;
    case VK_LEFT: return scan::kLeft;
    case VK_RIGHT: return scan::kRight;
    case VK_HOME: return scan::kHome;
    case VK_END: return scan::kEnd;
    case VK_PRIOR: return scan::kPageUp;
    case VK_NEXT: return scan::kPageDown;
    case VK_INSERT: return scan::kInsert;
    case VK_DELETE: return scan::kDelete;
    default: return 0;
  }
}

// Keys that type a control character, for consoles (Wine's) that leave it out.
char32_t ControlCharacter(WORD vk) {
  switch (vk) {
    case VK_ESCAPE: return kEscape;
    case VK_RETURN: return kEnter;
    case VK_BACK: return kBackspace;
    case VK_TAB: return kTab;
    default: return 0;
  }
}

}  // namespace

void KeyRecordDecoder::Feed(const KEY_EVENT_RECORD& record, std::deque<Key>& keys) {
  const WORD vk = record.wVirtualKeyCode;
  const wchar_t unit = record.uChar.UnicodeChar;
  const DWORD state = record.dwControlKeyState;
  if (!record.bKeyDown) {
    // Alt and a number typed on the keypad: the character comes with
    // Alt's release.
    if (vk == VK_MENU && unit != 0) keys.push_back(Key{unit, 0});
    return;
  }
  // Ctrl+Break is the control handler's; a record of it is no key.
  if (IsModifier(vk) || vk == VK_CANCEL) return;
  const int repeat = record.wRepeatCount > 0 ? record.wRepeatCount : 1;
  auto push = [&](Key key) {
    for (int k = 0; k < repeat; ++k) keys.push_back(key);
  };

  // Alt with a letter or digit, but not AltGr (Ctrl+Alt), which types.
  if ((state & kAlt) != 0 && (state & kCtrl) == 0 &&
      ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))) {
    push(Key{0, scan::AltScanFor(static_cast<char32_t>(vk))});
    return;
  }
  if (const std::uint8_t code = ExtendedScan(vk)) {
    push(Key{0, code});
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
  if (const char32_t ch = ControlCharacter(vk)) {
    push(Key{ch, 0});
    return;
  }
  if ((state & kCtrl) != 0 && vk == '2') push(Key{0, scan::kCtrlAt});  // Ctrl+@: NUL, as the PC has it
}

}  // namespace gearflip
