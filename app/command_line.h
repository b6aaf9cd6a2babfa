// SPDX-License-Identifier: MIT
// The command line. Gearflip works on GAME.NEW in the current directory and
// takes no arguments of its own; it only answers the two questions every
// program answers, and refuses anything else, before the terminal or the
// game file is touched.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace gearflip {

enum class CommandLineAction { Run, Help, Version, Refuse };

// What the arguments after the program's name ask for: Run for none, Help
// for exactly "--help", Version for exactly "--version", Refuse otherwise.
CommandLineAction ParseCommandLine(std::span<const std::string_view> arguments);

struct CommandLineAnswer {
  bool to_stderr = false;
  std::string text;
  int status = 0;
};

// What to print, where, and the exit status, for every action but Run.
// `installed_help` is the path of the help text installed beside the
// program, or empty when there is none.
CommandLineAnswer AnswerFor(CommandLineAction action, std::string_view installed_help);

// For the top of main(): prints the answer to --help, --version or a refused
// argument list and returns the exit status; returns nothing when the
// program is to run.
std::optional<int> AnswerCommandLine(int argc, const char* const argv[]);

}  // namespace gearflip
