// SPDX-License-Identifier: MIT
#include "patch/toggles.h"

namespace gearflip {
namespace {

constexpr std::size_t kLan1 = SiteIndex("LAN1");
constexpr std::size_t kLan2 = SiteIndex("LAN2");
constexpr std::size_t kSr1 = SiteIndex("SR1");
constexpr std::size_t kSr2 = SiteIndex("SR2");

// The digit counts only while the group is off: with three players set, pressing 5 goes back to
// four, and a second 5 sets five. An unrecognised status gives an empty plan.
WritePlan PlanPlayers(char digit, OptionStatus players) {
  WritePlan plan;
  if (players == OptionStatus::kEnabled) {
    // Any digit turns the group off: back to the stock count of four.
    plan.Add(kLan1, kSiteTable[kLan1].default_byte);
    plan.Add(kLan2, kSiteTable[kLan2].default_byte);
  } else if (players == OptionStatus::kDisabled) {
    plan.Add(kLan1, kSiteTable[kLan1].enabled_byte);
    plan.Add(kLan2, static_cast<std::uint8_t>(digit - '0'));
  }
  return plan;
}

// One step of the S/R chains: from the two statuses, the pair to write.
struct ScrollRemixStep {
  OptionStatus s, r;
  std::uint8_t sr1, sr2;
};
constexpr OptionStatus kOn = OptionStatus::kEnabled;
constexpr OptionStatus kOff = OptionStatus::kDisabled;
// Each row flips the pressed key's option and keeps the other, in the encoding EvaluateStatus
// reads. From both on (0x3C, 10), S leaves R alone as (0x3C, 2). Turning the last one off must
// write (0x75, 8), since (0x3C, 0) would be read as unrecognised.
constexpr ScrollRemixStep kKeyS[] = {
    {kOn, kOn, 0x3C, 2}, {kOn, kOff, 0x75, 8}, {kOff, kOff, 0x3C, 8}, {kOff, kOn, 0x3C, 10}};
constexpr ScrollRemixStep kKeyR[] = {
    {kOn, kOn, 0x3C, 8}, {kOn, kOff, 0x3C, 10}, {kOff, kOff, 0x3C, 2}, {kOff, kOn, 0x75, 8}};

WritePlan PlanScrollRemix(char key, const StatusBoard& board) {
  WritePlan plan;
  for (const ScrollRemixStep& step : (key == 'S' ? kKeyS : kKeyR)) {
    if (board[Option::S] == step.s && board[Option::R] == step.r) {
      plan.Add(kSr1, step.sr1);
      plan.Add(kSr2, step.sr2);
      break;
    }
  }
  return plan;
}

}  // namespace

WritePlan PlanToggle(char key, const StatusBoard& board) {
  const Option option = OptionOfKey(key);
  if (option == Option::Players) return PlanPlayers(key, board[option]);
  if (option == Option::S || option == Option::R) return PlanScrollRemix(key, board);

  WritePlan plan;
  const OptionStatus status = board[option];
  if (status == OptionStatus::kUnrecognised) return plan;
  for (const PatchSite& site : SitesOfKey(key)) {
    // The subtraction gives an index only if SitesOfKey hands out elements of kSiteTable itself;
    // copies would break it.
    const auto index = static_cast<std::size_t>(&site - kSiteTable.data());
    plan.Add(index, status == OptionStatus::kEnabled ? site.default_byte : site.enabled_byte);
  }
  return plan;
}

WritePlan PlanRestore() {
  WritePlan plan;
  for (std::size_t i = 0; i < kSiteCount; ++i) plan.Add(i, kSiteTable[i].default_byte);
  return plan;
}

void ApplyWrites(const WritePlan& plan, SiteBuffers& buffers, TargetFile& file) {
  // An empty plan returns before the length check, so a key that changes nothing cannot raise an
  // error here.
  if (plan.count == 0) return;
  file.ConfirmLength();
  for (std::size_t k = 0; k < plan.count; ++k) {
    const SiteWrite& w = plan.writes[k];
    // Set also marks the buffer full; WriteAt returns without writing when it is not.
    buffers[w.site].Set(w.byte);
    file.WriteAt(kSiteTable[w.site].position, buffers[w.site]);
  }
  file.Flush();
}

}  // namespace gearflip
