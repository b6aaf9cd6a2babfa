// SPDX-License-Identifier: MIT
#include "patch/status.h"

namespace gearflip {
namespace {

std::uint8_t ProbeOf(const ProbeBytes& probes, const PatchSite& site) {
  return probes[static_cast<std::size_t>(site.probe_place - 1)];
}

}  // namespace

std::string_view DisplayText(OptionStatus status) {
  switch (status) {
    case OptionStatus::kEnabled: return "ENABLED ";
    case OptionStatus::kDisabled: return "Disabled";
    case OptionStatus::kUnrecognised: break;
  }
  return "";
}

StatusBoard EvaluateStatus(const ProbeBytes& probes) {
  StatusBoard board;
  for (const OptionEntry& entry : kOptions) {
    const std::span<const PatchSite> sites = SitesOf(entry.option);
    OptionStatus& status = board[entry.option];
    const std::uint8_t first = ProbeOf(probes, sites[0]);
    switch (entry.rule) {
      case Rule::kOneSite:
        // The first site holds the enabled byte or the default byte, or
        // something this build does not know.
        if (first == sites[0].enabled_byte) status = OptionStatus::kEnabled;
        if (first == sites[0].default_byte) status = OptionStatus::kDisabled;
        if (entry.current == Current::kUnits && status != OptionStatus::kUnrecognised) {
          board.current_units = std::to_string(first);
        }
        break;
      case Rule::kPlayerCount: {
        // LAN2's shipped byte means four players while LAN1 is off, and the
        // count of its own digit while LAN1 is on.
        const std::uint8_t count = ProbeOf(probes, sites[1]);
        if (first == sites[0].default_byte && count == sites[1].default_byte) {
          status = OptionStatus::kDisabled;
          board.current_players = std::to_string(kStockPlayers);
        }
        for (char digit : entry.keys) {
          if (first == sites[0].enabled_byte && count == digit - '0') {
            status = OptionStatus::kEnabled;
            board.current_players = std::string(1, digit);
          }
        }
        break;
      }
      case Rule::kPairBit: {
        // Both off is the shipped pair; with SR1 on, SR2 holds the bits of
        // the options on, at least one of them.
        const std::uint8_t bits = ProbeOf(probes, sites[1]);
        if (first == sites[0].default_byte && bits == sites[1].default_byte) status = OptionStatus::kDisabled;
        if (first == sites[0].enabled_byte && IsPairSum(bits)) {
          status = (bits & entry.pair_bit) != 0 ? OptionStatus::kEnabled : OptionStatus::kDisabled;
        }
        break;
      }
    }
  }
  return board;
}

}  // namespace gearflip
