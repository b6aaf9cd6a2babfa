// SPDX-License-Identifier: MIT
#include "support/pty_session.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace gearflip::test {

// Runs a program in a pseudo-terminal and keeps its output both as raw bytes and as a screen that
// tests can wait on. After the constructor has forked the child, ReadSome is the one place that
// reads the master side, and the waits loop over it until their condition or deadline is met. Send
// calls it too when the terminal takes no more input. WaitExit reaps the child and stores its
// status, which later calls return and the destructor consults before killing.
std::string BinaryDir() {
  std::string b = GEARFLIP_BINARY;
  return b.substr(0, b.rfind('/'));
}

PtySession::PtySession(const PtyOptions& o) : screen_(o.rows, o.cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(o.rows);
  ws.ws_col = static_cast<unsigned short>(o.cols);
  std::map<std::string, std::string> env = {
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      {"TERM", "xterm-256color"},
      {"HOME", o.cwd},
      {"LANG", "C.UTF-8"},
      // No sound device in tests: the silent player keeps the same pace.
      {"SDL_AUDIODRIVER", "dummy"},
  };
  for (const auto& [k, v] : o.env) env[k] = v;
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) {
    // This marker value removes a variable: TERM set to it in the options leaves the child with no
    // TERM at all.
    if (v != "\x01unset") env_strings.push_back(k + "=" + v);
  }
  std::vector<std::string> args = {o.binary};
  args.insert(args.end(), o.args.begin(), o.args.end());
  std::vector<char*> envp;
  // The pointers lead into the strings themselves, so env_strings and args must not change from
  // here until execve.
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  started_ = std::chrono::steady_clock::now();
  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    // The child leaves by _exit, so it runs none of the test process's exit handlers and flushes
    // no copied buffers. 126 means the folder could not be entered, 127 that the program could not
    // be started.
    if (chdir(o.cwd.c_str()) != 0) _exit(126);
    if (o.stdout_fd >= 0) dup2(o.stdout_fd, STDOUT_FILENO);
    for (const int fd : o.closed_fds) close(fd);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // Without O_NONBLOCK a write to a full terminal would block, and Send could not turn to draining
  // the output.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // A pidfd polls as readable once the process ends. If the call fails it is -1, and the waits
  // fall back to short sleeps and reads.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

PtySession::~PtySession() {
  // Once WaitExit has reaped the child its number may belong to another process, so the signal
  // goes only to a child not yet reaped. The waitpid keeps it from staying a zombie.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    int st = 0;
    waitpid(pid_, &st, 0);
  }
  if (pidfd_ >= 0) close(pidfd_);
  if (master_ >= 0) close(master_);
}

bool PtySession::ReadSome(int timeout_ms) {
  if (eof_) {
    // Nothing more can come: wait as asked, for the child's end at most.
    if (timeout_ms > 0 && pidfd_ >= 0 && !status_) {
      pollfd p{pidfd_, POLLIN, 0};
      poll(&p, 1, timeout_ms);
    } else if (timeout_ms > 0) {
      // The short sleep keeps a caller's loop from spinning when there is nothing left to poll.
      usleep(static_cast<useconds_t>(std::min(timeout_ms, 20)) * 1000);
    }
    return false;
  }
  pollfd p{master_, POLLIN, 0};
  // A timeout and an interrupted poll both count as no output; the waits with a deadline simply
  // try again.
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  char buf[8192];
  const ssize_t n = read(master_, buf, sizeof buf);
  if (n <= 0) {
    // The child and everything it started have closed the terminal.
    if (n == 0 || errno == EIO) eof_ = true;
    return false;
  }
  output_.append(buf, static_cast<std::size_t>(n));
  screen_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
  return true;
}

void PtySession::Send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      // A write may take only part of the bytes; the next round goes on from there.
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      ReadSome(10);  // the child is busy drawing: drain its output so it can read ours
    } else if (n < 0 && errno != EINTR) {
      return;
    }
  }
}

bool PtySession::WaitForText(const std::string& text, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (screen_.All().find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    ReadSome(static_cast<int>(std::min<long long>(left.count(), 100)));
  }
  FinishFrame();
  return true;
}

bool PtySession::WaitForRowPrefix(int row, const std::string& prefix, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // Searching backwards from position 0 can match only at the start of the row. The rest of the
  // row may still be arriving on return, since no FinishFrame follows.
  while (screen_.Row(row).rfind(prefix, 0) != 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    ReadSome(static_cast<int>(std::min<long long>(left.count(), 100)));
  }
  return true;
}

bool WaitForFreshScreen(PtySession& s, VtScreen& fresh, int row, const std::string& prefix, int cursor_row,
                        int cursor_col, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::size_t fed = s.Output().size();
  for (;;) {
    fresh.Feed(std::string_view(s.Output()).substr(fed));
    fed = s.Output().size();
    if (fresh.Row(row).rfind(prefix, 0) == 0 &&
        (cursor_row == 0 || (fresh.CursorRow() == cursor_row && fresh.CursorCol() == cursor_col))) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    s.Pump(100);
  }
}

bool PtySession::WaitForRow(int row, const std::string& text, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (screen_.Row(row) != text) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    ReadSome(static_cast<int>(std::min<long long>(left.count(), 100)));
  }
  FinishFrame();
  return true;
}

std::optional<int> PtySession::WaitExit(std::chrono::milliseconds limit) {
  if (status_) return status_;
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int st = 0;
    rusage usage{};
    // wait4 reaps like waitpid but also gives the resources used; WNOHANG lets the loop keep
    // reading output meanwhile.
    const pid_t r = wait4(pid_, &st, WNOHANG, &usage);
    if (r == pid_) {
      ended_ = std::chrono::steady_clock::now();
      usage_ = usage;
      status_ = st;
      // Output can still lie in the terminal after the child has ended, so it is read until 20 ms
      // pass without any.
      while (ReadSome(20)) {
      }
      return status_;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    const int wait_ms = static_cast<int>(std::min<long long>(left.count(), 100));
    // At end of file the master would report a hang-up on every poll, and the loop below would
    // spin.
    if (pidfd_ < 0 || eof_) {
      ReadSome(std::min(wait_ms, 20));
      continue;
    }
    // The end and the output, whichever comes first.
    pollfd p[2] = {{pidfd_, POLLIN, 0}, {master_, POLLIN, 0}};
    // When only the pidfd is ready nothing is read, and the next round's wait4 collects the child.
    if (poll(p, 2, wait_ms) > 0 && p[1].revents != 0) ReadSome(0);
  }
}

void PtySession::FinishFrame() {
  // One frame is one write, but a read may take only part of it: the text
  // can show before the cursor move that ends the frame has arrived.
  while (ReadSome(30)) {
  }
}

void PtySession::Drain(std::chrono::milliseconds quiet) {
  while (ReadSome(static_cast<int>(quiet.count()))) {
  }
}

void PtySession::Signal(int sig) { kill(pid_, sig); }

}  // namespace gearflip::test
