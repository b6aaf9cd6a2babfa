// SPDX-License-Identifier: MIT
#include "support.h"

#include <windows.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace gearflip::test {
namespace {

// A build tree may lie deeper than MAX_PATH: the buffer grows until the
// name fits, as a truncated name would point at some other folder.
std::filesystem::path OwnFolder() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) throw std::runtime_error("GetModuleFileNameW");
    // A name that fits leaves room for its nul, which n does not count, so n equal to the size
    // means it was cut. With 260 characters a name of 259 fits; a result of 260 makes the buffer
    // 520.
    if (n < buf.size()) {
      buf.resize(n);
      return std::filesystem::path(buf).parent_path();
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

// Remembers the current folder, makes a new one and only then moves into it. The current folder
// belongs to the whole process, so children started without a folder of their own begin there as
// well.
ScratchFolder::ScratchFolder(const std::wstring& name_hint) {
  previous_ = std::filesystem::current_path();
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (unsigned k = 0;; ++k) {
    const std::filesystem::path candidate =
        base / (name_hint + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) +
                L"-" + std::to_wstring(k));
    // The result is false when the folder already exists, and the next k is tried; other errors
    // throw, which also ends the loop.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      break;
    }
  }
  std::filesystem::current_path(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  // Windows does not remove a folder that is a process's current one, so the test leaves it first.
  // Failures here and in the removal go into ec and are dropped.
  std::filesystem::current_path(previous_, ec);
  // Read-only marks would stop the removal.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ec)) {
    SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  std::filesystem::remove_all(path_, ec);
}

// Binary mode keeps CR LF pairs and 0x1A bytes as they are. An empty file gives an empty vector;
// one that cannot be opened throws.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole file, so a shorter image leaves no tail of the old one. A file that cannot be
// opened, such as a read-only one, ends in the exception.
void WriteBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string ReadText(const std::filesystem::path& file) {
  const std::vector<std::uint8_t> bytes = ReadBytes(file);
  return std::string(bytes.begin(), bytes.end());
}

ScopedEnv::ScopedEnv(const wchar_t* name, std::optional<std::wstring> value) : name_(name) {
  wchar_t buf[32768];
  const DWORD n = GetEnvironmentVariableW(name, buf, 32768);
  // Taken before the variable is changed. When it was not set, old_ stays without a value, and the
  // destructor then removes the variable.
  if (n > 0 && n < 32768) old_ = std::wstring(buf, n);
  SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
}

ScopedEnv::~ScopedEnv() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }

std::filesystem::path BuildProgram(const std::wstring& file) {
  // Resolves the steps up from the suites' folder, and does not need the file to exist.
  return std::filesystem::weakly_canonical(OwnFolder() / GEARFLIP_BUILD_ROOT_FROM_TESTS / file);
}

std::filesystem::path TestProgram(const std::wstring& file) { return OwnFolder() / file; }

// The child shares this process's console and current folder. The wait has no limit, so a program
// that does not end holds up the test.
int RunToEnd(const std::wstring& command_line) {
  // A copy, because CreateProcessW may write into the line it is given.
  std::wstring line = command_line;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
    return -1;
  }
  CloseHandle(child.hThread);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hProcess);
  return static_cast<int>(status);
}

// Opens the two files and passes them to the overload on handles. The output file is emptied
// first, and the result is -1 when either file cannot be opened.
int RunToEnd(const std::wstring& command_line, const std::filesystem::path& input,
             const std::filesystem::path& output) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE in = CreateFileW(input.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
  const HANDLE out = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  int status = -1;
  if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE) status = RunToEnd(command_line, in, out);
  // One may have opened while the other failed, so each is checked by itself.
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  return status;
}

int RunToEnd(const std::wstring& command_line, void* input, void* output) {
  // The caller's handles may have been made without inheritance, so they are marked here. They
  // stay marked afterwards, and closing them is left to the caller.
  SetHandleInformation(input, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  SetHandleInformation(output, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  std::wstring line = command_line;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  // Both streams use one handle and so one file position: they follow each other in the file and
  // do not overwrite one another.
  startup.hStdError = output;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) return -1;
  CloseHandle(child.hThread);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hProcess);
  return static_cast<int>(status);
}

// Keeps a path with spaces together as one argument. Windows file names cannot hold a quote, so
// none needs escaping.
std::wstring Quoted(const std::filesystem::path& path) { return L"\"" + path.wstring() + L"\""; }

// The first call only asks for the length, the second fills the string. Empty text returns early
// because the call treats a length of 0 as an error. The two UTF-8 bytes of é become one UTF-16
// unit.
std::wstring Widened(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string Narrowed(const std::wstring& text) {
  if (text.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  // The length was given without a nul, so n counts none. A failed call gives 0 and so an empty
  // string.
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace gearflip::test
