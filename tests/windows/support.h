// SPDX-License-Identifier: MIT
// What the Windows suites share: a scratch folder that is also the current
// one while a test runs, files read and written whole, environment
// variables set for one test, and the programs of the build tree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace gearflip::test {

// A fresh folder under the system's temporary folder, made current for the
// test's lifetime; removed, with everything in it, afterwards.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::wstring& name_hint = L"gearflip");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);
std::string ReadText(const std::filesystem::path& file);

// Sets (or, with no value, removes) one environment variable until the end
// of the scope.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, std::optional<std::wstring> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> old_;
};

// A program of the build tree, by its file name (EDIT.COM), or of the
// suites' own folder (record.exe).
std::filesystem::path BuildProgram(const std::wstring& file);
std::filesystem::path TestProgram(const std::wstring& file);

// Runs a command line to its end; its exit status, or -1 when it did not start.
int RunToEnd(const std::wstring& command_line);

// The same with standard input read from `input` and standard output and
// error written to `output`, both files.
int RunToEnd(const std::wstring& command_line, const std::filesystem::path& input,
             const std::filesystem::path& output);
// The same on handles (HANDLEs) the caller holds, a console's among them.
int RunToEnd(const std::wstring& command_line, void* input, void* output);

std::wstring Quoted(const std::filesystem::path& path);

// UTF-16 as UTF-8, for messages.
std::string Narrowed(const std::wstring& text);
// UTF-8 as UTF-16, for what a recording program wrote.
std::wstring Widened(const std::string& text);

}  // namespace gearflip::test
