// SPDX-License-Identifier: MIT
#include "patch/status.h"

namespace gearflip {
namespace {

constexpr std::size_t ProbeSlot(std::string_view id) {
  return static_cast<std::size_t>(SiteById(id).probe_place - 1);
}

// The options judged by one site each: every option but the two groups.
constexpr std::array<Option, 15> kSingleSiteOptions = {
    Option::F, Option::L, Option::N, Option::V, Option::P, Option::M, Option::B, Option::T,
    Option::C, Option::U, Option::O, Option::E, Option::A, Option::G, Option::I};

constexpr char kOptionKeys[kOptionCount + 1] = "FLN#VPMBTCUOESRAGI";

}  // namespace

std::string_view DisplayText(OptionStatus status) {
  switch (status) {
    case OptionStatus::kEnabled: return "ENABLED ";
    case OptionStatus::kDisabled: return "Disabled";
    case OptionStatus::kUnrecognised: break;
  }
  return "";
}

Option OptionOfKey(char key) {
  if (key == '2' || key == '3' || key == '5' || key == '6') return Option::Players;
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    if (kOptionKeys[i] == key) return static_cast<Option>(i);
  }
  return Option::F;  // callers pass option keys only
}

StatusBoard EvaluateStatus(const ProbeBytes& probes) {
  StatusBoard board;

  // Each single-site option: its first site holds the enabled byte or the
  // default byte, or something this build does not know.
  for (Option option : kSingleSiteOptions) {
    const PatchSite& site = SitesOfKey(kOptionKeys[static_cast<std::size_t>(option)]).front();
    const std::uint8_t byte = probes[static_cast<std::size_t>(site.probe_place - 1)];
    if (byte == site.enabled_byte) board[option] = OptionStatus::kEnabled;
    if (byte == site.default_byte) board[option] = OptionStatus::kDisabled;
  }
  if (board[Option::I] == OptionStatus::kEnabled) board.current_units = "50";
  if (board[Option::I] == OptionStatus::kDisabled) board.current_units = "12";

  // The player-count group: LAN2's 6 means four players while LAN1 is off
  // and six while it is on.
  const std::uint8_t lan1 = probes[ProbeSlot("LAN1")];
  const std::uint8_t lan2 = probes[ProbeSlot("LAN2")];
  struct PlayersPair {
    std::uint8_t lan1, lan2;
    OptionStatus status;
    const char* count;
  };
  constexpr PlayersPair kPlayers[] = {
      {0x3C, 2, OptionStatus::kEnabled, "2"},  {0x3C, 3, OptionStatus::kEnabled, "3"},
      {0x75, 6, OptionStatus::kDisabled, "4"}, {0x3C, 5, OptionStatus::kEnabled, "5"},
      {0x3C, 6, OptionStatus::kEnabled, "6"},
  };
  for (const PlayersPair& p : kPlayers) {
    if (lan1 == p.lan1 && lan2 == p.lan2) {
      board[Option::Players] = p.status;
      board.current_players = p.count;
    }
  }

  // The S/R pair: with SR1 on, SR2 is 8 for S plus 2 for R; both off is the
  // shipped pair (117, 8), never (60, 0).
  const std::uint8_t sr1 = probes[ProbeSlot("SR1")];
  const std::uint8_t sr2 = probes[ProbeSlot("SR2")];
  struct ScrollRemixPair {
    std::uint8_t sr1, sr2;
    OptionStatus s, r;
  };
  constexpr ScrollRemixPair kScrollRemix[] = {
      {0x3C, 10, OptionStatus::kEnabled, OptionStatus::kEnabled},
      {0x75, 8, OptionStatus::kDisabled, OptionStatus::kDisabled},
      {0x3C, 8, OptionStatus::kEnabled, OptionStatus::kDisabled},
      {0x3C, 2, OptionStatus::kDisabled, OptionStatus::kEnabled},
  };
  for (const ScrollRemixPair& p : kScrollRemix) {
    if (sr1 == p.sr1 && sr2 == p.sr2) {
      board[Option::S] = p.s;
      board[Option::R] = p.r;
      break;
    }
  }
  return board;
}

}  // namespace gearflip
