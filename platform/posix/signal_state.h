// SPDX-License-Identifier: MIT
// What the Linux terminal and command runner need of the signal handlers
// beyond the portable view: the terminal to restore if a signal ends the
// process, the resize flag, and a self-pipe whose read end wakes any poll(2)
// the moment a signal arrives.
#pragma once

#include <termios.h>

#include "platform/signals.h"

namespace gearflip::signals {

// The terminal to put back into `mode` if a signal ends the process, and the
// bytes to send it first (colours reset, cursor shown). Pass fd -1 to forget.
void SetTerminalToRestore(int fd, const termios* mode);

bool TakeResize();

// Readable whenever a signal has arrived since the last Drain().
int WakeFd();
void DrainWake();

// While alive, SIGINT and SIGQUIT are ignored: the child of a command owns the
// terminal's Ctrl+C, as system(3) does it.
class ChildWait {
 public:
  ChildWait();
  ~ChildWait();
  ChildWait(const ChildWait&) = delete;
  ChildWait& operator=(const ChildWait&) = delete;
};

}  // namespace gearflip::signals
