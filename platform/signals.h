// Process-wide signal state. Signals are process-global by nature, so this is
// the one place that holds global state: a break flag, a resize flag, and a
// self-pipe whose read end wakes any poll(2) the moment a signal arrives.
#pragma once

#include <termios.h>

namespace gearflip::signals {

// Installs the handlers once: SIGINT (the break key), SIGWINCH (repaint),
// SIGTERM/SIGHUP/SIGQUIT and the crash signals (restore the terminal, then
// die of the signal as usual). SIGPIPE is ignored so a closed output is an
// error of write(2), not a silent death.
void Install();

// The terminal to put back into `mode` if a signal ends the process, and the
// bytes to send it first (colours reset, cursor shown). Pass fd -1 to forget.
void SetTerminalToRestore(int fd, const termios* mode);

bool BreakPending();
void ClearBreak();
bool TakeResize();

// Readable whenever a signal has arrived since the last Drain().
int WakeFd();
void DrainWake();

// Holds off SIGINT, SIGTERM, SIGHUP and SIGQUIT while alive, so that the writes
// of one action are made as a whole; a signal that came meanwhile is delivered
// when the guard ends.
class Deferral {
 public:
  Deferral();
  ~Deferral();
  Deferral(const Deferral&) = delete;
  Deferral& operator=(const Deferral&) = delete;

 private:
  unsigned long saved_[16];  // room for a sigset_t without pulling in signal.h
};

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
