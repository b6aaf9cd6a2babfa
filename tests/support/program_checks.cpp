// SPDX-License-Identifier: MIT
#include "support/program_checks.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>

#include "support/files.h"
#include "support/game_dir_test.h"

namespace gearflip::test {

// Holds whole-program runs to a fixed course through the session's screen, its wait status and
// byte images of a file. The session checks build on each other: the error-screen check sends the
// key, then hands over to the exit check. A failed ASSERT leaves only the helper it stands in, so
// the calling test goes on.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

void ExpectOnlySitesDiffer(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after) {
  ASSERT_EQ(after.size(), before.size()) << "the file's length changed";
  for (const std::int64_t off : DifferingOffsets(before, after)) {
    EXPECT_TRUE(IsSiteOffset(off)) << "a byte outside the sites changed at offset " << off;
  }
}

void WaitForMenu(PtySession& s) {
  ASSERT_TRUE(s.WaitForRow(24, kPromptStart)) << s.Screen().All();
  ASSERT_EQ(s.Screen().Row(1), kTitle);
}

void ExpectExitedZero(PtySession& s) {
  const auto status = s.WaitExit();
  ASSERT_TRUE(status) << "the program did not end";
  // The raw wait status is printed: exit code 1 shows as 256, death by signal 9 as 9.
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
}

void ExpectErrorScreenAndEnd(PtySession& s) {
  ASSERT_TRUE(s.WaitForRow(3, "Press any key to exit...")) << s.Screen().All();
  EXPECT_EQ(s.Screen().Row(1), kErrorRow);
  EXPECT_EQ(s.Screen().Row(2), "");
  EXPECT_EQ(s.Screen().CursorRow(), 4);
  EXPECT_EQ(s.Screen().CursorCol(), 1);
  s.Send(" ");
  ExpectExitedZero(s);
  // Read only after the exit check, because WaitExit also takes in the last output.
  EXPECT_EQ(s.Screen().Row(23), "DOS RULES!!!") << "the show ran to its end";
}

}  // namespace gearflip::test
