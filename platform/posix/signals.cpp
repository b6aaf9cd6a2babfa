// SPDX-License-Identifier: MIT
#include "platform/posix/signal_state.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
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
// While a child runs, a signal that would end us is only noted, so that the
// child's group can be ended first.
volatile sig_atomic_t g_child_running = 0;
volatile sig_atomic_t g_child_ending = 0;
int g_wake[2] = {-1, -1};
volatile sig_atomic_t g_restore_fd = -1;
// The same terminal opened once more, non-blocking, so that the reset an
// ending handler writes can never wait on a terminal that reads nothing;
// -1 when it could not be opened.
volatile sig_atomic_t g_restore_out = -1;
volatile sig_atomic_t g_restore_screen = 0;
termios g_restore_mode{};
bool g_installed = false;
// Caught, and ending the process: held by the signal mask for the whole of
// an action's writes. The break key is held with them, so that nothing
// interrupts the writes at all.
sigset_t g_ending;
sigset_t g_held;
sigset_t g_mask_before_hold;
// Ignored for as long as any of the terminal's hand-over to a child or the
// child's run lasts: the keyboard's own signals, typed in the mode the shell
// gave us, are the child's business.
int g_keyboard_quiet = 0;

// A fault in our own code: never held, since the instruction would only run
// again; the terminal is put back and the process dies of it at once.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Every other signal whose default action ends the process, but SIGINT (the
// break key), SIGPIPE and SIGXFSZ (ignored: a failed write says it all).
void AddEndingSignals(sigset_t* set) {
  sigemptyset(set);
  for (const int sig : {SIGHUP, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU}) {
    sigaddset(set, sig);
  }
#ifdef SIGPWR
  sigaddset(set, SIGPWR);
#endif
#ifdef SIGIO
  sigaddset(set, SIGIO);
#endif
#ifdef SIGPOLL
  sigaddset(set, SIGPOLL);
#endif
#ifdef SIGSTKFLT
  sigaddset(set, SIGSTKFLT);
#endif
#ifdef SIGEMT
  sigaddset(set, SIGEMT);
#endif
#ifdef SIGLOST
  sigaddset(set, SIGLOST);
#endif
#ifdef SIGRTMIN
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(set, sig);
#endif
}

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

void WriteRaw(int fd, const char* bytes, std::size_t size) {
  [[maybe_unused]] ssize_t ignored = write(fd, bytes, size);
}

// Never waits: on a terminal that reads nothing the bytes are simply lost,
// and the end comes all the same.
void WriteBounded(const char* bytes, std::size_t size) {
  const int out = g_restore_out;
  if (out >= 0) {
    [[maybe_unused]] ssize_t ignored = write(out, bytes, size);
    return;
  }
  // No description of our own: the shared one, non-blocking for this one
  // write only.
  const int fd = g_restore_fd;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return;
  if ((flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  [[maybe_unused]] ssize_t ignored = write(fd, bytes, size);
  if ((flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags);
}

// Async-signal-safe: the ending and crash handlers call it. `ending`: the
// process ends next, so a line end keeps the shell's prompt off our last
// row, typed-ahead keys meant for us are dropped, and nothing may wait.
void RestoreNow(bool ending) {
  const int fd = g_restore_fd;
  if (fd < 0) return;
  // A background group would be stopped by SIGTTOU for touching the mode,
  // and the terminal is then someone else's, already in their mode.
  const pid_t foreground = tcgetpgrp(fd);
  if (foreground >= 0 && foreground != getpgrp()) return;
  if (!ending) {
    if (g_restore_screen != 0) WriteRaw(fd, kScreenReset, sizeof kScreenReset - 1);
    SetModeRetrying(fd, TCSADRAIN, g_restore_mode);
    return;
  }
  if (g_restore_screen != 0) WriteBounded(kScreenReset, sizeof kScreenReset - 1);
  WriteBounded("\r\n", 2);
  // What TCSAFLUSH does, but without its wait for the output to drain.
  tcflush(fd, TCIFLUSH);
  SetModeRetrying(fd, TCSANOW, g_restore_mode);
}

// The signal's default action, now, with nothing else let in first. For a
// signal whose default is not to end the process, an exit that says which.
[[noreturn]] void DieBy(int sig) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  sigset_t all_but;
  sigfillset(&all_but);
  sigdelset(&all_but, sig);
  pthread_sigmask(SIG_SETMASK, &all_but, nullptr);
  raise(sig);
  _exit(128 + sig);
}

// Installed once, with every signal held while it runs and no reset: any
// number of further copies, of any mix, wait until it is done, and it never
// returns but to note one for the child's wait.
void OnEnding(int sig) {
  if (g_child_running != 0) {
    if (g_child_ending == 0) g_child_ending = sig;
    Wake();
    return;
  }
  RestoreNow(true);
  DieBy(sig);
}

// A fault of our own while this runs (every signal held) is not delivered
// to it again: the kernel ends the process by the default action at once.
void OnCrash(int sig) {
  RestoreNow(true);
  DieBy(sig);
}

void Handle(int sig, void (*fn)(int), int flags) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

// No SA_RESTART, so that a blocked write, poll or read returns at once.
// `flags`: SA_ONSTACK for the faults, whose handler must run even when the
// fault is the stack itself running out.
void HandleWithAllHeld(int sig, void (*fn)(int), int flags = 0) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = fn;
  sigfillset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

// The main thread's stack for the fault handler: a stack overflow leaves no
// room on its own.
alignas(16) char g_fault_stack[64 * 1024];

void UseFaultStack() {
  stack_t st{};
  st.ss_sp = g_fault_stack;
  st.ss_size = sizeof g_fault_stack;
  st.ss_flags = 0;
  sigaltstack(&st, nullptr);
}

void SetBlocked(int sig, bool blocked, sigset_t* saved) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, saved);
}

// The terminal on `fd` opened anew for writing, non-blocking, with a file
// description of its own (so that the flag touches no one else's); -1 when
// that is not possible.
int OpenNonBlocking(int fd) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  const int out = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (out < 0) return -1;
  struct stat a {};
  struct stat b {};
  if (fstat(fd, &a) != 0 || fstat(out, &b) != 0 || a.st_rdev != b.st_rdev || !S_ISCHR(b.st_mode)) {
    close(out);
    return -1;
  }
  return out;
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
  AddEndingSignals(&g_ending);
  g_held = g_ending;
  sigaddset(&g_held, SIGINT);
  // No SA_RESTART: a blocked poll(2) or read(2) returns EINTR at once.
  Handle(SIGINT, OnBreak, 0);
  Handle(SIGWINCH, OnResize, 0);
  Handle(SIGTSTP, OnStop, 0);
  Handle(SIGCONT, OnContinue, 0);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&g_ending, sig) == 1) HandleWithAllHeld(sig, OnEnding);
  }
  UseFaultStack();
  for (const int sig : kCrashSignals) HandleWithAllHeld(sig, OnCrash, SA_ONSTACK);
  Handle(SIGPIPE, SIG_IGN, 0);
  Handle(SIGXFSZ, SIG_IGN, 0);
}

void SetTerminalToRestore(int fd, const termios* mode, bool screen) {
  // The handlers see -1 until the rest is in place.
  g_restore_fd = -1;
  const int old_out = g_restore_out;
  g_restore_out = -1;
  if (old_out >= 0) close(old_out);
  if (mode == nullptr || fd < 0) return;
  g_restore_mode = *mode;
  g_restore_screen = screen ? 1 : 0;
  g_restore_out = OpenNonBlocking(fd);
  g_restore_fd = fd;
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

// The mask, not a flag the handler reads: a signal that comes while the
// mask is set waits in the kernel, however many copies of however many
// kinds, and the first of them ends the program the moment it is lifted.
Deferral::Deferral() { pthread_sigmask(SIG_BLOCK, &g_held, &g_mask_before_hold); }

Deferral::~Deferral() { pthread_sigmask(SIG_SETMASK, &g_mask_before_hold, nullptr); }

void IgnoreKeyboardSignals() {
  if (g_keyboard_quiet++ > 0) return;
  Handle(SIGINT, SIG_IGN, 0);
  Handle(SIGQUIT, SIG_IGN, 0);
}

void HeedKeyboardSignals() {
  if (g_keyboard_quiet == 0 || --g_keyboard_quiet > 0) return;
  HandleWithAllHeld(SIGQUIT, OnEnding);
  Handle(SIGINT, OnBreak, 0);
}

ChildWait::ChildWait() {
  g_child_ending = 0;
  IgnoreKeyboardSignals();
  Handle(SIGCHLD, OnChildEvent, 0);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_child_running = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

ChildWait::~ChildWait() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_child_running = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  Handle(SIGCHLD, SIG_DFL, 0);
  HeedKeyboardSignals();
  // One that came at the very end is not lost: it ends the program now.
  // From here on, any other ends it in its handler.
  if (const int sig = g_child_ending; sig != 0) {
    RestoreNow(true);
    DieBy(sig);
  }
}

int ChildWait::EndingSignal() const { return g_child_ending; }

void EndBySignal(int sig) { DieBy(sig); }

}  // namespace gearflip::signals
