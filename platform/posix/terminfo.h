// SPDX-License-Identifier: MIT
// The system's terminfo database, asked once about the terminal TERM names:
// only what decides how the screen is drawn.
#pragma once

#include "common/terminal_facts.h"

namespace gearflip::posix {

// The entry's part of the facts (`described` and the capabilities) for
// `term`, TERM's value (null or empty finds nothing); the environment's part
// is the caller's to fill. Writes nothing anywhere, whatever the database
// holds.
TerminalFacts ReadTerminfo(const char* term);

}  // namespace gearflip::posix
