// SPDX-License-Identifier: MIT
// The selection prompt under the menu and the table of the 44 keys it takes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace gearflip {

class Console;

inline constexpr std::string_view kSelectionPrompt =
    "Select Option [F,L,N,2,3,5,6,V,P,M,B,T,C,U,O,E,S,R,A,G,I,D,H,Q]";

enum class Action { kToggle, kRestore, kHelp, kQuit };

struct KeyEntry {
  char key;      // the one character typed
  Action action;
  char option;   // for a toggle: the upper-case option letter, or the digit
};

// In test order, as the keys appear on the menu.
extern const std::array<KeyEntry, 44> kKeyTable;

// Shows the prompt at the cursor and reads one selection text.
std::u32string ReadSelection(Console& console);

// The entry whose key equals the selection exactly (same length, same
// characters, case and blanks included), or nothing: back to the redraw point.
std::optional<KeyEntry> Dispatch(std::u32string_view selection);

}  // namespace gearflip
