// SPDX-License-Identifier: MIT
// The commands for scripts: the menu's reads, toggles and restore, without a
// screen, a sound or a terminal, on GAME.NEW in the current folder.
#pragma once

#include <string>
#include <string_view>

#include "app/command_line.h"
#include "patch/status.h"

namespace gearflip {

struct ScriptOutcome {
  std::string out;  // results, for standard output
  std::string err;  // messages, for standard error
  int status = 0;   // 0 done, 1 refused or failed, 130 stopped by the break key
};

// Runs --status, --set, --restore or --check in the current folder.
ScriptOutcome RunScriptCommand(const CommandRequest& request);

// The status as --status prints it: one line per option in menu order (key,
// status, description), then the two current values.
std::string StatusText(const StatusBoard& board);
// The same as the fields of --status --json after "format", "folder" and
// "file": "options" and "counts", and the object's end.
std::string StatusJsonBody(const StatusBoard& board);
// A JSON string of `text`, read as UTF-8 (a malformed sequence as U+FFFD):
// the quotes around it, the quote and the backslash escaped, and every
// control character and DEL as \u00XX.
std::string JsonString(std::string_view text);

}  // namespace gearflip
