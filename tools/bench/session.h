// SPDX-License-Identifier: MIT
// Steps of a benchmark's session with a program in a pseudo-terminal (the
// test support's PtySession): waiting for the program to be done with what
// it was sent, and ending it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "support/pty_session.h"

namespace gearflip::bench {

// The screen texts waited for, as the user reads them: the prompt's row
// under the menu, and the quit screen's third row.
inline const std::string kPromptRow = "Select Option [F,L,N,2,3,5,6,V,P,M,B,T,C,U,O,E,S,R,A,G,I,D,H,Q]?";
inline const std::string kQuitRow = "Press any key to exit...";

// Waits for `program` (the session's child, or one of its own) to have read
// `bytes_read` bytes in all and to be back asleep waiting for a key, with
// all it drew read from the terminal. False after `limit`, a bound against
// hangs far above any step's time.
bool Settle(test::PtySession& t, pid_t program, long long bytes_read = 0,
            std::chrono::steady_clock::duration limit = std::chrono::seconds(20));

// Ends the session's child politely (SIGTERM restores the terminal), then firmly.
void Stop(test::PtySession& t);

}  // namespace gearflip::bench
