// SPDX-License-Identifier: MIT
// Text from outside reaches the terminal as glyphs, never as controls: the
// existence listing shows the current folder's name, and a name may hold
// escape sequences, a bell, a line end and bytes that are no UTF-8.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/game_dir_test.h"
#include "support/processes.h"
#include "support/program_checks.h"
#include "support/pty_session.h"

namespace gearflip {
namespace {

using Escaping = test::GameDirTest;

TEST_F(Escaping, AFolderNameWithControlCharactersReachesTheScreenAsGlyphsOnly) {
  const std::string hostile = dir_ / "x\x1b[7777m\x1b]0;owned\x07\ny\xff\x9bz";
  ASSERT_TRUE(std::filesystem::create_directory(hostile));
  test::MakeGameFile(hostile + "/GAME.NEW");
  test::PtyOptions o = Options();
  o.cwd = hostile;
  test::PtySession s(o);
  test::WaitForMenu(s);
  if (HasFatalFailure()) return;
  s.Send("q\r\r");
  test::ExpectExitedZero(s);
  const std::string& out = s.Output();
  EXPECT_EQ(out.find("\x1b[7777"), std::string::npos) << "an escape sequence from the name reached the terminal";
  EXPECT_EQ(out.find("\x1b]"), std::string::npos) << "an OSC from the name reached the terminal";
  EXPECT_EQ(out.find('\a'), std::string::npos) << "the bell from the name rang";
  EXPECT_EQ(out.find("\xff"), std::string::npos) << "a byte that is no UTF-8 went out raw";
  EXPECT_EQ(out.find("\x9b"), std::string::npos) << "a raw 8-bit CSI went out";

  // The same through a pipe, where the output is plain text.
  const test::PipedRun r = test::RunPiped(hostile, "");
  ASSERT_TRUE(r.finished) << "no end at the end of piped input";
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
  const std::string& plain = r.output;
  EXPECT_NE(plain.find("GAME    .NEW"), std::string::npos) << "the listing was printed";
  for (const char control : {'\x1b', '\a', '\xff', '\x9b'}) {
    EXPECT_EQ(plain.find(control), std::string::npos) << "byte " << static_cast<int>(control) << " went out raw";
  }
  const std::string first_row = plain.substr(0, plain.find('\n'));
  ASSERT_FALSE(first_row.empty());
  EXPECT_EQ(first_row.back(), 'z') << "the line end in the name did not break the row: " << first_row;
}

}  // namespace
}  // namespace gearflip
