// SPDX-License-Identifier: MIT
#include "session.h"

#include <signal.h>

#include "proc_readers.h"

namespace gearflip::bench {

bool Settle(test::PtySession& t, pid_t program, long long bytes_read, std::chrono::steady_clock::duration limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + limit;
  for (;;) {
    t.Pump(1);
    if (BytesRead(program) >= bytes_read && WaitingForKey(program)) {
      // A frame may still be on its way through the terminal: read until it
      // stays quiet, then make sure nothing woke the program meanwhile.
      t.Drain(std::chrono::milliseconds(30));
      if (WaitingForKey(program)) return true;
    }
    if (Clock::now() >= end) return false;
  }
}

void Stop(test::PtySession& t) {
  using namespace std::chrono_literals;
  if (t.WaitExit(0ms)) return;
  t.Signal(SIGTERM);
  if (!t.WaitExit(2s)) {
    t.Signal(SIGKILL);
    t.WaitExit(2s);
  }
}

}  // namespace gearflip::bench
