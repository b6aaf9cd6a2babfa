// SPDX-License-Identifier: MIT
// The real binary against a game file that is missing, of the wrong size,
// unwritable, swapped or cut short under it, or on a disk that fails in the
// middle of an action. Whatever goes wrong, it must end on the error screen
// with status 0, create nothing, and leave every byte outside the 50 sites,
// and the file's length, exactly as they were.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "patch/site_table.h"
#include "support/files.h"
#include "support/game_dir_test.h"
#include "support/pty_session.h"
#include "tools/demo_game.h"

namespace gearflip {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::PtyOptions;
using test::PtySession;
using test::TempDir;

using test::kErrorRow;
using test::kPromptStart;
using test::kTitle;
constexpr std::int64_t kFourGiB = std::int64_t{1} << 32;

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

std::uint8_t ByteAt(const std::vector<std::uint8_t>& image, const char* id) {
  return image[static_cast<std::size_t>(SiteById(id).position - 1)];
}

// Every difference between the two images lies on a patch site, and the
// length is the same.
void ExpectOnlySitesDiffer(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after) {
  ASSERT_EQ(after.size(), before.size()) << "the file's length changed";
  for (const std::int64_t off : test::DifferingOffsets(before, after)) {
    EXPECT_TRUE(test::IsSiteOffset(off)) << "a byte outside the sites changed at offset " << off;
  }
}

void ExpectExitedZero(PtySession& s) {
  const auto status = s.WaitExit();
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
}

// The error screen, then any key, the show and exit status 0.
void ExpectErrorScreenAndEnd(PtySession& s) {
  ASSERT_TRUE(s.WaitForRow(3, "Press any key to exit...")) << s.Screen().All();
  EXPECT_EQ(s.Screen().Row(1), kErrorRow);
  EXPECT_EQ(s.Screen().Row(2), "");
  EXPECT_EQ(s.Screen().CursorRow(), 4);
  EXPECT_EQ(s.Screen().CursorCol(), 1);
  s.Send(" ");
  ExpectExitedZero(s);
  EXPECT_EQ(s.Screen().Row(23), "DOS RULES!!!") << "the show ran to its end";
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The interposer's log lines of one kind of call.
std::vector<std::string> LoggedCalls(const std::string& log, const std::string& call) {
  std::vector<std::string> out;
  for (const std::string& line : ReadLines(log)) {
    if (line.rfind(call + " ", 0) == 0) out.push_back(line);
  }
  return out;
}

#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Under ASan the program's runtime must stay first among the preloaded
// libraries: name the runtime this test binary itself runs with.
std::string PreloadList(const std::string& interposer) {
  if (!kSanitized) return interposer;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const std::size_t slash = line.find('/');
    if (slash != std::string::npos && line.find("libasan.so") != std::string::npos) {
      return line.substr(slash) + ":" + interposer;
    }
  }
  return interposer;
}

// A session in `cwd` with the interposer preloaded, logging its calls to `log`.
PtyOptions Interposed(const std::string& cwd, const std::string& interposer, const std::string& log) {
  PtyOptions o;
  o.cwd = cwd;
  o.env["LD_PRELOAD"] = PreloadList(interposer);
  o.env["GEARFLIP_FAULT_LOG"] = log;
  return o;
}

class Faults : public test::GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    shipped_ = MakeDemoGame();
  }

 public:
  // The menu is up and waiting at the prompt.
  static void WaitForMenu(PtySession& s) {
    ASSERT_TRUE(s.WaitForRow(24, kPromptStart)) << s.Screen().All();
    ASSERT_EQ(s.Screen().Row(1), kTitle);
  }

 protected:
  std::vector<std::uint8_t> shipped_;
};

// Conditions in place before the program starts.
enum class Before { kMissing, kLength, kReadOnly, kDirectory, kDanglingSymlink, kFifo };

struct StartCase {
  const char* name;
  Before before;
  std::int64_t length = 0;  // for kLength
};

TEST_F(Faults, AFileThatCannotBeUsedEndsOnTheErrorScreenUntouched) {
  const StartCase cases[] = {
      {"missing", Before::kMissing},
      {"empty", Before::kLength, 0},
      {"one byte short", Before::kLength, kGameFileLength - 1},
      {"one byte long", Before::kLength, kGameFileLength + 1},
      {"4 GiB longer, same low 32 bits", Before::kLength, kFourGiB + kGameFileLength},
      {"read-only", Before::kReadOnly},
      {"a directory", Before::kDirectory},
      {"a dangling symlink", Before::kDanglingSymlink},
      {"a named pipe, which must not be waited on", Before::kFifo},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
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
      EXPECT_NE(s.Output().find("GAME    .NEW<DIR> "), std::string::npos) << "listed as a directory";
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
      continue;
    }
    struct stat st {};
    ASSERT_EQ(stat(game.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, st_before.st_size) << "the length is what it was";
    EXPECT_EQ(st.st_mode, st_before.st_mode);
    // Compare what the fixture wrote: the whole image, or the part of it the
    // length left. Past the image a longer file is a hole that must stay empty.
    const std::int64_t compared = std::min<std::int64_t>(c.before == Before::kLength ? c.length : kGameFileLength,
                                                         kGameFileLength);
    std::vector<std::uint8_t> now(static_cast<std::size_t>(compared));
    const int fd = open(game.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pread(fd, now.data(), now.size(), 0), static_cast<ssize_t>(now.size()));
    if (st.st_size > kGameFileLength + (1 << 20)) {
      const off_t past = lseek(fd, kGameFileLength + (1 << 20), SEEK_DATA);
      // A file system without hole reporting answers with the offset itself.
      if (past != kGameFileLength + (1 << 20)) {
        EXPECT_EQ(past, -1) << "something was written past the image";
      }
    }
    close(fd);
    const std::vector<std::uint8_t> expected(shipped_.begin(), shipped_.begin() + compared);
    EXPECT_TRUE(now == expected) << test::DifferingOffsets(expected, now).size() << " bytes differ";
  }
}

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
                      "#!/bin/sh\nexec /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups -- '" + copy +
                          "'\n",
                      0755);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);  // nobody may list the folder, not open the file
  ASSERT_EQ(chmod(game_.c_str(), 0600), 0);
  const std::set<std::string> before = Entries(dir_.path());

  PtyOptions o = Options();
  o.binary = wrapper;
  PtySession s(o);
  ExpectErrorScreenAndEnd(s);
  EXPECT_NE(s.Output().find("GAME    .NEW"), std::string::npos) << "listed, then refused";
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
  EXPECT_EQ(s.Screen().Row(9), "Disabled : USE Three Point Turn Logic for Wheeled [Vehicles");
  s.Send("v\r");
  ASSERT_TRUE(s.WaitForRow(9, "ENABLED  : USE Three Point Turn Logic for Wheeled [Vehicles"));
  s.Send("q\r\r");
  ExpectExitedZero(s);
  EXPECT_TRUE(fs::is_symlink(game_));
  const std::vector<std::uint8_t> now = test::ReadFileBytes(target);
  ExpectOnlySitesDiffer(shipped_, now);
  EXPECT_EQ(ByteAt(now, "V1"), 0x3C);
  EXPECT_EQ(test::DifferingOffsets(shipped_, now).size(), 1u);
}

// The existence listing shows the current folder's name, which comes from
// outside: escape sequences, a bell, a line end and bytes that are no UTF-8
// in it must reach the terminal as glyphs, never as controls.
TEST_F(Faults, AFolderNameWithControlCharactersReachesTheScreenAsGlyphsOnly) {
  const std::string hostile = dir_ / "x\x1b[7777m\x1b]0;owned\x07\ny\xff\x9bz";
  ASSERT_TRUE(fs::create_directory(hostile));
  test::MakeGameFile(hostile + "/GAME.NEW");
  PtyOptions o = Options();
  o.cwd = hostile;
  PtySession s(o);
  WaitForMenu(s);
  if (HasFatalFailure()) return;
  s.Send("q\r\r");
  ExpectExitedZero(s);
  const std::string& out = s.Output();
  EXPECT_EQ(out.find("\x1b[7777"), std::string::npos) << "an escape sequence from the name reached the terminal";
  EXPECT_EQ(out.find("\x1b]"), std::string::npos) << "an OSC from the name reached the terminal";
  EXPECT_EQ(out.find('\a'), std::string::npos) << "the bell from the name rang";
  EXPECT_EQ(out.find("\xff"), std::string::npos) << "a byte that is no UTF-8 went out raw";
  EXPECT_EQ(out.find("\x9b"), std::string::npos) << "a raw 8-bit CSI went out";

  // The same through a pipe, where the output is plain text.
  int out_pipe[2];
  ASSERT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out_pipe[1], 1);
    if (chdir(hostile.c_str()) != 0) _exit(126);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    execl(GEARFLIP_BINARY, GEARFLIP_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out_pipe[1]);
  std::string plain;
  char buf[4096];
  const auto end = std::chrono::steady_clock::now() + 20s;
  for (;;) {
    pollfd p{out_pipe[0], POLLIN, 0};
    if (std::chrono::steady_clock::now() >= end || poll(&p, 1, 100) < 0) break;
    if (p.revents == 0) continue;
    const ssize_t n = read(out_pipe[0], buf, sizeof buf);
    if (n <= 0) break;
    plain.append(buf, static_cast<std::size_t>(n));
  }
  close(out_pipe[0]);
  int status = 0;
  pid_t reaped = 0;
  while ((reaped = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end) usleep(10000);
  if (reaped != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "no end at the end of piped input";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(plain.find("GAME    .NEW"), std::string::npos) << "the listing was printed";
  for (const char control : {'\x1b', '\a', '\xff', '\x9b'}) {
    EXPECT_EQ(plain.find(control), std::string::npos) << "byte " << static_cast<int>(control) << " went out raw";
  }
  const std::string first_row = plain.substr(0, plain.find('\n'));
  EXPECT_EQ(first_row.back(), 'z') << "the line end in the name did not break the row: " << first_row;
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
  ASSERT_TRUE(s.WaitForRow(9, "ENABLED  : USE Three Point Turn Logic for Wheeled [Vehicles"));
  s.Send("q\r\r");
  ExpectExitedZero(s);
  EXPECT_EQ(ByteAt(test::ReadFileBytes(game_), "V1"), 0x3C) << "GAME.NEW took the toggle";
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

TEST_F(Faults, TheFileChangedUnderTheWaitingMenu) {
  const MeanwhileCase cases[] = {
      {"replaced, then V", Meanwhile::kReplaced, 0, "v\r"},
      {"truncated to nothing, then V", Meanwhile::kTruncated, 0, "v\r"},
      {"truncated below every site, then D", Meanwhile::kTruncated, 4096, "d\r"},
      {"truncated between the sites, then I", Meanwhile::kTruncated, 700000, "i\r"},
      {"truncated between the sites, then D", Meanwhile::kTruncated, 700000, "d\r"},
      {"one byte short, then I", Meanwhile::kTruncated, kGameFileLength - 1, "i\r"},
      {"deleted, then V", Meanwhile::kDeleted, 0, "v\r"},
      {"deleted, then D", Meanwhile::kDeleted, 0, "d\r"},
  };
  for (const MeanwhileCase& c : cases) {
    SCOPED_TRACE(c.name);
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

    std::vector<std::uint8_t> replacement = shipped_;
    replacement[static_cast<std::size_t>(SiteById("L1").position - 1)] = 0xEB;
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
      EXPECT_EQ(s.Screen().Row(9), "Disabled : USE Three Point Turn Logic for Wheeled [Vehicles");
      s.Send("q\r\r");
      ExpectExitedZero(s);
      EXPECT_TRUE(test::ReadFileBytes(game) == replacement) << "the new file was not written";
      const std::vector<std::uint8_t> old_file = test::ReadFileBytes(old_name);
      ExpectOnlySitesDiffer(shipped_, old_file);
      EXPECT_EQ(ByteAt(old_file, "V1"), 0x3C) << "the open file took the toggle";
      EXPECT_EQ(test::DifferingOffsets(shipped_, old_file).size(), 1u);
      EXPECT_EQ(Entries(dir.path()), entries);
      continue;
    }

    ExpectErrorScreenAndEnd(s);
    EXPECT_EQ(Entries(dir.path()), entries) << "nothing created";
    const std::vector<std::uint8_t> now = test::ReadFileBytes(old_name);
    if (c.what == Meanwhile::kTruncated) {
      // No write may grow a file that was cut short: not one byte is written.
      ASSERT_EQ(static_cast<std::int64_t>(now.size()), c.length) << "the length is what the truncation left";
      EXPECT_TRUE(std::equal(now.begin(), now.end(), shipped_.begin()));
    } else {
      // Deleted: the open handle still reaches the file, so the toggle is
      // made; then the next cycle finds no GAME.NEW.
      ExpectOnlySitesDiffer(shipped_, now);
      EXPECT_FALSE(fs::exists(game)) << "no new GAME.NEW was created";
    }
  }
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

std::string InterposerOrSkipReason(std::string& reason) {
#ifndef GEARFLIP_FAULT_INTERPOSER
  reason = "the fault interposer was not built";
  return {};
#else
  const std::string interposer = GEARFLIP_FAULT_INTERPOSER;
  if (kSanitized && PreloadList(interposer) == interposer) {
    reason = "sanitizer build, but its runtime library could not be found to preload first";
    return {};
  }
  return interposer;
#endif
}

void RunDiskFaults(const std::vector<std::uint8_t>& shipped, const std::vector<DiskFault>& cases) {
  std::string reason;
  const std::string interposer = InterposerOrSkipReason(reason);
  if (interposer.empty()) GTEST_SKIP() << reason;
  for (const DiskFault& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TempDir logs;
    const std::string game = dir / "GAME.NEW";
    const std::string log = logs / "calls.log";
    test::MakeGameFile(game);
    const std::set<std::string> entries = Entries(dir.path());

    PtyOptions o = Interposed(dir.path(), interposer, log);
    o.env["GEARFLIP_FAULT_PWRITE_AT"] = c.pwrite_at;
    o.env["GEARFLIP_FAULT_PWRITE_MODE"] = c.pwrite_mode;
    o.env["GEARFLIP_FAULT_PREAD_AT"] = c.pread_at;
    o.env["GEARFLIP_FAULT_PREAD_MODE"] = c.pread_mode;
    o.env["GEARFLIP_FAULT_FDATASYNC"] = c.fail_sync ? "1" : "";
    {
      PtySession s(o);
      if (c.first_menu) {
        Faults::WaitForMenu(s);
        if (::testing::Test::HasFatalFailure()) return;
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
    ASSERT_TRUE(fs::exists(log)) << "the interposer was not loaded";
    EXPECT_EQ(Entries(dir.path()), entries) << "nothing created";

    // Nothing written after the failure: the log ends with it.
    const std::vector<std::string> writes = LoggedCalls(log, "pwrite");
    const int attempts = *c.pwrite_at ? std::atoi(c.pwrite_at) : c.writes_made;
    EXPECT_EQ(static_cast<int>(writes.size()), attempts) << "writes after the failure";
    if (c.fail_sync) {
      EXPECT_EQ(LoggedCalls(log, "fdatasync").size(), 1u);
    }
    if (*c.pread_at) {
      EXPECT_EQ(static_cast<int>(LoggedCalls(log, "pread").size()), std::atoi(c.pread_at)) << "reads after it";
    }

    const std::vector<std::uint8_t> now = test::ReadFileBytes(game);
    ExpectOnlySitesDiffer(shipped, now);
    const char option = static_cast<char>(c.keys[0] & ~0x20);
    int written = 0;
    for (const PatchSite& site : kSiteTable) {
      const std::uint8_t byte = now[static_cast<std::size_t>(site.position - 1)];
      if (c.keys[0] != '\0' && site.owner == option && written < c.writes_made) {
        EXPECT_EQ(byte, site.enabled_byte) << site.id << " was written before the failure";
        ++written;
      } else {
        EXPECT_EQ(byte, site.default_byte) << site.id << " must be untouched";
      }
    }
    EXPECT_EQ(written, c.writes_made);

    // A later run without faults puts every site back with D.
    PtyOptions plain;
    plain.cwd = dir.path();
    PtySession again(plain);
    Faults::WaitForMenu(again);
    if (::testing::Test::HasFatalFailure()) return;
    again.Send("d\r");
    ASSERT_TRUE(again.WaitForRow(5, "Disabled : ENABLE Capture the [F]lag Mode for Multiplayer Games with AI Players"));
    ASSERT_TRUE(again.WaitForRow(24, kPromptStart));
    again.Send("q\r\r");
    ExpectExitedZero(again);
    EXPECT_TRUE(test::ReadFileBytes(game) == shipped) << "D restores the shipped image";
  }
}

// With no fault switched on, the interposer's log is the program's own
// traffic with the game file: 19 probe reads per cycle, one write per site
// in table order, one flush per action that wrote, and nothing else.
TEST_F(Faults, EachActionWritesOneByteASiteInTableOrderThenFlushesOnce) {
  std::string reason;
  const std::string interposer = InterposerOrSkipReason(reason);
  if (interposer.empty()) GTEST_SKIP() << reason;
  TempDir logs;
  const std::string log = logs / "calls.log";
  test::PokeSites(game_, {{"V1", 0x11}});  // V unrecognised: its key writes nothing
  PtyOptions o = Interposed(dir_.path(), interposer, log);
  PtySession s(o);
  WaitForMenu(s);
  if (HasFatalFailure()) return;
  s.Send("f\r");
  ASSERT_TRUE(s.WaitForRow(5, "ENABLED  : ENABLE Capture the [F]lag Mode for Multiplayer Games with AI Players"));
  s.Send("v\rx\ra\r");
  ASSERT_TRUE(s.WaitForRow(20, "ENABLED  : DISABLE AI Players [A]lliance for Multiplayer Games"));
  s.Send("d\r");
  ASSERT_TRUE(s.WaitForRow(9, "Disabled : USE Three Point Turn Logic for Wheeled [Vehicles"));
  ASSERT_TRUE(s.WaitForRow(24, kPromptStart));
  s.Send("q\r\r");
  ExpectExitedZero(s);

  std::vector<std::string> expected;
  auto cycle = [&expected] {
    for (const std::size_t site : kProbeSites) {
      expected.push_back("pread " + std::to_string(kSiteTable[site].position - 1) + " 1");
    }
  };
  auto action = [&expected](char owner, bool all) {
    for (const PatchSite& site : kSiteTable) {
      if (all || site.owner == owner) expected.push_back("pwrite " + std::to_string(site.position - 1) + " 1");
    }
    expected.push_back("fdatasync 0 0");
  };
  cycle();            // the first menu
  action('F', false);
  cycle();
  cycle();            // V wrote nothing, but the cycle starts over; x reads nothing
  action('A', false);
  cycle();
  action(0, true);    // D: all 50
  cycle();
  EXPECT_EQ(ReadLines(log), expected);
  EXPECT_TRUE(test::ReadFileBytes(game_) == shipped_) << "D mended V too";
}

bool TerminalIsCooked(int master) {
  termios t{};
  tcgetattr(master, &t);  // a pty's master and slave share one set of modes
  return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG);
}

// A signal that arrives while F's fifteen writes are under way (each write
// slowed down by the interposer) waits until they are all made and flushed.
// Then the ending signals end the program, the terminal back in its normal
// mode; the break key ends it through the break notice.
TEST_F(Faults, ASignalInTheMiddleOfAnActionWaitsForItsLastWrite) {
  std::string reason;
  const std::string interposer = InterposerOrSkipReason(reason);
  if (interposer.empty()) GTEST_SKIP() << reason;
  // No core file may land in the game's folder for SIGQUIT.
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  for (const int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    TempDir logs;
    const std::string game = dir / "GAME.NEW";
    const std::string log = logs / "calls.log";
    test::MakeGameFile(game);
    const std::set<std::string> entries = Entries(dir.path());
    PtyOptions o = Interposed(dir.path(), interposer, log);
    o.env["GEARFLIP_FAULT_PWRITE_DELAY_MS"] = "25";
    PtySession s(o);
    WaitForMenu(s);
    if (HasFatalFailure()) return;
    s.Send("f\r");
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (LoggedCalls(log, "pwrite").size() < 2 && std::chrono::steady_clock::now() < end) s.Drain(5ms);
    ASSERT_EQ(LoggedCalls(log, "pwrite").size(), 2u) << "caught at the second write of fifteen";
    s.Signal(sig);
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
    EXPECT_TRUE(TerminalIsCooked(s.Master())) << "the terminal is back in its normal mode";
    EXPECT_EQ(LoggedCalls(log, "pwrite").size(), 15u);
    EXPECT_EQ(LoggedCalls(log, "fdatasync").size(), 1u) << "the action was flushed before the end";
    const std::vector<std::uint8_t> now = test::ReadFileBytes(game);
    ExpectOnlySitesDiffer(shipped_, now);
    for (const PatchSite& site : kSiteTable) {
      EXPECT_EQ(now[static_cast<std::size_t>(site.position - 1)], site.owner == 'F' ? site.enabled_byte : site.default_byte)
          << site.id;
    }
    EXPECT_EQ(Entries(dir.path()), entries) << "nothing created";
  }
}

TEST_F(Faults, AWriteThatFailsPartWayLeavesWhatWasWrittenAndNothingElse) {
  // F's fifteen writes: N-1 of them land before the Nth fails.
  RunDiskFaults(shipped_, {
      {"first write of F, disk full", "1", "enospc", "", "", false, "f\r", 0, true},
      {"eighth write of F, I/O error", "8", "eio", "", "", false, "f\r", 7, true},
      {"last write of F takes nothing", "15", "zero", "", "", false, "F\r", 14, true},
      {"second write of A, disk full", "2", "enospc", "", "", false, "a\r", 1, true},
      {"the flush after F fails", "", "", "", "", true, "f\r", 15, true},
  });
}

TEST_F(Faults, AReadThatFailsEndsTheCycleOnTheErrorScreen) {
  RunDiskFaults(shipped_, {
      {"the first probe read fails", "", "", "1", "eio", false, "", 0, false},
      {"the last probe read finds no byte", "", "", "19", "zero", false, "", 0, false},
      {"the next cycle's first read fails", "", "", "20", "eio", false, "v\r", 1, true},
  });
}

}  // namespace
}  // namespace gearflip
