// SPDX-License-Identifier: MIT
// The one working screen: title, header, 18 option rows with their status,
// description and hot letter, and the row of general choices.
#pragma once

#include "patch/status.h"

namespace gearflip {

class Console;

// The authorship line under the title.
inline constexpr const char* kAuthorshipLine =
    "By the Gearflip developers - keep a backup copy of GAME.NEW before patching";

// Clears the screen and draws the menu from `board`. Leaves the cursor at
// column 1 of row 24 in colours 7 on 0, where the prompt goes.
void DrawMenu(Console& console, const StatusBoard& board);

}  // namespace gearflip
