// SPDX-License-Identifier: MIT
// The program on plain pipes instead of a terminal, and the terminal's mode
// as the program leaves it.
#pragma once

#include <chrono>
#include <map>
#include <string>

namespace gearflip::test {

struct PipedRun {
  bool finished = false;  // ended within the limit (else it was killed)
  int status = -1;        // its wait status
  std::string output;     // stdout and stderr together
};

// Runs the program in `dir` with `input` on its stdin and its output read as
// it comes, so that neither pipe can fill and stall the other. `env` is added
// to the test's own environment (SDL's silent driver is always set).
PipedRun RunPiped(const std::string& dir, const std::string& input,
                  std::chrono::milliseconds limit = std::chrono::seconds(20),
                  const std::map<std::string, std::string>& env = {});

// Whether `sig`, sent to `pid`, waits in the kernel with the process
// alive: pending, and blocked by the main thread's signal mask. The kernel
// marks a sent signal pending before kill(2) returns, so one look tells.
bool HeldAndAlive(int pid, int sig);

// Canonical input, echo and signal keys: the mode a shell expects back.
// A pty's master and slave share one set of modes, so the master will do.
bool TerminalIsCooked(int fd);

}  // namespace gearflip::test
