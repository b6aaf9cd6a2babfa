// SPDX-License-Identifier: MIT
// What /proc says about a process: its state, its CPU time and wake-ups, what
// it read, what it maps, and whether it sleeps waiting for a key.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace gearflip::bench {

std::string ReadText(const std::string& path);
std::string Proc(pid_t pid, const std::string& leaf);

struct ProcStat {
  char state = '?';
  pid_t ppid = -1;
  long long cpu_ticks = -1;  // utime + stime
};

std::optional<ProcStat> ReadStat(const std::string& path);
std::optional<ProcStat> ReadStat(pid_t pid);
std::vector<std::string> TaskDirs(pid_t pid);
// Nanoseconds on a CPU, all threads: finer than the clock ticks of stat.
long long OnCpuNs(pid_t pid);
// The number after `key` in a "Key: value" file such as status or io; -1 if none.
long long StatusValue(const std::string& path, const std::string& key);
// Every time a thread went to sleep or was pushed off the CPU: a process that
// truly waits makes none.
long long ContextSwitches(pid_t pid);
long long BytesRead(pid_t pid);
bool Maps(pid_t pid, const std::string& what);
// Asleep in poll(2) with no time limit: the console waiting for a key.
bool WaitingForKey(pid_t pid);
// A child of `parent` running `exe`, or -1.
pid_t ChildRunning(pid_t parent, const std::string& exe);

}  // namespace gearflip::bench
