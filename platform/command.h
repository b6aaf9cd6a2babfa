// SPDX-License-Identifier: MIT
// The command interpreter, as each system starts one: the line run to its
// end with the terminal already handed over, and where Gearflip's own
// helpers lie.
#pragma once

#include <string>
#include <string_view>

namespace gearflip {

// The folder holding Gearflip's own helpers (the editor stand-in), found
// beside the binary in the build tree and in the installed layout; empty
// when there is none.
std::string HelperDirectory();

// The interpreter started on the line and waited for.
enum class InterpreterRun { kRan, kNoMemory, kCannotStart };
InterpreterRun RunInterpreter(std::string_view command_line);

}  // namespace gearflip
