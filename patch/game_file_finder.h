// SPDX-License-Identifier: MIT
// Which entry of a folder is the game file: GAME.NEW in any letter case, as
// on the game's own platform, not marked hidden or system, the exact name
// first. Pure: it judges a listing that someone else read.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gearflip {

constexpr std::string_view kGameFileName = "GAME.NEW";

// One entry of a folder as the scan gave it.
struct FolderEntry {
  std::string name;
  bool is_directory = false;
  bool hidden_or_system = false;
};

// What became of an entry named like the game file.
enum class EntryFate {
  kChosen,
  kHidden,       // marked hidden or system: neither listed nor opened
  kCaseVariant,  // listed, but another entry of the name was chosen
};

struct FoundEntry {
  FolderEntry entry;
  EntryFate fate = EntryFate::kCaseVariant;
};

struct GameFileFinding {
  std::vector<FoundEntry> entries;    // every entry named GAME.NEW in any letter case, in folder order
  std::optional<std::size_t> chosen;  // into `entries`; nothing when every one is hidden, or none is there

  bool Found() const { return chosen.has_value(); }
  const std::string& ChosenName() const { return entries[*chosen].entry.name; }
  bool OnlyHidden() const { return !entries.empty() && !chosen; }
};

// Whether a folder entry bears the game file's name in any letter case: the
// scan looks closer only at these.
bool NamedLikeGameFile(std::string_view entry_name);

// Judges the entries of a folder; those not named like the game file are
// left out. The exact name wins over a case variant beside it, in any
// order; among variants alone, the first.
GameFileFinding FindGameFile(std::span<const FolderEntry> entries);

}  // namespace gearflip
