// SPDX-License-Identifier: MIT
// The menu and a command for scripts on one GAME.NEW: the menu held by the
// fault interposer in the middle of an action's writes, a --set started
// then, which must wait for the menu's action to be whole and act on its
// result; and a menu that keeps the file longer than the wait's bound,
// which the --set must refuse rather than hang on or write through.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/game_dir_test.h"
#include "support/interposer.h"
#include "support/program_checks.h"
#include "support/pty_session.h"
#include "support/site_facts.h"

extern char** environ;

namespace gearflip {
namespace {

using test::kSiteFacts;
using test::PtySession;
using test::SiteFact;
using test::WaitForMenu;
using test::WritePause;

// A --set started in the background, its output in files.
class Background {
 public:
  Background(const std::string& dir, const std::vector<std::string>& args, const std::string& scratch)
      : out_(scratch + "/bg.out"), err_(scratch + "/bg.err") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> text = {GEARFLIP_BINARY, "-C", dir};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, GEARFLIP_BINARY, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Background() { Wait(); }
  int pid() const { return pid_; }
  int Wait() {
    if (pid_ > 0) {
      int wstatus = 0;
      waitpid(pid_, &wstatus, 0);
      status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
      pid_ = -1;
    }
    return status_;
  }
  std::string Err() const { return test::ReadFileText(err_); }

 private:
  std::string out_, err_;
  pid_t pid_ = -1;
  int status_ = -1;
};

// Whether someone waits for a lock on the file `path`: the kernel lists
// such a waiter in /proc/locks with "->" before its entry, which ends in
// the file's device and inode. Waited for as an event, with a bound
// against a hang.
bool SomeoneWaitsForALockOn(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::vector<std::uint8_t> SitesOf(const std::vector<std::uint8_t>& image, char owner) {
  std::vector<std::uint8_t> bytes;
  for (const SiteFact& f : kSiteFacts) {
    if (f.owner == owner) bytes.push_back(image[static_cast<std::size_t>(f.position - 1)]);
  }
  return bytes;
}

std::vector<std::uint8_t> AllOf(char owner, bool on) {
  std::vector<std::uint8_t> bytes;
  for (const SiteFact& f : kSiteFacts) {
    if (f.owner == owner) bytes.push_back(on ? f.on : f.off);
  }
  return bytes;
}

class SharedFile : public test::GameDirTest {
 protected:
  void SetUp() override {
    test::GameDirTest::SetUp();
    interposer_ = test::FaultInterposer(reason_);
  }
  std::string interposer_;
  std::string reason_;
  test::TempDir scratch_;
  test::TempDir logs_;
};

// The menu's F (15 writes) held after its 5th; --set F=off waits, then
// turns the whole of F off again: never a mix of the two.
TEST_F(SharedFile, ASetWaitsForTheMenusActionAndActsOnItsResult) {
  if (interposer_.empty()) GTEST_SKIP() << reason_;
  struct Case {
    const char* keys;
    int held_after;
    std::vector<std::string> set;
    char owner;       // the option the two meet on
    bool on;          // what the file holds of it at the end
  };
  const std::vector<Case> cases = {
      {"f\r", 5, {"--set", "F=off"}, 'F', false},
      {"f\r", 5, {"--set", "F=on"}, 'F', true},
      {"d\r", 20, {"--set", "A=on"}, 'A', true},  // the restore's 20th write is before A's
      {"d\r", 40, {"--set", "G=on"}, 'G', true},  // inside G's own sites
  };
  for (const Case& c : cases) {
    test::MakeGameFile(game_);
    WritePause pause(c.held_after);
    test::PtyOptions o = test::Interposed(dir_.path(), interposer_, logs_ / "calls.log");
    pause.AddTo(o);
    PtySession menu(o);
    WaitForMenu(menu);
    if (HasFatalFailure()) return;
    menu.Send(c.keys);
    ASSERT_EQ(pause.WaitReached(), c.held_after) << c.keys;
    Background set(dir_.path(), c.set, scratch_.path());
    ASSERT_GT(set.pid(), 0);
    ASSERT_TRUE(SomeoneWaitsForALockOn(game_)) << "the --set did not wait for the menu's action";
    pause.Go();
    EXPECT_EQ(set.Wait(), 0) << set.Err();
    ASSERT_TRUE(menu.WaitForRow(24, test::kPromptStart));
    menu.Send("q\r\r");
    test::ExpectExitedZero(menu);
    EXPECT_EQ(SitesOf(test::ReadFileBytes(game_), c.owner), AllOf(c.owner, c.on)) << c.keys << " " << c.set[1];
  }
}

// A menu that holds the file past the bound: the --set gives up with a
// clear refusal, and has written nothing.
TEST_F(SharedFile, ALockNotHadIsARefusalNeverAHang) {
  if (interposer_.empty()) GTEST_SKIP() << reason_;
  WritePause pause(3);
  test::PtyOptions o = test::Interposed(dir_.path(), interposer_, logs_ / "calls.log");
  pause.AddTo(o);
  PtySession menu(o);
  WaitForMenu(menu);
  if (HasFatalFailure()) return;
  menu.Send("v\r");  // one write: the pause is never reached by V
  ASSERT_TRUE(menu.WaitForRow(24, test::kPromptStart));
  menu.Send("f\r");
  ASSERT_EQ(pause.WaitReached(), 3);
  const std::vector<std::uint8_t> held = test::ReadFileBytes(game_);
  Background set(dir_.path(), {"--set", "L=on"}, scratch_.path());
  EXPECT_EQ(set.Wait(), 1);
  EXPECT_NE(set.Err().find("GAME.NEW is busy: another Gearflip kept it busy for 5 seconds; nothing was written"),
            std::string::npos)
      << set.Err();
  EXPECT_EQ(test::ReadFileBytes(game_), held);
  pause.Go();
  ASSERT_TRUE(menu.WaitForRow(24, test::kPromptStart));
  menu.Send("q\r\r");
  test::ExpectExitedZero(menu);
}

}  // namespace
}  // namespace gearflip

namespace gearflip {
namespace {

// The file cut short, renamed over or removed after a write of the menu's
// D: the menu never grows the file it was cut to and stops at its
// next write with the error screen; it never makes a new file.
TEST_F(SharedFile, TheMenusRestoreNeverGrowsAFileChangedUnderIt) {
  if (interposer_.empty()) GTEST_SKIP() << reason_;
  struct Change {
    std::string name;
    const char* command;
  };
  const std::vector<Change> changes = {
      {"cut", "truncate -s 600000 GAME.NEW"},
      {"renamed", "cp GAME.NEW GAME.TMP && mv GAME.TMP GAME.NEW"},
      {"removed", "rm GAME.NEW"},
  };
  // Each error screen ends with the closing show, seconds long: a handful
  // of writes by default (the first, the last, and both sides of each
  // group's edges), every one of the 50 in the long mode.
  std::vector<int> writes = {1, 2, 15, 16, 30, 31, 49, 50};
  if (std::getenv("GEARFLIP_RACE_RUNS") != nullptr) {
    writes.clear();
    for (int n = 1; n <= 50; ++n) writes.push_back(n);
  }
  for (const Change& c : changes) {
    for (int n : writes) {
      test::MakeGameFile(game_);
      test::PokeSites(game_, {{"I1", 50}, {"V1", 60}});
      test::PtyOptions o = test::Interposed(dir_.path(), interposer_, logs_ / "calls.log");
      o.env["GEARFLIP_FAULT_RUN_AFTER"] = std::to_string(n);
      o.env["GEARFLIP_FAULT_RUN"] = c.command;
      {
        PtySession menu(o);
        WaitForMenu(menu);
        if (HasFatalFailure()) return;
        menu.Send("d\r");
        // A cut file stops the next write; a removed one the next cycle
        // start. A file renamed over is the new cycle's file.
        if ((c.name == "cut" && n < 50) || c.name == "removed") {
          test::ExpectErrorScreenAndEnd(menu);
        } else {
          ASSERT_TRUE(menu.WaitForRow(24, test::kPromptStart)) << c.name << " " << n;
          menu.Send("q\r\r");
          test::ExpectExitedZero(menu);
        }
      }
      std::error_code error;
      const auto size = std::filesystem::file_size(game_, error);
      if (c.name == "removed") {
        EXPECT_TRUE(error) << "a file made after write " << n;
      } else if (c.name == "cut") {
        EXPECT_EQ(size, 600000u) << "grown after the cut after write " << n;
      } else {
        EXPECT_EQ(size, 1215025u) << "renamed after write " << n;
      }
    }
  }
}

}  // namespace
}  // namespace gearflip
