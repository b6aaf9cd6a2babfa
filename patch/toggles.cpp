// SPDX-License-Identifier: MIT
#include "patch/toggles.h"

#include "platform/signals.h"

namespace gearflip {
namespace {

std::size_t IndexOf(const PatchSite& site) { return static_cast<std::size_t>(&site - kSiteTable.data()); }

WritePlan PlanPlayers(char digit, OptionStatus players) {
  const std::span<const PatchSite> sites = SitesOf(Option::Players);
  WritePlan plan;
  if (players == OptionStatus::kEnabled) {
    // Any digit turns the group off: back to the stock count of four.
    plan.Add(IndexOf(sites[0]), sites[0].default_byte);
    plan.Add(IndexOf(sites[1]), sites[1].default_byte);
  } else if (players == OptionStatus::kDisabled) {
    plan.Add(IndexOf(sites[0]), sites[0].enabled_byte);
    plan.Add(IndexOf(sites[1]), static_cast<std::uint8_t>(digit - '0'));
  }
  return plan;
}

// The pair's bits with the option of `entry` turned over, the other kept;
// nothing while either is unrecognised.
WritePlan PlanPairBit(const OptionEntry& entry, const StatusBoard& board) {
  const std::span<const PatchSite> sites = SitesOf(entry.option);
  unsigned bits = 0;
  for (const OptionEntry& e : kOptions) {
    if (e.rule != Rule::kPairBit) continue;
    if (board[e.option] == OptionStatus::kUnrecognised) return {};
    if (board[e.option] == OptionStatus::kEnabled) bits |= e.pair_bit;
  }
  bits ^= entry.pair_bit;
  WritePlan plan;
  if (bits == 0) {
    plan.Add(IndexOf(sites[0]), sites[0].default_byte);
    plan.Add(IndexOf(sites[1]), sites[1].default_byte);
  } else {
    plan.Add(IndexOf(sites[0]), sites[0].enabled_byte);
    plan.Add(IndexOf(sites[1]), static_cast<std::uint8_t>(bits));
  }
  return plan;
}

}  // namespace

WritePlan PlanToggle(char key, const StatusBoard& board) {
  const std::optional<Option> option = OptionOfKey(key);
  if (!option) return {};
  const OptionEntry& entry = EntryOf(*option);
  switch (entry.rule) {
    case Rule::kPlayerCount: return PlanPlayers(key, board[*option]);
    case Rule::kPairBit: return PlanPairBit(entry, board);
    case Rule::kOneSite: break;
  }
  WritePlan plan;
  const OptionStatus status = board[*option];
  if (status == OptionStatus::kUnrecognised) return plan;
  for (const PatchSite& site : SitesOf(*option)) {
    plan.Add(IndexOf(site), status == OptionStatus::kEnabled ? site.default_byte : site.enabled_byte);
  }
  return plan;
}

WritePlan PlanRestore() {
  WritePlan plan;
  for (std::size_t i = 0; i < kSiteCount; ++i) plan.Add(i, kSiteTable[i].default_byte);
  return plan;
}

void ApplyWrites(const WritePlan& plan, SiteBuffers& buffers, TargetFile& file) {
  if (plan.count == 0) return;
  for (std::size_t k = 0; k < plan.count; ++k) {
    const SiteWrite& w = plan.writes[k];
    buffers[w.site].Set(w.byte);
    file.WriteAt(kSiteTable[w.site].position, buffers[w.site]);
  }
  file.Flush();
}

void WriteAsAWhole(const WritePlan& plan, SiteBuffers& buffers, TargetFile& file) {
  if (plan.count == 0) return;
  // The lock keeps another Gearflip's action out of these writes. A caller
  // that planned under it (the command line) holds it already and keeps it;
  // the menu, whose plan comes from its cycle start, holds it for the writes
  // alone, and lets it go on a failure too: its error screen keeps the file
  // open, and must not keep others waiting.
  const bool took = !file.Locked();
  if (took) file.Lock();
  try {
    // What the whole action needs held is taken here, once, and let go only
    // after the flush.
    signals::Deferral hold;
    ApplyWrites(plan, buffers, file);
  } catch (...) {
    if (took) file.Unlock();
    throw;
  }
  if (took) file.Unlock();
}

}  // namespace gearflip
