// SPDX-License-Identifier: MIT
#include "patch/site_table.h"

namespace gearflip {

namespace {

// Maps an option key to its slice of the site table without a search at run time. The runs are
// counted at compile time, a check then proves them unbroken, and SitesOfKey relies on that to
// return one span.
struct Run {
  std::uint8_t first = 0;
  std::uint8_t count = 0;
};

// Each owner's run of sites, found once, at compile time.
constexpr std::array<Run, 128> kRunOfOwner = [] {
  std::array<Run, 128> runs{};
  for (std::size_t i = 0; i < kSiteCount; ++i) {
    Run& run = runs[static_cast<unsigned char>(kSiteTable[i].owner)];
    if (run.count == 0) run.first = static_cast<std::uint8_t>(i);
    ++run.count;
  }
  return runs;
}();

constexpr bool EachOwnersSitesSitTogether() {
  for (std::size_t i = 0; i < kSiteCount; ++i) {
    const Run run = kRunOfOwner[static_cast<unsigned char>(kSiteTable[i].owner)];
    // An owner with sites at 0, 1 and 5 would have first 0 and count 3, so index 5 fails here.
    if (i < run.first || i >= std::size_t{run.first} + run.count) return false;
  }
  return true;
}
static_assert(EachOwnersSitesSitTogether(), "an owner's sites are one run of the table");

}  // namespace

std::span<const PatchSite> SitesOfOwner(char owner) {
  const auto code = static_cast<unsigned char>(owner);
  if (code >= kRunOfOwner.size()) return {};
  const Run run = kRunOfOwner[code];
  return std::span<const PatchSite>(kSiteTable).subspan(run.first, run.count);
}

}  // namespace gearflip
