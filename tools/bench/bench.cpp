// SPDX-License-Identifier: MIT
// The whole-program benchmark behind `make bench`: the real gearflip binary in
// a real pseudo-terminal (the test support library's session, read back
// through libvterm), and every figure printed beside the reference it is
// judged against, both measured in this same run. The parts of the benchmark
// that belong to one area are programs of their own, run here with --part
// and added to the same table (see table.h for what they print).
//
// Usage: gearflip-bench [--part PATH]...
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "patch/options.h"
#include "proc_readers.h"
#include "session.h"
#include "strace_calls.h"
#include "support/files.h"
#include "support/pty_session.h"
#include "table.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using gearflip::test::PtyOptions;
using gearflip::test::PtySession;
using gearflip::test::TempDir;
using namespace gearflip::bench;
using namespace std::chrono_literals;

constexpr int kVRow = 9;  // the V option's row on the menu
constexpr auto kStepLimit = 10s;  // a bound against hangs, far above any step's time

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double Micros(const timeval& tv) { return static_cast<double>(tv.tv_sec) * 1e6 + static_cast<double>(tv.tv_usec); }

void Progress(const std::string& what) { std::fprintf(stderr, "bench: %s\n", what.c_str()); }

// ---------------------------------------------------------------------------
// Children to end at once should the benchmark itself be interrupted: those in
// a pty have their own session and would otherwise run on until the hangup.

std::atomic<pid_t> g_live[8];

void Track(pid_t pid) {
  for (std::atomic<pid_t>& slot : g_live) {
    pid_t empty = 0;
    if (pid > 0 && slot.compare_exchange_strong(empty, pid)) return;
  }
}

void Untrack(pid_t pid) {
  for (std::atomic<pid_t>& slot : g_live) {
    pid_t mine = pid;
    slot.compare_exchange_strong(mine, 0);
  }
}

// The benchmark is a subreaper (see main), so what strace traced comes back
// to it to be reaped too; the wait is bounded all the same.
extern "C" void EndChildrenAndDie(int sig) {
  for (std::atomic<pid_t>& slot : g_live) {
    const pid_t pid = slot.load();
    if (pid > 0) kill(pid, SIGKILL);
  }
  for (int i = 0; i < 200; ++i) {
    const pid_t r = waitpid(-1, nullptr, WNOHANG);
    if (r < 0) break;  // no children left
    if (r == 0) {
      const timespec pause{0, 5'000'000};
      nanosleep(&pause, nullptr);
    }
  }
  signal(sig, SIG_DFL);
  raise(sig);
}


// Sessions and processes tracked for EndChildrenAndDie while they live.
class Tracked {
 public:
  explicit Tracked(pid_t pid) : pid_(pid) { Track(pid_); }
  ~Tracked() { Untrack(pid_); }
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;

 private:
  pid_t pid_;
};

// The program (or another binary) in a pty of 80x25, in `dir`.
PtyOptions Session(const std::string& dir, const std::string& binary) {
  PtyOptions o;
  o.cwd = dir;
  o.binary = binary;
  return o;
}

bool WaitExit(PtySession& t, Clock::duration limit = kStepLimit) {
  return t.WaitExit(std::chrono::duration_cast<milliseconds>(limit)).has_value();
}

std::string FindOnPath(const std::string& name) {
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    const std::string p = std::string(dir) + "/" + name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return {};
}

// A path as the table shows it: inside one of the run's temporary folders as
// <tmp>, inside the repository relative to it, a tool on the PATH by its name;
// so that nothing of the machine it ran on is printed.
class PathNames {
 public:
  void Temporary(const std::string& dir) { temporary_.push_back(dir); }
  std::string Show(const std::string& path) const {
    for (const std::string& t : temporary_) {
      if (path == t || path.rfind(t + "/", 0) == 0) return "<tmp>" + path.substr(t.size());
    }
    std::error_code ec;
    const std::string root = std::filesystem::weakly_canonical(GEARFLIP_SOURCE_DIR, ec).string();
    if (!root.empty() && path.rfind(root + "/", 0) == 0) return path.substr(root.size() + 1);
    for (const char* dir : {"/usr/local/bin/", "/usr/bin/", "/bin/"}) {
      if (path.rfind(dir, 0) == 0 && path.find('/', std::strlen(dir)) == std::string::npos) {
        return path.substr(std::strlen(dir));
      }
    }
    return path;
  }

 private:
  std::vector<std::string> temporary_;
};

// ---------------------------------------------------------------------------
// Start-up: exec to the prompt on the screen.

struct StartupFigures {
  std::vector<double> dummy_ms, plain_ms, true_ms;  // SDL_AUDIODRIVER=dummy, unset; /bin/true
  bool sdl_mapped = false;
  int failures = 0;
};

std::optional<double> StartOnce(const std::string& binary, const std::string& dir, bool dummy_driver,
                                StartupFigures& f) {
  PtyOptions o = Session(dir, binary);
  if (!dummy_driver) o.env["SDL_AUDIODRIVER"] = "\x01unset";
  PtySession t(o);
  const Tracked tracked(t.Pid());
  std::optional<double> ms;
  if (t.WaitForRowPrefix(24, kPromptRow, kStepLimit)) {
    ms = Millis(Clock::now() - t.Started());
    f.sdl_mapped = f.sdl_mapped || Maps(t.Pid(), "libSDL2");
  } else {
    ++f.failures;
  }
  Stop(t);
  return ms;
}

// The three kinds of run take turns, so that a warming cache or a busy
// moment of the machine does not land on one of them alone.
StartupFigures MeasureStartup(const std::string& binary, const std::string& dir, int runs) {
  StartupFigures f;
  const std::string true_bin = FindOnPath("true");
  for (int i = 0; i < runs; ++i) {
    if (const std::optional<double> ms = StartOnce(binary, dir, true, f)) f.dummy_ms.push_back(*ms);
    if (const std::optional<double> ms = StartOnce(binary, dir, false, f)) f.plain_ms.push_back(*ms);
    if (true_bin.empty()) continue;
    PtySession t(Session(dir, true_bin));
    const Tracked tracked(t.Pid());
    if (WaitExit(t)) f.true_ms.push_back(Millis(t.Ended() - t.Started()));
  }
  return f;
}

// ---------------------------------------------------------------------------
// The reference writer: one dd process that writes the same byte.

std::vector<double> MeasureDd(const std::string& dir, std::int32_t position, std::uint8_t byte, bool sync, int runs) {
  std::vector<double> out;
  const std::string dd = FindOnPath("dd");
  if (dd.empty()) return out;
  const std::string seek = "seek=" + std::to_string(position - 1);
  const std::string conv = sync ? "conv=notrunc,fdatasync" : "conv=notrunc";
  std::vector<std::string> args = {dd, "of=GAME.NEW", "bs=1", seek, "count=1", conv, "status=none"};
  std::vector<char*> argp;
  for (std::string& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);
  for (int i = 0; i < runs; ++i) {
    int fds[2];
    if (pipe(fds) != 0) break;
    if (write(fds[1], &byte, 1) != 1) {
      close(fds[0]);
      close(fds[1]);
      break;
    }
    close(fds[1]);
    const Clock::time_point t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      dup2(fds[0], 0);
      execv(dd.c_str(), argp.data());
      _exit(127);
    }
    close(fds[0]);
    if (pid < 0) break;
    Track(pid);
    int st = 0;
    waitpid(pid, &st, 0);
    Untrack(pid);
    const Clock::time_point t1 = Clock::now();
    if (WIFEXITED(st) && WEXITSTATUS(st) == 0) out.push_back(Millis(t1 - t0));
  }
  return out;
}

// ---------------------------------------------------------------------------
// The main session: frames, latency, idle CPU, the quit screen and the show.

struct IdleFigures {
  bool ok = false;
  long long ticks = 0;
  double on_cpu_ms = 0;
  long long wakeups = 0;
  std::size_t bytes_out = 0;
};

IdleFigures MeasureIdle(PtySession& t, Clock::duration span) {
  IdleFigures f;
  const std::optional<ProcStat> before = ReadStat(t.Pid());
  const long long ns_before = OnCpuNs(t.Pid());
  const long long cs_before = ContextSwitches(t.Pid());
  t.ClearOutput();
  const Clock::time_point end = Clock::now() + span;
  while (Clock::now() < end) {
    const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
    t.Pump(static_cast<int>(std::clamp<long long>(left, 1, 200)));
  }
  const std::optional<ProcStat> after = ReadStat(t.Pid());
  if (!before || !after) return f;
  f.ok = true;
  f.ticks = after->cpu_ticks - before->cpu_ticks;
  f.on_cpu_ms = static_cast<double>(OnCpuNs(t.Pid()) - ns_before) / 1e6;
  f.wakeups = ContextSwitches(t.Pid()) - cs_before;
  f.bytes_out = t.Output().size();
  return f;
}

struct SessionFigures {
  std::string failure;  // empty when every step ran
  std::vector<double> latency_ms;
  IdleFigures idle_prompt, idle_quit;
  long long hwm_menu_kb = -1;
  long long hwm_before_show_kb = -1;
  double show_ms = 0;
  double show_cpu_ms = 0;
  long long maxrss_kb = -1;
  int exit_status = -1;
  bool sdl_at_quit_screen = false;
};

SessionFigures RunMainSession(const std::string& binary, const std::string& dir, int samples) {
  SessionFigures f;
  PtySession t(Session(dir, binary));
  const Tracked tracked(t.Pid());
  const pid_t pid = t.Pid();
  if (!t.WaitForRowPrefix(24, kPromptRow, kStepLimit) || !Settle(t, pid)) return f.failure = "no first menu", f;
  f.hwm_menu_kb = StatusValue(Proc(pid, "status"), "VmHWM:");
  if (t.Screen().Row(kVRow).find("[Vehicles") == std::string::npos) return f.failure = "V is not on row 9", f;
  if (t.Screen().Row(kVRow).rfind("Disabled", 0) != 0) return f.failure = "V is not Disabled at start", f;

  long long rchar = 0;
  Progress("keystroke-to-screen latency, " + std::to_string(samples) + " toggles");
  for (int i = 0; i < samples; ++i) {
    rchar = BytesRead(pid);
    const Clock::time_point t0 = Clock::now();
    t.Send("v\r");
    if (!t.WaitForRowPrefix(kVRow, "ENABLED ", kStepLimit)) return f.failure = "V did not toggle on in the latency run", f;
    f.latency_ms.push_back(Millis(Clock::now() - t0));
    if (!Settle(t, pid, rchar + 2)) return f.failure = "no prompt after a toggle", f;
    rchar = BytesRead(pid);
    t.Send("v\r");
    if (!t.WaitForRowPrefix(kVRow, "Disabled", kStepLimit) || !Settle(t, pid, rchar + 2)) return f.failure = "V did not toggle off", f;
  }

  Progress("idle at the prompt, 5 s");
  f.idle_prompt = MeasureIdle(t, 5s);

  rchar = BytesRead(pid);
  t.Send("q\r");
  if (!t.WaitForRowPrefix(3, kQuitRow, kStepLimit) || !Settle(t, pid, rchar + 2)) return f.failure = "no quit screen", f;
  Progress("idle in the quit screen's key wait, SDL_AUDIODRIVER=dummy, 5 s");
  f.idle_quit = MeasureIdle(t, 5s);
  f.hwm_before_show_kb = StatusValue(Proc(pid, "status"), "VmHWM:");
  f.sdl_at_quit_screen = Maps(pid, "libSDL2");

  Progress("the closing show");
  const long long ns_before = OnCpuNs(pid);
  const Clock::time_point key_at = Clock::now();
  t.Send(" ");
  const std::optional<int> status = t.WaitExit(kStepLimit);
  if (!status) return f.failure = "did not end after the quit screen", f;
  const rusage& usage = t.Usage();
  f.show_ms = Millis(t.Ended() - key_at);
  f.show_cpu_ms = (Micros(usage.ru_utime) + Micros(usage.ru_stime)) / 1e3 - static_cast<double>(ns_before) / 1e6;
  f.maxrss_kb = usage.ru_maxrss;
  f.exit_status = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  return f;
}

// The quit screen's key wait with another way of making sound: a session of
// its own, ended once measured.
struct QuitIdle {
  std::string label;
  IdleFigures idle;
  std::string failure;
};

QuitIdle MeasureQuitIdle(const std::string& binary, const std::string& dir, const std::string& label,
                         const std::map<std::string, std::string>& env) {
  QuitIdle q;
  q.label = label;
  PtyOptions o = Session(dir, binary);
  for (const auto& [k, v] : env) o.env[k] = v;
  PtySession t(o);
  const Tracked tracked(t.Pid());
  const pid_t pid = t.Pid();
  if (!t.WaitForRowPrefix(24, kPromptRow, kStepLimit) || !Settle(t, pid)) return q.failure = "no first menu", q;
  const long long rchar = BytesRead(pid);
  t.Send("q\r");
  if (!t.WaitForRowPrefix(3, kQuitRow, kStepLimit) || !Settle(t, pid, rchar + 2)) return q.failure = "no quit screen", q;
  Progress("idle in the quit screen's key wait, " + label + ", 5 s");
  q.idle = MeasureIdle(t, 5s);
  Stop(t);
  return q;
}

// ---------------------------------------------------------------------------
// System calls on the game file, under strace.

struct TraceAction {
  std::string key, label;
  Counts reference;
  bool restarts;  // goes to the cycle start
};

struct TraceFigures {
  std::string unavailable;  // why nothing was measured
  std::string failure;      // the step that failed, after some were measured
  Counts first_cycle;
  std::vector<std::pair<TraceAction, Step>> steps;
  Counts quit;
  std::string command;
};

std::string StraceUsable(const std::string& strace) {
  if (strace.empty()) return "strace is not installed (make deps installs it)";
  const std::string out = "/dev/null";
  const pid_t pid = fork();
  if (pid == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execl(strace.c_str(), strace.c_str(), "-f", "-qq", "-e", "trace=none", "-o", out.c_str(), "/bin/true",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  Track(pid);
  int st = 0;
  const bool reaped = pid > 0 && waitpid(pid, &st, 0) == pid;
  Untrack(pid);
  if (!reaped) return "could not run strace";
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return "ptrace is not permitted here (strace exits " +
                                                       std::to_string(WIFEXITED(st) ? WEXITSTATUS(st) : -1) + ")";
  return {};
}

TraceFigures MeasureSyscalls(const std::string& binary, const std::string& dir, const std::string& trace_path,
                             const std::vector<TraceAction>& actions, const PathNames& names) {
  TraceFigures f;
  const std::string strace = FindOnPath("strace");
  f.unavailable = StraceUsable(strace);
  if (!f.unavailable.empty()) return f;
  const std::string game = dir + "/GAME.NEW";
  // -P matches a path argument by its text: the program opens the file by its
  // bare name, so the bare name is given beside the absolute one.
  PtyOptions o = Session(dir, strace);
  o.args = {"-f", "-qq", "-e", "trace=all", "-P", game, "-P", "GAME.NEW", "-o", trace_path, binary};
  o.env["COMSPEC"] = "/bin/true";  // the help launch, with an editor that returns at once
  f.command = names.Show(strace);
  for (const std::string& a : o.args) {
    f.command += ' ';  // appended apart: g++ 12 at -O3 sees a false overlap in " " + string
    f.command += names.Show(a);
  }

  PtySession t(o);
  const Tracked tracked(t.Pid());
  pid_t program = -1;
  const Clock::time_point end = Clock::now() + kStepLimit;
  while (program < 0 && Clock::now() < end) {
    program = ChildRunning(t.Pid(), binary);
    if (program < 0) t.Pump(5);
  }
  // Should anything below fail, the traced program goes too, not only strace.
  struct Reaper {
    pid_t pid;
    PtySession& term;
    ~Reaper() {
      if (pid > 0 && !term.WaitExit(std::chrono::milliseconds(0))) kill(pid, SIGKILL);
      Untrack(pid);
    }
  } reaper{program, t};
  Track(program);
  if (program < 0) return f.unavailable = "gearflip did not start under strace", f;
  if (!t.WaitForRowPrefix(24, kPromptRow, kStepLimit) || !Settle(t, program)) return f.failure = "no first menu", f;

  std::vector<std::string> lines = TraceLines(trace_path);
  f.first_cycle = Split(lines, 0).action;
  for (const TraceAction& a : actions) {
    const std::size_t mark = TraceLines(trace_path).size();
    const long long rchar = BytesRead(program);
    t.Send(a.key + "\r");
    if (!Settle(t, program, rchar + 2) || t.Screen().Row(24).rfind(kPromptRow, 0) != 0) {
      return f.failure = "no prompt after " + a.label, f;
    }
    f.steps.emplace_back(a, Split(TraceLines(trace_path), mark));
  }
  const std::size_t mark = TraceLines(trace_path).size();
  const long long rchar = BytesRead(program);
  t.Send("q\r");
  if (!t.WaitForRowPrefix(3, kQuitRow, kStepLimit) || !Settle(t, program, rchar + 2)) return f.failure = "no quit screen", f;
  t.Send(" ");
  if (!WaitExit(t)) return f.failure = "did not end under strace", f;
  const Step q = Split(TraceLines(trace_path), mark);
  f.quit = q.action;
  for (const auto& [k, v] : q.cycle) Count(f.quit, k, v);
  return f;
}

// ---------------------------------------------------------------------------
// The parts: each a program of its own, its records on stdout, its progress
// on stderr (passed through), its exit status saying whether it measured.

struct PartRun {
  std::string output;
  std::string failure;  // empty when it exited 0
};

PartRun RunPart(const std::string& path, Clock::duration limit) {
  PartRun r;
  int fds[2];
  if (pipe(fds) != 0) return r.failure = "could not start", r;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return r.failure = "could not start", r;
  }
  const Tracked tracked(pid);
  const Clock::time_point end = Clock::now() + limit;
  for (bool open_end = true; open_end;) {
    const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::min<long long>(left, 200))) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) r.output.append(buf, static_cast<std::size_t>(n));
    open_end = n > 0 || (n < 0 && errno == EINTR);
  }
  close(fds[0]);
  int st = 0;
  pid_t reaped = 0;
  while ((reaped = waitpid(pid, &st, WNOHANG)) == 0 && Clock::now() < end) std::this_thread::sleep_for(5ms);
  if (reaped == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
    return r.failure = "timed out", r;
  }
  if (WIFEXITED(st) && WEXITSTATUS(st) == 127) return r.failure = "could not start (exit 127)", r;
  if (WIFSIGNALED(st)) return r.failure = std::string("killed by ") + strsignal(WTERMSIG(st)), r;
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return r.failure = "exit " + std::to_string(WEXITSTATUS(st)), r;
  return r;
}

std::string Kb(long long kb) { return kb < 0 ? "n/a" : std::to_string(kb); }

int Run(const std::vector<std::string>& parts) {
  signal(SIGPIPE, SIG_IGN);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, EndChildrenAndDie);
  std::error_code ec;
  // Resolved, since the program under strace is recognised by /proc/PID/exe.
  const std::string binary = std::filesystem::canonical(GEARFLIP_BINARY, ec).string();
  if (ec || access(binary.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "bench: %s is not built\n", GEARFLIP_BINARY);
    return 1;
  }
  const Clock::time_point bench_start = Clock::now();
  constexpr int kLatencySamples = 20;
  constexpr int kStartupRuns = 10;

  TempDir work;    // the sessions' game directory
  TempDir ddwork;  // dd's own copy, so the two never share a file
  TempDir scratch;
  PathNames names;
  for (const TempDir* t : {&work, &ddwork, &scratch}) names.Temporary(t->path());
  gearflip::test::MakeGameFile(work / "GAME.NEW");
  gearflip::test::MakeGameFile(ddwork / "GAME.NEW");
  const gearflip::PatchSite& v1 = gearflip::SiteById("V1");

  Progress("start-up, " + std::to_string(kStartupRuns) + " runs each way");
  const StartupFigures up = MeasureStartup(binary, work.path(), kStartupRuns);

  const SessionFigures s = RunMainSession(binary, work.path(), kLatencySamples);
  // The main session's quit screen has the dummy driver; the other ways of
  // making sound each get a session of their own.
  std::error_code no_snd;
  const bool sound_device = std::filesystem::exists("/dev/snd", no_snd);
  const std::vector<QuitIdle> quit_idles = {
      MeasureQuitIdle(binary, work.path(), "SDL_AUDIODRIVER=disk",
                      {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", scratch / "idle.raw"}}),
      MeasureQuitIdle(binary, work.path(),
                      sound_device ? "SDL_AUDIODRIVER unset, a sound device" : "SDL_AUDIODRIVER unset, no sound device",
                      {{"SDL_AUDIODRIVER", "\x01unset"}}),
  };
  Progress("dd reference writes");
  const std::vector<double> dd = MeasureDd(ddwork.path(), v1.position, v1.enabled_byte, false, kLatencySamples);
  const std::vector<double> dd_sync = MeasureDd(ddwork.path(), v1.position, v1.enabled_byte, true, kLatencySamples);

  Progress("system calls on GAME.NEW under strace");
  gearflip::test::MakeGameFile(work / "GAME.NEW");  // the shipped state again
  const std::vector<TraceAction> actions = {
      {"x", "unrecognised line \"x\"", {}, false},
      {"v", "toggle V (1 site)", ToggleCalls(gearflip::SitesOfKey('V').size()), true},
      {"f", "toggle F (" + std::to_string(gearflip::SitesOfKey('F').size()) + " sites)", ToggleCalls(gearflip::SitesOfKey('F').size()), true},
      {"2", "player digit 2 (LAN1, LAN2)", ToggleCalls(gearflip::SitesOfKey('2').size()), true},
      {"s", "toggle S (SR1, SR2)", ToggleCalls(gearflip::SitesOfKey('S').size()), true},
      {"d", "D restore (" + std::to_string(gearflip::kSiteCount) + " sites)", ToggleCalls(gearflip::kSiteCount), true},
      {"h", "H help (COMSPEC=/bin/true)", {}, true},
  };
  const TraceFigures tr = MeasureSyscalls(binary, work.path(), scratch / "strace.txt", actions, names);

  // The parts run last, each on its own, so that they never share the
  // machine with the sessions above. The bound is against a hang: a paste
  // that takes each key on its own costs seconds a round.
  std::vector<std::pair<std::string, PartRun>> part_runs;
  for (const std::string& part : parts) {
    const std::string name = std::filesystem::path(part).filename().string();
    Progress("part " + name);
    part_runs.emplace_back(name, RunPart(part, 300s));
  }

  // ---- the table ----
  Table table;
  table.Section("CPU while idle, 5 s each (utime+stime from /proc/PID/stat; on-CPU time from schedstat; all threads)");
  std::vector<std::pair<std::string, IdleFigures>> idles = {
      {"at the prompt (no SDL loaded)", s.idle_prompt},
      {"quit screen's key wait, SDL_AUDIODRIVER=dummy", s.idle_quit}};
  for (const QuitIdle& q : quit_idles) {
    idles.emplace_back("quit screen's key wait, " + q.label, q.idle);
    if (!q.failure.empty()) table.Note("Idle, " + q.label + ": stopped early: " + q.failure + ".");
  }
  for (const auto& [label, idle] : idles) {
    if (!idle.ok) {
      table.Add("  " + label, "n/a", "0", "ms");
      continue;
    }
    const long long tick_ms = idle.ticks * 1000 / sysconf(_SC_CLK_TCK);
    table.Add("  " + label, "", "", "");
    table.Add("    utime+stime", std::to_string(tick_ms), "0", "ms");
    table.Add("    on CPU / wake-ups / bytes out",
              Fixed(idle.on_cpu_ms, 3) + " / " + std::to_string(idle.wakeups) + " / " + std::to_string(idle.bytes_out),
              "0 / 0 / 0", "ms / n / B");
  }
  table.Note("Idle: a wake-up is a context switch of any thread of the program (voluntary or not), from");
  table.Note("  /proc/PID/task/*/status; the quit screen has loaded SDL and opened the device before it waits.");
  table.Note(std::string("Idle without SDL_AUDIODRIVER: this machine ") +
             (sound_device ? "has /dev/snd, so SDL may open a sound device." : "has no /dev/snd, so SDL finds no sound device."));

  table.Section("System calls on GAME.NEW per step (strace -P; the reference is what the design implies)");
  if (!tr.unavailable.empty()) {
    table.Add("  every row", "n/a", "", "calls");
    table.Note("System calls: n/a, " + tr.unavailable + ".");
  } else {
    const Counts cycle_ref = {{"close", 1}, {"stat", 1}, {"openat", 1}, {"fstat", 2}, {"fcntl", 1}, {"pread64", 19}};
    const Counts first_ref(cycle_ref.begin() + 1, cycle_ref.end());  // the same, with no file to close
    table.Add("  first cycle start (nothing to close)", Mark(tr.first_cycle, first_ref), Describe(first_ref), "calls");
    table.Note("A cycle start's open waits for nothing: its fstat refuses all but a plain file, and fcntl then takes");
    table.Note("  O_NONBLOCK off. The second fstat asks the size and whether someone may write the file: a file");
    table.Note("  nobody may write counts as read-only, even for root.");
    const Step* cycle = nullptr;
    for (const auto& [a, st] : tr.steps) {
      if (a.restarts && cycle == nullptr) cycle = &st;
    }
    if (cycle != nullptr) table.Add("  cycle start (after V)", Mark(cycle->cycle, cycle_ref), Describe(cycle_ref), "calls");
    std::string differing;
    for (const auto& [a, st] : tr.steps) {
      table.Add("  " + a.label, Mark(st.action, a.reference), Describe(a.reference), "calls");
      if (a.restarts && cycle != nullptr && !SameCounts(st.cycle, cycle->cycle)) differing += " " + a.key;
      if (!a.restarts && !st.cycle.empty()) differing += " " + a.key;
    }
    if (cycle != nullptr) {
      table.Add("  cycle start after each of these", differing.empty() ? "as after V" : "differs after" + differing + " *",
                "as after V (none after x)", "");
    }
    if (tr.failure.empty()) table.Add("  quit (Q, any key) to exit", Mark(tr.quit, {{"close", 1}}), "close 1", "calls");
    if (!tr.failure.empty()) table.Note("System calls: stopped early: " + tr.failure + ".");
    table.Note("System calls: stat and fstat are glibc's newfstatat by path and on the descriptor. Traced with");
    table.Note("  " + tr.command);
  }

  if (!s.failure.empty()) table.Note("Main session: stopped early: " + s.failure + ".");

  table.Section("Keystroke to screen: \"v\\r\" written to the V row showing \"ENABLED \" (reference: dd)");
  table.Add("  toggle V, median", s.latency_ms.empty() ? "n/a" : Fixed(Median(s.latency_ms), 2),
            dd.empty() ? "n/a" : Fixed(Median(dd), 2), "ms");
  table.Add("    the same dd with conv=notrunc,fdatasync", "", dd_sync.empty() ? "n/a" : Fixed(Median(dd_sync), 2), "ms");
  table.Note("Latency: gearflip " + Spread(s.latency_ms, 2) + "; dd " + Spread(dd, 2) + "; dd is fork/exec of");
  table.Note("  dd of=GAME.NEW bs=1 seek=" + std::to_string(v1.position - 1) +
             " count=1 conv=notrunc, the byte on stdin, timed to its exit.");

  table.Section("Start-up: exec to the prompt visible (reference: /bin/true exec'd in a pty, to its exit)");
  const std::string true_ref = up.true_ms.empty() ? "n/a" : Fixed(Median(up.true_ms), 2);
  table.Add("  SDL_AUDIODRIVER=dummy, median", up.dummy_ms.empty() ? "n/a" : Fixed(Median(up.dummy_ms), 2), true_ref,
            "ms");
  table.Add("  no SDL_AUDIODRIVER, no sound device, median", up.plain_ms.empty() ? "n/a" : Fixed(Median(up.plain_ms), 2),
            true_ref, "ms");
  table.Add("  libSDL2 mapped at the first menu / quit screen",
            std::string(up.sdl_mapped ? "yes" : "no") + " / " + (s.sdl_at_quit_screen ? "yes" : "no"), "no / yes", "");
  table.Note("Start-up: the quit and error screens load SDL and open the device while they wait for their key.");
  table.Note("Start-up: dummy " + Spread(up.dummy_ms, 2) + "; unset " + Spread(up.plain_ms, 2) + "; true " +
             Spread(up.true_ms, 2) + ".");
  if (up.failures > 0) table.Note("Start-up: " + std::to_string(up.failures) + " runs showed no prompt.");

  table.Section("Peak memory of one session: start, " + std::to_string(2 * kLatencySamples) +
                " toggles, quit, show");
  table.Add("  VmHWM at the first menu", Kb(s.hwm_menu_kb), "", "KiB");
  table.Add("  VmHWM at the quit screen (SDL loaded, no tone yet)", Kb(s.hwm_before_show_kb), "", "KiB");
  table.Add("  ru_maxrss at exit (SDL loaded)", Kb(s.maxrss_kb), "", "KiB");

  // The show's wall time with every driver is the sound part's; here only
  // what the main session alone can tell.
  table.Section("Closing show in the main session (SDL_AUDIODRIVER=dummy)");
  if (s.show_ms > 0) {
    table.Add("  CPU during it, all threads",
              Fixed(s.show_cpu_ms, 1) + " (" + Fixed(s.show_cpu_ms / s.show_ms * 100, 1) + "% of " +
                  Fixed(s.show_ms, 1) + " ms)",
              "", "ms");
  } else {
    table.Add("  CPU during it, all threads", "n/a", "", "ms");
  }
  if (s.exit_status >= 0) table.Add("  exit status", std::to_string(s.exit_status), "0", "");
  for (const auto& [name, run] : part_runs) table.AddPart(name, run.output, run.failure);
  table.Note("A * marks a count that differs from its reference.");

  table.Print();
  std::printf("Took %.0f s. Reproduce: make bench (or ./tools/bench/run).\n", Millis(Clock::now() - bench_start) / 1e3);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> parts;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--part") == 0 && i + 1 < argc) {
      parts.emplace_back(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--part PATH]...\n", argv[0]);
      return 2;
    }
  }
  try {
    return Run(parts);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench: %s\n", e.what());
    return 1;
  }
}
