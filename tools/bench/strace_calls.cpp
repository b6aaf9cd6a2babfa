// SPDX-License-Identifier: MIT
#include "strace_calls.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "proc_readers.h"

namespace gearflip::bench {

Counts ToggleCalls(std::size_t sites) {
  return {{"fcntl", 2}, {"fstat", static_cast<int>(sites)}, {"pwrite64", static_cast<int>(sites)}, {"fdatasync", 1}};
}

void Count(Counts& c, const std::string& name, int n) {
  for (auto& [k, v] : c) {
    if (k == name) {
      v += n;
      return;
    }
  }
  c.emplace_back(name, n);
}

std::string Describe(const Counts& c) {
  if (c.empty()) return "none";
  std::string out;
  for (const auto& [k, v] : c) out += (out.empty() ? "" : ", ") + k + " " + std::to_string(v);
  return out;
}

// Takes copies, so sorting for an order-free comparison leaves the callers' order of first use
// intact.
bool SameCounts(Counts a, Counts b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

std::string Mark(const Counts& measured, const Counts& reference) {
  return Describe(measured) + (SameCounts(measured, reference) ? "" : " *");
}

std::optional<std::string> CallName(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && (std::isdigit(static_cast<unsigned char>(line[i])) || line[i] == ' ')) ++i;
  const std::string rest = line.substr(i);
  // Signal and exit lines hold no call, and a "<..." line resumes one whose name was on its
  // earlier line, so counting it would count that call twice.
  if (rest.empty() || rest.rfind("---", 0) == 0 || rest.rfind("+++", 0) == 0 || rest.rfind("<...", 0) == 0) {
    return std::nullopt;
  }
  const std::size_t paren = rest.find('(');
  if (paren == std::string::npos) return std::nullopt;
  std::string name = rest.substr(0, paren);
  if (name == "newfstatat" || name == "statx" || name == "fstatat64") {
    // A first argument of AT_FDCWD means a lookup by path; a descriptor there, as in newfstatat(3,
    // ...), counts as fstat.
    name = rest.compare(paren + 1, 8, "AT_FDCWD") == 0 ? "stat" : "fstat";
  }
  return name;
}

std::vector<std::string> TraceLines(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(ReadText(path));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}


Step Split(const std::vector<std::string>& lines, std::size_t from) {
  Step s;
  bool in_cycle = false;
  for (std::size_t i = from; i < lines.size(); ++i) {
    const std::optional<std::string> name = CallName(lines[i]);
    if (!name) continue;
    // The flag is never cleared, so the first close and all calls after it land in cycle; without
    // a close, everything stays in action.
    if (*name == "close") in_cycle = true;
    Count(in_cycle ? s.cycle : s.action, *name);
  }
  return s;
}

}  // namespace gearflip::bench
