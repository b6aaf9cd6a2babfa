// SPDX-License-Identifier: MIT
// A stand-in for a command interpreter or an editor: it appends how it was
// started to the file %GEARFLIP_RECORD_TO% names and ends with the status
// %GEARFLIP_RECORD_STATUS% gives (0 by default).
//
//   line=<the whole command line>
//   arg=<each argument after the program's name, as the C runtime splits it>
//   path=<PATH>
//   cwd=<the current folder>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::wstring Env(const wchar_t* name) {
  wchar_t buf[32768];
  const DWORD n = GetEnvironmentVariableW(name, buf, 32768);
  return (n == 0 || n >= 32768) ? std::wstring() : std::wstring(buf, n);
}

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring to = Env(L"GEARFLIP_RECORD_TO");
  if (!to.empty()) {
    std::string text = "line=" + Utf8(GetCommandLineW()) + "\n";
    for (int i = 1; i < argc; ++i) text += "arg=" + Utf8(argv[i]) + "\n";
    text += "path=" + Utf8(Env(L"PATH")) + "\n";
    wchar_t cwd[MAX_PATH];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH, cwd);
    text += "cwd=" + Utf8(std::wstring(cwd, n < MAX_PATH ? n : 0)) + "\n";
    const HANDLE f = CreateFileW(to.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      DWORD done = 0;
      WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
      CloseHandle(f);
    }
  }
  const std::wstring status = Env(L"GEARFLIP_RECORD_STATUS");
  return status.empty() ? 0 : _wtoi(status.c_str());
}
