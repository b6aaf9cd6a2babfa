// SPDX-License-Identifier: MIT
// The 18 options of the menu, in its order: the keys that toggle each one,
// its name on the command line, the text of its menu row and the sites it
// owns. The menu, the prompt, the status evaluation, the toggles and the
// commands for scripts all read this table; which byte goes where stays the
// site table's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "patch/site_table.h"

namespace gearflip {

// The options in menu order.
enum class Option : std::size_t { F, L, N, Players, V, P, M, B, T, C, U, O, E, S, R, A, G, I };
constexpr std::size_t kOptionCount = 18;

// How an option's sites tell its state and take a new one.
enum class Rule {
  kOneSite,      // its first site holds the enabled byte or the default byte
  kPlayerCount,  // LAN1 switches the group on, LAN2 holds the count its digit chose
  kPairBit,      // the S/R pair: SR1 switches, SR2 sums the bits of the options on
};

// The value a row shows after its text, in the hot colour.
enum class Current { kNone, kPlayers, kUnits };

struct OptionEntry {
  Option option;
  std::string_view keys;  // the keys that toggle it: its letter, or the group's digits
  std::string_view name;  // on the command line
  char owner;             // of its sites in the site table
  Rule rule;
  std::uint8_t pair_bit;  // kPairBit: its part of SR2's byte while SR1 is on
  Current current;
  std::string_view text;  // its menu row after " : "; the character after each '[' is a hot key
};

inline constexpr std::array<OptionEntry, kOptionCount> kOptions = {{
    {Option::F, "F", "F", 'F', Rule::kOneSite, 0, Current::kNone,
     "ENABLE Capture the [F]lag Mode for Multiplayer Games with AI Players"},
    {Option::L, "L", "L", 'L', Rule::kOneSite, 0, Current::kNone,
     "DISABLE Human Players Check for [L]AN Multiplayer Games"},
    {Option::N, "N", "N", 'N', Rule::kOneSite, 0, Current::kNone, "SHOW True Civilian and Civilian Object [N]ames"},
    // Each digit sets its count while the group is off (the stock count of
    // four); while it is on, any of them sets it back to four.
    {Option::Players, "2356", "players", kPlayersOwner, Rule::kPlayerCount, 0, Current::kPlayers,
     "ALLOW [2]/[3]/[5]/[6] Player LAN Multiplayer Games"},
    // No closing bracket after this row's hot letter, as the menu always was.
    {Option::V, "V", "V", 'V', Rule::kOneSite, 0, Current::kNone, "USE Three Point Turn Logic for Wheeled [Vehicles"},
    {Option::P, "P", "P", 'P', Rule::kOneSite, 0, Current::kNone, "ALLOW Separate Helipad [P]urchase Without Helicopter"},
    {Option::M, "M", "M", 'M', Rule::kOneSite, 0, Current::kNone, "ALLOW Undeploy of Construction Yard Back to [M]CV"},
    {Option::B, "B", "B", 'B', Rule::kOneSite, 0, Current::kNone, "DISABLE Building [B]ib Pieces for Buildings"},
    {Option::T, "T", "T", 'T', Rule::kOneSite, 0, Current::kNone, "ALLOW Normal Targeting of [T]rees"},
    {Option::C, "C", "C", 'C', Rule::kOneSite, 0, Current::kNone, "[C]ombat (Note: Effect Currently Unknown)"},
    {Option::U, "U", "U", 'U', Rule::kOneSite, 0, Current::kNone, "EMPLOY Smarter Self-Defense Logic for [U]nits"},
    {Option::O, "O", "O", 'O', Rule::kOneSite, 0, Current::kNone, "DISABLE Tiberium Spawning and [O]verrun"},
    {Option::E, "E", "E", 'E', Rule::kOneSite, 0, Current::kNone, "USE Beta Version Sound [E]ffects"},
    // With SR1 on, SR2 is 8 for S plus 2 for R; both off is the shipped
    // pair, never SR1 on with SR2 at 0.
    {Option::S, "S", "S", kScrollRemixOwner, Rule::kPairBit, 8, Current::kNone,
     "DISABLE Mouse Map [S]crolling Over \"Options\" and \"Sidebar\" Tabs"},
    {Option::R, "R", "R", kScrollRemixOwner, Rule::kPairBit, 2, Current::kNone, "USE Alternate [R]emix Music Scores"},
    {Option::A, "A", "A", 'A', Rule::kOneSite, 0, Current::kNone, "DISABLE AI Players [A]lliance for Multiplayer Games"},
    {Option::G, "G", "G", 'G', Rule::kOneSite, 0, Current::kNone, "DISABLE Music Muting for Multiplayer [G]ames"},
    // I1's two bytes are the unit limit itself, 12 or 50.
    {Option::I, "I", "I", 'I', Rule::kOneSite, 0, Current::kUnits,
     "[I]NCREASE Multiplayer Games Max Unit Count With Bases"},
}};

// The player count while the group is off: LAN2's shipped byte stands for
// four players while LAN1 holds its shipped byte.
constexpr int kStockPlayers = 4;

constexpr const OptionEntry& EntryOf(Option option) { return kOptions[static_cast<std::size_t>(option)]; }

// The option a key toggles (an upper-case option letter, or a digit of the
// player-count group); nothing for any other character.
constexpr std::optional<Option> OptionOfKey(char key) {
  for (const OptionEntry& entry : kOptions) {
    if (entry.keys.find(key) != std::string_view::npos) return entry.option;
  }
  return std::nullopt;
}

// The option a command-line name stands for, letter case aside.
std::optional<Option> OptionNamed(std::string_view name);

// The sites an option writes, in table order: the player-count group's
// digits give LAN1, LAN2; S and R give SR1, SR2; a key of no option gives
// none.
std::span<const PatchSite> SitesOf(Option option);
std::span<const PatchSite> SitesOfKey(char key);

// The keys of the player-count group, the digits of the counts they set.
constexpr std::string_view PlayerDigits() { return EntryOf(Option::Players).keys; }

// Whether SR2's byte, with SR1 on, is one the S/R pair writes: a sum of the
// pair's bits, not none of them.
constexpr bool IsPairSum(std::uint8_t sr2) {
  const unsigned all = EntryOf(Option::S).pair_bit | EntryOf(Option::R).pair_bit;
  return sr2 != 0 && (sr2 & ~all) == 0;
}

// A row's text for output that is not the screen: no brackets ("ENABLE
// Capture the Flag Mode for Multiplayer Games with AI Players").
std::string OptionDescription(Option option);

namespace option_table_checks {
constexpr bool InMenuOrder() {
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    if (static_cast<std::size_t>(kOptions[i].option) != i) return false;
  }
  return true;
}
// The keys a row marks hot are the keys that toggle it, in the same order.
constexpr bool HotKeysAreTheKeys() {
  for (const OptionEntry& entry : kOptions) {
    std::size_t k = 0;
    for (std::size_t i = 0; i + 1 < entry.text.size(); ++i) {
      if (entry.text[i] != '[') continue;
      if (k == entry.keys.size() || entry.text[i + 1] != entry.keys[k]) return false;
      ++k;
    }
    if (k != entry.keys.size()) return false;
  }
  return true;
}
constexpr bool NoKeyTwice() {
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    for (char key : kOptions[i].keys) {
      if (OptionOfKey(key) != kOptions[i].option) return false;
    }
  }
  return true;
}
static_assert(InMenuOrder(), "the table lists the options in menu order");
static_assert(HotKeysAreTheKeys(), "a row's hot keys are the option's keys");
static_assert(NoKeyTwice(), "each key toggles one option");
}  // namespace option_table_checks

}  // namespace gearflip
