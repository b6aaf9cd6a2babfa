// SPDX-License-Identifier: MIT
#include "app/cycle.h"

#include <exception>

#include "app/endings.h"
#include "patch/toggles.h"
#include "console/console.h"
#include "common/errors.h"
#include "ui/game_file_listing.h"
#include "ui/help.h"
#include "ui/menu.h"
#include "ui/prompt.h"

namespace gearflip {

namespace {

// The cycle start from the existence check on: the listing drawn, the file
// opened, its length checked and its probe bytes read.
Next ListOpenAndProbe(Session& s) {
  // The listing must come first: it is what keeps the open from ever being
  // tried on a file that is not there.
  const std::string entry = ListGameFile(s.console, kScreenCols);
  s.file.OpenReadWrite(entry);
  if (s.file.LengthAtOpen() != kGameFileLength) return Next::kErrorPath;

  for (SiteBuffer& b : s.buffers) b.Set(0x20);
  ProbeBytes probes{};
  for (std::size_t k = 0; k < kProbeCount; ++k) {
    const std::size_t site = kProbeSites[k];
    s.file.ReadAt(kSiteTable[site].position, s.buffers[site]);
    probes[k] = s.buffers[site].byte;
  }
  s.board = EvaluateStatus(probes);
  return Next::kRedrawPoint;
}

}  // namespace

Next RunCycleStart(Session& s) {
  s.console.ClearScreen();

  // The reset: nothing of the last cycle survives but the file's bytes.
  s.file.Close();
  for (SiteBuffer& b : s.buffers) b.Clear();
  s.board = StatusBoard{};
  s.selection.clear();

  s.trap = Trap::kArmed;

  // The listing flashes on every cycle, as it always has, before the menu
  // or the error screen. It goes out once the file has been read, however
  // the cycle start ends, so that the menu's frame follows it within
  // microseconds: a write to a terminal that has just been written to costs
  // the kernel less (about 5 µs on a pty) than one after a pause.
  Next next = Next::kErrorPath;
  try {
    next = ListOpenAndProbe(s);
  } catch (...) {
    s.console.Flush();
    throw;
  }
  s.console.Flush();
  return next;
}

Next RunRedrawPoint(Session& s) {
  DrawMenu(s.console, s.board);
  s.selection = ReadSelection(s.console);
  const std::optional<KeyEntry> entry = Dispatch(s.selection);
  if (!entry) return Next::kRedrawPoint;
  switch (entry->action) {
    case Action::kToggle:
      WriteAsAWhole(PlanToggle(entry->option, s.board), s.buffers, s.file);
      return Next::kCycleStart;
    case Action::kRestore:
      WriteAsAWhole(PlanRestore(), s.buffers, s.file);
      return Next::kCycleStart;
    case Action::kHelp:
      LaunchHelp(s.console, s.tones);
      return Next::kCycleStart;
    case Action::kQuit:
      return Next::kQuitPath;
  }
  return Next::kRedrawPoint;
}

void RunMainCycle(Session& s) {
  try {
    Next next = Next::kCycleStart;
    for (;;) {
      s.console.CheckBreak();
      switch (next) {
        case Next::kCycleStart: next = RunCycleStart(s); break;
        case Next::kRedrawPoint: next = RunRedrawPoint(s); break;
        case Next::kQuitPath: ShowQuitScreen(s);
        case Next::kErrorPath: ShowErrorScreen(s);  // the wrong length: the trap stays armed
      }
    }
  } catch (const BasicError&) {
    if (s.trap != Trap::kArmed) throw;
    s.trap = Trap::kSpent;
    ShowErrorScreen(s);
  } catch (const std::bad_alloc&) {
    if (s.trap != Trap::kArmed) throw BasicError(ErrorCode::OutOfMemory, "cycle");
    s.trap = Trap::kSpent;
    ShowErrorScreen(s);
  }
}

}  // namespace gearflip
