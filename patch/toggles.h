// SPDX-License-Identifier: MIT
// What an option key or the restore writes, decided from the current cycle's
// StatusBoard alone, and the writing itself: one byte per site, in table
// order, then one flush to the disk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "patch/options.h"
#include "patch/site_table.h"
#include "patch/status.h"
#include "patch/target_file.h"

namespace gearflip {

struct SiteWrite {
  std::size_t site = 0;  // index into the site table
  std::uint8_t byte = 0;
};

struct WritePlan {
  std::array<SiteWrite, kSiteCount> writes{};
  std::size_t count = 0;
  void Add(std::size_t site, std::uint8_t byte) { writes[count++] = SiteWrite{site, byte}; }
};

// The writes of an option key: an upper-case option letter, or one of the
// digits of the player-count group. Empty when the option's status is Unrecognised.
WritePlan PlanToggle(char key, const StatusBoard& board);
// The default byte of every site, in table order, whatever the file holds.
WritePlan PlanRestore();

// Sets each site's buffer and writes it, in the plan's order; a failed write
// raises at once and leaves the rest unwritten. An action that wrote ends
// with the flush to disk.
void ApplyWrites(const WritePlan& plan, SiteBuffers& buffers, TargetFile& file);

// One action's writes as a whole, for the menu and the commands for scripts
// alike: a signal that would end the program waits until every write of the
// plan is made and flushed, so that no signal leaves the file half-toggled,
// and the file's lock is held for them (taken here unless the caller holds
// it), so that no other Gearflip's action lands in between. Nothing when
// the plan is empty.
void WriteAsAWhole(const WritePlan& plan, SiteBuffers& buffers, TargetFile& file);

}  // namespace gearflip
