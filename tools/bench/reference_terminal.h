// SPDX-License-Identifier: MIT
// What the benchmark's reference programs do with their terminal exactly as
// gearflip's console does: the same raw mode, and output written whole.
#pragma once

#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace gearflip::bench {

// Puts standard input in the raw mode gearflip's console sets; the mode it
// had, to put back.
inline termios EnterRawMode() {
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios t = saved;
    t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON | PARMRK | INPCK);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &t);
  }
  return saved;
}

// Waits for input, then reads what has come: the byte count, or 0 or less
// once the input has ended or cannot be read.
inline ssize_t ReadInput(char* buf, std::size_t size) {
  for (;;) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, -1) >= 0) return read(STDIN_FILENO, buf, size);
    if (errno != EINTR) return -1;
  }
}

inline void WriteAll(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return;
    }
  }
}

}  // namespace gearflip::bench
