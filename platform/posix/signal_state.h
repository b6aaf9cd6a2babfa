// SPDX-License-Identifier: MIT
// What the Linux terminal and command runner need of the signal handlers
// beyond the portable view: the terminal to restore if a signal ends the
// process, the resize flag, job control, and a self-pipe whose read end wakes
// any poll(2) the moment a signal arrives.
//
// The handlers only set flags and wake the pipe; whatever a signal asks of
// the terminal is done by the main thread where it waits or draws, so it
// never lands in the middle of a frame.
#pragma once

#include <errno.h>
#include <sys/types.h>
#include <termios.h>

#include "platform/signals.h"

namespace gearflip::signals {

// tcsetattr(3), tried again for as long as a signal interrupts it (TCSADRAIN
// waits for the output to drain, and any signal cuts that wait short with
// the mode not set). Async-signal-safe. True when the mode was set.
inline bool SetModeRetrying(int fd, int when, const termios& mode) {
  for (;;) {
    if (tcsetattr(fd, when, &mode) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// The terminal to put back into `mode` if a signal ends the process, and
// whether it is a screen that needs its colours reset and its cursor shown
// first. Pass fd -1 to forget.
void SetTerminalToRestore(int fd, const termios* mode, bool screen);
// Restores it now, as a signal that ends the process would; only while this
// process's group owns the terminal (otherwise whoever holds it keeps it as
// it is). `ending`: the process ends next (a line end, type-ahead dropped).
void RestoreTerminal(bool ending);

bool TakeResize();

// SIGTSTP (Ctrl+Z, or kill -TSTP) asked the process to stop.
bool TakeStopRequest();
// SIGCONT: the process was resumed (or told to go on without having stopped).
bool TakeContinued();
// Stops the process group as SIGTSTP's default action would, and returns
// once the process is resumed (at once when nothing can resume it).
void StopProcessGroup();
// Whether a stop of the process group would be honoured and could be
// undone: a parent outside the group but in the same session (a job-control
// shell) can resume it.
bool CanBeResumed();
// That, and the group is the foreground group of the terminal `tty_fd`: a
// suspend key typed there may stop it.
bool UnderJobControl(int tty_fd);
// Whether this process's group is the foreground group of `tty_fd`.
bool OwnsTerminal(int tty_fd);
// Whether `fd` is our controlling terminal, in the hands of another group
// (a shell that put us in the background): its mode is theirs to set.
bool HeldByAnotherGroup(int fd);
// The descriptor among 0-2 on which this process's group is the foreground
// group of its controlling terminal; -1 when there is none.
int ForegroundTerminal();
// Makes `group` the terminal's foreground group from a background one.
void HandTerminalTo(int tty_fd, pid_t group);

// Readable whenever a signal has arrived since the last Drain().
int WakeFd();
void DrainWake();

// SIGINT and SIGQUIT ignored from the first call until the last matching
// Heed: from before the terminal is handed to a child, in the mode the
// shell gave us with its signal keys on, until it is ours again in our own
// mode. Calls nest.
void IgnoreKeyboardSignals();
void HeedKeyboardSignals();

// While alive: SIGINT and SIGQUIT are ignored, since the child of a command
// owns the terminal's Ctrl+C, as system(3) does it; the signals that would
// end the program are only recorded, so the child can be ended first;
// SIGCHLD wakes the pipe.
class ChildWait {
 public:
  ChildWait();
  ~ChildWait();
  ChildWait(const ChildWait&) = delete;
  ChildWait& operator=(const ChildWait&) = delete;

  // The first ending signal that came meanwhile; 0 when none did.
  int EndingSignal() const;
};

// Ends the process by `sig`, as its default action does, with every other
// signal held.
[[noreturn]] void EndBySignal(int sig);

}  // namespace gearflip::signals
