// SPDX-License-Identifier: MIT
// Words for the user outside the menu: what --help, --version and the
// commands for scripts print, and how a program that owns its window ends.
#pragma once

#include <cstdio>
#include <string_view>

namespace gearflip {

// Writes UTF-8 text to `stream` (stdout or stderr) and flushes it; false
// when not all of it was written. A file or a pipe gets the bytes as they
// are; where the system's console would read them in a code page of its
// own, they reach it as the characters they stand for.
bool WriteStandardText(std::FILE* stream, std::string_view utf8);

// Called before a program that failed ends: where its window is its own
// and closes with it (a program started from the desktop, or given a file
// dropped on it), says so and waits for a key, so that what went wrong can
// be read. Elsewhere returns at once.
void KeepOwnWindowForReading();

}  // namespace gearflip
