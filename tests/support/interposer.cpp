// SPDX-License-Identifier: MIT
#include "support/interposer.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace gearflip::test {
namespace {

#ifdef __SANITIZE_ADDRESS__
// Prepares sessions in which a preloaded library logs the program's calls and can hold it at a
// chosen point. Interposed sets the preload and log variables, and WritePause::AddTo adds the
// pause settings to the same options, so both must be done before the program starts. The two
// sides then meet over two FIFOs: WaitReached reads a line from one, and Go writes a byte to the
// other. kSanitized decides whether the address sanitizer's library has to be listed ahead of the
// interposer.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The sanitizer runtime's path (a system folder, free of blanks), or empty.
std::string SanitizerRuntime() {
  if (!kSanitized) return {};
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const std::size_t slash = line.find('/');
    if (slash != std::string::npos && line.find("libasan.so") != std::string::npos) return line.substr(slash);
  }
  return {};
}

}  // namespace

void AddPreload(PtyOptions& options, const std::string& library) {
  const std::filesystem::path path(library);
  const std::string runtime = SanitizerRuntime();
  options.env["LD_PRELOAD"] = (runtime.empty() ? "" : runtime + ":") + path.filename().string();
  options.env["LD_LIBRARY_PATH"] = path.parent_path().string();
}

std::string FaultInterposer(std::string& reason) {
#ifndef GEARFLIP_FAULT_INTERPOSER
  reason = "the fault interposer was not built";
  return {};
#else
  const std::string interposer = GEARFLIP_FAULT_INTERPOSER;
  if (access(interposer.c_str(), R_OK) != 0) {
    reason = interposer + " is missing";
    return {};
  }
  if (kSanitized && SanitizerRuntime().empty()) {
    reason = "sanitizer build, but its runtime library could not be found to preload first";
    return {};
  }
  if (interposer.find(':') != std::string::npos) {
    reason = interposer + ": LD_LIBRARY_PATH cannot name a folder with a colon";
    return {};
  }
  return interposer;
#endif
}

PtyOptions Interposed(const std::string& cwd, const std::string& interposer, const std::string& log) {
  PtyOptions o;
  o.cwd = cwd;
  AddPreload(o, interposer);
  o.env["GEARFLIP_FAULT_LOG"] = log;
  return o;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> LoggedCalls(const std::string& log, const std::string& call) {
  std::vector<std::string> out;
  for (const std::string& line : ReadLines(log)) {
    // The added space makes the whole call name match, so "pwrite" does not pick up a line
    // starting with "pwritev".
    if (line.rfind(call + " ", 0) == 0) out.push_back(line);
  }
  return out;
}

WritePause::WritePause(int after_writes) : after_(after_writes) {
  if (mkfifo((dir_ / "reached").c_str(), 0600) != 0 || mkfifo((dir_ / "go").c_str(), 0600) != 0) {
    throw std::runtime_error("mkfifo failed");
  }
  reached_ = open((dir_ / "reached").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  go_ = open((dir_ / "go").c_str(), O_RDWR | O_CLOEXEC);
  if (reached_ < 0 || go_ < 0) throw std::runtime_error("cannot open the pause FIFOs");
}

// Delegation stores `at` in after_, which AddTo then sends as a call number instead of a write
// count because call_ is not empty.
WritePause::WritePause(const std::string& call, int at, When when) : WritePause(at) {
  call_ = call;
  when_ = when;
}

WritePause::~WritePause() {
  // Whatever happened, a program still held is let go.
  Go();
  close(reached_);
  close(go_);
}

void WritePause::AddTo(PtyOptions& options) const {
  if (call_.empty()) {
    options.env["GEARFLIP_FAULT_PAUSE_AFTER"] = std::to_string(after_);
  } else {
    options.env["GEARFLIP_FAULT_PAUSE_CALL"] = call_;
    options.env["GEARFLIP_FAULT_PAUSE_CALL_AT"] = std::to_string(after_);
    options.env["GEARFLIP_FAULT_PAUSE_CALL_WHEN"] = when_ == When::kBefore ? "before" : "after";
  }
  options.env["GEARFLIP_FAULT_PAUSE_REACHED"] = dir_ / "reached";
  options.env["GEARFLIP_FAULT_PAUSE_GO"] = dir_ / "go";
}

std::optional<int> WritePause::WaitReached(std::chrono::milliseconds limit) {
  std::string line;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{reached_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the time left is worked out
    // again.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[32];
    const ssize_t n = read(reached_, buf, sizeof buf);
    // The line may arrive in pieces, so they are gathered until a newline; "3\n" then yields 3.
    if (n > 0) line.append(buf, static_cast<std::size_t>(n));
  }
  return std::atoi(line.c_str());
}

void WritePause::Go() {
  // Only one byte is sent however often this is called, so the destructor can call it after the
  // test has.
  if (go_ < 0 || went_) return;
  const char byte = 'g';
  while (write(go_, &byte, 1) < 0 && errno == EINTR) {
  }
  went_ = true;
}

}  // namespace gearflip::test
