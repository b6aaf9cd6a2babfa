// SPDX-License-Identifier: MIT
// The command line. With no argument Gearflip is the menu on GAME.NEW in the
// current directory. Beside the two questions every program answers, it
// takes commands for scripts that read, set, restore or check the options
// without a screen, and -C to work in another folder. Everything is parsed,
// and a usage error refused, before the terminal or the game file is touched.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "patch/options.h"

namespace gearflip {

enum class CommandLineAction { Run, Help, Version, Refuse, Status, Set, Restore, Check };

// One KEY=VALUE of --set: an option on or off, or the player count.
struct Setting {
  Option option = Option::F;
  bool on = false;
  int players = 0;  // for the player-count group: the count asked for
};

struct CommandRequest {
  CommandLineAction action = CommandLineAction::Run;
  bool json = false;
  std::vector<std::string> folders;  // each -C, in order, each from the one before
  std::vector<Setting> settings;
  std::string problem;  // what made a usage error, when there is more to say than the usage
};

CommandRequest ParseArguments(std::span<const std::string_view> arguments);

// What the arguments after the program's name ask for.
inline CommandLineAction ParseCommandLine(std::span<const std::string_view> arguments) {
  return ParseArguments(arguments).action;
}

struct CommandLineAnswer {
  bool to_stderr = false;
  std::string text;
  int status = 0;
};

// What to print, where, and the exit status, for Help, Version and Refuse.
// `installed_help` is the path of the help text installed beside the
// program, or empty when there is none.
CommandLineAnswer AnswerFor(CommandLineAction action, std::string_view installed_help);
CommandLineAnswer AnswerFor(const CommandRequest& request, std::string_view installed_help);

// A text from outside (a folder or file name) as it may reach a terminal:
// every control character shown as '?', malformed UTF-8 as U+FFFD.
std::string Printable(std::string_view text);

// For the top of main(): answers --help, --version, a refused argument list
// or a script command, and returns the exit status; returns nothing when the
// menu is to run (in the folder -C named, if any).
std::optional<int> AnswerCommandLine(int argc, const char* const argv[]);

}  // namespace gearflip
