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

WritePlan PlanSwitch(Option option, bool on, const StatusBoard& board, const SiteBytes& sites) {
  if (board[option] == OptionStatus::kUnrecognised) return {};
  // The board the option's key would turn into the asked state; for S and R
  // the other of the pair keeps its state.
  StatusBoard from = board;
  from[option] = Opposite(on);
  return OnlyWhatDiffers(PlanToggle(EntryOf(option).keys.front(), from), sites);
}

WritePlan PlanPlayerCount(int count, const StatusBoard& board, const SiteBytes& sites) {
  if (board[Option::Players] == OptionStatus::kUnrecognised) return {};
  // The stock count is the group off, reached by any digit from any other
  // count; every other count is what its digit writes from the stock one.
  const bool stock = count == kStockPlayers;
  StatusBoard from = board;
  from[Option::Players] = Opposite(!stock);
  const char digit = stock ? PlayerDigits().front() : static_cast<char>('0' + count);
  return OnlyWhatDiffers(PlanToggle(digit, from), sites);
}

}  // namespace gearflip
