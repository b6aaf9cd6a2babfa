// SPDX-License-Identifier: MIT
// The command interpreter: one command line run to its end, the terminal
// handed over to it meanwhile.
#pragma once

#include <string>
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

// The folder holding Gearflip's own helpers (the editor stand-in), found
// beside the binary in the build tree and in the installed layout; empty
// when there is none.
std::string HelperDirectory();

// The platform's half of RunCommand: the interpreter started on the line and
// waited for, with the terminal already handed over.
enum class InterpreterRun { kRan, kNoMemory, kCannotStart };
InterpreterRun RunInterpreter(std::string_view command_line);

}  // namespace gearflip
