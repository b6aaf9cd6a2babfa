// SPDX-License-Identifier: MIT
// The one loop of the program: the cycle start that reads the game file back,
// the redraw point that shows the menu and takes one selection, and the two
// ways out, the quit path and the error path.
#pragma once

#include <string>

#include "patch/status.h"
#include "patch/target_file.h"

namespace gearflip {

class Console;
class ToneGenerator;

enum class Trap { kNotArmed, kArmed, kSpent };

// The working state that every cycle start resets, plus the services.
struct Session {
  Console& console;
  ToneGenerator& tones;
  TargetFile file;
  SiteBuffers buffers{};
  StatusBoard board;
  std::u32string selection;
  Trap trap = Trap::kNotArmed;

  Session(Console& c, ToneGenerator& t) : console(c), tones(t) {}
};

enum class Next { kCycleStart, kRedrawPoint, kQuitPath, kErrorPath };

// Runs until the program ends: returns only by an exception (ProgramEnd,
// BreakKey, InputEnded, or an error the trap could not take).
void RunMainCycle(Session& session);

Next RunCycleStart(Session& session);
Next RunRedrawPoint(Session& session);

}  // namespace gearflip
