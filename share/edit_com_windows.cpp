// SPDX-License-Identifier: MIT
// EDIT.COM for Gearflip on Windows: stands in for the DOS editor that the
// original tool called, and opens the file in the user's own editor.
//
// Usage: EDIT.COM NAME
//
// Editor, first found wins: %VISUAL%, %EDITOR%, Notepad. VISUAL and EDITOR
// are command lines the user chose for this purpose (a program, perhaps with
// options); the file is added as one more, quoted, argument. A bare NAME
// that is missing here but lies beside EDIT.COM (the help text in the zip)
// is opened from there. EDIT.COM returns when the editor has closed.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/windows/wide.h"

namespace {

using gearflip::EnvironmentValue;
using gearflip::ModuleFolder;
using gearflip::ShortPathForm;

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(gearflip::LongPathForm(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsBareName(const std::wstring& name) {
  return name.find_first_of(L"\\/:") == std::wstring::npos && name != L"." && name != L"..";
}

// One argument as the C runtime's parser will split it back: quoted, with
// backslashes doubled only where a quote follows them.
std::wstring QuoteArgument(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

// The program an editor setting names by a full path, when that path is
// too long for the system to start it by: its short name. Empty otherwise,
// and the system finds the program from the line as usual.
std::wstring DeepProgram(const std::wstring& editor) {
  std::wstring word;
  if (!editor.empty() && editor[0] == L'"') {
    const std::size_t close = editor.find(L'"', 1);
    if (close == std::wstring::npos) return {};
    word = editor.substr(1, close - 1);
  } else {
    word = editor.substr(0, editor.find_first_of(L" \t"));
  }
  if (word.size() < MAX_PATH - 12 || !Exists(word)) return {};
  return ShortPathForm(word);
}

bool Interactive() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// The first message starts a line of its own: the cursor still stands after
// the key typed at Gearflip's prompt.
void Say(const std::wstring& text) {
  static bool said = false;
  const std::wstring line = (said ? L"" : L"\r\n") + (L"EDIT.COM: " + text + L"\r\n");
  said = true;
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD n = 0;
  if (GetConsoleMode(err, &n)) {
    WriteConsoleW(err, line.data(), static_cast<DWORD>(line.size()), &n, nullptr);
    return;
  }
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0,
                                        nullptr, nullptr);
  if (bytes <= 0) return;
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), utf8.data(), bytes, nullptr,
                      nullptr);
  WriteFile(err, utf8.data(), static_cast<DWORD>(utf8.size()), &n, nullptr);
}

// Gearflip clears the screen as soon as we return, so a complaint would
// vanish before it could be read.
void Pause() {
  if (!Interactive()) return;
  Say(L"press Enter to return.");
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  FlushConsoleInputBuffer(in);
  DWORD old = 0;
  GetConsoleMode(in, &old);
  SetConsoleMode(in, old | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
  wchar_t buf[64];
  DWORD n = 0;
  ReadConsoleW(in, buf, 64, &n, nullptr);
  SetConsoleMode(in, old);
}

std::wstring SystemMessage(DWORD err) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err, 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n > 0 ? std::wstring(text, n) : L"error " + std::to_wstring(err);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  return message;
}

// Ctrl+C and Ctrl+Break belong to the editor. Were EDIT.COM ended by one,
// cmd.exe and then Gearflip would take the console back while the editor
// still runs.
BOOL WINAPI KeepRunning(DWORD type) { return type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 || argv[1][0] == L'\0') {
    Say(L"usage: EDIT.COM NAME");
    return 2;
  }
  SetConsoleCtrlHandler(KeepRunning, TRUE);

  std::wstring name = argv[1];
  if (!Exists(name) && IsBareName(name)) {
    const std::wstring here = ModuleFolder();
    const std::wstring beside = here + L"\\" + name;
    if (!here.empty() && Exists(beside)) name = beside;
  }
  // An editor that is no long-path program, Notepad among them, cannot open
  // a name of MAX_PATH or more: it gets the file's short name, where the
  // volume keeps one (the help text beside a deeply unpacked EDIT.COM).
  if (name.size() >= MAX_PATH - 12) {
    std::wstring short_form = ShortPathForm(name);
    if (short_form.rfind(L"\\\\?\\", 0) == 0) short_form.erase(0, 4);
    if (!short_form.empty() && short_form.size() < MAX_PATH - 12) name = short_form;
  }
  // A leading dash would be read as an option by whatever editor the user
  // picked; ".\" keeps it a file name for every program.
  if (name[0] == L'-') name = L".\\" + name;

  std::wstring editor = EnvironmentValue(L"VISUAL");
  if (editor.empty()) editor = EnvironmentValue(L"EDITOR");
  if (editor.empty()) {
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    editor = (n > 0 && n < MAX_PATH) ? QuoteArgument(std::wstring(system, n) + L"\\notepad.exe") : L"notepad.exe";
  }
  std::wstring line = editor + L" " + QuoteArgument(name);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
  DWORD err = started ? 0 : GetLastError();
  if (!started) {
    const std::wstring deep = DeepProgram(editor);
    if (!deep.empty()) {
      line = editor + L" " + QuoteArgument(name);
      started = CreateProcessW(deep.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &child);
    }
  }
  if (!started) {
    Say(L"cannot start the editor (" + editor + L"): " + SystemMessage(err));
    Say(L"set VISUAL or EDITOR to the editor's command line.");
    Pause();
    return 127;
  }
  CloseHandle(child.hThread);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hProcess);
  if (status != 0) {
    Say(L"the editor ended with status " + std::to_wstring(status) + L".");
    Pause();
  }
  return static_cast<int>(status);
}
