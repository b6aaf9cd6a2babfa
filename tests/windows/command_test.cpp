// SPDX-License-Identifier: MIT
// The command interpreter as the help launch uses it, and EDIT.COM, with a
// recording program standing in for the interpreter and the editor.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/command.h"
#include "ui/run_command.h"
#include "console/console.h"
#include "common/errors.h"
#include "sound/tone_generator.h"
#include "platform/windows/terminal.h"
#include "support.h"

namespace gearflip {
namespace {

namespace fs = std::filesystem;
using test::BuildProgram;
using test::Narrowed;
using test::Quoted;
using test::ReadText;
using test::RunToEnd;
using test::ScopedEnv;
using test::ScratchFolder;
using test::TestProgram;

// What record.exe wrote, one "key=value" per line.
std::vector<std::string> Recorded(const fs::path& file, const std::string& key) {
  // A missing file and a missing key both give an empty list. Repeated keys keep the file's order,
  // which is how the "arg" lines become the argument list.
  std::vector<std::string> values;
  if (!fs::exists(file)) return values;
  const std::string text = ReadText(file);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    // rfind from position 0 matches only at the start of the line, so "arg" is not found inside
    // another key or a value. "arg=/C" gives "/C", and a value may itself hold an equals sign.
    if (line.rfind(key + "=", 0) == 0) values.push_back(line.substr(key.size() + 1));
    at = end + 1;
  }
  return values;
}


// Tells record.exe, through the environment its process inherits, where to write. It must exist
// before the program under test is started.
class Recording {
 public:
  explicit Recording(const ScratchFolder& dir)
      : file_(dir.path() / "record.txt"), to_(L"GEARFLIP_RECORD_TO", file_.wstring()) {}
  const fs::path& file() const { return file_; }
  std::vector<std::string> Get(const std::string& key) const { return Recorded(file_, key); }
  // The file's existence is the only sign of a start, so a test that starts the program several
  // times removes the file in between.
  bool Ran() const { return fs::exists(file_); }

 private:
  // Must stay declared before to_, whose initialiser reads it: members are initialised in the
  // order of their declaration.
  fs::path file_;
  ScopedEnv to_;
};

TEST(WindowsInterpreter, ComspecIsStartedWithSlashCAndTheLine) {
  ScratchFolder dir;
  Recording rec(dir);
  fs::create_directory(dir.path() / "my tools");
  const fs::path blank = dir.path() / "my tools" / "rec.exe";
  fs::copy_file(TestProgram(L"record.exe"), blank);
  // In the scratch folder: the build tree's own path may hold blanks.
  const fs::path plain_copy = dir.path() / "rec.exe";
  fs::copy_file(TestProgram(L"record.exe"), plain_copy);
  const std::wstring plain = plain_copy.wstring();
  struct Case {
    const char* name;
    std::wstring comspec;
    std::wstring line_start;  // how the line must name the program
  };
  // The last two cases expect the same line: quotes are added around a path with a blank, but not
  // a second time when COMSPEC already has them.
  const Case cases[] = {
      {"a plain path", plain, plain},
      {"a path with a blank", blank.wstring(), L"\"" + blank.wstring() + L"\""},
      {"a path with a blank, already in quotes", L"\"" + blank.wstring() + L"\"", L"\"" + blank.wstring() + L"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Otherwise the record of the case before could pass for this one's.
    fs::remove(rec.file());
    ScopedEnv comspec(L"COMSPEC", c.comspec);
    ScopedEnv status(L"GEARFLIP_RECORD_STATUS", L"3");  // how it ended is not looked at
    EXPECT_EQ(RunInterpreter("EDIT.COM KRV_TZQ.TXT"), InterpreterRun::kRan);
    EXPECT_EQ(rec.Get("arg"), (std::vector<std::string>{"/C", "EDIT.COM", "KRV_TZQ.TXT"}));
    const std::vector<std::string> line = rec.Get("line");
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0], Narrowed(c.line_start) + " /C EDIT.COM KRV_TZQ.TXT") << "quoted once, if at all";
    EXPECT_EQ(rec.Get("cwd"), std::vector<std::string>{Narrowed(dir.path().wstring())});
  }
}

// cmd.exe cannot work in a folder deeper than MAX_PATH: the interpreter is
// started in the game folder's short name, which leads to the same place.
TEST(WindowsInterpreter, InAGameFolderDeeperThanMaxPathStartsInItsShortName) {
  ScratchFolder dir;
  Recording rec(dir);
  fs::copy_file(TestProgram(L"record.exe"), dir.path() / "rec.exe");
  std::wstring deep = L"\\\\?\\" + dir.path().wstring();
  for (int level = 0; deep.size() < 300; ++level) {
    deep += L"\\" + std::wstring(40, static_cast<wchar_t>(L'a' + level));
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << GetLastError();
  }
  const std::wstring marker = deep + L"\\HERE.TXT";
  const HANDLE h = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  ASSERT_TRUE(SetCurrentDirectoryW(deep.substr(4).c_str())) << GetLastError();

  ScopedEnv comspec(L"COMSPEC", (dir.path() / "rec.exe").wstring());
  const InterpreterRun run = RunInterpreter("EDIT.COM KRV_TZQ.TXT");
  // Left before any check can end the test, and because Windows does not remove a folder that is a
  // process's current one.
  SetCurrentDirectoryW(dir.path().c_str());
  EXPECT_EQ(run, InterpreterRun::kRan);
  const std::vector<std::string> cwd = rec.Get("cwd");
  ASSERT_EQ(cwd.size(), 1u);
  EXPECT_LT(cwd[0].size(), 260u);
  // The short name is spelled differently from the long one, so the marker file, reached through
  // it, is what shows that both are the same folder.
  EXPECT_NE(GetFileAttributesA((cwd[0] + "\\HERE.TXT").c_str()), INVALID_FILE_ATTRIBUTES)
      << cwd[0] << " is not the game folder";

  DeleteFileW(marker.c_str());
  // Innermost first, since only an empty folder can be removed. Each turn cuts the last name off
  // the path, and the loop stops at the scratch folder itself, the 4 counting the prefix.
  while (deep.size() > 4 + dir.path().wstring().size()) {
    RemoveDirectoryW(deep.c_str());
    deep.resize(deep.find_last_of(L'\\'));
  }
}

TEST(WindowsInterpreter, WithoutComspecTheSystemsCmdRunsNeverOneInTheGameFolder) {
  ScratchFolder dir;
  Recording rec(dir);
  // A decoy: if the search for cmd.exe looked in the current folder, this copy would run and leave
  // a record.
  fs::copy_file(TestProgram(L"record.exe"), dir.path() / "cmd.exe");
  ScopedEnv comspec(L"COMSPEC", std::nullopt);
  EXPECT_EQ(RunInterpreter("echo ran>out.txt"), InterpreterRun::kRan);
  // The redirection is the shell's own work, so the file shows that a real cmd.exe read the line.
  ASSERT_TRUE(fs::exists(dir.path() / "out.txt"));
  // Only the first three characters count, as echo ends its line with a line break.
  EXPECT_EQ(ReadText(dir.path() / "out.txt").substr(0, 3), "ran");
  EXPECT_FALSE(rec.Ran()) << "the cmd.exe beside the game file was started";
}

TEST(WindowsInterpreter, OneThatCannotStartRaisesIllegalFunctionCall) {
  ScratchFolder dir;
  Recording rec(dir);
  const HANDLE nul_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  const HANDLE nul_out = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  {
    Console console(TerminalOnHandles(nul_in, nul_out));
    ToneGenerator tones;
    // Turns the outcome into a number to compare: 0 when RunCommand returns, the error's code when
    // it raises a BasicError. Other exceptions pass through and fail the test.
    auto code = [&](std::string_view line) {
      try {
        RunCommand(console, tones, line);
      } catch (const BasicError& e) {
        return static_cast<int>(e.code);
      }
      return 0;
    };
    {
      ScopedEnv comspec(L"COMSPEC", (dir.path() / "NOSUCH.EXE").wstring());
      // The same failure at two levels: RunInterpreter reports it in its result, RunCommand raises
      // it as an error.
      EXPECT_EQ(RunInterpreter("EDIT.COM KRV_TZQ.TXT"), InterpreterRun::kCannotStart);
      EXPECT_EQ(code("EDIT.COM KRV_TZQ.TXT"), static_cast<int>(ErrorCode::IllegalFunctionCall));
    }
    ScopedEnv comspec(L"COMSPEC", TestProgram(L"record.exe").wstring());
    // The limit from both sides: 125 characters are refused, 124 run. The refused line has to come
    // first, while there is still no record to confuse the check that nothing started.
    EXPECT_EQ(code(std::string(125, 'x')), static_cast<int>(ErrorCode::IllegalFunctionCall));
    EXPECT_FALSE(rec.Ran()) << "a line too long starts nothing";
    EXPECT_EQ(code(std::string(124, 'x')), 0);
    EXPECT_TRUE(rec.Ran());
    console.Finish();
  }
  // The console that uses these handles has already been destroyed at the end of the block above.
  CloseHandle(nul_in);
  CloseHandle(nul_out);
}

// EDIT.COM, run the way cmd.exe runs it from the game folder.
class EditCom : public ::testing::Test {
 protected:
  // The arguments go onto the command line as they are, so a caller quotes a name with blanks
  // itself. The result is EDIT.COM's exit status.
  int Edit(const std::wstring& args) { return RunToEnd(Quoted(BuildProgram(L"EDIT.COM")) + L" " + args); }
  ScratchFolder dir_;
  Recording rec_{dir_};
  // Both variables start unset, so the editor of whoever runs the tests cannot take part; each
  // test sets the ones it needs.
  ScopedEnv visual_{L"VISUAL", std::nullopt};
  ScopedEnv editor_{L"EDITOR", std::nullopt};
};

TEST_F(EditCom, OpensTheFileInTheUsersEditorAndWaitsForIt) {
  test::WriteBytes(dir_.path() / "KRV_TZQ.TXT", {'h', 'i'});
  const std::wstring record = Quoted(TestProgram(L"record.exe"));
  {
    // The variable holds a command line, not just a path: a quoted program followed by an option.
    ScopedEnv editor(L"EDITOR", record + L" -n");
    EXPECT_EQ(Edit(L"KRV_TZQ.TXT"), 0);
    EXPECT_EQ(rec_.Get("arg"), (std::vector<std::string>{"-n", "KRV_TZQ.TXT"})) << "options kept, the file added";
    EXPECT_EQ(rec_.Get("cwd"), std::vector<std::string>{Narrowed(dir_.path().wstring())});
  }
  fs::remove(rec_.file());
  {
    // This editor does not exist, so a status of 0 and a record can only come from VISUAL.
    ScopedEnv editor(L"EDITOR", L"C:\\nowhere\\editor.exe");
    ScopedEnv visual(L"VISUAL", record);
    EXPECT_EQ(Edit(L"KRV_TZQ.TXT"), 0);
    EXPECT_EQ(rec_.Get("arg"), std::vector<std::string>{"KRV_TZQ.TXT"}) << "VISUAL comes first";
  }
  fs::remove(rec_.file());
  {
    ScopedEnv editor(L"EDITOR", record);
    ScopedEnv status(L"GEARFLIP_RECORD_STATUS", L"5");
    // A leading dash would read as an option to the editor, so the name is expected back as
    // ".\-odd.txt", which means the same file.
    EXPECT_EQ(Edit(L"-odd.txt"), 5) << "the editor's status comes back";
    EXPECT_EQ(rec_.Get("arg"), std::vector<std::string>{".\\-odd.txt"}) << "a name, never an option";
  }
}

TEST_F(EditCom, FindsTheHelpTextBesideItselfWhenTheGameFolderHasNone) {
  ScopedEnv editor(L"EDITOR", Quoted(TestProgram(L"record.exe")));
  // Unlike the test before, nothing has written this file into the scratch folder.
  EXPECT_EQ(Edit(L"KRV_TZQ.TXT"), 0);
  const fs::path beside = BuildProgram(L"KRV_TZQ.TXT");
  ASSERT_TRUE(fs::exists(beside));
  const std::vector<std::string> arg = rec_.Get("arg");
  ASSERT_EQ(arg.size(), 1u);
  // The same file, by its name or, in a tree deeper than MAX_PATH, its short one.
  std::error_code error;
  // Compares the files themselves, not the spelling of their paths. With the error argument a path
  // that leads nowhere gives false instead of an exception.
  EXPECT_TRUE(fs::equivalent(fs::path(test::Widened(arg[0])), beside, error)) << arg[0] << " is not " << Narrowed(beside.wstring());
  fs::remove(rec_.file());
  EXPECT_EQ(Edit(L"NOTES.TXT"), 0);
  EXPECT_EQ(rec_.Get("arg"), std::vector<std::string>{"NOTES.TXT"}) << "any other missing name goes as it is";
}

// An editor need not take names of MAX_PATH or more (Notepad does not):
// a file that deep goes to it by its short name, which leads to it.
TEST_F(EditCom, GivesTheEditorTheShortNameOfAFileDeeperThanMaxPath) {
  std::wstring deep = L"\\\\?\\" + dir_.path().wstring();
  for (int level = 0; deep.size() < 300; ++level) {
    deep += L"\\" + std::wstring(40, static_cast<wchar_t>(L'a' + level));
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << GetLastError();
  }
  const std::wstring help = deep + L"\\KRV_TZQ.TXT";
  const HANDLE h = CreateFileW(help.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  ScopedEnv editor(L"EDITOR", Quoted(TestProgram(L"record.exe")));
  EXPECT_EQ(Edit(L"\"" + help.substr(4) + L"\""), 0);
  const std::vector<std::string> arg = rec_.Get("arg");
  ASSERT_EQ(arg.size(), 1u);
  EXPECT_LT(arg[0].size(), 248u) << arg[0];
  // The last 12 characters are the backslash and the file's name, which already fits the 8.3 form
  // and so stays the same in the short path.
  EXPECT_EQ(arg[0].substr(arg[0].size() - 12), "\\KRV_TZQ.TXT") << arg[0];
  EXPECT_NE(GetFileAttributesA(arg[0].c_str()), INVALID_FILE_ATTRIBUTES) << arg[0] << " leads nowhere";
  DeleteFileW(help.c_str());
  while (deep.size() > 4 + dir_.path().wstring().size()) {
    RemoveDirectoryW(deep.c_str());
    deep.resize(deep.find_last_of(L'\\'));
  }
}

TEST_F(EditCom, SaysWhatIsWrongAndEndsWithAStatus) {
  {
    ScopedEnv editor(L"EDITOR", L"C:\\nowhere\\editor.exe");
    // An editor that cannot be started gives 127, apart from the 2 for a wrong number of names.
    EXPECT_EQ(Edit(L"KRV_TZQ.TXT"), 127);
  }
  EXPECT_EQ(Edit(L""), 2) << "no name";
  EXPECT_EQ(Edit(L"A.TXT B.TXT"), 2) << "two names";
  EXPECT_FALSE(rec_.Ran());
}

}  // namespace
}  // namespace gearflip
