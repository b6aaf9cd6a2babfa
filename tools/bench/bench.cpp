// SPDX-License-Identifier: MIT
// The whole-program benchmark behind `make bench`: the real gearflip binary in
// a real pseudo-terminal, its output read back through libvterm, and every
// figure printed beside the reference it is judged against, both measured in
// this same run.
//
// Usage: gearflip-bench [--tones PATH-OF-TONE-BENCHMARK]
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "patch/site_table.h"
#include "support/files.h"
#include "support/vterm_screen.h"
#include "ui/prompt.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using gearflip::test::TempDir;
using gearflip::test::VtScreen;
using namespace std::chrono_literals;

const std::string kPromptRow = std::string(gearflip::kSelectionPrompt) + "?";
const std::string kQuitRow = "Press any key to exit...";
constexpr int kVRow = 9;  // the V option's row on the menu
constexpr double kShowReferenceS = 450 * 2048.0 / 1193182.0;  // 450 tone periods of the PC timer
constexpr auto kStepLimit = 10s;  // a bound against hangs, far above any step's time

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double Micros(const timeval& tv) { return static_cast<double>(tv.tv_sec) * 1e6 + static_cast<double>(tv.tv_usec); }

std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Spread(const std::vector<double>& v, int decimals) {
  if (v.empty()) return "";
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  return "min " + Fixed(*lo, decimals) + ", max " + Fixed(*hi, decimals) + ", n=" + std::to_string(v.size());
}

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

// ---------------------------------------------------------------------------
// What /proc says about a process.

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Proc(pid_t pid, const std::string& leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

struct ProcStat {
  char state = '?';
  pid_t ppid = -1;
  long long cpu_ticks = -1;  // utime + stime
};

std::optional<ProcStat> ReadStat(const std::string& path) {
  const std::string s = ReadText(path);
  const std::size_t paren = s.rfind(')');
  if (paren == std::string::npos || paren + 2 > s.size()) return std::nullopt;
  std::istringstream in(s.substr(paren + 2));
  std::vector<std::string> f;
  for (std::string t; in >> t;) f.push_back(t);
  // f[0] is field 3 (state); utime and stime are fields 14 and 15.
  if (f.size() < 13) return std::nullopt;
  ProcStat st;
  st.state = f[0][0];
  st.ppid = static_cast<pid_t>(std::stol(f[1]));
  st.cpu_ticks = std::stoll(f[11]) + std::stoll(f[12]);
  return st;
}

std::optional<ProcStat> ReadStat(pid_t pid) { return ReadStat(Proc(pid, "stat")); }

std::vector<std::string> TaskDirs(pid_t pid) {
  std::vector<std::string> out;
  const std::string base = Proc(pid, "task");
  if (DIR* d = opendir(base.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') out.push_back(base + "/" + e->d_name);
    }
    closedir(d);
  }
  return out;
}

// Nanoseconds on a CPU, all threads: finer than the clock ticks of stat.
long long OnCpuNs(pid_t pid) {
  long long sum = 0;
  for (const std::string& t : TaskDirs(pid)) {
    std::istringstream in(ReadText(t + "/schedstat"));
    long long ns = 0;
    if (in >> ns) sum += ns;
  }
  return sum;
}

long long StatusValue(const std::string& path, const std::string& key) {
  std::istringstream in(ReadText(path));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + key.size());
  }
  return -1;
}

// Every time a thread went to sleep or was pushed off the CPU: a process that
// truly waits makes none.
long long ContextSwitches(pid_t pid) {
  long long sum = 0;
  for (const std::string& t : TaskDirs(pid)) {
    sum += std::max(0LL, StatusValue(t + "/status", "voluntary_ctxt_switches:"));
    sum += std::max(0LL, StatusValue(t + "/status", "nonvoluntary_ctxt_switches:"));
  }
  return sum;
}

long long BytesRead(pid_t pid) { return StatusValue(Proc(pid, "io"), "rchar:"); }

bool Maps(pid_t pid, const std::string& what) { return ReadText(Proc(pid, "maps")).find(what) != std::string::npos; }

// Asleep in poll(2) with no time limit: the console waiting for a key.
bool WaitingForKey(pid_t pid) {
  const std::optional<ProcStat> st = ReadStat(pid);
  if (!st || st->state != 'S') return false;
  std::istringstream in(ReadText(Proc(pid, "syscall")));
  long nr = -1;
  std::string fds, nfds, timeout;
  if (!(in >> nr >> fds >> nfds >> timeout)) return false;
#ifdef SYS_poll
  if (nr == SYS_poll) return timeout == "0xffffffff" || timeout == "0xffffffffffffffff";  // an int of -1 ms
#endif
  return nr == SYS_ppoll && timeout == "0x0";  // no timespec
}

pid_t ChildRunning(pid_t parent, const std::string& exe) {
  if (DIR* d = opendir("/proc")) {
    pid_t found = -1;
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
      const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
      const std::optional<ProcStat> st = ReadStat(pid);
      if (!st || st->ppid != parent) continue;
      std::error_code ec;
      if (std::filesystem::read_symlink(Proc(pid, "exe"), ec) == std::filesystem::path(exe)) found = pid;
    }
    closedir(d);
    return found;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// A program in a pseudo-terminal of 80x25, read through libvterm.

struct ExitInfo {
  int status = 0;
  rusage usage{};
  Clock::time_point at{};
};

class Term {
 public:
  Term(const std::string& cwd, const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
      : screen_(25, 80) {
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    std::vector<std::string> args = argv;
    std::vector<char*> envp, argp;
    for (std::string& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    for (std::string& s : args) argp.push_back(s.data());
    argp.push_back(nullptr);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    started_ = Clock::now();
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      if (chdir(cwd.c_str()) != 0) _exit(126);
      execve(argp[0], argp.data(), envp.data());
      _exit(127);
    }
    if (pid_ < 0) return;
    Track(pid_);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  }

  ~Term() {
    if (pid_ > 0 && !exit_) {
      kill(pid_, SIGKILL);
      int st = 0;
      waitpid(pid_, &st, 0);
    }
    Untrack(pid_);
    if (pidfd_ >= 0) close(pidfd_);
    if (master_ >= 0) close(master_);
  }
  Term(const Term&) = delete;
  Term& operator=(const Term&) = delete;

  bool Ok() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  Clock::time_point Started() const { return started_; }
  const VtScreen& Screen() const { return screen_; }
  const std::string& Output() const { return output_; }
  void ClearOutput() { output_.clear(); }
  const std::optional<ExitInfo>& Exit() const { return exit_; }

  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = write(master_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EAGAIN) {
        ReadSome(5);
      } else if (n < 0 && errno != EINTR) {
        return;
      }
    }
  }

  // One wait of at most `timeout_ms` for output; true when some arrived.
  bool ReadSome(int timeout_ms) {
    if (eof_) {
      if (timeout_ms > 0) std::this_thread::sleep_for(milliseconds(timeout_ms));
      return false;
    }
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[65536];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) {
      if (n == 0 || errno == EIO) eof_ = true;
      return false;
    }
    output_.append(buf, static_cast<std::size_t>(n));
    screen_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
    return true;
  }

  bool WaitRowPrefix(int row, const std::string& prefix, Clock::duration limit = kStepLimit) {
    const Clock::time_point end = Clock::now() + limit;
    while (screen_.Row(row).rfind(prefix, 0) != 0) {
      if (Clock::now() >= end) return false;
      ReadSome(20);
    }
    return true;
  }

  bool WaitText(const std::string& text, Clock::duration limit = kStepLimit) {
    const Clock::time_point end = Clock::now() + limit;
    while (screen_.All().find(text) == std::string::npos) {
      if (Clock::now() >= end) return false;
      ReadSome(20);
    }
    return true;
  }

  void Drain(milliseconds quiet) {
    while (ReadSome(static_cast<int>(quiet.count()))) {
    }
  }

  // Waits for `program` (this child, or one of its own) to have read the
  // `bytes` just sent and to be back asleep waiting for a key, with all it
  // drew read from the terminal.
  bool Settle(pid_t program, long long rchar_before, long long bytes, Clock::duration limit = kStepLimit) {
    const Clock::time_point end = Clock::now() + limit;
    for (;;) {
      ReadSome(1);
      if (BytesRead(program) >= rchar_before + bytes && WaitingForKey(program)) {
        Drain(30ms);
        if (WaitingForKey(program)) return true;
      }
      if (Clock::now() >= end) return false;
    }
  }

  bool WaitExit(Clock::duration limit = kStepLimit) {
    if (exit_) return true;
    const Clock::time_point end = Clock::now() + limit;
    for (;;) {
      bool gone = false;
      if (pidfd_ >= 0) {
        pollfd p[2] = {{pidfd_, POLLIN, 0}, {master_, POLLIN, 0}};
        const nfds_t count = eof_ ? 1 : 2;
        if (poll(p, count, 20) > 0) {
          gone = (p[0].revents & POLLIN) != 0;
          if (!eof_ && p[1].revents != 0) ReadSome(0);
        }
      } else {
        siginfo_t info{};
        gone = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
        if (!gone) ReadSome(1);
      }
      if (gone) {
        ExitInfo e;
        e.at = Clock::now();
        if (wait4(pid_, &e.status, 0, &e.usage) != pid_) return false;
        Untrack(pid_);
        exit_ = e;
        Drain(20ms);
        return true;
      }
      if (Clock::now() >= end) return false;
    }
  }

  // Ends the child politely (SIGTERM restores the terminal), then firmly.
  void Stop() {
    if (exit_ || pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!WaitExit(2s)) {
      kill(pid_, SIGKILL);
      WaitExit(2s);
    }
  }

 private:
  VtScreen screen_;
  std::string output_;
  int master_ = -1;
  int pidfd_ = -1;
  pid_t pid_ = -1;
  bool eof_ = false;
  Clock::time_point started_{};
  std::optional<ExitInfo> exit_;
};

std::map<std::string, std::string> BaseEnv(const std::string& home) {
  return {{"PATH", "/usr/local/bin:/usr/bin:/bin"},
          {"TERM", "xterm-256color"},
          {"HOME", home},
          {"LANG", "C.UTF-8"},
          {"SDL_AUDIODRIVER", "dummy"}};
}

std::string FindOnPath(const std::string& name) {
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    const std::string p = std::string(dir) + "/" + name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return {};
}

// ---------------------------------------------------------------------------
// The table.

struct Row {
  std::string what, measured, reference, unit;
};

class Table {
 public:
  void Add(std::string what, std::string measured, std::string reference, std::string unit) {
    rows_.push_back({std::move(what), std::move(measured), std::move(reference), std::move(unit)});
  }
  void Section(std::string title) { rows_.push_back({std::move(title), "\x01", "", ""}); }
  void Note(std::string text) { notes_.push_back(std::move(text)); }

  void Print() const {
    std::size_t w[4] = {4, 8, 9, 4};
    for (const Row& r : rows_) {
      if (r.measured == "\x01") continue;
      w[0] = std::max(w[0], Width(r.what));
      w[1] = std::max(w[1], Width(r.measured));
      w[2] = std::max(w[2], Width(r.reference));
      w[3] = std::max(w[3], Width(r.unit));
    }
    const std::size_t total = w[0] + w[1] + w[2] + w[3] + 6;
    Line({"what", "measured", "reference", "unit"}, w);
    std::printf("%s\n", std::string(total, '-').c_str());
    for (const Row& r : rows_) {
      if (r.measured == "\x01") {
        std::printf("%s\n", r.what.c_str());
        continue;
      }
      Line(r, w);
    }
    std::printf("%s\n", std::string(total, '-').c_str());
    for (const std::string& n : notes_) std::printf("%s\n", n.c_str());
  }

 private:
  static std::size_t Width(const std::string& s) {
    std::size_t n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;  // UTF-8 lead bytes
    return n;
  }
  static std::string Pad(const std::string& s, std::size_t width) { return s + std::string(width - Width(s), ' '); }
  static void Line(const Row& r, const std::size_t* w) {
    std::printf("%s  %s  %s  %s\n", Pad(r.what, w[0]).c_str(), Pad(r.measured, w[1]).c_str(),
                Pad(r.reference, w[2]).c_str(), r.unit.c_str());
  }

  std::vector<Row> rows_;
  std::vector<std::string> notes_;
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
  std::map<std::string, std::string> env = BaseEnv(dir);
  if (!dummy_driver) env.erase("SDL_AUDIODRIVER");
  Term t(dir, {binary}, env);
  std::optional<double> ms;
  if (t.Ok() && t.WaitRowPrefix(24, kPromptRow)) {
    ms = Millis(Clock::now() - t.Started());
    f.sdl_mapped = f.sdl_mapped || Maps(t.Pid(), "libSDL2");
  } else {
    ++f.failures;
  }
  t.Stop();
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
    Term t(dir, {true_bin}, BaseEnv(dir));
    if (t.Ok() && t.WaitExit()) f.true_ms.push_back(Millis(t.Exit()->at - t.Started()));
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

IdleFigures MeasureIdle(Term& t, Clock::duration span) {
  IdleFigures f;
  const std::optional<ProcStat> before = ReadStat(t.Pid());
  const long long ns_before = OnCpuNs(t.Pid());
  const long long cs_before = ContextSwitches(t.Pid());
  t.ClearOutput();
  const Clock::time_point end = Clock::now() + span;
  while (Clock::now() < end) {
    const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
    t.ReadSome(static_cast<int>(std::clamp<long long>(left, 1, 200)));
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
  std::size_t first_frame = 0;
  std::size_t redraw_bytes = 0;
  bool redraw_settled = false;
  std::size_t toggle_bytes = 0;
  std::vector<double> latency_ms;
  IdleFigures idle_prompt, idle_quit;
  long long hwm_before_show_kb = -1;
  double show_ms = 0;
  double show_cpu_ms = 0;
  long long maxrss_kb = -1;
  int exit_status = -1;
  bool sdl_at_quit_screen = false;
};

SessionFigures RunMainSession(const std::string& binary, const std::string& dir, int samples) {
  SessionFigures f;
  Term t(dir, {binary}, BaseEnv(dir));
  const pid_t pid = t.Pid();
  if (!t.Ok()) return f.failure = "could not start gearflip in a pty", f;
  if (!t.WaitRowPrefix(24, kPromptRow) || !t.Settle(pid, 0, 0)) return f.failure = "no first menu", f;
  f.first_frame = t.Output().size();
  if (t.Screen().Row(kVRow).find("[Vehicles") == std::string::npos) return f.failure = "V is not on row 9", f;
  if (t.Screen().Row(kVRow).rfind("Disabled", 0) != 0) return f.failure = "V is not Disabled at start", f;

  Progress("redraw and toggle frames");
  t.ClearOutput();
  long long rchar = BytesRead(pid);
  t.Send("x\r");
  f.redraw_settled = t.Settle(pid, rchar, 2);
  f.redraw_bytes = t.Output().size();

  t.ClearOutput();
  rchar = BytesRead(pid);
  t.Send("v\r");
  if (!t.WaitRowPrefix(kVRow, "ENABLED ") || !t.Settle(pid, rchar, 2)) return f.failure = "V did not toggle on", f;
  f.toggle_bytes = t.Output().size();
  rchar = BytesRead(pid);
  t.Send("v\r");
  if (!t.WaitRowPrefix(kVRow, "Disabled") || !t.Settle(pid, rchar, 2)) return f.failure = "V did not toggle off", f;

  Progress("keystroke-to-screen latency, " + std::to_string(samples) + " toggles");
  for (int i = 0; i < samples; ++i) {
    rchar = BytesRead(pid);
    const Clock::time_point t0 = Clock::now();
    t.Send("v\r");
    if (!t.WaitRowPrefix(kVRow, "ENABLED ")) return f.failure = "V did not toggle on in the latency run", f;
    f.latency_ms.push_back(Millis(Clock::now() - t0));
    if (!t.Settle(pid, rchar, 2)) return f.failure = "no prompt after a toggle", f;
    rchar = BytesRead(pid);
    t.Send("v\r");
    if (!t.WaitRowPrefix(kVRow, "Disabled") || !t.Settle(pid, rchar, 2)) return f.failure = "V did not toggle off", f;
  }

  Progress("idle at the prompt, 5 s");
  f.idle_prompt = MeasureIdle(t, 5s);

  rchar = BytesRead(pid);
  t.Send("q\r");
  if (!t.WaitRowPrefix(3, kQuitRow) || !t.Settle(pid, rchar, 2)) return f.failure = "no quit screen", f;
  Progress("idle in the quit screen's key wait, 5 s");
  f.idle_quit = MeasureIdle(t, 5s);
  f.hwm_before_show_kb = StatusValue(Proc(pid, "status"), "VmHWM:");
  f.sdl_at_quit_screen = Maps(pid, "libSDL2");

  Progress("the closing show");
  const long long ns_before = OnCpuNs(pid);
  const Clock::time_point key_at = Clock::now();
  t.Send(" ");
  if (!t.WaitExit()) return f.failure = "did not end after the quit screen", f;
  const ExitInfo& e = *t.Exit();
  f.show_ms = Millis(e.at - key_at);
  f.show_cpu_ms = (Micros(e.usage.ru_utime) + Micros(e.usage.ru_stime)) / 1e3 - static_cast<double>(ns_before) / 1e6;
  f.maxrss_kb = e.usage.ru_maxrss;
  f.exit_status = WIFEXITED(e.status) ? WEXITSTATUS(e.status) : -1;
  return f;
}

// The show without any sound device: how long the key to exit takes when
// the generator has to pace itself by the clock.
std::optional<double> MeasureShowWithoutDriver(const std::string& binary, const std::string& dir) {
  std::map<std::string, std::string> env = BaseEnv(dir);
  env.erase("SDL_AUDIODRIVER");
  Term t(dir, {binary}, env);
  if (!t.Ok() || !t.WaitRowPrefix(24, kPromptRow) || !t.Settle(t.Pid(), 0, 0)) return std::nullopt;
  const long long rchar = BytesRead(t.Pid());
  t.Send("q\r");
  if (!t.WaitRowPrefix(3, kQuitRow) || !t.Settle(t.Pid(), rchar, 2)) return std::nullopt;
  const Clock::time_point key_at = Clock::now();
  t.Send(" ");
  if (!t.WaitExit()) return std::nullopt;
  return Millis(t.Exit()->at - key_at);
}

// ---------------------------------------------------------------------------
// System calls on the game file, under strace.

using Counts = std::vector<std::pair<std::string, int>>;  // in order of first use

// What a toggle of `sites` sites implies: the length re-check, one write per
// site, one sync.
Counts ToggleCalls(std::size_t sites) {
  return {{"fstat", 1}, {"pwrite64", static_cast<int>(sites)}, {"fdatasync", 1}};
}

void Count(Counts& c, const std::string& name, int n = 1) {
  for (auto& [k, v] : c) {
    if (k == name) {
      v += n;
      return;
    }
  }
  c.emplace_back(name, n);
}

std::string Describe(const Counts& c) {
  if (c.empty()) return "none";
  std::string out;
  for (const auto& [k, v] : c) out += (out.empty() ? "" : ", ") + k + " " + std::to_string(v);
  return out;
}

bool SameCounts(Counts a, Counts b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

std::string Mark(const Counts& measured, const Counts& reference) {
  return Describe(measured) + (SameCounts(measured, reference) ? "" : " *");
}

// One strace line as a call name; stat and fstat are told apart, since glibc
// makes both of them newfstatat.
std::optional<std::string> CallName(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && (std::isdigit(static_cast<unsigned char>(line[i])) || line[i] == ' ')) ++i;
  const std::string rest = line.substr(i);
  if (rest.empty() || rest.rfind("---", 0) == 0 || rest.rfind("+++", 0) == 0 || rest.rfind("<...", 0) == 0) {
    return std::nullopt;
  }
  const std::size_t paren = rest.find('(');
  if (paren == std::string::npos) return std::nullopt;
  std::string name = rest.substr(0, paren);
  if (name == "newfstatat" || name == "statx" || name == "fstatat64") {
    name = rest.compare(paren + 1, 8, "AT_FDCWD") == 0 ? "stat" : "fstat";
  }
  return name;
}

std::vector<std::string> TraceLines(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(ReadText(path));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

struct Step {
  Counts action;  // before the cycle start's close
  Counts cycle;   // from the close on
};

Step Split(const std::vector<std::string>& lines, std::size_t from) {
  Step s;
  bool in_cycle = false;
  for (std::size_t i = from; i < lines.size(); ++i) {
    const std::optional<std::string> name = CallName(lines[i]);
    if (!name) continue;
    if (*name == "close") in_cycle = true;
    Count(in_cycle ? s.cycle : s.action, *name);
  }
  return s;
}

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
                             const std::vector<TraceAction>& actions) {
  TraceFigures f;
  const std::string strace = FindOnPath("strace");
  f.unavailable = StraceUsable(strace);
  if (!f.unavailable.empty()) return f;
  const std::string game = dir + "/GAME.NEW";
  // -P matches a path argument by its text: the program opens the file by its
  // bare name, so the bare name is given beside the absolute one.
  const std::vector<std::string> argv = {strace, "-f", "-qq", "-e", "trace=all", "-P", game, "-P", "GAME.NEW",
                                         "-o", trace_path, binary};
  for (const std::string& a : argv) f.command += (f.command.empty() ? "" : " ") + a;
  std::map<std::string, std::string> env = BaseEnv(dir);
  env["COMSPEC"] = "/bin/true";  // the help launch, with an editor that returns at once

  Term t(dir, argv, env);
  if (!t.Ok()) return f.unavailable = "could not start strace in a pty", f;
  pid_t program = -1;
  const Clock::time_point end = Clock::now() + kStepLimit;
  while (program < 0 && Clock::now() < end) {
    program = ChildRunning(t.Pid(), binary);
    if (program < 0) t.ReadSome(5);
  }
  // Should anything below fail, the traced program goes too, not only strace.
  struct Reaper {
    pid_t pid;
    const Term& term;
    ~Reaper() {
      if (pid > 0 && !term.Exit()) kill(pid, SIGKILL);
      Untrack(pid);
    }
  } reaper{program, t};
  Track(program);
  if (program < 0) return f.unavailable = "gearflip did not start under strace", f;
  if (!t.WaitRowPrefix(24, kPromptRow) || !t.Settle(program, 0, 0)) return f.failure = "no first menu", f;

  std::vector<std::string> lines = TraceLines(trace_path);
  f.first_cycle = Split(lines, 0).action;
  for (const TraceAction& a : actions) {
    const std::size_t mark = TraceLines(trace_path).size();
    const long long rchar = BytesRead(program);
    t.Send(a.key + "\r");
    if (!t.Settle(program, rchar, 2) || t.Screen().Row(24).rfind(kPromptRow, 0) != 0) {
      return f.failure = "no prompt after " + a.label, f;
    }
    f.steps.emplace_back(a, Split(TraceLines(trace_path), mark));
  }
  const std::size_t mark = TraceLines(trace_path).size();
  const long long rchar = BytesRead(program);
  t.Send("q\r");
  if (!t.WaitRowPrefix(3, kQuitRow) || !t.Settle(program, rchar, 2)) return f.failure = "no quit screen", f;
  t.Send(" ");
  if (!t.WaitExit()) return f.failure = "did not end under strace", f;
  const Step q = Split(TraceLines(trace_path), mark);
  f.quit = q.action;
  for (const auto& [k, v] : q.cycle) Count(f.quit, k, v);
  return f;
}

// ---------------------------------------------------------------------------
// The tone benchmark beside this one: its figures go into the same table.

struct ToneToolRow {
  std::string label;
  double first_ms, paced_s, total_s, vs_ref_pct, cpu_ms, cpu_pct;
};

std::optional<std::string> RunCapture(const std::string& path, Clock::duration limit) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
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
    return std::nullopt;
  }
  Track(pid);
  std::string out;
  const Clock::time_point end = Clock::now() + limit;
  for (bool open_end = true; open_end;) {
    const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::min<long long>(left, 200))) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    open_end = n > 0 || (n < 0 && errno == EINTR);
  }
  close(fds[0]);
  int st = 0;
  pid_t reaped = 0;
  while ((reaped = waitpid(pid, &st, WNOHANG)) == 0 && Clock::now() < end) std::this_thread::sleep_for(5ms);
  if (reaped == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
  }
  Untrack(pid);
  if (reaped != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0) return std::nullopt;
  return out;
}

std::vector<ToneToolRow> ParseToneTool(const std::string& out) {
  std::vector<ToneToolRow> rows;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    for (const char* label : {"SDL dummy driver", "no device (clock)"}) {
      if (line.rfind(label, 0) != 0) continue;
      ToneToolRow r{label, 0, 0, 0, 0, 0, 0};
      if (std::sscanf(line.c_str() + std::strlen(label), "%lf %lf %lf %lf%% %lf %lf%%", &r.first_ms, &r.paced_s,
                      &r.total_s, &r.vs_ref_pct, &r.cpu_ms, &r.cpu_pct) == 6) {
        rows.push_back(r);
      }
    }
  }
  return rows;
}

std::string Percent(double measured, double reference) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%+.1f%%", (measured / reference - 1.0) * 100.0);
  return buf;
}

std::string Kb(long long kb) { return kb < 0 ? "n/a" : std::to_string(kb); }

}  // namespace

int main(int argc, char** argv) {
  std::string tone_tool;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--tones") == 0 && i + 1 < argc) {
      tone_tool = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--tones PATH]\n", argv[0]);
      return 2;
    }
  }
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
  constexpr int kNoDriverShows = 5;

  TempDir work;    // the sessions' game directory
  TempDir ddwork;  // dd's own copy, so the two never share a file
  TempDir scratch;
  gearflip::test::MakeGameFile(work / "GAME.NEW");
  gearflip::test::MakeGameFile(ddwork / "GAME.NEW");
  const gearflip::PatchSite& v1 = gearflip::SiteById("V1");

  Progress("start-up, " + std::to_string(kStartupRuns) + " runs each way");
  const StartupFigures up = MeasureStartup(binary, work.path(), kStartupRuns);

  const SessionFigures s = RunMainSession(binary, work.path(), kLatencySamples);
  Progress("dd reference writes");
  const std::vector<double> dd = MeasureDd(ddwork.path(), v1.position, v1.enabled_byte, false, kLatencySamples);
  const std::vector<double> dd_sync = MeasureDd(ddwork.path(), v1.position, v1.enabled_byte, true, kLatencySamples);
  Progress("the closing show without a sound driver setting, " + std::to_string(kNoDriverShows) + " runs");
  std::vector<double> show_plain;
  for (int i = 0; i < kNoDriverShows; ++i) {
    if (const std::optional<double> ms = MeasureShowWithoutDriver(binary, work.path())) show_plain.push_back(*ms);
  }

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
  const TraceFigures tr = MeasureSyscalls(binary, work.path(), scratch / "strace.txt", actions);

  std::optional<std::string> tone_out;
  std::vector<ToneToolRow> tone_rows;
  if (!tone_tool.empty() && access(tone_tool.c_str(), X_OK) == 0) {
    Progress("the tone benchmark (" + tone_tool + ")");
    tone_out = RunCapture(tone_tool, 60s);
    if (tone_out) tone_rows = ParseToneTool(*tone_out);
  }

  // ---- the table ----
  Table table;
  table.Section("CPU while idle, 5 s each (utime+stime from /proc/PID/stat; on-CPU time from schedstat)");
  for (const auto& [label, idle] : {std::pair{"at the prompt", &s.idle_prompt},
                                    std::pair{"in the quit screen's key wait", &s.idle_quit}}) {
    if (!idle->ok) {
      table.Add(std::string("  ") + label, "n/a", "0", "ms");
      continue;
    }
    const long long tick_ms = idle->ticks * 1000 / sysconf(_SC_CLK_TCK);
    table.Add(std::string("  ") + label + ": utime+stime", std::to_string(tick_ms), "0", "ms");
    table.Add("    on CPU / wake-ups / bytes out",
              Fixed(idle->on_cpu_ms, 3) + " / " + std::to_string(idle->wakeups) + " / " +
                  std::to_string(idle->bytes_out),
              "0 / 0 / 0", "ms / n / B");
  }

  table.Section("System calls on GAME.NEW per step (strace -P; the reference is what the design implies)");
  if (!tr.unavailable.empty()) {
    table.Add("  every row", "n/a", "", "calls");
    table.Note("System calls: n/a, " + tr.unavailable + ".");
  } else {
    const Counts cycle_ref = {{"close", 1}, {"stat", 1}, {"openat", 1}, {"fstat", 1}, {"pread64", 19}};
    const Counts first_ref = {{"stat", 1}, {"openat", 1}, {"fstat", 1}, {"pread64", 19}};
    table.Add("  first cycle start (nothing to close)", Mark(tr.first_cycle, first_ref), Describe(first_ref), "calls");
    table.Note("The second fstat of a cycle start is the open's own check that someone may write the file:"
               " a file nobody may write counts as read-only, even for root.");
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

  table.Section("Terminal bytes, xterm-256color 80x25 (reference: the first start's full repaint)");
  if (!s.failure.empty()) table.Note("Main session: stopped early: " + s.failure + ".");
  const std::string full = s.first_frame > 0 ? std::to_string(s.first_frame) : "n/a";
  table.Add("  redraw, nothing changed (\"x\")", s.redraw_settled ? std::to_string(s.redraw_bytes) : "n/a", full,
            "bytes");
  table.Add("  one toggle (V)", s.toggle_bytes > 0 ? std::to_string(s.toggle_bytes) : "n/a", full, "bytes");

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
            std::string(up.sdl_mapped ? "yes" : "no") + " / " + (s.sdl_at_quit_screen ? "yes" : "no"), "no / no", "");
  table.Note("Start-up: dummy " + Spread(up.dummy_ms, 2) + "; unset " + Spread(up.plain_ms, 2) + "; true " +
             Spread(up.true_ms, 2) + ".");
  if (up.failures > 0) table.Note("Start-up: " + std::to_string(up.failures) + " runs showed no prompt.");

  table.Section("Peak memory of one session: start, redraw, " + std::to_string(2 * kLatencySamples + 2) +
                " toggles, quit, show");
  table.Add("  VmHWM at the quit screen (no tone yet)", Kb(s.hwm_before_show_kb), "", "KiB");
  table.Add("  ru_maxrss at exit (SDL loaded)", Kb(s.maxrss_kb), "", "KiB");

  table.Section("Closing show, 450 tones: key ending the quit screen's wait, to exit");
  const std::string show_ref = Fixed(kShowReferenceS * 1e3, 1);
  if (s.show_ms > 0) {
    table.Add("  SDL_AUDIODRIVER=dummy", Fixed(s.show_ms, 1) + " (" + Percent(s.show_ms, kShowReferenceS * 1e3) + ")",
              show_ref, "ms");
    table.Add("    CPU during it, all threads",
              Fixed(s.show_cpu_ms, 1) + " (" + Fixed(s.show_cpu_ms / s.show_ms * 100, 1) + "% of it)", "", "ms");
  } else {
    table.Add("  SDL_AUDIODRIVER=dummy", "n/a", show_ref, "ms");
  }
  table.Add("  no SDL_AUDIODRIVER, no sound device, median",
            show_plain.empty() ? "n/a"
                               : Fixed(Median(show_plain), 1) + " (" + Percent(Median(show_plain), kShowReferenceS * 1e3) + ")",
            show_ref, "ms");
  table.Note("Show without SDL_AUDIODRIVER: " + Spread(show_plain, 1) + ".");
  if (s.exit_status >= 0) table.Add("  exit status", std::to_string(s.exit_status), "0", "");
  for (const ToneToolRow& r : tone_rows) {
    table.Add("  tone tool, " + r.label + ", total", Fixed(r.total_s * 1e3, 1) + " (" + Percent(r.total_s, kShowReferenceS) + ")",
              show_ref, "ms");
    table.Add("    first tone / last tone queued / CPU", Fixed(r.first_ms, 1) + " / " + Fixed(r.paced_s * 1e3, 1) + " / " + Fixed(r.cpu_ms, 1), "", "ms");
  }
  if (tone_tool.empty() || access(tone_tool.c_str(), X_OK) != 0) {
    table.Note("Tone tool: not built; the show is timed from outside only.");
  } else if (!tone_out) {
    table.Note("Tone tool: " + tone_tool + " failed or timed out.");
  } else if (tone_rows.empty()) {
    table.Note("Tone tool output (its format was not recognised; shown as it is):\n" + *tone_out);
  } else {
    table.Note("Tone tool: PlayTone x450 in-process, median of its runs (" + tone_tool + ").");
  }
  table.Note("A * marks a count that differs from its reference.");

  table.Print();
  std::printf("Took %.0f s. Reproduce: make bench (or ./tools/bench/run).\n", Millis(Clock::now() - bench_start) / 1e3);
  return 0;
}
