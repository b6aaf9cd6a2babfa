// SPDX-License-Identifier: MIT
// What the Windows console and command runner need of the control handler
// beyond the portable view: an event that wakes any wait the moment Ctrl+C
// or Ctrl+Break arrives, Ctrl+C as the key the console did not deliver, and
// the hand-over of both keys to a child process while it runs.
#pragma once

#include "platform/signals.h"

namespace gearflip::signals {

// A HANDLE (an auto-reset event), kept as void* so this header needs no
// system header; set whenever the handler has something new.
void* WakeEvent();

// Ctrl+C is a key, but a console with processed input, and Wine's console
// always, reports it to the control handler instead of the input buffer.
// True once per such report.
bool TakeCtrlC();

// While alive, Ctrl+C and Ctrl+Break are the child's: the handler swallows
// them, so Gearflip neither breaks nor is ended by them meanwhile.
class ChildWait {
 public:
  ChildWait();
  ~ChildWait();
  ChildWait(const ChildWait&) = delete;
  ChildWait& operator=(const ChildWait&) = delete;
};

}  // namespace gearflip::signals
