// SPDX-License-Identifier: MIT
#include "ui/help.h"

#include "ui/run_command.h"

namespace gearflip {

// Hands kHelpCommand to RunCommand with the caller's console and tone generator.
void LaunchHelp(Console& console, ToneGenerator& tones) { RunCommand(console, tones, kHelpCommand); }

}  // namespace gearflip
