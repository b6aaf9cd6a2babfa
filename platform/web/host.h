// SPDX-License-Identifier: MIT
// The page's side of the platform: the calls into the JavaScript host that
// the page (or a test in node) hands the module as Module.host. Those that
// wait are asynchronous there and suspend the program here (ASYNCIFY), so
// the page's event loop runs while the program waits for a key, a file or
// the clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gearflip::web {

// The screen's bytes, as the terminal takes them.
void WriteToScreen(const char* bytes, std::size_t count);
// Waits up to `timeout_ms` (-1: without limit) for keys, the break key or
// the end of input; the count of key bytes now waiting.
int WaitForKeys(int timeout_ms);
// Takes up to `capacity` waiting key bytes.
std::size_t TakeKeys(char* out, std::size_t capacity);
bool KeysEnded();

bool BreakPending();
void ClearBreak();

// Hands the keyboard to the help editor and back.
void ReleaseScreen();
void ReclaimScreen();

// A string the host made, as UTF-8; freed here.
std::string TakeHostString(char* utf8);

void SleepMs(int ms);

}  // namespace gearflip::web
