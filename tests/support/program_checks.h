// SPDX-License-Identifier: MIT
// Checks shared by the whole-program suites: how a run must end, and what it
// may leave behind in the game's folder.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/pty_session.h"

namespace gearflip::test {

// The names in a folder, to see that a run created or removed nothing.
std::set<std::string> Entries(const std::string& dir);

// Every difference between the two images lies on a patch site, and the
// length is the same.
void ExpectOnlySitesDiffer(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after);

// The menu is up and waiting at the prompt.
void WaitForMenu(PtySession& s);

void ExpectExitedZero(PtySession& s);

// The error screen, then any key, the show and exit status 0.
void ExpectErrorScreenAndEnd(PtySession& s);

}  // namespace gearflip::test
