// SPDX-License-Identifier: MIT
// The real gearflip binary in a real pseudo-terminal, its output fed into
// libvterm so a test reads the screen a user would see.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/vterm_screen.h"

namespace gearflip::test {

struct PtyOptions {
  std::string cwd;
  int rows = 25;
  int cols = 80;
  std::map<std::string, std::string> env;  // added to (or replacing) a small clean environment
  std::string binary = GEARFLIP_BINARY;
  std::vector<std::string> args;  // after the binary's own name
  // The program's standard output instead of the terminal, when set.
  int stdout_fd = -1;
  // Descriptors closed before the program starts (after stdout_fd is in place).
  std::vector<int> closed_fds;
};

class PtySession {
 public:
  explicit PtySession(const PtyOptions& options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  void Send(const std::string& bytes);
  // Reads output until `text` appears anywhere on the screen; false after the
  // time limit (a generous bound against hangs, not a timing assertion).
  bool WaitForText(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20));
  bool WaitForRow(int row, const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20));
  bool WaitForRowPrefix(int row, const std::string& prefix,
                        std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Waits for the process to end; its wait status, or nothing after the limit.
  std::optional<int> WaitExit(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Reads whatever arrives for a moment (to let a screen settle before
  // checking that something did NOT happen).
  void Drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(300));
  void Signal(int sig);
  // One wait of at most `timeout_ms` for output; true when some arrived.
  bool Pump(int timeout_ms) { return ReadSome(timeout_ms); }

  // When the child was started and, once WaitExit has seen it end, when that
  // was and what it used.
  std::chrono::steady_clock::time_point Started() const { return started_; }
  std::chrono::steady_clock::time_point Ended() const { return ended_; }
  const rusage& Usage() const { return usage_; }

  const VtScreen& Screen() const { return screen_; }
  const std::string& Output() const { return output_; }
  void ClearOutput() { output_.clear(); }
  pid_t Pid() const { return pid_; }
  int Master() const { return master_; }

 private:
  bool ReadSome(int timeout_ms);
  void FinishFrame();

  VtScreen screen_;
  std::string output_;
  int master_ = -1;
  int pidfd_ = -1;
  pid_t pid_ = -1;
  bool eof_ = false;
  std::optional<int> status_;
  std::chrono::steady_clock::time_point started_{};
  std::chrono::steady_clock::time_point ended_{};
  rusage usage_{};
};

// What the program writes from now on, fed into a screen of its own (a
// terminal of another size, or one that must be drawn from nothing), until
// row `row` starts with `prefix` and, where `cursor_row` is given, the
// cursor stands there; false after the limit.
bool WaitForFreshScreen(PtySession& s, VtScreen& fresh, int row, const std::string& prefix, int cursor_row = 0,
                        int cursor_col = 0, std::chrono::milliseconds limit = std::chrono::seconds(20));

// The folder the program was built into.
std::string BinaryDir();

}  // namespace gearflip::test
