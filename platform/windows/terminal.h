// SPDX-License-Identifier: MIT
// The Windows console on handles of the caller's choice: a test hands in a
// screen buffer of its own and the console's input, or pipes.
#pragma once

#include "platform/terminal.h"

namespace gearflip {

// `in` and `out` are HANDLEs. The Terminal does not close them.
Terminal TerminalOnHandles(void* in, void* out);

// Whether the HANDLE is a console's (rather than a file, a pipe or none).
bool IsConsole(void* handle);

}  // namespace gearflip
