// SPDX-License-Identifier: MIT
#include "proc_readers.h"

#include <dirent.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace gearflip::bench {

// A path that cannot be opened gives an empty string, just like an empty file, so callers see a
// process that has ended as missing values, not as an error.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Proc(pid_t pid, const std::string& leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }


std::optional<ProcStat> ReadStat(const std::string& path) {
  const std::string s = ReadText(path);
  // The name in parentheses may itself hold spaces or ')', so fields are counted from the last
  // ')': "7 (a) b) S 1" leaves "S 1".
  const std::size_t paren = s.rfind(')');
  // Without the size check, substr would throw on text cut off right after the ')'.
  if (paren == std::string::npos || paren + 2 > s.size()) return std::nullopt;
  std::istringstream in(s.substr(paren + 2));
  std::vector<std::string> f;
  for (std::string t; in >> t;) f.push_back(t);
  // f[0] is field 3 (state); utime and stime are fields 14 and 15.
  if (f.size() < 13) return std::nullopt;
  ProcStat st;
  st.state = f[0][0];
  st.ppid = static_cast<pid_t>(std::stol(f[1]));
  st.cpu_ticks = std::stoll(f[11]) + std::stoll(f[12]);
  return st;
}

std::optional<ProcStat> ReadStat(pid_t pid) { return ReadStat(Proc(pid, "stat")); }

std::vector<std::string> TaskDirs(pid_t pid) {
  std::vector<std::string> out;
  const std::string base = Proc(pid, "task");
  if (DIR* d = opendir(base.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') out.push_back(base + "/" + e->d_name);
    }
    closedir(d);
  }
  return out;
}

// Sums the first number of each thread's schedstat. A thread that has ended is no longer listed
// and its time drops out, so differences hold only while the threads stay.
long long OnCpuNs(pid_t pid) {
  long long sum = 0;
  for (const std::string& t : TaskDirs(pid)) {
    std::istringstream in(ReadText(t + "/schedstat"));
    long long ns = 0;
    if (in >> ns) sum += ns;
  }
  return sum;
}

long long StatusValue(const std::string& path, const std::string& key) {
  std::istringstream in(ReadText(path));
  for (std::string line; std::getline(in, line);) {
    // Matches only at the line's start, so "voluntary_ctxt_switches:" does not stop at the
    // "nonvoluntary_ctxt_switches:" line.
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + key.size());
  }
  return -1;
}

long long ContextSwitches(pid_t pid) {
  long long sum = 0;
  for (const std::string& t : TaskDirs(pid)) {
    // A thread gone since the listing reads as -1; the clamp keeps that out of the sum.
    sum += std::max(0LL, StatusValue(t + "/status", "voluntary_ctxt_switches:"));
    sum += std::max(0LL, StatusValue(t + "/status", "nonvoluntary_ctxt_switches:"));
  }
  return sum;
}

long long BytesRead(pid_t pid) { return StatusValue(Proc(pid, "io"), "rchar:"); }

bool Maps(pid_t pid, const std::string& what) { return ReadText(Proc(pid, "maps")).find(what) != std::string::npos; }

bool WaitingForKey(pid_t pid) {
  const std::optional<ProcStat> st = ReadStat(pid);
  if (!st || st->state != 'S') return false;
  std::istringstream in(ReadText(Proc(pid, "syscall")));
  long nr = -1;
  std::string fds, nfds, timeout;
  // A process on the CPU shows "running" here instead of a call number, which fails the parse.
  if (!(in >> nr >> fds >> nfds >> timeout)) return false;
#ifdef SYS_poll
  // The register may show -1 in 32 or 64 bits, so both spellings count.
  if (nr == SYS_poll) return timeout == "0xffffffff" || timeout == "0xffffffffffffffff";  // an int of -1 ms
#endif
  return nr == SYS_ppoll && timeout == "0x0";  // no timespec
}

pid_t ChildRunning(pid_t parent, const std::string& exe) {
  if (DIR* d = opendir("/proc")) {
    pid_t found = -1;
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
      const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
      const std::optional<ProcStat> st = ReadStat(pid);
      if (!st || st->ppid != parent) continue;
      // With an error code, a process that ends mid-scan or hides its link gives an empty path
      // instead of throwing.
      std::error_code ec;
      if (std::filesystem::read_symlink(Proc(pid, "exe"), ec) == std::filesystem::path(exe)) found = pid;
    }
    closedir(d);
    return found;
  }
  return -1;
}

}  // namespace gearflip::bench
