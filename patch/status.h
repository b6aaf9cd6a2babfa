// SPDX-License-Identifier: MIT
// The per-cycle record of what the game file says about every option, built
// afresh from the 19 probe bytes on every cycle start and never kept longer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "patch/options.h"
#include "patch/site_table.h"

namespace gearflip {

enum class OptionStatus { kUnrecognised, kEnabled, kDisabled };

// "ENABLED " (with its trailing blank), "Disabled", or nothing at all.
std::string_view DisplayText(OptionStatus status);

struct StatusBoard {
  std::array<OptionStatus, kOptionCount> status{};  // all Unrecognised
  std::string current_players;                      // "2".."6", or empty
  std::string current_units;                        // "12", "50", or empty

  OptionStatus operator[](Option o) const { return status[static_cast<std::size_t>(o)]; }
  OptionStatus& operator[](Option o) { return status[static_cast<std::size_t>(o)]; }
};

using ProbeBytes = std::array<std::uint8_t, kProbeCount>;

// Pure: the same 19 bytes always give the same board.
StatusBoard EvaluateStatus(const ProbeBytes& probes);

}  // namespace gearflip
