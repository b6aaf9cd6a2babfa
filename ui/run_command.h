// SPDX-License-Identifier: MIT
// One command line run to its end through the command interpreter, the
// terminal and the sound handed over to it meanwhile.
#pragma once

#include <cstddef>
#include <string_view>

namespace gearflip {

class Console;
class ToneGenerator;

constexpr std::size_t kMaxCommandLength = 124;

// Runs `command_line` through the platform's command interpreter (COMSPEC
// with "/C" when it is set) with the program's environment and Gearflip's
// helper folder at the end of PATH, and waits for it however long it takes.
// How it ended is not looked at. Raises IllegalFunctionCall for a line over
// 124 characters or an interpreter that cannot be started, OutOfMemory when
// there was no memory to start it.
void RunCommand(Console& console, ToneGenerator& tones, std::string_view command_line);

}  // namespace gearflip
