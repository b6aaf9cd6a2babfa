// SPDX-License-Identifier: MIT
#include "platform/command.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/posix/signal_state.h"

extern char** environ;

namespace gearflip {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ExecutablePath() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

// The child's environment: ours, with the helper folder last on PATH so that
// a user's own EDIT.COM earlier on PATH still wins.
std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env;
  const std::string helpers = HelperDirectory();
  bool saw_path = false;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry = *e;
    if (!helpers.empty() && entry.rfind("PATH=", 0) == 0) {
      saw_path = true;
      entry += (entry.size() > 5 ? ":" : "") + helpers;
    }
    env.push_back(std::move(entry));
  }
  if (!helpers.empty() && !saw_path) env.push_back("PATH=/usr/local/bin:/usr/bin:/bin:" + helpers);
  return env;
}

class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    // The child starts with the signal dispositions a shell expects, not the
    // ones Gearflip set for itself.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT, SIGCHLD}) {
      sigaddset(&defaults, sig);
    }
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setsigmask(&attr_, &empty);
    // A process group of its own, so that a signal meant for the child and
    // everything it started reaches all of them and nothing else.
    posix_spawnattr_setpgroup(&attr_, 0);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// The terminal goes to the child's group in the child itself, before the
// interpreter runs, so that it never reads the terminal from the background.
class SpawnActions {
 public:
  explicit SpawnActions(int tty_fd) {
    posix_spawn_file_actions_init(&actions_);
    if (tty_fd >= 0) posix_spawn_file_actions_addtcsetpgrp_np(&actions_, tty_fd);
  }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// The child's group ended or stopped with the terminal in its hands: back
// to ours, unless someone else (a shell moving jobs) has taken it since.
void TakeTerminalBack(int tty_fd, pid_t child_group) {
  if (tty_fd >= 0 && tcgetpgrp(tty_fd) == child_group) signals::HandTerminalTo(tty_fd, getpgrp());
}

// The child stopped: a Ctrl+Z in the editor, or our own stop passed on. A
// job-control shell above us sees the whole of it stopped and can resume
// it; without one, the stop is undone at once, as the kernel does for a
// group that nobody could resume.
void PassOnStop(int tty_fd, pid_t child_group, int stop_signal) {
  termios child_mode{};
  const bool have_mode = tty_fd >= 0 && tcgetattr(tty_fd, &child_mode) == 0;
  TakeTerminalBack(tty_fd, child_group);
  bool stopped = false;
  if (signals::CanBeResumed()) {
    signals::RestoreTerminal(false);  // the shell gets the mode it gave us
    signals::StopProcessGroup();
    signals::TakeContinued();
    stopped = true;
  } else if (stop_signal == SIGSTOP) {
    return;  // stopped on purpose by someone who can resume it
  }
  const bool ours = signals::OwnsTerminal(tty_fd);
  if (ours) {
    if (stopped && have_mode) signals::SetModeRetrying(tty_fd, TCSADRAIN, child_mode);
    signals::HandTerminalTo(tty_fd, child_group);
  } else if (!stopped && (stop_signal == SIGTTIN || stop_signal == SIGTTOU)) {
    // It wants a terminal we cannot give it, and nobody above us can: end
    // it, as the kernel ends a stopped group that has become an orphan.
    kill(-child_group, SIGHUP);
  }
  kill(-child_group, SIGCONT);
}

// A signal that ends us reached us while the child runs: the child's group gets
// it too, and we end only once all of it has gone, with the terminal ours
// again, so that nothing writes on the user's shell after we are gone.
[[noreturn]] void EndWithChild(int sig, pid_t child_group, int tty_fd) {
  // Whatever of the group outlives its parent is reparented to us, so that
  // we can wait for it too.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  kill(-child_group, sig);
  kill(-child_group, SIGCONT);
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(-child_group, &status, WUNTRACED);
    if (r > 0 && WIFSTOPPED(status)) {
      // Stopped for touching a terminal that is not ours to give (we run in
      // the background): it can only finish once we are gone and it is an
      // orphan, whose terminal calls then fail instead of stopping it.
      if (WSTOPSIG(status) == SIGTTIN || WSTOPSIG(status) == SIGTTOU) break;
      kill(r, SIGCONT);
      continue;
    }
    if (r > 0 || errno == EINTR) continue;
    break;  // ECHILD: none of the group is left
  }
  TakeTerminalBack(tty_fd, child_group);
  signals::RestoreTerminal(true);
  signals::EndBySignal(sig);
}

void WaitForChild(const signals::ChildWait& wait, pid_t child, int tty_fd) {
  for (;;) {
    signals::DrainWake();
    if (const int sig = wait.EndingSignal()) EndWithChild(sig, child, tty_fd);
    if (signals::TakeStopRequest()) kill(-child, SIGTSTP);  // shows up below as the child's stop
    // SIGCHLD wakes the pipe like every other signal; without a pipe, a
    // plain wait that any signal interrupts.
    const int wake = signals::WakeFd();
    int status = 0;
    const pid_t r = waitpid(child, &status, wake >= 0 ? WNOHANG | WUNTRACED : WUNTRACED);
    if (r == child && WIFSTOPPED(status)) {
      PassOnStop(tty_fd, child, WSTOPSIG(status));
      continue;
    }
    if (r == child || (r < 0 && errno != EINTR)) break;
    if (r == 0) {
      pollfd p{wake, POLLIN, 0};
      poll(&p, 1, -1);
    }
  }
  if (const int sig = wait.EndingSignal()) EndWithChild(sig, child, tty_fd);
  TakeTerminalBack(tty_fd, child);
}

}  // namespace

std::vector<std::string> HelperFolderCandidates(std::string_view executable, std::string_view subdir) {
  const std::size_t slash = executable.rfind('/');
  if (slash == std::string_view::npos) return {};
  // "/gearflip" lies in "/": its folder is the root, not the empty text.
  const std::string dir(executable.substr(0, slash == 0 ? 1 : slash));
  const std::string sep = dir.back() == '/' ? "" : "/";
  const std::string sub(subdir);
  return {dir + sep + "../" + sub, dir + sep + sub};
}

std::string HelperDirectory() {
  for (const std::string& candidate : HelperFolderCandidates(ExecutablePath(), GEARFLIP_HELPER_SUBDIR)) {
    if (IsDirectory(candidate)) {
      char resolved[PATH_MAX];
      if (realpath(candidate.c_str(), resolved) != nullptr) return resolved;
    }
  }
  return {};
}

InterpreterRun RunInterpreter(std::string_view command_line) {
  // The PC's interpreter where COMSPEC names one, with its switch; else the
  // system's own shell.
  const char* comspec = std::getenv("COMSPEC");
  const bool named = comspec != nullptr && *comspec != '\0';
  std::string interpreter = named ? comspec : "/bin/sh";
  std::string sw = named ? "/C" : "-c";
  std::string line(command_line);
  std::vector<char*> argv = {interpreter.data(), sw.data(), line.data(), nullptr};
  std::vector<std::string> env = ChildEnvironment();
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The child runs in the foreground, so Ctrl+C and Ctrl+Z are its own,
  // when the terminal is ours to give.
  const int tty_fd = signals::ForegroundTerminal();
  SpawnAttributes attrs;
  SpawnActions actions(tty_fd);
  signals::ChildWait wait;
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, interpreter.c_str(), actions.get(), attrs.get(), argv.data(), envp.data());
  if (rc == 0) {
    WaitForChild(wait, pid, tty_fd);
    return InterpreterRun::kRan;
  }
  // The child may have taken the terminal before its exec failed.
  if (tty_fd >= 0 && tcgetpgrp(tty_fd) != getpgrp()) signals::HandTerminalTo(tty_fd, getpgrp());
  return (rc == ENOMEM || rc == EAGAIN) ? InterpreterRun::kNoMemory : InterpreterRun::kCannotStart;
}

}  // namespace gearflip
