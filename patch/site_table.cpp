// SPDX-License-Identifier: MIT
#include "patch/site_table.h"

namespace gearflip {

std::span<const PatchSite> SitesOfKey(char key) {
  char owner = key;
  if (key == '2' || key == '3' || key == '5' || key == '6') owner = kPlayersOwner;
  if (key == 'S' || key == 'R') owner = kScrollRemixOwner;
  std::size_t first = kSiteCount;
  std::size_t count = 0;
  for (std::size_t i = 0; i < kSiteCount; ++i) {
    if (kSiteTable[i].owner != owner) continue;
    if (first == kSiteCount) first = i;
    ++count;
  }
  if (count == 0) return {};
  return std::span<const PatchSite>(kSiteTable).subspan(first, count);
}

}  // namespace gearflip
