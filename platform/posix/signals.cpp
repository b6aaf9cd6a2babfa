// SPDX-License-Identifier: MIT
#include "platform/posix/signal_state.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace gearflip::signals {
namespace {

volatile sig_atomic_t g_break = 0;
volatile sig_atomic_t g_resize = 0;
volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_continued = 0;
volatile sig_atomic_t g_child_ending = 0;  // SIGTERM or SIGHUP while a child runs
int g_wake[2] = {-1, -1};
volatile sig_atomic_t g_restore_fd = -1;
volatile sig_atomic_t g_restore_screen = 0;
termios g_restore_mode{};
bool g_installed = false;
// While a Deferral lives, the ending signals are noted, not acted on: the
// first of them is acted on when it ends. A flag rather than the signal
// mask, which would cost two system calls on every action.
volatile sig_atomic_t g_deferring = 0;
volatile sig_atomic_t g_deferred = 0;

constexpr char kScreenReset[] = "\x1b[0m\x1b[?25h";

void Wake() {
  if (g_wake[1] >= 0) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already wakes the reader; nothing is lost by failing here.
    [[maybe_unused]] ssize_t ignored = write(g_wake[1], &byte, 1);
    errno = saved;
  }
}

void OnBreak(int) {
  g_break = 1;
  Wake();
}

void OnResize(int) {
  g_resize = 1;
  Wake();
}

void OnStop(int) {
  g_stop = 1;
  Wake();
}

void OnContinue(int) {
  g_continued = 1;
  Wake();
}

void OnChildEvent(int) { Wake(); }

void OnEndingDuringChild(int sig) {
  if (g_child_ending == 0) g_child_ending = sig;
  Wake();
}

void WriteRaw(int fd, const char* bytes, std::size_t size) {
  [[maybe_unused]] ssize_t ignored = write(fd, bytes, size);
}

// Async-signal-safe: the fatal handlers call it too. `ending`: the process
// ends next, so a line end keeps the shell's prompt off our last row, and
// typed-ahead keys meant for us are dropped.
void RestoreNow(bool ending) {
  const int fd = g_restore_fd;
  if (fd < 0) return;
  // A background group would be stopped by SIGTTOU for touching the mode,
  // and the terminal is then someone else's, already in their mode.
  const pid_t foreground = tcgetpgrp(fd);
  if (foreground >= 0 && foreground != getpgrp()) return;
  if (g_restore_screen != 0) WriteRaw(fd, kScreenReset, sizeof kScreenReset - 1);
  if (ending) WriteRaw(fd, "\r\n", 2);
  tcsetattr(fd, ending ? TCSAFLUSH : TCSADRAIN, &g_restore_mode);
}

void Handle(int sig, void (*fn)(int), int flags);
constexpr int kFatalFlags = static_cast<int>(SA_RESETHAND | SA_NODEFER);

void OnFatal(int sig) {
  if (g_deferring != 0) {
    if (g_deferred == 0) g_deferred = sig;
    // SA_RESETHAND took this handler away: one more of them must wait too.
    Handle(sig, OnFatal, kFatalFlags);
    return;
  }
  RestoreNow(true);
  // The handler was installed with SA_RESETHAND: the signal now takes its
  // default action, and the exit status tells the parent what happened.
  raise(sig);
}

void Handle(int sig, void (*fn)(int), int flags) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}


void SetBlocked(int sig, bool blocked, sigset_t* saved) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, saved);
}

// The parent of `pid` as /proc tells it; 0 when it cannot be told.
pid_t ParentOf(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[512];
  const ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return 0;
  buf[n] = '\0';
  // "pid (name) state ppid ...": the name may hold anything, even ") ".
  const char* close_paren = std::strrchr(buf, ')');
  if (close_paren == nullptr) return 0;
  char state = 0;
  int ppid = 0;
  if (std::sscanf(close_paren + 1, " %c %d", &state, &ppid) != 2) return 0;
  return static_cast<pid_t>(ppid);
}

}  // namespace

void Install() {
  if (g_installed) return;
  g_installed = true;
  if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_wake[0] = g_wake[1] = -1;
  }
  // No SA_RESTART: a blocked poll(2) or read(2) returns EINTR at once.
  Handle(SIGINT, OnBreak, 0);
  Handle(SIGWINCH, OnResize, 0);
  Handle(SIGTSTP, OnStop, 0);
  Handle(SIGCONT, OnContinue, 0);
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    Handle(sig, OnFatal, kFatalFlags);
  }
  Handle(SIGPIPE, SIG_IGN, 0);
}

void SetTerminalToRestore(int fd, const termios* mode, bool screen) {
  g_restore_fd = -1;
  if (mode != nullptr) g_restore_mode = *mode;
  g_restore_screen = screen ? 1 : 0;
  g_restore_fd = (mode != nullptr) ? fd : -1;
}

void RestoreTerminal(bool ending) { RestoreNow(ending); }

bool BreakPending() { return g_break != 0; }
void ClearBreak() { g_break = 0; }

bool TakeResize() {
  if (g_resize == 0) return false;
  g_resize = 0;
  return true;
}

bool TakeStopRequest() {
  if (g_stop == 0) return false;
  g_stop = 0;
  return true;
}

bool TakeContinued() {
  if (g_continued == 0) return false;
  g_continued = 0;
  return true;
}

void StopProcessGroup() {
  // The whole group, as a Ctrl+Z would: a shell running us from a script is
  // part of the same job and must stop with us for the job to count as
  // stopped.
  Handle(SIGTSTP, SIG_DFL, 0);
  SetBlocked(SIGTSTP, false, nullptr);
  kill(0, SIGTSTP);
  // Here again once resumed; the kernel discards the stop of a group that
  // nobody could resume, and then we simply go on.
  Handle(SIGTSTP, OnStop, 0);
}

bool CanBeResumed() {
  const pid_t group = getpgrp();
  const pid_t session = getsid(0);
  // The kernel's own rule for a group that may stop: some member has a
  // parent outside the group within the session. Our ancestors within the
  // group (a shell script that started us) count as members.
  pid_t p = getppid();
  for (int depth = 0; p > 0 && depth < 64; ++depth) {
    const pid_t pg = getpgid(p);
    if (pg < 0) return false;
    if (pg != group) return getsid(p) == session;
    p = ParentOf(p);
  }
  return false;
}

bool OwnsTerminal(int tty_fd) { return tty_fd >= 0 && tcgetpgrp(tty_fd) == getpgrp(); }

bool HeldByAnotherGroup(int fd) {
  const pid_t foreground = tcgetpgrp(fd);  // fails for a terminal that is not ours to control
  return foreground >= 0 && foreground != getpgrp();
}

bool UnderJobControl(int tty_fd) { return OwnsTerminal(tty_fd) && CanBeResumed(); }

int ForegroundTerminal() {
  const pid_t group = getpgrp();
  for (int fd = 0; fd <= 2; ++fd) {
    if (tcgetpgrp(fd) == group) return fd;
  }
  return -1;
}

void HandTerminalTo(int tty_fd, pid_t group) {
  // From a background group, tcsetpgrp(3) is allowed only with SIGTTOU held.
  sigset_t saved;
  SetBlocked(SIGTTOU, true, &saved);
  tcsetpgrp(tty_fd, group);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

int WakeFd() { return g_wake[0]; }

void DrainWake() {
  if (g_wake[0] < 0) return;
  char buf[64];
  while (read(g_wake[0], buf, sizeof buf) > 0) {
  }
}

// The break key needs nothing here: its handler only sets a flag, which is
// looked at between actions.
Deferral::Deferral() {
  g_deferred = 0;
  g_deferring = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

Deferral::~Deferral() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_deferring = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (const int sig = g_deferred; sig != 0) raise(sig);
}

ChildWait::ChildWait() {
  g_child_ending = 0;
  Handle(SIGINT, SIG_IGN, 0);
  Handle(SIGQUIT, SIG_IGN, 0);
  Handle(SIGTERM, OnEndingDuringChild, 0);
  Handle(SIGHUP, OnEndingDuringChild, 0);
  Handle(SIGCHLD, OnChildEvent, 0);
}

ChildWait::~ChildWait() {
  Handle(SIGCHLD, SIG_DFL, 0);
  Handle(SIGINT, OnBreak, 0);
  Handle(SIGQUIT, OnFatal, kFatalFlags);
  Handle(SIGTERM, OnFatal, kFatalFlags);
  Handle(SIGHUP, OnFatal, kFatalFlags);
  // One that came at the very end is not lost: it ends the program now.
  if (g_child_ending != 0) raise(g_child_ending);
}

int ChildWait::EndingSignal() const { return g_child_ending; }

void EndBySignal(int sig) {
  Handle(sig, SIG_DFL, 0);
  SetBlocked(sig, false, nullptr);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace gearflip::signals
