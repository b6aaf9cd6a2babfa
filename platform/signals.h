// SPDX-License-Identifier: MIT
// The break key and the signals that end the program, as the portable code
// sees them. The platform folder holds the handlers and their state.
#pragma once

namespace gearflip::signals {

// Installs the handlers once: the break key, and the signals that end the
// program (restore the terminal first, then end as the signal says).
void Install();

bool BreakPending();
void ClearBreak();

// Holds off the signals that would end the program while alive, so that the
// writes of one action are made as a whole; one that came meanwhile ends it
// when the guard ends. The break key is only noted, and looked at between
// actions. Not nested.
class Deferral {
 public:
  Deferral();
  ~Deferral();
  Deferral(const Deferral&) = delete;
  Deferral& operator=(const Deferral&) = delete;
};

}  // namespace gearflip::signals
