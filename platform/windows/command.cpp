// SPDX-License-Identifier: MIT
#include "platform/command.h"

#include <windows.h>

#include <vector>

#include "platform/windows/signal_state.h"
#include "platform/windows/wide.h"

namespace gearflip {
namespace {

constexpr wchar_t kEditorStandIn[] = L"EDIT.COM";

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

// COMSPEC as people write it: a path with blanks is often set in quotes,
// which are no part of the name; quoted again, the line would start with
// ""C:\..."", which cmd.exe's own parser does not take.
std::wstring WithoutQuotes(std::wstring path) {
  if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') return path.substr(1, path.size() - 2);
  return path;
}

// A folder as cmd.exe can use it, which takes no name of MAX_PATH or more:
// a deeper one by its short name where the volume keeps one; empty when
// there is none that fits.
std::wstring ForInterpreter(const std::wstring& folder) {
  if (folder.size() < MAX_PATH - 12) return folder;
  std::wstring short_form = ShortPathForm(folder);
  if (short_form.rfind(L"\\\\?\\", 0) == 0) short_form.erase(0, 4);
  return short_form.size() < MAX_PATH - 12 ? short_form : std::wstring();
}

// The child's current folder, whatever the system allows its parent: empty
// when it inherits ours.
std::wstring ChildFolder() {
  const DWORD need = GetCurrentDirectoryW(0, nullptr);
  if (need == 0 || need < MAX_PATH - 12) return {};
  std::wstring here(need, L'\0');
  const DWORD got = GetCurrentDirectoryW(need, here.data());
  if (got == 0 || got >= need) return {};
  here.resize(got);
  return ForInterpreter(here);
}

bool IsAbsolute(const std::wstring& path) {
  return (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
         (path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/'));
}

bool Start(const std::wstring& program, std::wstring line, std::vector<wchar_t>& env, const std::wstring& folder,
           PROCESS_INFORMATION& child) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  return CreateProcessW(program.empty() ? nullptr : program.c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, env.data(), folder.empty() ? nullptr : folder.c_str(), &startup,
                        &child) != 0;
}

}  // namespace

std::string HelperDirectory() {
  // EDIT.COM lies beside gearflip.exe, in the build tree and in the zip.
  const std::wstring dir = ModuleFolder();
  if (dir.empty() || !IsFile(dir + L"\\" + kEditorStandIn)) return {};
  return Narrow(dir);
}

InterpreterRun RunInterpreter(std::string_view command_line) {
  // COMSPEC names the interpreter; without it, the system's own cmd.exe,
  // never one that happens to lie in the current (the game's) folder.
  std::wstring interpreter = WithoutQuotes(EnvironmentValue(L"COMSPEC"));
  if (interpreter.empty()) {
    const std::wstring system = SystemFolder();
    if (system.empty()) return InterpreterRun::kCannotStart;
    interpreter = system + L"\\cmd.exe";
  }
  std::wstring line = QuotedProgram(interpreter) + L" /C " + Widen(command_line);
  // Our folder goes on PATH in a form cmd.exe can search.
  std::vector<wchar_t> env = ChildEnvironment(ForInterpreter(Widen(HelperDirectory())));

  PROCESS_INFORMATION child{};
  signals::ChildWait quiet;  // Ctrl+C in the child is the child's
  // The program by its full name, so that no cmd.exe of the game's folder
  // is taken for it; the line keeps the name as COMSPEC has it. An
  // interpreter deeper than MAX_PATH starts, where the system will not take
  // its long name, by its short one.
  const std::wstring folder = ChildFolder();
  const bool absolute = IsAbsolute(interpreter);
  BOOL started = Start(absolute ? LongPathForm(interpreter) : std::wstring(), line, env, folder, child);
  if (!started && absolute && interpreter.size() >= MAX_PATH - 12) {
    const DWORD first_error = GetLastError();
    const std::wstring short_form = ShortPathForm(interpreter);
    started = !short_form.empty() && Start(short_form, line, env, folder, child);
    if (!started) SetLastError(first_error);
  }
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
