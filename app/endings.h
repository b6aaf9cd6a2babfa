// SPDX-License-Identifier: MIT
// The last screens of every run and the closing show.
#pragma once

namespace gearflip {

class Console;
struct BasicError;
struct Session;

// Each ends the program by throwing ProgramEnd from the show's end.
[[noreturn]] void ShowErrorScreen(Session& session);
[[noreturn]] void ShowQuitScreen(Session& session);
[[noreturn]] void RunExitShow(Session& session);

// After the break key or an error no trap could take: the notice, and one
// key awaited before the program ends.
void ReportBreak(Console& console);
void ReportFatalError(Console& console, const BasicError& error);

}  // namespace gearflip
