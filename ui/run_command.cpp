// SPDX-License-Identifier: MIT
#include "ui/run_command.h"

#include "console/console.h"
#include "common/errors.h"
#include "platform/command.h"
#include "sound/tone_generator.h"

namespace gearflip {

// Stops the sound and suspends the console before the interpreter runs. An overlong line is
// refused before either is touched, and start failures are raised only after the console has
// resumed.
void RunCommand(Console& console, ToneGenerator& tones, std::string_view command_line) {
  if (command_line.size() > kMaxCommandLength) throw BasicError(ErrorCode::IllegalFunctionCall, "SHELL");
  tones.StopSound();
  console.SuspendForChild();
  const InterpreterRun run = RunInterpreter(command_line);
  console.ResumeAfterChild();
  if (run == InterpreterRun::kNoMemory) throw BasicError(ErrorCode::OutOfMemory, "SHELL");
  if (run == InterpreterRun::kCannotStart) throw BasicError(ErrorCode::IllegalFunctionCall, "SHELL");
}

}  // namespace gearflip
