// SPDX-License-Identifier: MIT
// The last screens of every run and the closing show.
#pragma once

#include <vector>

namespace gearflip {

class Console;
struct BasicError;
struct Session;

// One tone of the closing show: a frequency and a duration in clock ticks.
struct ShowTone {
  int frequency_hz;
  float duration_ticks;
};

// The closing show's tone sweeps, in the order they are played.
const std::vector<ShowTone>& ExitShowTones();

// Each ends the program by throwing ProgramEnd from the show's end.
[[noreturn]] void ShowErrorScreen(Session& session);
[[noreturn]] void ShowQuitScreen(Session& session);
[[noreturn]] void RunExitShow(Session& session);

// After the break key or an error no trap could take: the notice, and one
// key awaited before the program ends.
void ReportBreak(Console& console);
void ReportFatalError(Console& console, const BasicError& error);

}  // namespace gearflip
