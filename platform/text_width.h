// SPDX-License-Identifier: MIT
// How many columns the terminal gives a character, as the platform's own
// character tables tell.
#pragma once

namespace gearflip {

// 1 for an ordinary character, 0 for one that takes no column, 2 for a wide
// one, -1 for one the platform does not know.
int TerminalCellWidth(char32_t ch);

}  // namespace gearflip
