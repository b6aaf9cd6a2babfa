// SPDX-License-Identifier: MIT
// The commands for scripts in-process: the JSON writer's escapes, and --set
// stopped by Ctrl+C before it writes.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "app/script_commands.h"
#include "platform/signals.h"
#include "support/files.h"

namespace gearflip {
namespace {

// Tests the script commands without starting the program: the escapes in the status JSON, and a
// --set request met by a pending break. Shipped builds the board the JSON test prints, with the
// options disabled, four players and 12 units. The break test works on a real file in a temporary
// folder, because the command finds GAME.NEW through the current directory.
StatusBoard Shipped() {
  StatusBoard b;
  b.status.fill(OptionStatus::kDisabled);
  b.current_players = "4";
  b.current_units = "12";
  return b;
}

// A file or folder name as the JSON holds it.
TEST(StatusJson, NamesAreEscapedAsJsonWants) {
  struct Case {
    const char* name;
    std::string file;
    std::string want;  // the JSON string, quotes included
  };
  const Case cases[] = {
      {"plain", "GAME.NEW", "\"GAME.NEW\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"control characters", std::string("\x01\t\n\x1f", 4), "\"\\u0001\\u0009\\u000a\\u001f\""},
      {"NUL", std::string("a\0b", 3), "\"a\\u0000b\""},
      {"DEL", "x\x7fy", "\"x\\u007fy\""},
      {"letters beyond ASCII pass as UTF-8", "g\xC3\xA4me-\xE2\x82\xAC", "\"g\xC3\xA4me-\xE2\x82\xAC\""},
      {"malformed UTF-8 becomes U+FFFD", "a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonString(c.file), c.want) << c.name;
  }
}

TEST(StatusJson, AQuoteInAnOptionsTextIsEscaped) {
  const std::string json = StatusJsonBody(Shipped());
  EXPECT_NE(json.find("\"text\": \"DISABLE Mouse Map Scrolling Over \\\"Options\\\" and \\\"Sidebar\\\" Tabs\""),
            std::string::npos)
      << json;
}

class InTempFolder : public ::testing::Test {
 protected:
  // The destructor's body runs before dir_ is destroyed, so the process has left the folder by the
  // time it goes.
  InTempFolder() : old_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
  ~InTempFolder() override { std::filesystem::current_path(old_); }
  test::TempDir dir_;
  std::filesystem::path old_;
};

TEST_F(InTempFolder, CtrlCBeforeASettingEndsSetWith130AndWritesNothing) {
  test::MakeGameFile(dir_ / "GAME.NEW");
  const auto before = test::ReadFileBytes(dir_ / "GAME.NEW");
  CommandRequest request;
  request.action = CommandLineAction::Set;
  request.settings = {Setting{Option::L, true, 0}, Setting{Option::Players, false, 3}};

  signals::Install();
  signals::ClearBreak();
  // raise returns only after the handler has run, so the break is already pending when the command
  // starts.
  std::raise(SIGINT);
  ASSERT_TRUE(signals::BreakPending());
  const ScriptOutcome outcome = RunScriptCommand(request);
  signals::ClearBreak();

  // 130 is the shell's convention for an end by SIGINT: 128 plus signal number 2.
  EXPECT_EQ(outcome.status, 130);
  EXPECT_EQ(outcome.out, "");
  // L is the first setting in the request, so the break was noticed before any write was tried.
  EXPECT_NE(outcome.err.find("interrupted before L"), std::string::npos) << outcome.err;
  EXPECT_EQ(test::ReadFileBytes(dir_ / "GAME.NEW"), before);

  // Without the break the same request is made in full.
  EXPECT_EQ(RunScriptCommand(request).status, 0);
  // Shows that the request does change the file, without which the unchanged bytes above would
  // prove nothing.
  EXPECT_NE(test::ReadFileBytes(dir_ / "GAME.NEW"), before);
}

}  // namespace
}  // namespace gearflip
