// SPDX-License-Identifier: MIT
// The ways a step can leave the straight line of the cycle. Each is a plain
// exception type, so the one trap in the main cycle and the program end in
// main() can tell them apart without the steps knowing who catches them.
#pragma once

#include <string>
#include <utility>

namespace gearflip {

// Error numbers as the game's own platform numbers them; only the fatal
// error report ever shows one.
enum class ErrorCode : int {
  IllegalFunctionCall = 5,
  OutOfMemory = 7,
  BadFileNumber = 52,
  FileNotFound = 53,
  DeviceIoError = 57,
  DiskFull = 61,
  BadRecordNumber = 63,
  TooManyFiles = 67,
  PathFileAccessError = 75,
};

const char* ErrorMessage(ErrorCode code);

// A failure of a step: caught by the armed error trap, else reported as fatal.
struct BasicError {
  ErrorCode code;
  std::string where;  // the step that raised it, for the fatal error report
  std::string reason; // the system's own words, where it gave any
  BasicError(ErrorCode c, std::string w, std::string r = {}) : code(c), where(std::move(w)), reason(std::move(r)) {}
};

// Ctrl+Break (SIGINT), or Ctrl+C inside line input: ends the program at once,
// past the error trap.
struct BreakKey {};

// The program's input ended (piped input): nothing more can be asked, so the
// program ends at once, with nothing further written.
struct InputEnded {};

// The normal end after the closing show.
struct ProgramEnd {};

}  // namespace gearflip
