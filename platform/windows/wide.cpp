// SPDX-License-Identifier: MIT
#include "platform/windows/wide.h"

#include <windows.h>

#include <climits>

namespace gearflip {
namespace {

// CreateDirectoryW keeps 12 characters for an 8.3 name inside the folder;
// below that every call takes the plain form.
constexpr std::size_t kPlainPathLimit = MAX_PATH - 12;

// Converts text between UTF-8 and UTF-16 and fetches paths and environment values from Windows in
// buffers sized to the answer. Most calls run twice, first for the length and then for the data;
// where the answer may change in between, the second result is checked against the buffer. Failure
// gives an empty string, except that FullPath hands back its input. ShortPathForm builds on
// LongPathForm, and that on FullPath.
bool StartsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool IsSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

std::wstring FullPath(std::wstring_view path) {
  const std::wstring in(path);
  DWORD need = GetFullPathNameW(in.c_str(), 0, nullptr, nullptr);
  for (int tries = 0; need != 0 && tries < 4; ++tries) {
    std::wstring out(need, L'\0');
    const DWORD got = GetFullPathNameW(in.c_str(), need, out.data(), nullptr);
    if (got == 0) break;
    // A successful count leaves out the terminating null and so is below need; otherwise it is the
    // size now required.
    if (got < need) {
      out.resize(got);
      return out;
    }
    need = got;  // the current folder changed between the calls
  }
  return in;
}

}  // namespace

std::wstring Widen(std::string_view utf8) {
  // The API fails on length 0 and takes an int. With the length passed explicitly, the view needs
  // no terminating null and n counts none.
  if (utf8.empty() || utf8.size() > INT_MAX) return {};
  const int in = static_cast<int>(utf8.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > INT_MAX) return {};
  const int in = static_cast<int>(utf16.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), in, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), in, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring EnvironmentValue(const wchar_t* name) {
  const DWORD need = GetEnvironmentVariableW(name, nullptr, 0);
  if (need == 0) return {};
  std::wstring value(need, L'\0');
  const DWORD got = GetEnvironmentVariableW(name, value.data(), need);
  // A value that grew between the two calls no longer fits and is reported as empty.
  if (got == 0 || got >= need) return {};
  value.resize(got);
  return value;
}

std::wstring ModuleFolder() {
  // The name is cut to the buffer without a word of warning: grow until
  // it fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A cut name returns the whole buffer size, so only a smaller count is complete. The buffer
    // doubles from 260 to at most 33280.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    if (path.size() >= 32768) return {};  // no Windows path is longer
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring LongPathForm(std::wstring_view path) {
  if (path.empty() || StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\")) return std::wstring(path);
  std::wstring full = FullPath(path);
  // With MAX_PATH at 260, a full path of 247 characters is left alone and one of 248 gets the
  // prefix. The full path is measured because a short relative name may lie deep.
  if (full.size() < kPlainPathLimit || StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) {
    return std::wstring(path);
  }
  // The \\?\ form is taken literally: no / for \, no . or .. resolved,
  // which the full path has already done.
  for (wchar_t& c : full) {
    if (c == L'/') c = L'\\';
  }
  // \\server\share\f becomes \\?\UNC\server\share\f, the two leading slashes giving way to the
  // prefix.
  if (full.size() >= 2 && IsSlash(full[0]) && IsSlash(full[1])) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring ShortPathForm(std::wstring_view path) {
  const std::wstring from = LongPathForm(path);
  const DWORD need = GetShortPathNameW(from.c_str(), nullptr, 0);
  if (need == 0) return {};
  std::wstring out(need, L'\0');
  const DWORD got = GetShortPathNameW(from.c_str(), out.data(), need);
  if (got == 0 || got >= need) return {};
  out.resize(got);
  return out;
}

}  // namespace gearflip
