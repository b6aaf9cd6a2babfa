// SPDX-License-Identifier: MIT
// The real binary against a game file that is missing, of the wrong size,
// unwritable, linked, beside case variants of its name, or swapped, cut
// short or deleted under the waiting menu. Whatever goes wrong, it must end
// on the error screen with status 0, create nothing, and leave every byte
// outside the 50 sites, and the file's length, exactly as they were.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/game_dir_test.h"
#include "support/program_checks.h"
#include "support/pty_session.h"
#include "tools/demo_game.h"

namespace gearflip {
namespace {

namespace fs = std::filesystem;
using test::Entries;
using test::ExpectErrorScreenAndEnd;
using test::ExpectExitedZero;
using test::ExpectOnlySitesDiffer;
using test::PtyOptions;
using test::PtySession;
using test::SiteByte;
using test::TempDir;
using test::WaitForMenu;

// Written out rather than taken from the program: the length it must demand.
constexpr std::int64_t kRightLength = 1215025;
constexpr std::int64_t kFourGiB = std::int64_t{1} << 32;
const std::string kVRowOff = "Disabled : USE Three Point Turn Logic for Wheeled [Vehicles";
const std::string kVRowOn = "ENABLED  : USE Three Point Turn Logic for Wheeled [Vehicles";

// Conditions in place before the program starts.
enum class Before { kMissing, kLength, kReadOnly, kDirectory, kDanglingSymlink, kFifo };

struct StartCase {
  const char* name;
  Before before;
  std::int64_t length = 0;  // for kLength
};

class FileAtStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(FileAtStart, EndsOnTheErrorScreenWithTheFileUntouched) {
  const StartCase& c = GetParam();
  const std::vector<std::uint8_t> shipped = MakeDemoGame();
  TempDir dir;
  const std::string game = dir / "GAME.NEW";
  switch (c.before) {
    case Before::kMissing: break;
    case Before::kLength:
      test::MakeGameFile(game);
      ASSERT_EQ(truncate(game.c_str(), static_cast<off_t>(c.length)), 0);  // sparse when longer
      break;
    case Before::kReadOnly:
      test::MakeGameFile(game);
      ASSERT_EQ(chmod(game.c_str(), 0444), 0);
      break;
    case Before::kDirectory: fs::create_directory(game); break;
    case Before::kDanglingSymlink: fs::create_symlink("nowhere.bin", game); break;
    case Before::kFifo: ASSERT_EQ(mkfifo(game.c_str(), 0644), 0); break;
  }
  const std::set<std::string> entries_before = Entries(dir.path());
  struct stat st_before {};
  const bool had_file = lstat(game.c_str(), &st_before) == 0;

  PtyOptions o;
  o.cwd = dir.path();
  PtySession s(o);
  ExpectErrorScreenAndEnd(s);
  if (c.before == Before::kDirectory) {
    EXPECT_TRUE(test::TranscriptShowed(s.Output(), "GAME    .NEW<DIR>")) << "listed as a directory";
  }

  EXPECT_EQ(Entries(dir.path()), entries_before) << "nothing created or removed";
  EXPECT_FALSE(fs::exists(dir / "nowhere.bin")) << "the symlink's target was not created";
  if (!had_file || c.before == Before::kDirectory || c.before == Before::kDanglingSymlink ||
      c.before == Before::kFifo) {
    struct stat st {};
    EXPECT_EQ(lstat(game.c_str(), &st) == 0, had_file);
    if (had_file) {
      EXPECT_EQ(st.st_mode, st_before.st_mode);
      EXPECT_EQ(st.st_size, st_before.st_size);
    }
    if (c.before == Before::kDirectory) {
      EXPECT_TRUE(fs::is_empty(game));
    }
    return;
  }
  struct stat st {};
  ASSERT_EQ(stat(game.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, st_before.st_size) << "the length is what it was";
  EXPECT_EQ(st.st_mode, st_before.st_mode);
  // Compare what the fixture wrote: the whole image, or the part of it the
  // length left. Past the image a longer file is a hole that must stay empty.
  const std::int64_t image = static_cast<std::int64_t>(shipped.size());
  const std::int64_t compared = std::min<std::int64_t>(c.before == Before::kLength ? c.length : image, image);
  std::vector<std::uint8_t> now(static_cast<std::size_t>(compared));
  const int fd = open(game.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pread(fd, now.data(), now.size(), 0), static_cast<ssize_t>(now.size()));
  if (st.st_size > image + (1 << 20)) {
    const off_t past = lseek(fd, image + (1 << 20), SEEK_DATA);
    // A file system without hole reporting answers with the offset itself.
    if (past != image + (1 << 20)) {
      EXPECT_EQ(past, -1) << "something was written past the image";
    }
  }
  close(fd);
  const std::vector<std::uint8_t> expected(shipped.begin(), shipped.begin() + compared);
  EXPECT_TRUE(now == expected) << test::DifferingOffsets(expected, now).size() << " bytes differ";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FileAtStart,
    ::testing::Values(StartCase{"missing", Before::kMissing}, StartCase{"empty", Before::kLength, 0},
                      StartCase{"one_byte_short", Before::kLength, kRightLength - 1},
                      StartCase{"one_byte_long", Before::kLength, kRightLength + 1},
                      StartCase{"four_GiB_longer_same_low_32_bits", Before::kLength, kFourGiB + kRightLength},
                      StartCase{"read_only", Before::kReadOnly}, StartCase{"a_directory", Before::kDirectory},
                      StartCase{"a_dangling_symlink", Before::kDanglingSymlink},
                      // A named pipe must not be waited on.
                      StartCase{"a_named_pipe", Before::kFifo}),
    [](const ::testing::TestParamInfo<StartCase>& p) { return std::string(p.param.name); });

class Faults : public test::GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    shipped_ = MakeDemoGame();
  }
  std::vector<std::uint8_t> shipped_;
};

TEST_F(Faults, AUserWithoutPermissionGetsTheErrorScreen) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to drop to user nobody";
  // The program runs as nobody from a copy of its own that nobody can reach:
  // the build tree may lie under a folder only root may enter.
  TempDir bin;
  const std::string copy = bin / "gearflip";
  fs::copy_file(GEARFLIP_BINARY, copy);
  chmod(bin.path().c_str(), 0755);
  chmod(copy.c_str(), 0755);
  const std::string wrapper = bin / "as-nobody";
  test::WriteFileText(wrapper,
                      "#!/bin/sh\nexec /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups -- " +
                          test::ShellWord(copy) + "\n",
                      0755);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);  // nobody may list the folder, not open the file
  ASSERT_EQ(chmod(game_.c_str(), 0600), 0);
  const std::set<std::string> before = Entries(dir_.path());

  PtyOptions o = Options();
  o.binary = wrapper;
  PtySession s(o);
  ExpectErrorScreenAndEnd(s);
  EXPECT_TRUE(test::TranscriptShowed(s.Output(), "GAME    .NEW")) << "listed, then refused";
  EXPECT_EQ(Entries(dir_.path()), before);
  EXPECT_TRUE(test::ReadFileBytes(game_) == shipped_);
}

TEST_F(Faults, ASymlinkToAGoodFileIsFollowedAndStaysALink) {
  TempDir elsewhere;
  const std::string target = elsewhere / "korvane.exe";
  fs::rename(game_, target);
  fs::create_symlink(target, game_);
  PtySession s(Options());
  WaitForMenu(s);
  if (HasFatalFailure()) return;
  EXPECT_EQ(s.Screen().Row(9), kVRowOff);
  s.Send("v\r");
  ASSERT_TRUE(s.WaitForRow(9, kVRowOn));
  s.Send("q\r\r");
  ExpectExitedZero(s);
  EXPECT_TRUE(fs::is_symlink(game_));
  const std::vector<std::uint8_t> now = test::ReadFileBytes(target);
  ExpectOnlySitesDiffer(shipped_, now);
  EXPECT_EQ(SiteByte(now, "V1"), 0x3C);
  EXPECT_EQ(test::DifferingOffsets(shipped_, now).size(), 1u);
}

// Names match without regard to case, but where GAME.NEW itself is there, a
// copy of it under another spelling (a backup, say) must not be the file
// that gets patched, whatever order the directory lists them in.
TEST_F(Faults, TheExactlyNamedFileIsPatchedNotACaseVariantBesideIt) {
  const char* variants[] = {"game.new", "Game.New", "gAME.NEW", "GAME.new", "game.NEW", "GaMe.NeW", "gamE.neW"};
  for (const char* v : variants) test::MakeGameFile(dir_ / v);
  // Listed first by some file systems (newest first), last by none.
  std::vector<std::string> order;
  for (const auto& e : fs::directory_iterator(dir_.path())) order.push_back(e.path().filename().string());
  if (!order.empty() && order.front() == "GAME.NEW") {
    GTEST_SKIP() << "this file system lists GAME.NEW before every variant";
  }
  PtySession s(Options());
  WaitForMenu(s);
  if (HasFatalFailure()) return;
  s.Send("v\r");
  ASSERT_TRUE(s.WaitForRow(9, kVRowOn));
  s.Send("q\r\r");
  ExpectExitedZero(s);
  EXPECT_EQ(SiteByte(game_, "V1"), 0x3C) << "GAME.NEW took the toggle";
  for (const char* v : variants) {
    EXPECT_TRUE(test::ReadFileBytes(dir_ / v) == shipped_) << v << " was written";
  }
}

// What happens to the file while the menu waits, before the user's key.
enum class Meanwhile { kReplaced, kTruncated, kDeleted };

struct MeanwhileCase {
  const char* name;
  Meanwhile what;
  std::int64_t length;  // for kTruncated
  const char* keys;
};

class FileUnderTheMenu : public ::testing::TestWithParam<MeanwhileCase> {};

TEST_P(FileUnderTheMenu, TheNextKeyActsOnWhatIsThere) {
  const MeanwhileCase& c = GetParam();
  const std::vector<std::uint8_t> shipped = MakeDemoGame();
  TempDir dir;
  const std::string game = dir / "GAME.NEW";
  test::MakeGameFile(game);
  // A second name for the file the program opens, kept outside its folder,
  // so the old file can still be read once it is replaced or deleted.
  TempDir keep;
  const std::string old_name = keep / "opened";
  ASSERT_EQ(link(game.c_str(), old_name.c_str()), 0);

  PtyOptions o;
  o.cwd = dir.path();
  PtySession s(o);
  WaitForMenu(s);
  if (HasFatalFailure()) return;

  std::vector<std::uint8_t> replacement = shipped;
  replacement[563899 - 1] = 0xEB;  // L1: L on
  switch (c.what) {
    case Meanwhile::kReplaced: {
      const std::string fresh = dir / "GAME.TMP";
      test::WriteFileBytes(fresh, replacement);
      ASSERT_EQ(rename(fresh.c_str(), game.c_str()), 0);
      break;
    }
    case Meanwhile::kTruncated: ASSERT_EQ(truncate(game.c_str(), static_cast<off_t>(c.length)), 0); break;
    case Meanwhile::kDeleted: ASSERT_EQ(unlink(game.c_str()), 0); break;
  }
  const std::set<std::string> entries = Entries(dir.path());
  s.Send(c.keys);

  if (c.what == Meanwhile::kReplaced) {
    // The write went to the file that was open; the next cycle reads the
    // new one, whose L is on and whose V the toggle never touched.
    ASSERT_TRUE(s.WaitForRow(6, "ENABLED  : DISABLE Human Players Check for [L]AN Multiplayer Games"))
        << s.Screen().All();
    EXPECT_EQ(s.Screen().Row(9), kVRowOff);
    s.Send("q\r\r");
    ExpectExitedZero(s);
    EXPECT_TRUE(test::ReadFileBytes(game) == replacement) << "the new file was not written";
    const std::vector<std::uint8_t> old_file = test::ReadFileBytes(old_name);
    ExpectOnlySitesDiffer(shipped, old_file);
    EXPECT_EQ(SiteByte(old_file, "V1"), 0x3C) << "the open file took the toggle";
    EXPECT_EQ(test::DifferingOffsets(shipped, old_file).size(), 1u);
    EXPECT_EQ(Entries(dir.path()), entries);
    return;
  }

  ExpectErrorScreenAndEnd(s);
  EXPECT_EQ(Entries(dir.path()), entries) << "nothing created";
  const std::vector<std::uint8_t> now = test::ReadFileBytes(old_name);
  if (c.what == Meanwhile::kTruncated) {
    // No write may grow a file that was cut short: not one byte is written.
    ASSERT_EQ(static_cast<std::int64_t>(now.size()), c.length) << "the length is what the truncation left";
    EXPECT_TRUE(std::equal(now.begin(), now.end(), shipped.begin()));
  } else {
    // Deleted: the open handle still reaches the file, so the toggle is
    // made; then the next cycle finds no GAME.NEW.
    ExpectOnlySitesDiffer(shipped, now);
    EXPECT_FALSE(fs::exists(game)) << "no new GAME.NEW was created";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FileUnderTheMenu,
    ::testing::Values(MeanwhileCase{"replaced_then_V", Meanwhile::kReplaced, 0, "v\r"},
                      MeanwhileCase{"truncated_to_nothing_then_V", Meanwhile::kTruncated, 0, "v\r"},
                      MeanwhileCase{"truncated_below_every_site_then_D", Meanwhile::kTruncated, 4096, "d\r"},
                      MeanwhileCase{"truncated_between_the_sites_then_I", Meanwhile::kTruncated, 700000, "i\r"},
                      MeanwhileCase{"truncated_between_the_sites_then_D", Meanwhile::kTruncated, 700000, "d\r"},
                      MeanwhileCase{"one_byte_short_then_I", Meanwhile::kTruncated, kRightLength - 1, "i\r"},
                      MeanwhileCase{"deleted_then_V", Meanwhile::kDeleted, 0, "v\r"},
                      MeanwhileCase{"deleted_then_D", Meanwhile::kDeleted, 0, "d\r"}),
    [](const ::testing::TestParamInfo<MeanwhileCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace gearflip
