// SPDX-License-Identifier: MIT
#include "platform/standard_output.h"

#include <windows.h>

#include <string>

#include "platform/windows/signal_state.h"
#include "platform/windows/terminal.h"
#include "platform/windows/wide.h"

namespace gearflip {
namespace {

// A console takes UTF-16 whatever its code page (437, 850, 65001 ...);
// the bytes of the C library would be read in that code page.
bool WriteToConsole(HANDLE console, std::string_view utf8) {
  std::wstring text;
  for (const wchar_t c : Widen(utf8)) {
    if (c == L'\n') text += L'\r';
    text += c;
  }
  // In pieces an old console's buffer takes, never between the two halves
  // of a surrogate pair.
  constexpr std::size_t kPiece = 8192;
  std::wstring_view rest = text;
  while (!rest.empty()) {
    std::size_t n = rest.size() < kPiece ? rest.size() : kPiece;
    if (n < rest.size() && rest[n - 1] >= 0xD800 && rest[n - 1] < 0xDC00) --n;
    DWORD done = 0;
    if (!WriteConsoleW(console, rest.data(), static_cast<DWORD>(n), &done, nullptr) || done == 0) return false;
    rest.remove_prefix(done);
  }
  return true;
}

HANDLE HandleOf(std::FILE* stream) {
  if (stream == stdout) return GetStdHandle(STD_OUTPUT_HANDLE);
  if (stream == stderr) return GetStdHandle(STD_ERROR_HANDLE);
  return INVALID_HANDLE_VALUE;
}

bool IsModifierOnly(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool WriteStandardText(std::FILE* stream, std::string_view utf8) {
  const HANDLE h = HandleOf(stream);
  if (IsConsole(h)) {
    // What the C library holds back goes first.
    if (std::fflush(stream) != 0) return false;
    return WriteToConsole(h, utf8);
  }
  // Text mode: the line ends become CR LF.
  const bool written = std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
  return std::fflush(stream) == 0 && written;
}

void KeepOwnWindowForReading() {
  // Only this process on the console: the system made it for us (Explorer,
  // a double-click, a file dropped on the program) and takes the window
  // away when we end. From cmd or PowerShell the shell is on it too.
  DWORD processes[2] = {};
  if (GetConsoleProcessList(processes, 2) != 1) return;
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (!IsConsole(in) || !IsConsole(err)) return;  // the message went elsewhere, or no key can come
  WriteToConsole(err, "\nPress any key to close this window...");
  // Keys typed before the message was there do not count; the release of
  // the key that started the program, and modifier keys alone, neither.
  FlushConsoleInputBuffer(in);
  HANDLE handles[2] = {in, static_cast<HANDLE>(signals::WakeEvent())};
  const DWORD count = handles[1] != nullptr ? 2 : 1;
  for (;;) {
    const DWORD r = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
    if (r == WAIT_OBJECT_0 + 1) break;  // Ctrl+C or Ctrl+Break, taken by our handler
    if (r != WAIT_OBJECT_0) break;
    INPUT_RECORD record{};
    DWORD got = 0;
    if (!ReadConsoleInputW(in, &record, 1, &got)) break;
    if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        !IsModifierOnly(record.Event.KeyEvent.wVirtualKeyCode)) {
      break;
    }
  }
  WriteToConsole(err, "\n");
}

}  // namespace gearflip
