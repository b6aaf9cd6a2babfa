// SPDX-License-Identifier: MIT
#include "support/processes.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string_view>
#include <thread>

namespace gearflip::test {

// Runs the program on pipes under a time limit, and inspects a process's signals and a terminal's
// mode. RunPiped forks, then uses one poll loop to feed input and collect output until the output
// closes, and finally waits for the exit. A single deadline covers both phases, and a program
// still running at its end is killed and reaped. HeldAndAlive and TerminalIsCooked stand apart
// from this and only read state from the kernel.
PipedRun RunPiped(const std::string& dir, const std::string& input, std::chrono::milliseconds limit,
                  const std::map<std::string, std::string>& env) {
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return {};
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // The dup2 copies do not inherit close-on-exec, so descriptors 0 to 2 survive execl while the
    // original pipe ends close. Otherwise the program would hold the write end of its own stdin
    // and never see its end.
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    // _exit skips the exit handlers and buffered output copied from the test process; 126 marks a
    // failed chdir and 127 a failed exec.
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    execl(GEARFLIP_BINARY, GEARFLIP_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  // The parent must drop its copy of the write end, or reading the output would never report the
  // end.
  close(out[1]);
  PipedRun r;
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    return r;
  }
  // POLLOUT promises only some room, so a large blocking write could stall while the program waits
  // for its output to be read.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  int writer = in[1];
  std::size_t sent = 0;
  if (input.empty()) {
    close(writer);
    writer = -1;
  }
  const auto end = std::chrono::steady_clock::now() + limit;
  auto left_ms = [&end] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // Clamped so that one wait lasts at most a second; the loops come back until the deadline
    // itself gives 0.
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 1000));
  };
  bool output_open = true;
  while (output_open && left_ms() > 0) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {writer, POLLOUT, 0}};
    if (poll(fds, writer >= 0 ? 2 : 1, left_ms()) < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) {
      char buf[65536];
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n > 0) {
        r.output.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        output_open = false;
      }
    }
    if (writer >= 0 && (fds[1].revents & (POLLOUT | POLLERR)) != 0) {
      const ssize_t n = write(writer, input.data() + sent, std::min<std::size_t>(input.size() - sent, 65536));
      if (n > 0) sent += static_cast<std::size_t>(n);
      if (sent == input.size() || (n < 0 && errno == EPIPE)) {
        close(writer);
        writer = -1;
      }
    }
  }
  if (writer >= 0) close(writer);
  close(out[0]);
  // The output closes when the program ends; its exit is awaited on a pidfd
  // for the rest of the limit.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    if (waitpid(pid, &r.status, WNOHANG) == pid) {
      r.finished = true;
      break;
    }
    const int wait_ms = left_ms();
    if (wait_ms <= 0) break;
    // Without a pidfd the exit is polled for every 10 ms instead.
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      poll(&p, 1, wait_ms);
    } else {
      usleep(10000);
    }
  }
  if (pidfd >= 0) close(pidfd);
  if (r.finished) return r;
  kill(pid, SIGKILL);
  // Collects the killed child so no zombie remains; status then describes that end, while finished
  // stays false.
  waitpid(pid, &r.status, 0);
  return r;
}

namespace {

// One field of /proc/PID/status as a mask ("SigBlk:" and the like).
unsigned long long MaskField(const std::string& line, std::string_view field) {
  // stoull skips the tab after the field name, so "SigBlk:" followed by 0000000000004000 gives
  // 0x4000.
  return std::stoull(line.substr(field.size()), nullptr, 16);
}

}  // namespace

bool HeldAndAlive(int pid, int sig) {
  // Signal n is bit n - 1 in these masks, so SIGTERM, 15, is 0x4000.
  const unsigned long long bit = 1ull << (sig - 1);
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  unsigned long long pending = 0;
  unsigned long long blocked = 0;
  bool seen = false;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos) return false;
    for (const std::string_view field : {"SigPnd:", "ShdPnd:"}) {
      if (line.rfind(field, 0) == 0) pending |= MaskField(line, field);
    }
    if (line.rfind("SigBlk:", 0) == 0) {
      blocked = MaskField(line, "SigBlk:");
      seen = true;
    }
  }
  // If the status file cannot be opened, seen stays false and the answer is false.
  return seen && (pending & bit) != 0 && (blocked & bit) != 0;
}

bool TerminalIsCooked(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG);
}

}  // namespace gearflip::test
