// SPDX-License-Identifier: MIT
#include "platform/command.h"

#include <windows.h>

#include <vector>

#include "platform/windows/signal_state.h"
#include "platform/windows/wide.h"

namespace gearflip {
namespace {

constexpr wchar_t kEditorStandIn[] = L"EDIT.COM";

std::wstring ExecutableDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);  // truncated: try a longer buffer
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool IsFile(const std::wstring& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring SystemFolder() {
  wchar_t buf[MAX_PATH];
  const UINT n = GetSystemDirectoryW(buf, MAX_PATH);
  return (n == 0 || n >= MAX_PATH) ? std::wstring() : std::wstring(buf, n);
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  return CompareStringOrdinal(text.data(), static_cast<int>(prefix.size()), prefix.data(),
                              static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

// The child's environment block: ours, with the helper folder last on PATH
// so that a user's own EDIT.COM earlier on it still wins.
std::vector<wchar_t> ChildEnvironment(const std::wstring& helpers) {
  std::vector<wchar_t> block;
  bool saw_path = false;
  wchar_t* env = GetEnvironmentStringsW();
  if (env != nullptr) {
    for (const wchar_t* e = env; *e != L'\0'; e += wcslen(e) + 1) {
      std::wstring entry = e;
      if (!helpers.empty() && StartsWithNoCase(entry, L"PATH=")) {
        saw_path = true;
        if (entry.size() > 5 && entry.back() != L';') entry += L';';
        entry += helpers;
      }
      block.insert(block.end(), entry.begin(), entry.end());
      block.push_back(L'\0');
    }
    FreeEnvironmentStringsW(env);
  }
  if (!helpers.empty() && !saw_path) {
    const std::wstring entry = L"PATH=" + SystemFolder() + L";" + helpers;
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

// A program path as the first word of a command line. Windows names hold no
// double quotes, so quoting the whole is enough.
std::wstring QuotedProgram(const std::wstring& path) {
  return path.find_first_of(L" \t") == std::wstring::npos ? path : L"\"" + path + L"\"";
}

bool IsAbsolute(const std::wstring& path) {
  return (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
         (path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/'));
}

}  // namespace

std::string HelperDirectory() {
  // EDIT.COM lies beside gearflip.exe, in the build tree and in the zip.
  const std::wstring dir = ExecutableDirectory();
  if (dir.empty() || !IsFile(dir + L"\\" + kEditorStandIn)) return {};
  return Narrow(dir);
}

InterpreterRun RunInterpreter(std::string_view command_line) {
  // COMSPEC names the interpreter; without it, the system's own cmd.exe,
  // never one that happens to lie in the current (the game's) folder.
  std::wstring interpreter = EnvironmentValue(L"COMSPEC");
  if (interpreter.empty()) {
    const std::wstring system = SystemFolder();
    if (system.empty()) return InterpreterRun::kCannotStart;
    interpreter = system + L"\\cmd.exe";
  }
  std::wstring line = QuotedProgram(interpreter) + L" /C " + Widen(command_line);
  std::vector<wchar_t> env = ChildEnvironment(Widen(HelperDirectory()));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  signals::ChildWait quiet;  // Ctrl+C in the child is the child's
  const BOOL started = CreateProcessW(IsAbsolute(interpreter) ? interpreter.c_str() : nullptr, line.data(),
                                      nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, env.data(),
                                      nullptr, &startup, &child);
  if (!started) {
    const DWORD err = GetLastError();
    return (err == ERROR_NOT_ENOUGH_MEMORY || err == ERROR_OUTOFMEMORY || err == ERROR_COMMITMENT_LIMIT)
               ? InterpreterRun::kNoMemory
               : InterpreterRun::kCannotStart;
  }
  CloseHandle(child.hThread);
  WaitForSingleObject(child.hProcess, INFINITE);
  CloseHandle(child.hProcess);
  return InterpreterRun::kRan;
}

}  // namespace gearflip
