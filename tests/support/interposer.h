// SPDX-License-Identifier: MIT
// The fault interposer of tests/faults preloaded into the real program: its
// log of the program's traffic with the game file, and a pause between two
// writes that a test can act in.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/pty_session.h"

namespace gearflip::test {

// The interposer's path, or empty with `reason` saying why it cannot be used.
std::string FaultInterposer(std::string& reason);

// Preloads `library` into the session: LD_PRELOAD splits its list at blanks
// as well as colons, so it names the library alone and LD_LIBRARY_PATH,
// split at colons only, gives its folder; a build tree under a folder with
// blanks works that way. In the sanitizer build the sanitizer runtime this
// test runs with comes first.
void AddPreload(PtyOptions& options, const std::string& library);

// A session in `cwd` with the interposer preloaded, logging its calls to `log`.
PtyOptions Interposed(const std::string& cwd, const std::string& interposer, const std::string& log);

std::vector<std::string> ReadLines(const std::string& path);
// The interposer's log lines of one kind of call ("pwrite", "pread", "fdatasync").
std::vector<std::string> LoggedCalls(const std::string& log, const std::string& call);

// Stops the program right after its Nth write of the game file until Go():
// WaitReached() returns once that write is made and the program is held, so
// whatever the test does then lands between write N and write N+1.
class WritePause {
 public:
  explicit WritePause(int after_writes);
  // The same pause at the `at`th call of `call` (tcsetattr, posix_spawn),
  // before it is made or once it has returned.
  enum class When { kBefore, kAfter };
  WritePause(const std::string& call, int at, When when);
  ~WritePause();
  WritePause(const WritePause&) = delete;
  WritePause& operator=(const WritePause&) = delete;

  void AddTo(PtyOptions& options) const;
  // The number of writes made when the program stopped, or nothing after the
  // limit (a bound against a hang, not a timing).
  std::optional<int> WaitReached(std::chrono::milliseconds limit = std::chrono::seconds(20));
  void Go();

 private:
  TempDir dir_;
  int after_;
  std::string call_;  // empty: the pause follows a write of the game file
  When when_ = When::kAfter;
  int reached_ = -1;  // both FIFOs held open for reading and writing, so no
  int go_ = -1;       // open on either side ever blocks
  bool went_ = false;
};

}  // namespace gearflip::test
