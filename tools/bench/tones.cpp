// SPDX-License-Identifier: MIT
// The closing show's 450 tones, timed against the 0.772 s they last on a PC,
// with SDL's dummy driver (real pacing by an audio thread) and with the player
// that has no device (pacing by the clock). Each run is a fresh process, so
// loading SDL and the CPU of its audio thread count where they belong.
//
// Build: see tools/bench/tones.sh, or the gearflip-bench-tones target.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/tones.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kReferenceSeconds = 450 * 2048.0 / 1193182.0;  // 0.7724 s
constexpr int kRuns = 5;

struct Figures {
  double first_tone_ms;  // the first PlayTone: loading and starting the player
  double paced_s;        // the first PlayTone called to the last one returned
  double total_s;        // ... to Finish() returned
  double cpu_ms;         // user + system, all threads, over the total
};

double Ms(const timeval& tv) { return static_cast<double>(tv.tv_sec) * 1e3 + static_cast<double>(tv.tv_usec) / 1e3; }

double CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return Ms(usage.ru_utime) + Ms(usage.ru_stime);
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

Figures PlayShow() {
  gearflip::ToneGenerator tones;
  const double cpu_before = CpuMs();
  const Clock::time_point begin = Clock::now();
  Clock::time_point first{};
  bool started = false;
  for (int start = 100; start <= 1000; start += 100) {
    const int top = start + 200;
    for (int f = start; f <= top; f += 10) {
      tones.PlayTone(f, 0.06f);
      if (!started) {
        first = Clock::now();
        started = true;
      }
    }
  }
  for (int pass = 0; pass < 12; ++pass) {
    for (int f = 4000; f >= 10; f -= 200) tones.PlayTone(f, 0.05f);
  }
  const Clock::time_point paced = Clock::now();
  tones.Finish();
  const Clock::time_point end = Clock::now();
  return {Seconds(first - begin) * 1e3, Seconds(paced - begin), Seconds(end - begin), CpuMs() - cpu_before};
}

// One show in a child process with SDL_AUDIODRIVER set to `driver`.
bool RunChild(const char* driver, Figures& out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    setenv("SDL_AUDIODRIVER", driver, 1);
    const Figures f = PlayShow();
    const ssize_t written = write(fds[1], &f, sizeof f);
    _exit(written == static_cast<ssize_t>(sizeof f) ? 0 : 1);
  }
  close(fds[1]);
  const ssize_t got = read(fds[0], &out, sizeof out);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got == static_cast<ssize_t>(sizeof out) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  struct Mode {
    const char* label;
    const char* driver;
  };
  // A driver name SDL does not know leaves the generator without a device.
  const Mode modes[] = {{"SDL dummy driver", "dummy"}, {"no device (clock)", "gearflip-no-such-driver"}};

  std::printf("ExitShow tones: 450, reference %.4f s; median of %d runs each\n\n", kReferenceSeconds, kRuns);
  std::printf("%-18s %10s %9s %9s %9s %8s %6s\n", "player", "first ms", "paced s", "total s", "vs ref", "CPU ms", "CPU %");
  for (const Mode& mode : modes) {
    std::vector<double> first, paced, total, cpu;
    for (int i = 0; i < kRuns; ++i) {
      Figures f{};
      if (!RunChild(mode.driver, f)) {
        std::fprintf(stderr, "run failed for %s\n", mode.label);
        return 1;
      }
      first.push_back(f.first_tone_ms);
      paced.push_back(f.paced_s);
      total.push_back(f.total_s);
      cpu.push_back(f.cpu_ms);
    }
    const double t = Median(total);
    const double c = Median(cpu);
    std::printf("%-18s %10.1f %9.4f %9.4f %+8.1f%% %8.1f %5.1f%%\n", mode.label, Median(first), Median(paced), t,
                (t / kReferenceSeconds - 1.0) * 100.0, c, c / (t * 1e3) * 100.0);
  }
  return 0;
}
