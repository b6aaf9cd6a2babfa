// SPDX-License-Identifier: MIT
// The program's traffic with the game file, seen through the fault
// interposer: one positioned read per probe, one write per site in table
// order and one flush per action; a disk that fails in the middle of an
// action; and a signal that lands between two writes of one.
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/game_dir_test.h"
#include "support/interposer.h"
#include "support/processes.h"
#include "support/program_checks.h"
#include "support/pty_session.h"
#include "support/menu_screen.h"
#include "support/site_facts.h"
#include "tools/demo_game.h"

namespace gearflip {
namespace {

using test::Entries;
using test::ExpectErrorScreenAndEnd;
using test::ExpectExitedZero;
using test::ExpectOnlySitesDiffer;
using test::kPromptStart;
using test::kSiteFacts;
using test::LoggedCalls;
using test::PtyOptions;
using test::PtySession;
using test::SiteFact;
using test::TempDir;
using test::WaitForMenu;

// The shipped image with the first `count` sites of `owner` turned on.
std::vector<std::uint8_t> WithSitesOn(std::vector<std::uint8_t> image, char owner, int count) {
  for (const SiteFact& f : kSiteFacts) {
    if (f.owner == owner && count-- > 0) image[static_cast<std::size_t>(f.position - 1)] = f.on;
  }
  return image;
}

// One way the disk fails, from the interposer's switches.
struct DiskFault {
  const char* name;
  const char* pwrite_at;     // the Nth write of the game file fails
  const char* pwrite_mode;   // enospc, eio, zero
  const char* pread_at;      // the Nth read fails
  const char* pread_mode;    // eio, zero
  bool fail_sync;
  const char* keys;          // typed at the first menu
  int writes_made;           // site writes that reached the file
  bool first_menu;           // the first cycle's reads succeed
};

class DiskFaults : public ::testing::TestWithParam<DiskFault> {};

TEST_P(DiskFaults, WhatWasWrittenStaysAndNothingElseIsWritten) {
  const DiskFault& c = GetParam();
  std::string reason;
  const std::string interposer = test::FaultInterposer(reason);
  if (interposer.empty()) GTEST_SKIP() << reason;
  const std::vector<std::uint8_t> shipped = MakeDemoGame();
  TempDir dir;
  TempDir logs;
  const std::string game = dir / "GAME.NEW";
  const std::string log = logs / "calls.log";
  test::MakeGameFile(game);
  const std::set<std::string> entries = Entries(dir.path());

  PtyOptions o = test::Interposed(dir.path(), interposer, log);
  o.env["GEARFLIP_FAULT_PWRITE_AT"] = c.pwrite_at;
  o.env["GEARFLIP_FAULT_PWRITE_MODE"] = c.pwrite_mode;
  o.env["GEARFLIP_FAULT_PREAD_AT"] = c.pread_at;
  o.env["GEARFLIP_FAULT_PREAD_MODE"] = c.pread_mode;
  o.env["GEARFLIP_FAULT_FDATASYNC"] = c.fail_sync ? "1" : "";
  {
    PtySession s(o);
    if (c.first_menu) {
      WaitForMenu(s);
      if (HasFatalFailure()) return;
      s.ClearOutput();
      s.Send(c.keys);
    }
    ExpectErrorScreenAndEnd(s);
    if (c.first_menu && *c.pread_at == '\0') {
      // At once: no cycle start between the failed write and the screen.
      const std::string& out = s.Output();
      const std::size_t error_at = out.find("ERROR!");
      ASSERT_NE(error_at, std::string::npos);
      EXPECT_EQ(out.substr(0, error_at).find(dir.path()), std::string::npos) << "no listing before the error";
    }
  }
  ASSERT_TRUE(std::filesystem::exists(log)) << "the interposer was not loaded";
  EXPECT_EQ(Entries(dir.path()), entries) << "nothing created";

  // Nothing written after the failure: the log ends with it.
  const int attempts = *c.pwrite_at ? std::atoi(c.pwrite_at) : c.writes_made;
  EXPECT_EQ(static_cast<int>(LoggedCalls(log, "pwrite").size()), attempts) << "writes after the failure";
  if (c.fail_sync) {
    EXPECT_EQ(LoggedCalls(log, "fdatasync").size(), 1u);
  }
  if (*c.pread_at) {
    EXPECT_EQ(static_cast<int>(LoggedCalls(log, "pread").size()), std::atoi(c.pread_at)) << "reads after it";
  }

  const std::vector<std::uint8_t> now = test::ReadFileBytes(game);
  ExpectOnlySitesDiffer(shipped, now);
  const char option = static_cast<char>(c.keys[0] & ~0x20);
  const std::vector<std::uint8_t> expected = WithSitesOn(shipped, option, c.writes_made);
  EXPECT_TRUE(now == expected) << "the first " << c.writes_made << " sites of " << option
                               << " on, every other byte as shipped; " << test::DifferingOffsets(expected, now).size()
                               << " bytes differ";

  // A later run without faults puts every site back with D.
  PtyOptions plain;
  plain.cwd = dir.path();
  PtySession again(plain);
  WaitForMenu(again);
  if (HasFatalFailure()) return;
  again.Send("d\r");
  ASSERT_TRUE(again.WaitForRow(5, test::MenuRow(5, {"Disabled"})));
  ASSERT_TRUE(again.WaitForRow(24, kPromptStart));
  again.Send("q\r\r");
  ExpectExitedZero(again);
  EXPECT_TRUE(test::ReadFileBytes(game) == shipped) << "D restores the shipped image";
}

std::string FaultName(const ::testing::TestParamInfo<DiskFault>& p) { return p.param.name; }

// F's fifteen writes: N-1 of them land before the Nth fails.
INSTANTIATE_TEST_SUITE_P(
    AWriteThatFailsPartWay, DiskFaults,
    ::testing::Values(DiskFault{"first_write_of_F_disk_full", "1", "enospc", "", "", false, "f\r", 0, true},
                      DiskFault{"eighth_write_of_F_io_error", "8", "eio", "", "", false, "f\r", 7, true},
                      DiskFault{"last_write_of_F_takes_nothing", "15", "zero", "", "", false, "F\r", 14, true},
                      DiskFault{"second_write_of_A_disk_full", "2", "enospc", "", "", false, "a\r", 1, true},
                      DiskFault{"the_flush_after_F_fails", "", "", "", "", true, "f\r", 15, true}),
    FaultName);

INSTANTIATE_TEST_SUITE_P(
    AReadThatFails, DiskFaults,
    ::testing::Values(DiskFault{"the_first_probe_read", "", "", "1", "eio", false, "", 0, false},
                      DiskFault{"the_last_probe_read_finds_no_byte", "", "", "19", "zero", false, "", 0, false},
                      DiskFault{"the_next_cycles_first_read", "", "", "20", "eio", false, "v\r", 1, true}),
    FaultName);

using Traffic = test::GameDirTest;

// With no fault switched on, the interposer's log is the program's own
// traffic with the game file: 19 probe reads per cycle, one write per site
// in table order, one flush per action that wrote, and nothing else.
TEST_F(Traffic, EachActionWritesOneByteASiteInTableOrderThenFlushesOnce) {
  std::string reason;
  const std::string interposer = test::FaultInterposer(reason);
  if (interposer.empty()) GTEST_SKIP() << reason;
  const std::vector<std::uint8_t> shipped = MakeDemoGame();
  TempDir logs;
  const std::string log = logs / "calls.log";
  test::PokeSites(game_, {{"V1", 0x11}});  // V unrecognised: its key writes nothing
  PtySession s(test::Interposed(dir_.path(), interposer, log));
  WaitForMenu(s);
  if (HasFatalFailure()) return;
  s.Send("f\r");
  ASSERT_TRUE(s.WaitForRow(5, test::MenuRow(5, {"ENABLED "})));
  s.Send("v\rx\ra\r");
  ASSERT_TRUE(s.WaitForRow(20, "ENABLED  : DISABLE AI Players [A]lliance for Multiplayer Games"));
  s.Send("d\r");
  ASSERT_TRUE(s.WaitForRow(9, "Disabled : USE Three Point Turn Logic for Wheeled [Vehicles"));
  ASSERT_TRUE(s.WaitForRow(24, kPromptStart));
  s.Send("q\r\r");
  ExpectExitedZero(s);

  std::vector<std::string> expected;
  auto cycle = [&expected] {
    for (const SiteFact& f : kSiteFacts) {
      if (f.probe) expected.push_back("pread " + std::to_string(f.position - 1) + " 1");
    }
  };
  auto action = [&expected](char owner) {
    for (const SiteFact& f : kSiteFacts) {
      if (owner == 0 || f.owner == owner) expected.push_back("pwrite " + std::to_string(f.position - 1) + " 1");
    }
    expected.push_back("fdatasync 0 0");
  };
  cycle();  // the first menu
  action('F');
  cycle();
  cycle();  // V wrote nothing, but the cycle starts over; x reads nothing
  action('A');
  cycle();
  action(0);  // D: all 50
  cycle();
  EXPECT_EQ(test::ReadLines(log), expected);
  EXPECT_TRUE(test::ReadFileBytes(game_) == shipped) << "D mended V too";
}

// Signals sent while F's fifteen writes are under way: the interposer holds
// the program right after its second write while two of them are sent, so
// they provably arrive between two writes, and they wait there, held. The
// action must still be made whole and flushed; then the ending signals end
// the program, the terminal back in its normal mode, and the break key ends
// it through its notice.
class SignalMidAction : public ::testing::TestWithParam<int> {};

TEST_P(SignalMidAction, WaitsForTheActionsLastWriteAndFlush) {
  const int sig = GetParam();
  std::string reason;
  const std::string interposer = test::FaultInterposer(reason);
  if (interposer.empty()) GTEST_SKIP() << reason;
  const std::vector<std::uint8_t> shipped = MakeDemoGame();
  // No core file may land in the game's folder for SIGQUIT.
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  TempDir dir;
  TempDir logs;
  const std::string game = dir / "GAME.NEW";
  const std::string log = logs / "calls.log";
  test::MakeGameFile(game);
  const std::set<std::string> entries = Entries(dir.path());
  test::WritePause pause(2);
  PtyOptions o = test::Interposed(dir.path(), interposer, log);
  pause.AddTo(o);
  PtySession s(o);
  WaitForMenu(s);
  if (HasFatalFailure()) return;
  s.Send("f\r");
  const std::optional<int> held_at = pause.WaitReached();
  ASSERT_TRUE(held_at) << "the program never made its second write";
  ASSERT_EQ(*held_at, 2);
  ASSERT_EQ(LoggedCalls(log, "pwrite").size(), 2u) << "held at the second write of fifteen";
  s.Signal(sig);
  ASSERT_TRUE(test::HeldAndAlive(s.Pid(), sig)) << "the signal waits, and the program goes on";
  s.Signal(sig);
  ASSERT_TRUE(test::HeldAndAlive(s.Pid(), sig)) << "a second one too";
  pause.Go();
  if (sig == SIGINT) {
    ASSERT_TRUE(s.WaitForText("Hit any key to return to system")) << s.Screen().All();
    EXPECT_NE(s.Screen().All().find("*Break*"), std::string::npos);
    s.Send(" ");
  }
  const auto status = s.WaitExit();
  ASSERT_TRUE(status) << "the program did not end";
  if (sig == SIGINT) {
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  } else {
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == sig) << "dies of the signal: " << *status;
  }
  EXPECT_TRUE(test::TerminalIsCooked(s.Master())) << "the terminal is back in its normal mode";
  EXPECT_EQ(LoggedCalls(log, "pwrite").size(), 15u);
  EXPECT_EQ(LoggedCalls(log, "fdatasync").size(), 1u) << "the action was flushed before the end";
  const std::vector<std::uint8_t> now = test::ReadFileBytes(game);
  ExpectOnlySitesDiffer(shipped, now);
  EXPECT_TRUE(now == WithSitesOn(shipped, 'F', 15)) << "all of F, and nothing else";
  EXPECT_EQ(Entries(dir.path()), entries) << "nothing created";
}

INSTANTIATE_TEST_SUITE_P(Faults, SignalMidAction, ::testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGINT),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::string(sigabbrev_np(p.param));
                         });

}  // namespace
}  // namespace gearflip
