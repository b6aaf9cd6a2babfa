// SPDX-License-Identifier: MIT
#include "ui/help.h"

#include "platform/command.h"

namespace gearflip {

void LaunchHelp(Console& console, ToneGenerator& tones) { RunCommand(console, tones, kHelpCommand); }

}  // namespace gearflip
