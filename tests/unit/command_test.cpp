// SPDX-License-Identifier: MIT
// The command runner with real interpreters: a recording one, a missing one
// and /bin/sh.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/command.h"
#include "ui/run_command.h"
#include "console/console.h"
#include "platform/posix/terminal.h"
#include "common/errors.h"
#include "sound/tone_generator.h"
#include "support/files.h"

namespace gearflip {
namespace {

// Runs command lines through RunCommand with COMSPEC pointing at a recording script, at paths that
// cannot be executed, or unset, then checks the error number and the files left behind. Each
// fixture test works inside its own temporary directory, so relative names such as args.txt land
// there. ErrorOf turns a thrown BasicError into a number the tests can compare. The last test
// needs no fixture and checks only computed paths.
class CommandRunner : public ::testing::Test {
 protected:
  CommandRunner() : null_(open("/dev/null", O_RDWR | O_CLOEXEC)), console_(TerminalOnDescriptors(null_, null_)) {
    // The working directory belongs to the whole process, so the old one is kept and the
    // destructor goes back to it before dir_ is destroyed.
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    unsetenv("COMSPEC");
  }
  ~CommandRunner() override {
    std::filesystem::current_path(old_);
    unsetenv("COMSPEC");
    close(null_);
  }
  void UseRecorder() {
    recorder_ = dir_ / "rec.sh";
    // Brackets make the argument boundaries visible: one argument with a blank in it gives [a b],
    // two arguments give [a][b].
    test::WriteFileText(recorder_, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > args.txt\n", 0755);
    setenv("COMSPEC", recorder_.c_str(), 1);
  }
  // Gives 0 when RunCommand returns normally; an exception other than BasicError passes through
  // and fails the test.
  int ErrorOf(const std::string& line) {
    try {
      RunCommand(console_, tones_, line);
    } catch (const BasicError& e) {
      return static_cast<int>(e.code);
    }
    return 0;
  }

  test::TempDir dir_;
  std::filesystem::path old_;
  // Must stay declared before console_: members are initialised in declaration order, and the
  // console's terminal is built on this descriptor.
  int null_;
  Console console_;
  ToneGenerator tones_;
  std::string recorder_;
};

TEST_F(CommandRunner, ComspecGetsSlashCAndTheLineAsOneArgument) {
  UseRecorder();
  EXPECT_EQ(ErrorOf("EDIT.COM KRV_TZQ.TXT"), 0);
  EXPECT_EQ(test::ReadFileText(dir_ / "args.txt"), "[/C][EDIT.COM KRV_TZQ.TXT]");
}

TEST_F(CommandRunner, OverOneHundredTwentyFourCharactersStartsNothing) {
  UseRecorder();
  // The refused length goes first, because the 124-character run creates args.txt and the check
  // for its absence would then mean nothing.
  EXPECT_EQ(ErrorOf(std::string(125, 'x')), static_cast<int>(ErrorCode::IllegalFunctionCall));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "args.txt"));
  EXPECT_EQ(ErrorOf(std::string(124, 'x')), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "args.txt"));
}

TEST_F(CommandRunner, AnInterpreterThatCannotStartIsAnError) {
  for (const char* bad : {"/no/such/interpreter", "/etc/hostname", "/tmp"}) {
    setenv("COMSPEC", bad, 1);
    EXPECT_EQ(ErrorOf("EDIT.COM KRV_TZQ.TXT"), static_cast<int>(ErrorCode::IllegalFunctionCall)) << bad;
  }
}

TEST_F(CommandRunner, WithoutComspecTheShellRunsTheLineAndHowItEndedIsNotLookedAt) {
  EXPECT_EQ(ErrorOf("echo ran > out.txt; exit 7"), 0);
  EXPECT_EQ(test::ReadFileText(dir_ / "out.txt"), "ran\n");
  EXPECT_EQ(ErrorOf("no-such-command-anywhere 2>/dev/null"), 0) << "a command the shell cannot find is its own affair";
}

// The path arithmetic alone: a program copied into a temporary folder never
// lies in the real root, so the root case is judged here, by the names.
TEST(HelperFolder, IsLookedForBesideTheProgramWhereverItLies) {
  struct Case {
    const char* executable;
    std::vector<std::string> candidates;
  };
  // The folder part of the path gets "/../" first and "/" second; a name without a slash yields no
  // candidates.
  const Case cases[] = {
      {"/gearflip", {"/../libexec/gearflip", "/libexec/gearflip"}},
      {"/usr/games/gearflip", {"/usr/games/../libexec/gearflip", "/usr/games/libexec/gearflip"}},
      {"/opt/gf/bin/gearflip", {"/opt/gf/bin/../libexec/gearflip", "/opt/gf/bin/libexec/gearflip"}},
      {"/a b/gearflip", {"/a b/../libexec/gearflip", "/a b/libexec/gearflip"}},
      {"gearflip", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HelperFolderCandidates(c.executable, "libexec/gearflip"), c.candidates) << c.executable;
  }
}

}  // namespace
}  // namespace gearflip
