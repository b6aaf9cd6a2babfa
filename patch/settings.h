// SPDX-License-Identifier: MIT
// Bringing an option to a named state instead of turning it over: the bytes
// of that state are the ones the option's own key writes to reach it, and
// only the sites that do not hold them yet are written.
#pragma once

#include "patch/game_file_check.h"
#include "patch/status.h"
#include "patch/toggles.h"

namespace gearflip {

// The writes that bring `option` (any but the player-count group) on or
// off. Empty when every site of the option already holds the bytes of that
// state, and when the option's status is Unrecognised: what is not known is
// left alone, as by its key.
WritePlan PlanSwitch(Option option, bool on, const StatusBoard& board, const SiteBytes& sites);

// The writes that bring the player count to `count`, the stock count or
// one of the group's digits: the pair of that count written as one action,
// also from another count than the stock one.
// Empty when the pair already holds it or the group is Unrecognised.
WritePlan PlanPlayerCount(int count, const StatusBoard& board, const SiteBytes& sites);

}  // namespace gearflip
