// SPDX-License-Identifier: MIT
// Gearflip: switches hidden features of "Korvane DOS Version 1.22p" on and
// off by rewriting single bytes of GAME.NEW in the current directory.
#include <new>

#include "app/command_line.h"
#include "app/cycle.h"
#include "app/endings.h"
#include "console/console.h"
#include "common/errors.h"
#include "platform/signals.h"
#include "platform/standard_output.h"
#include "platform/terminal.h"
#include "sound/tone_generator.h"

int main(int argc, char* argv[]) {
  using namespace gearflip;
  // Before the handlers' own pipe can take the number of a closed stream.
  OpenClosedStandardStreams();
  // The handlers before anything else: a Ctrl+C at any moment ends a
  // command in its own way (130, or nothing done), never by the signal.
  signals::Install();
  if (const auto status = AnswerCommandLine(argc, argv)) {
    // A refusal, or a command that failed, before any menu: its message must
    // stay readable where the window would close with the program. Ctrl+C
    // (130) was the user's own wish to stop.
    if (*status == 1 || *status == 2) KeepOwnWindowForReading();
    return *status;
  }
  Console console(Terminal::Standard());
  ToneGenerator tones;
  Session session(console, tones);
  try {
    RunMainCycle(session);
  } catch (const ProgramEnd&) {
  } catch (const InputEnded&) {
  } catch (const BreakKey&) {
    ReportBreak(console);
  } catch (const BasicError& error) {
    ReportFatalError(console, error);
  } catch (const std::bad_alloc&) {
    ReportFatalError(console, BasicError(ErrorCode::OutOfMemory, "main"));
  }
  // Program end: the file closed, the sound stopped, the screen left as it is.
  session.file.Close();
  tones.Finish();
  console.Finish();
  return 0;
}
