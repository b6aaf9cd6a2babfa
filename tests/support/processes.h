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

// Whether `sig`, sent to `pid`, has been taken (the kernel no longer holds
// it pending) with the process still alive, within the limit: its handler
// ran and did not end it. A bound against a hang, not a timing.
bool TakenAndAlive(int pid, int sig, std::chrono::milliseconds limit = std::chrono::seconds(20));

// Canonical input, echo and signal keys: the mode a shell expects back.
// A pty's master and slave share one set of modes, so the master will do.
bool TerminalIsCooked(int fd);

}  // namespace gearflip::test
