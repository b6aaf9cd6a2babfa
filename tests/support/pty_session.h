// SPDX-License-Identifier: MIT
// The real gearflip binary in a real pseudo-terminal, its output fed into
// libvterm so a test reads the screen a user would see.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "support/vterm_screen.h"

namespace gearflip::test {

struct PtyOptions {
  std::string cwd;
  int rows = 25;
  int cols = 80;
  std::map<std::string, std::string> env;  // added to (or replacing) a small clean environment
  std::string binary = GEARFLIP_BINARY;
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
  // Waits for the process to end; its wait status, or nothing after the limit.
  std::optional<int> WaitExit(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Reads whatever arrives for a moment (to let a screen settle before
  // checking that something did NOT happen).
  void Drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(300));
  void Signal(int sig);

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
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The shipped-state demo in a fresh temporary directory.
std::string BinaryDir();

}  // namespace gearflip::test
