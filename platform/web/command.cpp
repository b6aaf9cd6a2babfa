// SPDX-License-Identifier: MIT
// The page has no command interpreter: the one command the program runs,
// the help text in the editor, is the page's own editor, shown over the
// terminal until the user closes it.
#include "platform/command.h"

#include <emscripten.h>

EM_ASYNC_JS(int, gearflip_run_command, (const char* line), {
  return await Module.host.runCommand(UTF8ToString(line));
});

namespace gearflip {

std::string HelperDirectory() { return {}; }

InterpreterRun RunInterpreter(std::string_view command_line) {
  const std::string line(command_line);
  return gearflip_run_command(line.c_str()) == 0 ? InterpreterRun::kRan : InterpreterRun::kCannotStart;
}

}  // namespace gearflip
