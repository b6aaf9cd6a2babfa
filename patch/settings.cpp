// SPDX-License-Identifier: MIT
#include "patch/settings.h"

namespace gearflip {
namespace {

OptionStatus Opposite(bool on) { return on ? OptionStatus::kDisabled : OptionStatus::kEnabled; }

// Keeps the writes of `plan` whose site does not hold its byte yet, in an
// order that never leaves a shared pair unreadable in between: a pair whose
// first site goes back to its shipped byte gets its second site first, so
// that a write cut short leaves a pair the evaluation knows.
WritePlan OnlyWhatDiffers(const WritePlan& plan, const SiteBytes& sites) {
  WritePlan kept;
  for (std::size_t k = 0; k < plan.count; ++k) {
    const SiteWrite& w = plan.writes[k];
    if (sites[w.site] != w.byte) kept.Add(w.site, w.byte);
  }
  if (kept.count == 2) {
    const SiteWrite first = kept.writes[0];
    const SiteWrite second = kept.writes[1];
    const PatchSite& head = kSiteTable[first.site];
    const bool pair = head.owner == kPlayersOwner || head.owner == kScrollRemixOwner;
    if (pair && first.byte == head.default_byte) {
      kept.writes[0] = second;
      kept.writes[1] = first;
    }
  }
  return kept;
}

}  // namespace

WritePlan PlanSwitch(char key, bool on, const StatusBoard& board, const SiteBytes& sites) {
  const Option option = OptionOfKey(key);
  if (board[option] == OptionStatus::kUnrecognised) return {};
  // The board the option's key would turn into the asked state; for S and R
  // the other of the pair keeps its state.
  StatusBoard from = board;
  from[option] = Opposite(on);
  return OnlyWhatDiffers(PlanToggle(key, from), sites);
}

WritePlan PlanPlayerCount(int count, const StatusBoard& board, const SiteBytes& sites) {
  if (board[Option::Players] == OptionStatus::kUnrecognised) return {};
  // Four is the group off, reached by any digit from any other count; every
  // other count is what its digit writes from four.
  const bool stock = count == 4;
  StatusBoard from = board;
  from[Option::Players] = Opposite(!stock);
  const char digit = stock ? '2' : static_cast<char>('0' + count);
  return OnlyWhatDiffers(PlanToggle(digit, from), sites);
}

}  // namespace gearflip
