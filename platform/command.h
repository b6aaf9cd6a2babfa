// SPDX-License-Identifier: MIT
// The command interpreter, as each system starts one: the line run to its
// end with the terminal already handed over, and where Gearflip's own
// helpers lie.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gearflip {

// The folder holding Gearflip's own helpers (the editor stand-in), found
// beside the binary in the build tree and in the installed layout; empty
// when there is none.
std::string HelperDirectory();
// Where that folder may lie, in the POSIX layouts, for a program at the
// absolute path `executable`, nearest first: `subdir` below the parent of
// the program's folder (an installed prefix), then below the program's
// folder itself (the build tree). A program directly in the root folder has the root as its folder.
// Empty for a path with no folder in it.
std::vector<std::string> HelperFolderCandidates(std::string_view executable, std::string_view subdir);

// The interpreter started on the line and waited for.
enum class InterpreterRun { kRan, kNoMemory, kCannotStart };
InterpreterRun RunInterpreter(std::string_view command_line);

}  // namespace gearflip
