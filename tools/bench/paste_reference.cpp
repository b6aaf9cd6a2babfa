// SPDX-License-Identifier: MIT
// The reference a paste into the prompt is measured against: a program that
// takes keys the way gearflip's console does (the same raw mode, poll(2)
// with no time limit, then read(2)), echoes the first LIMIT bytes of a line
// and answers every byte past them with one bell, all that one read brought
// in one write. Nothing is decided or drawn.
//
// Usage: gearflip-bench-paste-reference LIMIT
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "reference_terminal.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gearflip-bench-paste-reference LIMIT\n");
    return 2;
  }
  const std::size_t limit = std::strtoul(argv[1], nullptr, 10);

  const termios saved = gearflip::bench::EnterRawMode();

  std::size_t taken = 0;
  std::string out;
  for (;;) {
    char buf[4096];
    const ssize_t n = gearflip::bench::ReadInput(buf, sizeof buf);
    if (n <= 0) break;
    out.clear();
    for (ssize_t i = 0; i < n; ++i) {
      if (taken < limit) {
        ++taken;
        out += buf[i];
      } else {
        out += '\a';
      }
    }
    gearflip::bench::WriteAll(out);
  }
  tcsetattr(STDIN_FILENO, TCSADRAIN, &saved);
  return 0;
}
