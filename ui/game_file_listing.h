// SPDX-License-Identifier: MIT
// The existence listing that flashes on every cycle start: the folder, the
// entries named like the game file, and the free space of its drive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "patch/game_file_finder.h"

namespace gearflip {

class Console;

// Looks for the game file in the current folder and writes its listing at
// the cursor, the entries' rows wrapped for a screen `screen_cols` wide.
// Returns the entry to open; raises FileNotFound when there is none, with
// the folder's row written.
std::string ListGameFile(Console& console, int screen_cols);

// The listed entries of `finding` and the free bytes, after the folder's row.
void DrawListing(Console& console, const GameFileFinding& finding, std::uint64_t free_bytes, int screen_cols);

// The 18-column entry of the listing for a folder entry.
std::string ListingEntry(std::string_view entry_name, bool is_directory);

}  // namespace gearflip
