// SPDX-License-Identifier: MIT
// Signals against the real program in a real pseudo-terminal: storms of
// ending signals at random moments of an action, faults of the program's
// own, an interrupted tcsetattr, a file size limit, the help launch's every
// moment, a terminal that reads nothing, and what sleeps while a screen
// waits. Every way out must hand the terminal back in the mode it was
// found in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/files.h"
#include "support/game_dir_test.h"
#include "support/interposer.h"
#include "support/processes.h"
#include "support/program_checks.h"
#include "support/pty_session.h"
#include "support/site_facts.h"

namespace gearflip {
namespace {

using namespace std::chrono_literals;
using test::kSiteFacts;
using test::PtyOptions;
using test::PtySession;
using test::TempDir;
using test::WaitForMenu;
using test::WritePause;

// The mode a new pseudo-terminal starts in, which is the mode the test's
// terminal had before the program started: read from a terminal of its own,
// never from the program's.
termios FreshPtyMode() {
  int master = -1;
  int slave = -1;
  termios t{};
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    tcgetattr(slave, &t);
    close(slave);
    close(master);
  }
  return t;
}

// What differs between two modes, in words; empty when they are the same.
std::string ModeDifference(const termios& want, const termios& got) {
  std::ostringstream out;
  if (want.c_iflag != got.c_iflag) out << "iflag " << std::hex << want.c_iflag << " != " << got.c_iflag << "; ";
  if (want.c_oflag != got.c_oflag) out << "oflag " << std::hex << want.c_oflag << " != " << got.c_oflag << "; ";
  if (want.c_cflag != got.c_cflag) out << "cflag " << std::hex << want.c_cflag << " != " << got.c_cflag << "; ";
  if (want.c_lflag != got.c_lflag) out << "lflag " << std::hex << want.c_lflag << " != " << got.c_lflag << "; ";
  for (int i = 0; i < NCCS; ++i) {
    if (want.c_cc[i] != got.c_cc[i]) out << "cc[" << std::dec << i << "]; ";
  }
  return out.str();
}

std::string ModeNow(int master) {
  termios t{};
  if (tcgetattr(master, &t) != 0) return "the terminal cannot be read";
  return ModeDifference(FreshPtyMode(), t);
}

bool DiedOf(const std::optional<int>& status, int sig) {
  return status && WIFSIGNALED(*status) && WTERMSIG(*status) == sig;
}

std::string Describe(const std::optional<int>& status) {
  if (!status) return "still running";
  if (WIFSIGNALED(*status)) return std::string("died of SIG") + sigabbrev_np(WTERMSIG(*status));
  if (WIFEXITED(*status)) return "exited " + std::to_string(WEXITSTATUS(*status));
  return "wait status " + std::to_string(*status);
}

// Core files must not land in the game's folder.
void NoCoreFiles() {
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
}

std::vector<std::uint8_t> WithOn(std::vector<std::uint8_t> image, char owner) {
  for (const test::SiteFact& f : kSiteFacts) {
    if ((owner == '*' || f.owner == owner) && f.on != 0) image[static_cast<std::size_t>(f.position - 1)] = f.on;
  }
  return image;
}

std::vector<std::uint8_t> Shipped() {
  TempDir d;
  test::MakeGameFile(d / "GAME.NEW");
  return test::ReadFileBytes(d / "GAME.NEW");
}

// Waits for a file that a child writes, reading the program's output
// meanwhile so that it never blocks on a full terminal.
bool WaitForFile(PtySession& s, const std::string& path) {
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (access(path.c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() >= end) return false;
    s.Pump(10);
  }
  return true;
}

// The menu drawn afresh after the editor, which left `mark` on the screen:
// the cycle start clears it.
bool WaitForMenuAfter(PtySession& s, const std::string& mark) {
  const auto end = std::chrono::steady_clock::now() + 20s;
  for (;;) {
    const std::string all = s.Screen().All();
    if (all.find(mark) == std::string::npos && s.Screen().Row(24).starts_with(test::kPromptStart)) {
      s.Drain(50ms);
      return true;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    s.Pump(100);
  }
}

class WithInterposer : public ::testing::Test {
 protected:
  void SetUp() override {
    NoCoreFiles();
    std::string reason;
    interposer_ = test::FaultInterposer(reason);
    if (interposer_.empty()) GTEST_SKIP() << reason;
  }
  PtyOptions Options(const std::string& cwd) const { return test::Interposed(cwd, interposer_, logs_ / "calls.log"); }

  std::string interposer_;
  TempDir logs_;
};

// ---------------------------------------------------------------------------
// Storms: two or three copies of one ending signal, or a mixed pair, sent
// microseconds apart at a random moment of F or D. A run picks the write
// after which the interposer holds the program (or none), whether the burst
// goes while it is held or a random few microseconds after it goes on, and
// the gaps inside the burst. GEARFLIP_SIGNAL_STORM_RUNS repeats every burst
// that many times (default 1); GEARFLIP_SIGNAL_STORM_SEED fixes the moments.

struct Burst {
  const char* name;
  std::vector<int> signals;
};

const std::vector<Burst>& Bursts() {
  static const std::vector<Burst> bursts = {
      {"TERM x2", {SIGTERM, SIGTERM}},
      {"TERM x3", {SIGTERM, SIGTERM, SIGTERM}},
      {"HUP x2", {SIGHUP, SIGHUP}},
      {"HUP x3", {SIGHUP, SIGHUP, SIGHUP}},
      {"QUIT x3", {SIGQUIT, SIGQUIT, SIGQUIT}},
      {"USR1 x2", {SIGUSR1, SIGUSR1}},
      {"ALRM x3", {SIGALRM, SIGALRM, SIGALRM}},
      {"TERM HUP", {SIGTERM, SIGHUP}},
      {"HUP QUIT", {SIGHUP, SIGQUIT}},
      {"USR2 TERM", {SIGUSR2, SIGTERM}},
      {"INT HUP", {SIGINT, SIGHUP}},
      {"WINCH TERM WINCH TERM", {SIGWINCH, SIGTERM, SIGWINCH, SIGTERM}},
      {"CONT HUP TSTP HUP", {SIGCONT, SIGHUP, SIGTSTP, SIGHUP}},
  };
  return bursts;
}

long EnvLong(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? std::strtol(v, nullptr, 10) : fallback;
}

// A moment chosen at random, not a wait for anything: the spin keeps the
// sender on the CPU so that the gap is microseconds, not a scheduler tick.
void Spin(std::chrono::microseconds gap) {
  const auto end = std::chrono::steady_clock::now() + gap;
  while (std::chrono::steady_clock::now() < end) {
  }
}

bool EndsTheProgram(int sig) { return sig != SIGINT && sig != SIGWINCH && sig != SIGTSTP && sig != SIGCONT; }

struct StormAction {
  const char* key;
  int writes;
  std::vector<std::uint8_t> before;
  std::vector<std::uint8_t> after;
};

class SignalStorm : public WithInterposer {};

TEST_F(SignalStorm, EveryActionIsWholeOrNotAtAllAndTheTerminalComesBack) {
  const std::vector<std::uint8_t> shipped = Shipped();
  const std::vector<std::uint8_t> all_on = WithOn(shipped, '*');
  const std::vector<StormAction> actions = {
      {"f", 15, shipped, WithOn(shipped, 'F')},
      {"d", 50, all_on, shipped},
  };
  const long runs = EnvLong("GEARFLIP_SIGNAL_STORM_RUNS", 1);
  const auto seed = static_cast<std::uint32_t>(EnvLong("GEARFLIP_SIGNAL_STORM_SEED", std::random_device{}()));
  std::mt19937 random(seed);
  RecordProperty("seed", std::to_string(seed));
  int whole = 0;
  int untouched = 0;
  int total = 0;
  for (long run = 0; run < runs; ++run) {
    for (const StormAction& action : actions) {
      for (const Burst& burst : Bursts()) {
        // One run in three is not held at all: its burst races the action
        // from the moment Enter is sent.
        const int pause_after =
            random() % 3 == 0 ? 0 : std::uniform_int_distribution<int>(1, action.writes)(random);
        const bool while_held = pause_after > 0 && (random() % 2 == 0);
        const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 1500)(random));
        std::ostringstream where;
        where << "seed " << seed << ", " << action.key << ", " << burst.name << ", held after write " << pause_after
              << (while_held ? ", sent while held" : "") << ", " << delay.count() << " us on";
        SCOPED_TRACE(where.str());
        TempDir dir;
        const std::string game = dir / "GAME.NEW";
        test::WriteFileBytes(game, action.before);
        std::optional<WritePause> pause;
        PtyOptions o = Options(dir.path());
        if (pause_after > 0) pause.emplace(pause_after).AddTo(o);
        PtySession s(o);
        WaitForMenu(s);
        if (HasFatalFailure()) return;
        s.Send(std::string(action.key) + "\r");
        if (pause) {
          ASSERT_TRUE(pause->WaitReached()) << "the program never reached the pause";
        }
        if (pause && !while_held) pause->Go();
        Spin(delay);
        for (const int sig : burst.signals) {
          s.Signal(sig);
          Spin(std::chrono::microseconds(random() % 20));
        }
        if (pause) pause->Go();
        const std::optional<int> status = s.WaitExit(10s);
        bool by_a_sent_one = false;
        for (const int sig : burst.signals) by_a_sent_one = by_a_sent_one || (EndsTheProgram(sig) && DiedOf(status, sig));
        EXPECT_TRUE(by_a_sent_one) << Describe(status);
        EXPECT_EQ(ModeNow(s.Master()), "") << "the terminal's mode is the one it was found in";
        const std::vector<std::uint8_t> now = test::ReadFileBytes(game);
        // Whole images: every site holds either its byte from before or its
        // byte from after, and all of them the same side.
        const bool is_after = now == action.after;
        const bool is_before = now == action.before;
        EXPECT_TRUE(is_after || is_before) << "the action was cut in the middle";
        whole += is_after ? 1 : 0;
        untouched += is_before ? 1 : 0;
        ++total;
        if (HasFailure()) return;
      }
    }
  }
  std::cout << "[ storm    ] " << total << " runs (seed " << seed << "): " << whole << " actions whole, " << untouched
            << " not begun, 0 cut\n";
}

// A second TERM at the idle prompt, microseconds after the first, while the
// first one's handler may be at work.
TEST_F(SignalStorm, CopiesAtThePromptEndThePromptWithTheTerminalBack) {
  for (const int sig : {SIGTERM, SIGHUP}) {
    for (int copies = 2; copies <= 3; ++copies) {
      SCOPED_TRACE(std::string(sigabbrev_np(sig)) + " x" + std::to_string(copies));
      TempDir dir;
      test::MakeGameFile(dir / "GAME.NEW");
      PtyOptions o;
      o.cwd = dir.path();
      PtySession s(o);
      WaitForMenu(s);
      if (HasFatalFailure()) return;
      for (int k = 0; k < copies; ++k) s.Signal(sig);
      const std::optional<int> status = s.WaitExit();
      EXPECT_TRUE(DiedOf(status, sig)) << Describe(status);
      EXPECT_EQ(ModeNow(s.Master()), "");
    }
  }
}

// ---------------------------------------------------------------------------
// A fault of the program's own in the middle of an action's writes: never
// held, it ends the program at once by the fault's own signal, terminal
// restored. The bound is against a hang; the time it took is printed.

struct CrashCase {
  const char* mode;
  int sig;
};

class FaultMidAction : public WithInterposer, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(FaultMidAction, EndsAtOnceByItsSignalWithTheTerminalBack) {
  const CrashCase c = GetParam();
  TempDir dir;
  test::MakeGameFile(dir / "GAME.NEW");
  PtyOptions o = Options(dir.path());
  o.env["GEARFLIP_FAULT_PWRITE_AT"] = "3";
  o.env["GEARFLIP_FAULT_PWRITE_MODE"] = c.mode;
  PtySession s(o);
  WaitForMenu(s);
  if (HasFatalFailure()) return;
  const auto sent = std::chrono::steady_clock::now();
  s.Send("f\r");
  const std::optional<int> status = s.WaitExit(10s);
  ASSERT_TRUE(status) << "the fault did not end the program: it spins or hangs";
#ifdef __SANITIZE_ADDRESS__
  // The sanitizer reports a fault in its own handler and ends with its own
  // status; the terminal must still come back.
  (void)c;
#else
  EXPECT_TRUE(DiedOf(status, c.sig)) << Describe(status);
#endif
  EXPECT_EQ(ModeNow(s.Master()), "");
  EXPECT_EQ(test::LoggedCalls(logs_ / "calls.log", "pwrite").size(), 2u) << "the fault came at the third write";
  std::cout << "[ fault    ] " << c.mode << ": ended "
            << std::chrono::duration_cast<std::chrono::milliseconds>(s.Ended() - sent).count()
            << " ms after the key\n";
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMidAction,
                         ::testing::Values(CrashCase{"segv", SIGSEGV}, CrashCase{"bus", SIGBUS},
                                           CrashCase{"fpe", SIGFPE}, CrashCase{"ill", SIGILL},
                                           CrashCase{"abrt", SIGABRT}, CrashCase{"stack", SIGSEGV}),
                         [](const ::testing::TestParamInfo<CrashCase>& p) { return std::string(p.param.mode); });

// ---------------------------------------------------------------------------
// Every tcsetattr the program makes is cut short by a signal the first time
// (each odd-numbered call fails with EINTR, setting nothing): a whole
// session of start, toggle, help, quit, and an end by SIGTERM, must still
// find the terminal in the right mode at every step.

class InterruptedModeChange : public WithInterposer {
 protected:
  PtyOptions Interrupted(const std::string& cwd) const {
    PtyOptions o = Options(cwd);
    o.env["GEARFLIP_FAULT_TCSETATTR_EINTR"] = "odd";
    return o;
  }
};

TEST_F(InterruptedModeChange, ASessionThroughHelpAndQuitKeepsItsModes) {
  TempDir dir;
  const std::string game = dir / "GAME.NEW";
  test::MakeGameFile(game);
  test::WriteFileText(dir / "KRV_TZQ.TXT", "help\n");
  // The editor records the mode it was given, and ends at once.
  test::WriteFileText(dir / "editor.sh", "#!/bin/sh\nstty -g > mode.txt\necho EDITED\n", 0755);
  PtyOptions o = Interrupted(dir.path());
  o.env["VISUAL"] = test::ShellWord(dir / "editor.sh");  // a command line, so quoted
  PtySession s(o);
  WaitForMenu(s);
  if (HasFatalFailure()) return;
  termios mode{};
  ASSERT_EQ(tcgetattr(s.Master(), &mode), 0);
  EXPECT_FALSE(mode.c_lflag & ICANON) << "the program's own mode, set although the first try was cut short";
  // In the shell's mode Enter would arrive as a line feed, which selects
  // nothing: this toggle is made only if the mode is the program's.
  s.Send("v\r");
  ASSERT_TRUE(s.WaitForText("ENABLED  : USE Three Point Turn")) << s.Screen().All();
  s.Send("h\r");
  ASSERT_TRUE(WaitForFile(s, dir / "mode.txt"));
  ASSERT_TRUE(WaitForMenuAfter(s, "EDITED")) << s.Screen().All();
  {
    // stty -g, the editor's view, against the oracle's: canonical input and
    // echo on.
    termios fresh = FreshPtyMode();
    std::ostringstream want;
    want << std::hex << fresh.c_iflag << ":" << fresh.c_oflag << ":" << fresh.c_cflag << ":" << fresh.c_lflag;
    EXPECT_EQ(test::ReadFileText(dir / "mode.txt").rfind(want.str(), 0), 0u)
        << "the editor was handed the terminal in the mode it was found in";
  }
  ASSERT_EQ(tcgetattr(s.Master(), &mode), 0);
  EXPECT_FALSE(mode.c_lflag & ICANON) << "the program's own mode again after the help";
  s.Send("q\r");
  ASSERT_TRUE(s.WaitForText("Press any key")) << s.Screen().All();
  s.Send(" ");
  test::ExpectExitedZero(s);
  EXPECT_EQ(ModeNow(s.Master()), "");
  EXPECT_EQ(test::SiteByte(game, "V1"), 60) << "V was switched on";
  std::size_t interrupted = 0;
  for (const std::string& line : test::LoggedCalls(logs_ / "calls.log", "tcsetattr")) {
    if (line.find(" -" + std::to_string(EINTR)) != std::string::npos) ++interrupted;
  }
  EXPECT_GE(interrupted, 4u) << "start, the hand-over, the take-back and the end were each cut short once";
}

TEST_F(InterruptedModeChange, AnEndBySignalStillRestoresTheMode) {
  TempDir dir;
  test::MakeGameFile(dir / "GAME.NEW");
  PtySession s(Interrupted(dir.path()));
  WaitForMenu(s);
  if (HasFatalFailure()) return;
  s.Signal(SIGTERM);
  const std::optional<int> status = s.WaitExit();
  EXPECT_TRUE(DiedOf(status, SIGTERM)) << Describe(status);
  EXPECT_EQ(ModeNow(s.Master()), "");
}

// ---------------------------------------------------------------------------
// A file size limit below the game file's length: the write past it fails,
// and the failure is the error screen, not a death by SIGXFSZ. The limit is
// set by a shell, which also puts SIGXFSZ back to its default, as a login
// shell has it, whatever the test was started with.

class SignalEnds : public test::GameDirTest {
 protected:
  void SetUp() override {
    test::GameDirTest::SetUp();
    NoCoreFiles();
  }
};

TEST_F(SignalEnds, AWritePastTheFileSizeLimitIsTheErrorScreen) {
  PtyOptions o = Options();
  o.binary = "/bin/sh";
  o.args = {"-c", "ulimit -f 500 && exec env --default-signal=XFSZ \"$0\"", GEARFLIP_BINARY};
  PtySession s(o);
  WaitForMenu(s);
  if (HasFatalFailure()) return;
  const std::vector<std::uint8_t> before = test::ReadFileBytes(game_);
  s.Send("f\r");  // F1 lies past 500 KiB
  test::ExpectErrorScreenAndEnd(s);
  EXPECT_EQ(ModeNow(s.Master()), "");
  EXPECT_TRUE(test::ReadFileBytes(game_) == before) << "nothing could be written";
}

// Every other signal whose default ends a process: the same end as SIGTERM.
TEST_F(SignalEnds, EveryEndingSignalAtThePromptEndsByItWithTheTerminalBack) {
  for (const int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR, SIGIO, SIGSTKFLT,
                        SIGRTMIN, SIGRTMIN + 5, SIGRTMAX}) {
    SCOPED_TRACE(sig >= SIGRTMIN ? "SIGRTMIN+" + std::to_string(sig - SIGRTMIN) : sigabbrev_np(sig));
    PtySession s(Options());
    WaitForMenu(s);
    if (HasFatalFailure()) return;
    s.Signal(sig);
    const std::optional<int> status = s.WaitExit();
    EXPECT_TRUE(DiedOf(status, sig)) << Describe(status);
    EXPECT_EQ(ModeNow(s.Master()), "");
    EXPECT_NE(s.Screen().All().find(test::kPromptStart), std::string::npos) << "the screen is left as it was";
  }
}

// ---------------------------------------------------------------------------
// TERM or HUP while the terminal reads nothing at all: its output queue is
// filled up from the test's side, so the program's next frame blocks in its
// write for good; the signal must end it all the same, terminal restored.

// The program sits in write(2) on the terminal: /proc says so.
bool BlockedInWrite(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  in >> number;
  return number == 1;  // write on x86-64
}

TEST_F(SignalEnds, AnEndingSignalEndsTheProgramWhileTheTerminalReadsNothing) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the write system call's number is known here for x86-64 only";
#endif
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sigabbrev_np(sig));
    PtySession s(Options());
    WaitForMenu(s);
    if (HasFatalFailure()) return;
    // Fill what the master side would read, through a slave of our own.
    const int slave = open(ptsname(s.Master()), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    const std::string block(4096, 'x');
    while (write(slave, block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(errno, EAGAIN);
    // A resize makes the program draw a whole frame, which cannot go out.
    // Each one asks again until the program is seen stuck in its write.
    const auto end = std::chrono::steady_clock::now() + 20s;
    bool stuck = false;
    for (unsigned short rows = 30; !stuck && std::chrono::steady_clock::now() < end; rows = rows == 30 ? 31 : 30) {
      winsize ws{rows, 100, 0, 0};
      ioctl(s.Master(), TIOCSWINSZ, &ws);
      for (int look = 0; look < 50 && !stuck; ++look) {
        stuck = BlockedInWrite(s.Pid());
        if (!stuck) std::this_thread::yield();
      }
    }
    ASSERT_TRUE(stuck) << "the program never blocked on the full terminal";
    const auto sent = std::chrono::steady_clock::now();
    s.Signal(sig);
    // Still nothing is read: WaitExit reads only once the program is gone.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, s.Pid(), 0));
    pollfd p{pidfd, POLLIN, 0};
    poll(&p, 1, 10000);
    const auto ended = std::chrono::steady_clock::now();
    close(pidfd);
    int status = 0;
    const pid_t r = waitpid(s.Pid(), &status, WNOHANG);
    close(slave);
    ASSERT_EQ(r, s.Pid()) << "the program is still held by the terminal";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << Describe(status);
    EXPECT_EQ(ModeNow(s.Master()), "");
    std::cout << "[ stalled  ] " << sigabbrev_np(sig) << ": ended "
              << std::chrono::duration_cast<std::chrono::microseconds>(ended - sent).count()
              << " us after the signal\n";
  }
}

// ---------------------------------------------------------------------------
// The help launch, moment by moment: the interposer holds the program at
// each step of handing the terminal to the editor and taking it back, and
// Ctrl+\ (or Ctrl+C) is typed there. Where the terminal is in the shell's
// mode and ours, the line discipline turns the key into a signal for us;
// it must change nothing, and the program goes on to a fresh menu.

struct LaunchMoment {
  const char* name;
  const char* call;  // where the interposer holds the program; nullptr: the editor runs
  int at;
  WritePause::When when;
  bool signal_key_is_ours;  // the shell's mode, our group in the foreground: the key is a signal to us
  bool editor_outlives_key;  // the editor surely starts after the key and waits for its line
};

class HelpLaunch : public WithInterposer, public ::testing::WithParamInterface<std::tuple<LaunchMoment, char>> {};

TEST_P(HelpLaunch, ASignalKeyAtAnyMomentChangesNothing) {
  const auto& [moment, key] = GetParam();
  TempDir dir;
  test::MakeGameFile(dir / "GAME.NEW");
  test::WriteFileText(dir / "KRV_TZQ.TXT", "help\n");
  // The editor says it is up, then waits for a line of input.
  test::WriteFileText(dir / "editor.sh", "#!/bin/sh\necho EDITED\necho up > up.txt\nread line\n", 0755);
  std::optional<WritePause> pause;
  PtyOptions o = Options(dir.path());
  o.env["VISUAL"] = test::ShellWord(dir / "editor.sh");  // a command line, so quoted
  // The start's tcsetattr is the first; the hand-over's the second, the
  // take-back's the third.
  if (moment.call != nullptr) pause.emplace(moment.call, moment.at, moment.when).AddTo(o);
  PtySession s(o);
  WaitForMenu(s);
  if (HasFatalFailure()) return;
  s.Send("h\r");
  const bool after_the_editor = moment.call != nullptr && std::string(moment.call) == "tcsetattr" && moment.at == 3;
  if (!pause || after_the_editor) {
    ASSERT_TRUE(WaitForFile(s, dir / "up.txt"));
  }
  if (after_the_editor) s.Send("\r");  // the editor's line: it ends
  if (pause) {
    ASSERT_TRUE(pause->WaitReached()) << "the program never reached " << moment.name;
  }
  s.Send(std::string(1, key));
  if (moment.signal_key_is_ours) {
    // Echoed as ^\ or ^C once the line discipline has sent the signal.
    ASSERT_TRUE(s.WaitForText(key == '\x1c' ? "^\\" : "^C")) << s.Screen().All();
  }
  if (pause) pause->Go();
  // The editor still waits for its line wherever the key did not end it.
  if (moment.editor_outlives_key) {
    ASSERT_TRUE(WaitForFile(s, dir / "up.txt"));
    ASSERT_TRUE(s.WaitForText("EDITED")) << s.Screen().All();
    s.Send("\r");
  } else if (!after_the_editor) {
    s.Send("\r");  // the editor may have died of the key; if not, its line
  }
  ASSERT_TRUE(WaitForMenuAfter(s, "EDITED")) << "back to a fresh menu\n" << s.Screen().All();
  EXPECT_EQ(s.Screen().All().find("*Break*"), std::string::npos);
  s.Send("q\r");
  ASSERT_TRUE(s.WaitForText("Press any key")) << s.Screen().All();
  s.Send(" ");
  test::ExpectExitedZero(s);
  EXPECT_EQ(ModeNow(s.Master()), "");
}

// Ctrl+C typed once the terminal is ours again in our own mode is the
// prompt's break key, as it is anywhere at the prompt: not a case here.
std::vector<std::tuple<LaunchMoment, char>> LaunchCases() {
  const LaunchMoment moments[] = {
      {"BeforeHandOver", "tcsetattr", 2, WritePause::When::kBefore, false, true},
      {"HandedOver", "tcsetattr", 2, WritePause::When::kAfter, true, true},
      {"HandedOverNotSpawned", "posix_spawn", 1, WritePause::When::kBefore, true, true},
      {"SpawnedNotWaited", "posix_spawn", 1, WritePause::When::kAfter, false, false},
      {"EditorRunning", nullptr, 0, WritePause::When::kAfter, false, false},
      {"TakenBackInShellMode", "tcsetattr", 3, WritePause::When::kBefore, true, false},
      {"TakenBackInOwnMode", "tcsetattr", 3, WritePause::When::kAfter, false, false},
  };
  std::vector<std::tuple<LaunchMoment, char>> out;
  for (const LaunchMoment& m : moments) {
    out.emplace_back(m, '\x1c');
    if (std::string(m.name) != "TakenBackInOwnMode") out.emplace_back(m, '\x03');
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Moments, HelpLaunch, ::testing::ValuesIn(LaunchCases()),
    [](const ::testing::TestParamInfo<std::tuple<LaunchMoment, char>>& p) {
      return std::string(std::get<0>(p.param).name) + (std::get<1>(p.param) == '\x1c' ? "_CtrlBackslash" : "_CtrlC");
    });

// ---------------------------------------------------------------------------
// Nothing of the program wakes while the quit screen waits for its key with
// SDL left to choose its driver on a machine without a sound device.

struct Wakeups {
  long switches = 0;
  int threads = 0;
};

Wakeups CountWakeups(pid_t pid) {
  Wakeups w;
  glob_t g{};
  const std::string pattern = "/proc/" + std::to_string(pid) + "/task/*/status";
  if (glob(pattern.c_str(), 0, nullptr, &g) != 0) return w;
  for (std::size_t i = 0; i < g.gl_pathc; ++i) {
    std::ifstream in(g.gl_pathv[i]);
    ++w.threads;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        w.switches += std::stol(line.substr(line.find(':') + 1));
      }
    }
  }
  globfree(&g);
  return w;
}

// The main thread is waiting in poll(2) without a time limit.
bool WaitsForAKey(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string fds;
  std::string nfds;
  std::string timeout;
  in >> number >> fds >> nfds >> timeout;
  return (number == 7 && (timeout == "0xffffffff" || timeout == "0xffffffffffffffff")) || number == 271;  // poll, ppoll
}

TEST_F(SignalEnds, TheQuitScreensKeyWaitWakesNothingWithoutASoundDevice) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the poll system call's number is known here for x86-64 only";
#endif
  PtyOptions o = Options();
  o.env["SDL_AUDIODRIVER"] = "\x01unset";
  PtySession s(o);
  WaitForMenu(s);
  if (HasFatalFailure()) return;
  s.Send("q\r");
  ASSERT_TRUE(s.WaitForText("Press any key")) << s.Screen().All();
  // The sound is made ready after the screen is up; once that is over, the
  // main thread sits in its key wait.
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!WaitsForAKey(s.Pid()) && std::chrono::steady_clock::now() < end) s.Pump(10);
  ASSERT_TRUE(WaitsForAKey(s.Pid())) << "the key wait never began";
  const Wakeups before = CountWakeups(s.Pid());
  s.Pump(5000);  // nothing arrives: five seconds of the key wait
  const Wakeups after = CountWakeups(s.Pid());
  EXPECT_EQ(after.switches - before.switches, 0) << "wake-ups in 5 s, over " << after.threads << " threads";
  EXPECT_EQ(after.threads, before.threads);
  s.Send(" ");
  test::ExpectExitedZero(s);
}

// A resize at a moment made certain: the interposer holds the program just
// after its Nth write to the terminal (the existence listing's frame, then
// the menu's) while the terminal changes size, so the signal comes before
// the program can look. What it writes from then on draws the menu whole
// for the new size by itself.
class ResizeDuringAFrame : public WithInterposer, public ::testing::WithParamInterface<int> {};

TEST_P(ResizeDuringAFrame, TheNewSizeIsDrawnWhole) {
  TempDir dir;
  test::MakeGameFile(dir / "GAME.NEW");
  PtyOptions o = Options(dir.path());
  WritePause pause("write", GetParam(), WritePause::When::kAfter);
  pause.AddTo(o);
  PtySession s(o);
  ASSERT_TRUE(pause.WaitReached()) << "no terminal write number " << GetParam();
  winsize ws{};
  ws.ws_row = 30;
  ws.ws_col = 100;
  ASSERT_EQ(ioctl(s.Master(), TIOCSWINSZ, &ws), 0);
  // What the program wrote before the resize is all read, by its count,
  // and not looked at.
  std::size_t written = 0;
  for (const std::string& line : test::LoggedCalls(logs_ / "calls.log", "write")) {
    written += static_cast<std::size_t>(std::stol(line.substr(line.rfind(' ') + 1)));
  }
  while (s.Output().size() < written) ASSERT_TRUE(s.Pump(20000)) << "the output before the resize never came";
  pause.Go();
  test::VtScreen shown(30, 100);
  ASSERT_TRUE(test::WaitForFreshScreen(s, shown, 24, test::kPromptStart, 24, 66))
      << "no whole menu after the resize:\n" << shown.All();
  EXPECT_EQ(shown.Row(1), test::kTitle);
  EXPECT_EQ(shown.Row(9), "Disabled : USE Three Point Turn Logic for Wheeled [Vehicles");
  s.Send("q\r");
  ASSERT_TRUE(s.WaitForText("Press any key")) << s.Screen().All();
  s.Send(" ");
  test::ExpectExitedZero(s);
}

INSTANTIATE_TEST_SUITE_P(AfterWrite, ResizeDuringAFrame, ::testing::Values(1, 2));

}  // namespace
}  // namespace gearflip
