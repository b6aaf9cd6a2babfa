// SPDX-License-Identifier: MIT
#include "patch/game_file_finder.h"

#include "common/letter_case.h"

namespace gearflip {

// Picks the game file from a folder listing in one pass, keeping each matching entry with its
// fate, so that a caller can tell a hidden file from a missing one.
bool NamedLikeGameFile(std::string_view entry_name) { return SameAnyCase(entry_name, kGameFileName); }

GameFileFinding FindGameFile(std::span<const FolderEntry> entries) {
  GameFileFinding finding;
  for (const FolderEntry& entry : entries) {
    if (!NamedLikeGameFile(entry.name)) continue;
    FoundEntry found{entry, entry.hidden_or_system ? EntryFate::kHidden : EntryFate::kCaseVariant};
    finding.entries.push_back(std::move(found));
    if (entry.hidden_or_system) continue;
    const std::size_t here = finding.entries.size() - 1;
    if (!finding.chosen || entry.name == kGameFileName) {
      // For game.new followed by GAME.NEW, entry 0 is chosen first, then falls back to
      // kCaseVariant as entry 1 takes over.
      if (finding.chosen) finding.entries[*finding.chosen].fate = EntryFate::kCaseVariant;
      finding.chosen = here;
      finding.entries[here].fate = EntryFate::kChosen;
    }
  }
  return finding;
}

}  // namespace gearflip
