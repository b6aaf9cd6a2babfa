// SPDX-License-Identifier: MIT
// Console key records into the PC keyboard buffer's keys: a character, or
// code 0 with the PC scan code for a key that has none. A plain type fed
// one record at a time, so a test can hand it records of its own making.
#pragma once

#include <windows.h>

#include <deque>

#include "console/keys.h"

namespace gearflip {

class KeyRecordDecoder {
 public:
  // Appends the keys one record makes (none for a release or a lone
  // modifier; `wRepeatCount` of them for a held key).
  void Feed(const KEY_EVENT_RECORD& record, std::deque<Key>& keys);

 private:
  wchar_t high_surrogate_ = 0;  // the first half of a character beyond the basic plane
};

}  // namespace gearflip
