// SPDX-License-Identifier: MIT
#include "platform/posix/signal_state.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace gearflip::signals {
namespace {

volatile sig_atomic_t g_break = 0;
volatile sig_atomic_t g_resize = 0;
int g_wake[2] = {-1, -1};
volatile sig_atomic_t g_restore_fd = -1;
termios g_restore_mode{};
bool g_installed = false;
sigset_t g_deferral_saved;  // the mask a Deferral puts back

constexpr char kResetSequence[] = "\x1b[0m\x1b[?25h\r\n";

void Wake() {
  if (g_wake[1] >= 0) {
    const char byte = 1;
    // A full pipe already wakes the reader; nothing is lost by failing here.
    [[maybe_unused]] ssize_t ignored = write(g_wake[1], &byte, 1);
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

void RestoreTerminal() {
  const int fd = g_restore_fd;
  if (fd >= 0) {
    [[maybe_unused]] ssize_t ignored = write(fd, kResetSequence, sizeof kResetSequence - 1);
    tcsetattr(fd, TCSAFLUSH, &g_restore_mode);
  }
}

void OnFatal(int sig) {
  RestoreTerminal();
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

sigset_t DeferredSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGQUIT);
  return set;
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
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    Handle(sig, OnFatal, static_cast<int>(SA_RESETHAND | SA_NODEFER));
  }
  Handle(SIGPIPE, SIG_IGN, 0);
}

void SetTerminalToRestore(int fd, const termios* mode) {
  g_restore_fd = -1;
  if (mode != nullptr) g_restore_mode = *mode;
  g_restore_fd = (mode != nullptr) ? fd : -1;
}

bool BreakPending() { return g_break != 0; }
void ClearBreak() { g_break = 0; }

bool TakeResize() {
  if (g_resize == 0) return false;
  g_resize = 0;
  return true;
}

int WakeFd() { return g_wake[0]; }

void DrainWake() {
  if (g_wake[0] < 0) return;
  char buf[64];
  while (read(g_wake[0], buf, sizeof buf) > 0) {
  }
}

Deferral::Deferral() {
  sigset_t set = DeferredSet();
  pthread_sigmask(SIG_BLOCK, &set, &g_deferral_saved);
}

Deferral::~Deferral() { pthread_sigmask(SIG_SETMASK, &g_deferral_saved, nullptr); }

ChildWait::ChildWait() {
  Handle(SIGINT, SIG_IGN, 0);
  Handle(SIGQUIT, SIG_IGN, 0);
}

ChildWait::~ChildWait() {
  Handle(SIGINT, OnBreak, 0);
  Handle(SIGQUIT, OnFatal, static_cast<int>(SA_RESETHAND | SA_NODEFER));
}

}  // namespace gearflip::signals
