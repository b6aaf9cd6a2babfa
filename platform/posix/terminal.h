// SPDX-License-Identifier: MIT
// The Linux terminal on descriptors of the caller's choice: tests hand in
// the two ends of a pseudo-terminal, or pipes. A terminal output is taken
// as a screen whatever TERM says; Terminal::Standard() asks TERM.
#pragma once

#include "platform/terminal.h"

namespace gearflip {

Terminal TerminalOnDescriptors(int in_fd, int out_fd);

}  // namespace gearflip
