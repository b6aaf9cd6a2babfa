// SPDX-License-Identifier: MIT
// The cycle start and the actions over real files, driven by random keys on
// files whose probe sites hold random bytes: whatever happens, only the 50
// sites change, the length never does, and every toggle of a recognised
// option lands in its flipped, recognised state.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "app/cycle.h"
#include "patch/toggles.h"
#include "console/console.h"
#include "platform/posix/terminal.h"
#include "sound/tones.h"
#include "support/files.h"
#include "support/site_facts.h"
#include "ui/prompt.h"

namespace gearflip {
namespace {

// Runs the cycle start and the write plans against a real GAME.NEW in a temporary working
// directory and reads the file back after the writes. The tests call RunCycleStart to bring the
// session's status board up to date, then hand plans from PlanToggle or PlanRestore to ApplyWrites
// together with the session's buffers and file. RunCycleStart has to follow each write, because
// the board is judged against the file only after that refresh.
class CycleOverRealFiles : public ::testing::Test {
 protected:
  CycleOverRealFiles()
      : null_(open("/dev/null", O_RDWR | O_CLOEXEC)), console_(TerminalOnDescriptors(null_, null_)), session_(console_, tones_) {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  ~CycleOverRealFiles() override {
    // The file is closed while its directory still exists; the members, dir_ last of all, are
    // destroyed after this body.
    session_.file.Close();
    std::filesystem::current_path(old_);
    close(null_);
  }

  test::TempDir dir_;
  std::filesystem::path old_;
  int null_;
  Console console_;
  ToneGenerator tones_;
  // Declared last because it is constructed from console_ and tones_, which must already exist.
  Session session_;
};

TEST_F(CycleOverRealFiles, TheShippedFileReadsDisabledEverywhere) {
  test::MakeGameFile(dir_ / "GAME.NEW");
  ASSERT_EQ(RunCycleStart(session_), Next::kRedrawPoint);
  for (OptionStatus s : session_.board.status) EXPECT_EQ(s, OptionStatus::kDisabled);
  EXPECT_EQ(session_.board.current_players, "4");
  EXPECT_EQ(session_.board.current_units, "12");
  EXPECT_EQ(session_.trap, Trap::kArmed);
  for (std::size_t i = 0; i < kSiteCount; ++i) {
    EXPECT_TRUE(session_.buffers[i].full) << "every buffer holds one byte";
    if (!test::kSiteFacts[i].probe) {
      EXPECT_EQ(session_.buffers[i].byte, 0x20) << "never read: still the blank";
    }
  }
}

TEST_F(CycleOverRealFiles, AWrongLengthGoesToTheErrorPathWithTheTrapStillArmed) {
  test::WriteFileText(dir_ / "GAME.NEW", std::string(1000, 'x'));
  EXPECT_EQ(RunCycleStart(session_), Next::kErrorPath);
  EXPECT_EQ(session_.trap, Trap::kArmed);
  for (const SiteBuffer& b : session_.buffers) EXPECT_FALSE(b.full) << "nothing read";
}

TEST_F(CycleOverRealFiles, RandomKeysOverRandomProbeBytesChangeOnlyTheSites) {
  // The fixed seed gives the same bytes and keys on each run, so a failure can be repeated.
  std::mt19937 rng(20261223);
  const std::string path = dir_ / "GAME.NEW";
  // Bytes a probe site may hold: the ones the tables know, and others.
  const std::uint8_t interesting[] = {0x75, 0x3C, 0xEB, 0x80, 0xF6, 0x90, 0x50, 0x88, 0x0C, 0x32,
                                      2, 3, 4, 5, 6, 8, 10, 0, 0xFF, 13};
  std::string keys;
  for (const KeyEntry& e : kKeyTable) {
    // Only keys that can write to the file are drawn; help and quit would add nothing to compare.
    if (e.action == Action::kToggle || e.action == Action::kRestore) keys += e.key;
  }
  int toggles_checked = 0;
  for (int file = 0; file < 12; ++file) {
    test::MakeGameFile(path);
    std::vector<std::pair<std::string, std::uint8_t>> pokes;
    for (const test::SiteFact& f : test::kSiteFacts) {
      if (!f.probe) continue;
      // About one byte in three is fully random; the rest come from the list, so that recognised
      // states turn up often enough to be toggled.
      const std::uint8_t byte = rng() % 3 == 0 ? static_cast<std::uint8_t>(rng())
                                               : interesting[rng() % std::size(interesting)];
      pokes.emplace_back(std::string(f.id), byte);
    }
    test::PokeSites(path, pokes);
    // The baseline is taken after the poke, so the random bytes count as unchanged, and it stays
    // the same for all 120 steps: a stray write is still seen many steps later.
    const std::vector<std::uint8_t> original = test::ReadFileBytes(path);
    ASSERT_EQ(RunCycleStart(session_), Next::kRedrawPoint);
    for (int step = 0; step < 120; ++step) {
      const char typed = keys[rng() % keys.size()];
      const std::optional<KeyEntry> entry = Dispatch(std::u32string(1, static_cast<char32_t>(typed)));
      ASSERT_TRUE(entry);
      // A copy, since the next RunCycleStart refreshes session_.board and the flip is judged
      // against the state before the write.
      const StatusBoard before = session_.board;
      const bool restore = entry->action == Action::kRestore;
      ApplyWrites(restore ? PlanRestore() : PlanToggle(entry->option, before), session_.buffers, session_.file);
      ASSERT_EQ(RunCycleStart(session_), Next::kRedrawPoint);

      const std::vector<std::uint8_t> now = test::ReadFileBytes(path);
      ASSERT_EQ(now.size(), original.size());
      for (std::int64_t off : test::DifferingOffsets(original, now)) ASSERT_TRUE(test::IsSiteOffset(off)) << off;

      const StatusBoard& after = session_.board;
      if (restore) {
        for (OptionStatus s : after.status) ASSERT_EQ(s, OptionStatus::kDisabled);
        continue;
      }
      // The digits share one option, so pressing 3 while two players are set turns the group off,
      // and that still counts as a flip.
      const Option option = *OptionOfKey(entry->option);
      if (before[option] == OptionStatus::kUnrecognised) {
        ASSERT_EQ(after.status, before.status) << typed << ": nothing written, nothing moves";
        continue;
      }
      ASSERT_NE(after[option], OptionStatus::kUnrecognised) << typed;
      ASSERT_NE(after[option], before[option]) << typed << " flips its option";
      ++toggles_checked;
    }
  }
  // Unrecognised options skip the flip checks, so without this count the test could pass having
  // checked hardly any toggle.
  EXPECT_GT(toggles_checked, 100);
}

}  // namespace
}  // namespace gearflip
