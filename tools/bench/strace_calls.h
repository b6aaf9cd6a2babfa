// SPDX-License-Identifier: MIT
// strace's output read back as counts of system calls, in order of first use,
// and split at the cycle start's close into an action and the cycle after it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gearflip::bench {

using Counts = std::vector<std::pair<std::string, int>>;  // in order of first use

// What a toggle of `sites` sites implies: the lock and its release, the
// length asked before each write, one write per site, one sync.
Counts ToggleCalls(std::size_t sites);
void Count(Counts& c, const std::string& name, int n = 1);
std::string Describe(const Counts& c);
bool SameCounts(Counts a, Counts b);
// The counts described, with a * when they differ from the reference.
std::string Mark(const Counts& measured, const Counts& reference);
// One strace line as a call name; stat and fstat are told apart, since glibc
// makes both of them newfstatat.
std::optional<std::string> CallName(const std::string& line);
std::vector<std::string> TraceLines(const std::string& path);

struct Step {
  Counts action;  // before the cycle start's close
  Counts cycle;   // from the close on
};

Step Split(const std::vector<std::string>& lines, std::size_t from);

}  // namespace gearflip::bench
