// SPDX-License-Identifier: MIT
// The program in the surroundings a Linux terminal gives it: standard
// descriptors that are closed, a terminal that takes no cursor addressing,
// output to a pipe while a person types, a folder deeper than PATH_MAX,
// refused keys that come together, and a help child that is not a plain
// file or that outlives a signal ending the program.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "patch/site_table.h"
#include "support/files.h"
#include "support/game_dir_test.h"
#include "support/pty_session.h"

namespace gearflip {
namespace {

using namespace std::chrono_literals;
using test::kPromptStart;
using test::PtyOptions;
using test::PtySession;

const std::string kVRowOn = "ENABLED  : USE Three Point Turn Logic for Wheeled [Vehicles";

std::uint8_t SiteByte(const std::string& path, const char* id) {
  return test::ReadFileBytes(path)[static_cast<std::size_t>(SiteById(id).position - 1)];
}

bool ExitedZero(const std::optional<int>& status) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

bool TerminalIsCooked(int master) {
  termios t{};
  tcgetattr(master, &t);
  return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG);
}

void WriteScript(const std::string& path, const std::string& body) {
  test::WriteFileText(path, "#!/bin/sh\n" + body, 0755);
}

// Waits for a file that a child writes; an event with a generous bound.
bool WaitForFile(const std::string& path, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (access(path.c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() >= end) return false;
    usleep(10000);
  }
  return true;
}

// Reads `fd` until `text` has come or the limit passed.
bool ReadUntil(int fd, std::string& got, const std::string& text, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (got.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[8192];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

std::size_t Count(const std::string& s, char c) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), c)); }

using Surroundings = test::GameDirTest;

// ---------------------------------------------------------------------------
// Standard descriptors closed at the start.

TEST_F(Surroundings, ClosedStandardDescriptorsAreTakenByTheNullDevice) {
  // Input closed with a terminal for output: the menu, then the end, as on
  // an empty pipe.
  {
    SCOPED_TRACE("standard input closed");
    PtyOptions o = Options();
    o.closed_fds = {0};
    PtySession s(o);
    const auto status = s.WaitExit();
    ASSERT_TRUE(status) << "the program waited on a closed input\n" << s.Screen().All();
    EXPECT_TRUE(ExitedZero(status)) << *status;
    EXPECT_EQ(s.Screen().Row(24), kPromptStart) << "the menu was drawn before the end";
    EXPECT_TRUE(TerminalIsCooked(s.Master()));
  }
  // All three closed: nothing to read, nowhere to write, and the game file
  // must not end up as one of the three.
  {
    SCOPED_TRACE("all three closed");
    test::MakeGameFile(game_);
    const std::vector<std::uint8_t> before = test::ReadFileBytes(game_);
    PtyOptions o = Options();
    o.closed_fds = {0, 1, 2};
    PtySession s(o);
    const auto status = s.WaitExit();
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_TRUE(ExitedZero(status)) << *status;
    EXPECT_TRUE(test::ReadFileBytes(game_) == before);
  }
  // Error closed: what sits on descriptor 2 while the program runs, seen by
  // the help child.
  {
    SCOPED_TRACE("standard error closed");
    const std::string lister = dir_ / "lister.sh";
    WriteScript(lister, "readlink /proc/$PPID/fd/0 /proc/$PPID/fd/1 /proc/$PPID/fd/2 > fds.txt\n");
    PtyOptions o = Options();
    o.closed_fds = {2};
    o.env["COMSPEC"] = lister;
    PtySession s(o);
    ASSERT_TRUE(s.WaitForRow(24, kPromptStart)) << s.Screen().All();
    s.Send("h\r");
    ASSERT_TRUE(WaitForFile(dir_ / "fds.txt"));
    ASSERT_TRUE(s.WaitForRow(24, kPromptStart));
    const std::string fds = test::ReadFileText(dir_ / "fds.txt");
    EXPECT_EQ(fds.substr(fds.rfind('\n', fds.size() - 2) + 1), "/dev/null\n") << fds;
    s.Send("q\r\r");
    EXPECT_TRUE(ExitedZero(s.WaitExit()));
  }
}

// ---------------------------------------------------------------------------
// Plain text where the output takes no cursor addressing, with the keys
// echoed as typed when a person is typing.

TEST_F(Surroundings, ADumbOrUnnamedTerminalGetsPlainTextAndSeesKeysAsTyped) {
  for (const char* term : {"dumb", "\x01unset", ""}) {
    SCOPED_TRACE(std::string("TERM=") + (term[0] == '\x01' ? "(unset)" : term));
    test::MakeGameFile(game_);
    PtyOptions o = Options();
    o.env["TERM"] = term;
    PtySession s(o);
    const std::string prompt = kPromptStart + " ";
    ASSERT_TRUE(s.WaitForText(kPromptStart)) << s.Screen().All();
    s.Drain(100ms);
    // Typed, taken back, refused: each shows at once, before any Enter.
    s.Send("vx");
    ASSERT_TRUE(s.WaitForText(prompt + "vx")) << s.Output().substr(s.Output().size() - 200);
    s.Send("\x7f");
    s.Send("\x1b[A");
    ASSERT_TRUE(s.WaitForText(prompt + "v")) << s.Screen().All();
    s.Drain(100ms);
    EXPECT_NE(s.Output().find(prompt + "vx\b \b\a"), std::string::npos)
        << "the erase and the refused Up, in the order typed";
    s.Send("\r");
    ASSERT_TRUE(s.WaitForText(kVRowOn)) << s.Screen().All();
    s.Send("q\r");
    ASSERT_TRUE(s.WaitForText("Press any key to exit..."));
    s.Send(" ");
    EXPECT_TRUE(ExitedZero(s.WaitExit()));
    EXPECT_EQ(s.Output().find('\x1b'), std::string::npos) << "no control sequence at all";
    EXPECT_EQ(SiteByte(game_, "V1"), 0x3C);
  }
}

TEST_F(Surroundings, OutputToAPipeWhileAPersonTypesEchoesOnTheTerminal) {
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  PtyOptions o = Options();
  o.stdout_fd = out[1];
  PtySession s(o);
  close(out[1]);
  std::string piped;
  ASSERT_TRUE(ReadUntil(out[0], piped, kPromptStart + " ")) << piped;
  EXPECT_EQ(piped.find('\x1b'), std::string::npos);

  // The keyboard's terminal shows the keys as the line discipline would,
  // the moment they are typed.
  s.Send("vx");
  ASSERT_TRUE(s.WaitForText("vx")) << s.Output();
  s.Send("\x7f");
  s.Send("\x1b[B");
  s.Send("\r");
  ASSERT_TRUE(ReadUntil(out[0], piped, kVRowOn)) << piped.substr(piped.size() - 300);
  ASSERT_TRUE(ReadUntil(out[0], piped, kPromptStart + " ", 20s));
  s.Drain(100ms);
  // The terminal's own output settings (onlcr) make CR LF of the line end.
  EXPECT_EQ(s.Output(), "vx\b \b\a\r\n") << "echo, erase, refused Down, Enter";
  EXPECT_EQ(SiteByte(game_, "V1"), 0x3C);
  // The pipe carries the program's own text, not the echo.
  EXPECT_EQ(piped.find(kPromptStart + " v"), std::string::npos);

  s.Send("q\r \r");
  EXPECT_TRUE(ExitedZero(s.WaitExit()));
  close(out[0]);
}

// ---------------------------------------------------------------------------
// One bell for each refused key, where it was typed among the others.

TEST_F(Surroundings, EachRefusedKeyBeepsOnceInTheOrderTyped) {
  PtySession s(Options());
  ASSERT_TRUE(s.WaitForRow(24, kPromptStart)) << s.Screen().All();
  s.Drain(100ms);
  s.ClearOutput();
  // In one write: Up, Alt+X and Down are refused, then a character goes in.
  s.Send("\x1b[A\x1bx\x1b[Bv");
  ASSERT_TRUE(s.WaitForRow(24, kPromptStart + " v")) << s.Screen().All();
  s.Drain(100ms);
  const std::string& out = s.Output();
  EXPECT_EQ(Count(out, '\a'), 3u) << "one bell per refused key";
  EXPECT_LT(out.rfind('\a'), out.find('v')) << "the bells sound before the v after them is shown";
  s.Send("\r");
  ASSERT_TRUE(s.WaitForRow(9, kVRowOn));
  s.Send("q\r\r");
  EXPECT_TRUE(ExitedZero(s.WaitExit()));
}

// ---------------------------------------------------------------------------
// A folder deeper than PATH_MAX: the listing's first row is its whole path.

// Removes a tree that the path-based tools cannot reach, through handles.
void RemoveTreeAt(int parent, const char* name) {
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    DIR* dir = fdopendir(fd);
    std::vector<std::string> entries;
    while (const dirent* e = readdir(dir)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") entries.push_back(n);
    }
    for (const std::string& n : entries) {
      if (unlinkat(fd, n.c_str(), 0) != 0) RemoveTreeAt(fd, n.c_str());
    }
    closedir(dir);
  }
  unlinkat(parent, name, AT_REMOVEDIR);
}

TEST_F(Surroundings, AFolderDeeperThanThePathLimitIsListedByItsWholePath) {
  const std::string component(200, 'd');
  std::string deep = dir_.path();
  int fd = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < 25; ++level) {
    const std::string name = component.substr(0, 190) + std::to_string(level);
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    deep += "/" + name;
  }
  ASSERT_GT(deep.size(), 4096u);
  const std::vector<std::uint8_t> image = test::ReadFileBytes(game_);
  const int game = openat(fd, "GAME.NEW", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(game, 0);
  ASSERT_EQ(write(game, image.data(), image.size()), static_cast<ssize_t>(image.size()));
  close(game);

  // Plain output (a pipe) holds the listing row whole, unwrapped.
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    if (fchdir(fd) != 0) _exit(126);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    execl(GEARFLIP_BINARY, GEARFLIP_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(fd);
  std::string got;
  ReadUntil(out[0], got, "\x01never", 20s);  // to the end of the output
  close(out[0]);
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string row1 = got.substr(0, got.find('\n'));
  EXPECT_TRUE(row1 == deep) << "row 1 reads \"" << row1.substr(0, 60) << "\" (" << row1.size()
                            << " characters) for a path of " << deep.size();
  EXPECT_NE(got.find(kPromptStart), std::string::npos) << "the cycle went on to the menu";

  RemoveTreeAt(AT_FDCWD, (dir_ / (component.substr(0, 190) + "0")).c_str());
}

// ---------------------------------------------------------------------------
// The help child.

TEST_F(Surroundings, AHelpFileThatIsANamedPipeIsRefusedWithAKeyToGoBack) {
  ASSERT_EQ(mkfifo((dir_ / "KRV_TZQ.TXT").c_str(), 0644), 0);
  const std::string editor = dir_ / "editor.sh";
  WriteScript(editor, "echo \"$@\" > edited.txt\n");
  PtyOptions o = Options();
  o.env["VISUAL"] = test::ShellWord(editor);  // a command line, so quoted
  PtySession s(o);
  ASSERT_TRUE(s.WaitForRow(24, kPromptStart)) << s.Screen().All();
  s.Send("h\r");
  ASSERT_TRUE(s.WaitForText("Press Enter to return.")) << s.Screen().All();
  EXPECT_NE(s.Output().find("\r\nEDIT.COM: cannot open KRV_TZQ.TXT: it is a named pipe, not a regular file\r\n"),
            std::string::npos)
      << "one line of its own saying why\n"
      << s.Screen().All();
  EXPECT_NE(access((dir_ / "edited.txt").c_str(), F_OK), 0) << "no editor was started on it";
  s.Send("\r");
  ASSERT_TRUE(s.WaitForRow(24, kPromptStart)) << "back to a fresh menu\n" << s.Screen().All();
  s.Send("q\r\r");
  EXPECT_TRUE(ExitedZero(s.WaitExit()));
}

// An editor that records its group and, on SIGTERM or SIGHUP, takes its
// time to clean up, then says which signal it got.
const char* const kPatientEditor =
    "trap 'echo TERM > got.txt; exit 0' TERM\n"
    "trap 'echo HUP > got.txt; exit 0' HUP\n"
    "trap 'echo INT > got.txt; exit 0' INT\n"
    "cut -d' ' -f5 /proc/$$/stat > group.txt.part\n"
    "mv group.txt.part group.txt\n"
    "while :; do sleep 1; done\n";

pid_t ReadPid(const std::string& path) { return static_cast<pid_t>(std::stol(test::ReadFileText(path))); }

bool GroupIsGone(pid_t group) { return kill(-group, 0) != 0 && errno == ESRCH; }

TEST_F(Surroundings, ASignalEndingTheProgramDuringHelpEndsTheEditorFirst) {
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
    std::remove((dir_ / "got.txt").c_str());
    std::remove((dir_ / "group.txt").c_str());
    test::WriteFileText(dir_ / "KRV_TZQ.TXT", "help\n");
    WriteScript(dir_ / "editor.sh", kPatientEditor);
    PtyOptions o = Options();
    o.env["VISUAL"] = test::ShellWord(dir_ / "editor.sh");  // a command line, so quoted
    PtySession s(o);
    ASSERT_TRUE(s.WaitForRow(24, kPromptStart)) << s.Screen().All();
    s.Send("h\r");
    ASSERT_TRUE(WaitForFile(dir_ / "group.txt"));
    const pid_t group = ReadPid(dir_ / "group.txt");
    EXPECT_NE(group, getpgid(s.Pid())) << "the child has a process group of its own";
    EXPECT_EQ(tcgetpgrp(s.Master()), group) << "and it is the terminal's foreground";

    s.Signal(sig);
    const auto status = s.WaitExit();
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == sig) << "ends as the signal says: " << *status;
    // By the time the program has ended, the editor has had the signal,
    // cleaned up and gone, with everything else of its group.
    ASSERT_EQ(access((dir_ / "got.txt").c_str(), F_OK), 0) << "the editor never had the signal";
    EXPECT_EQ(test::ReadFileText(dir_ / "got.txt"), sig == SIGTERM ? "TERM\n" : "HUP\n");
    EXPECT_TRUE(GroupIsGone(group)) << "something of the child's group outlived the program";
    EXPECT_TRUE(TerminalIsCooked(s.Master())) << "the terminal as it was found";
    if (!GroupIsGone(group)) kill(-group, SIGKILL);
  }
}

TEST_F(Surroundings, CtrlCDuringHelpIsTheEditorsAlone) {
  test::WriteFileText(dir_ / "KRV_TZQ.TXT", "help\n");
  WriteScript(dir_ / "editor.sh", kPatientEditor);
  PtyOptions o = Options();
  o.env["VISUAL"] = test::ShellWord(dir_ / "editor.sh");  // a command line, so quoted
  PtySession s(o);
  ASSERT_TRUE(s.WaitForRow(24, kPromptStart)) << s.Screen().All();
  s.Send("h\r");
  ASSERT_TRUE(WaitForFile(dir_ / "group.txt"));
  s.Send("\x03");  // the child's terminal mode: the line discipline makes it SIGINT
  ASSERT_TRUE(WaitForFile(dir_ / "got.txt"));
  EXPECT_EQ(test::ReadFileText(dir_ / "got.txt"), "INT\n");
  ASSERT_TRUE(s.WaitForRow(24, kPromptStart)) << "the menu back, no *Break*\n" << s.Screen().All();
  EXPECT_EQ(s.Output().find("*Break*"), std::string::npos);
  s.Send("q\r\r");
  EXPECT_TRUE(ExitedZero(s.WaitExit()));
}

}  // namespace
}  // namespace gearflip
