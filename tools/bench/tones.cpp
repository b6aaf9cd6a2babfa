// SPDX-License-Identifier: MIT
// The sound part of the benchmark: the real program's closing show, timed
// from the key that ends the quit screen's wait to the exit of the process,
// against the 450 tone periods it lasts on a PC, once with each way the
// program can make sound: SDL's disk driver, SDL's dummy driver, no driver
// named (SDL's own choice: on a machine without a sound device, none), and no
// libSDL2 at all (a preload makes its dlopen fail). The disk driver's capture
// also gives each rising sweep's edge rate in its first and last third,
// beside what the PC timer makes of the same tones.
//
// Prints the benchmark's records on stdout (section / row / note, tab
// separated); progress goes to stderr. Usage: gearflip-bench-tones [RUNS]
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "proc_readers.h"
#include "session.h"
#include "support/files.h"
#include "support/interposer.h"
#include "support/pc_timer_model.h"
#include "support/pty_session.h"
#include "table.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace gearflip::bench;
using gearflip::test::PcTone;
using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr double kShowMs = 450.0 * gearflip::test::kPcCountsPerPeriod * 1000.0 / gearflip::test::kPcTimerHz;
const std::string kPrompt = "Select Option [";

void Progress(const std::string& what) { std::fprintf(stderr, "bench-tones: %s\n", what.c_str()); }

// The ways of making sound, in the order the table shows them.
enum class Mode { kDisk, kDummy, kDefault, kNoLibrary };
constexpr Mode kModes[] = {Mode::kDisk, Mode::kDummy, Mode::kDefault, Mode::kNoLibrary};

const char* Label(Mode m) {
  switch (m) {
    case Mode::kDisk: return "SDL_AUDIODRIVER=disk";
    case Mode::kDummy: return "SDL_AUDIODRIVER=dummy";
    case Mode::kDefault: return "no SDL_AUDIODRIVER (SDL's choice)";
    case Mode::kNoLibrary: return "no libSDL2 (its dlopen fails)";
  }
  return "";
}

struct Run {
  std::optional<double> show_ms;
  bool sdl_at_quit_screen = false;
  int exit_status = -1;
  std::string failure;
};

Run RunShow(Mode mode, const std::string& capture) {
  Run r;
  const gearflip::test::TempDir dir;
  gearflip::test::MakeGameFile(dir / "GAME.NEW");
  gearflip::test::PtyOptions o;
  o.cwd = dir.path();
  switch (mode) {
    case Mode::kDisk:
      o.env["SDL_AUDIODRIVER"] = "disk";
      o.env["SDL_DISKAUDIOFILE"] = capture;
      break;
    case Mode::kDummy: o.env["SDL_AUDIODRIVER"] = "dummy"; break;
    case Mode::kDefault: o.env["SDL_AUDIODRIVER"] = "\x01unset"; break;
    case Mode::kNoLibrary:
      o.env["SDL_AUDIODRIVER"] = "\x01unset";
      gearflip::test::AddPreload(o, GEARFLIP_NO_SDL_PRELOAD);
      break;
  }
  gearflip::test::PtySession s(o);
  const pid_t pid = s.Pid();
  if (!s.WaitForText(kPrompt) || !Settle(s, pid)) return r.failure = "no menu", r;
  s.Send("q\r");
  if (!s.WaitForRow(3, kQuitRow) || !Settle(s, pid)) return r.failure = "no quit screen", r;
  r.sdl_at_quit_screen = ReadText("/proc/" + std::to_string(pid) + "/maps").find("libSDL2") != std::string::npos;

  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return r.failure = "no pidfd", r;
  const Clock::time_point key_at = Clock::now();
  s.Send(" ");
  const Clock::time_point limit = key_at + 10s;
  for (;;) {
    pollfd p[2] = {{pidfd, POLLIN, 0}, {s.Master(), POLLIN, 0}};
    if (poll(p, 2, 100) < 0 && errno != EINTR) break;
    if ((p[0].revents & POLLIN) != 0) {
      r.show_ms = std::chrono::duration<double, std::milli>(Clock::now() - key_at).count();
      break;
    }
    if ((p[1].revents & POLLIN) != 0) {
      char buf[4096];
      if (read(s.Master(), buf, sizeof buf) < 0 && errno != EAGAIN && errno != EINTR) p[1].fd = -1;
    }
    if (Clock::now() >= limit) break;
  }
  close(pidfd);
  if (!r.show_ms) return r.failure = "did not end", r;
  const std::optional<int> status = s.WaitExit();
  if (status && WIFEXITED(*status)) r.exit_status = WEXITSTATUS(*status);
  return r;
}

// ---- the disk capture ----

std::vector<PcTone> RisingSweeps() {
  std::vector<PcTone> tones;
  for (int start = 100; start <= 1000; start += 100) {
    for (int f = start; f <= start + 200; f += 10) tones.push_back({f, 1});
  }
  return tones;
}

std::vector<PcTone> ShowTones() {
  std::vector<PcTone> tones = RisingSweeps();
  for (int pass = 0; pass < 12; ++pass) {
    for (int f = 4000; f >= 10; f -= 200) tones.push_back({f, 1});
  }
  return tones;
}

struct SweepRates {
  double first_third, last_third;  // edges per second
};

// Each rising sweep's edge rate in its first and its last third, from edge
// times given in samples since the show's first sample.
std::vector<SweepRates> Rates(const std::vector<double>& edges) {
  std::vector<SweepRates> out;
  const double period = static_cast<double>(gearflip::test::kPcCountsPerPeriod) * kRate / gearflip::test::kPcTimerHz;
  const double sweep = 21 * period;
  const double third = sweep / 3;
  for (int i = 0; i < 10; ++i) {
    const double begin = i * sweep;
    const double per_second = kRate / third;
    out.push_back({gearflip::test::CountBetween(edges, begin, begin + third) * per_second,
                   gearflip::test::CountBetween(edges, begin + 2 * third, begin + sweep) * per_second});
  }
  return out;
}

struct Capture {
  std::vector<SweepRates> measured, reference;
  double heard_ms = 0;
};

std::optional<Capture> ReadCapture(const std::string& path) {
  const std::vector<std::uint8_t> bytes = gearflip::test::ReadFileBytes(path);
  std::vector<std::int16_t> s(bytes.size() / 2);
  if (!s.empty()) std::memcpy(s.data(), bytes.data(), s.size() * 2);
  const auto first = std::find_if(s.begin(), s.end(), [](std::int16_t v) { return v != 0; });
  if (first == s.end()) return std::nullopt;
  const auto last = std::find_if(s.rbegin(), s.rend(), [](std::int16_t v) { return v != 0; });
  Capture c;
  c.heard_ms = static_cast<double>(std::distance(first, last.base())) * 1000.0 / kRate;
  // The wave starts high: its onset sample is the show's sample 0.
  const std::vector<std::int16_t> show(first, last.base());
  c.measured = Rates(gearflip::test::ZeroCrossings(show, 0, show.size()));
  c.reference = Rates(gearflip::test::PcEdgesInSamples(ShowTones(), 0.0, kRate));
  return c;
}

std::string RatePair(const SweepRates& r) { return Fixed(r.first_third, 0) + " / " + Fixed(r.last_third, 0); }

void Record(const std::vector<std::string>& fields) {
  std::string line;
  for (const std::string& f : fields) line += (line.empty() ? "" : "\t") + f;
  std::printf("%s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const gearflip::test::TempDir scratch;
  std::vector<std::vector<double>> shows(std::size(kModes));
  std::vector<int> sdl_mapped(std::size(kModes), 0);
  std::vector<std::string> failures;
  std::optional<Capture> capture;
  bool exit_zero = true;

  // The modes take turns, so that a busy moment of the machine does not
  // land on one of them alone.
  for (int i = 0; i < runs; ++i) {
    Progress("the closing show, round " + std::to_string(i + 1) + " of " + std::to_string(runs));
    for (std::size_t m = 0; m < std::size(kModes); ++m) {
      const std::string raw = scratch / ("show-" + std::to_string(i) + ".raw");
      const Run r = RunShow(kModes[m], raw);
      if (!r.show_ms) {
        failures.push_back(std::string(Label(kModes[m])) + ": " + r.failure);
        continue;
      }
      shows[m].push_back(*r.show_ms);
      sdl_mapped[m] += r.sdl_at_quit_screen ? 1 : 0;
      exit_zero = exit_zero && r.exit_status == 0;
      if (kModes[m] == Mode::kDisk) {
        if (!capture) capture = ReadCapture(raw);
        std::remove(raw.c_str());
      }
    }
  }

  const std::string ref = Fixed(kShowMs, 1);
  Record({"section", "Closing show, 450 tones: key ending the quit screen's wait, to exit (median of " +
                         std::to_string(runs) + " runs each)"});
  std::string spread;
  for (std::size_t m = 0; m < std::size(kModes); ++m) {
    const std::vector<double>& v = shows[m];
    if (v.empty()) {
      Record({"row", std::string("  ") + Label(kModes[m]), "n/a", ref, "ms"});
      continue;
    }
    const double med = Median(v);
    Record({"row", std::string("  ") + Label(kModes[m]), Fixed(med, 1) + " (" + Percent(med, kShowMs) + ")", ref, "ms"});
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    spread += std::string(spread.empty() ? "" : "; ") + Label(kModes[m]) + " " + Fixed(*lo, 1) + " to " + Fixed(*hi, 1);
  }
  std::string mapped;
  for (std::size_t m = 0; m < std::size(kModes); ++m) {
    mapped += std::string(mapped.empty() ? "" : " / ") + std::to_string(sdl_mapped[m]) + "/" + std::to_string(shows[m].size());
  }
  Record({"row", "  libSDL2 mapped at the quit screen, in runs", mapped, "all / all / all / none", ""});
  Record({"row", "  exit status", exit_zero ? "0" : "not 0", "0", ""});
  Record({"note", "Closing show, min to max in ms: " + spread + "."});
  Record({"note", "Closing show: libSDL2 is counted in the order of the rows above it."});
  const bool no_device = access("/dev/snd", F_OK) != 0;
  Record({"note", std::string("Closing show without SDL_AUDIODRIVER: ") +
                      (no_device ? "this machine has no /dev/snd, so SDL finds no sound device."
                                 : "this machine has /dev/snd, so SDL may have played on a sound card.")});
  for (const std::string& f : failures) Record({"note", "Closing show: a run failed: " + f + "."});

  Record({"section", "Rising sweeps in the disk capture: edges per second, first third / last third (reference: the PC timer)"});
  if (capture) {
    for (int i = 0; i < 10; ++i) {
      const std::string what = "  " + std::to_string(100 * (i + 1)) + " to " + std::to_string(100 * (i + 1) + 200) + " Hz";
      Record({"row", what, RatePair(capture->measured[static_cast<std::size_t>(i)]),
              RatePair(capture->reference[static_cast<std::size_t>(i)]), "edges/s"});
    }
    Record({"row", "  captured sound, first to last non-zero sample", Fixed(capture->heard_ms, 1),
            Fixed(447 * kShowMs / 450, 1) + " to " + ref, "ms"});
    Record({"note", "Rising sweeps: zero crossings of the captured samples; the reference is the timer's square-wave"});
    Record({"note", "  mode with only the count rewritten between tones. A PC's program end cuts the last 2 to 3 tones."});
  } else {
    Record({"row", "  every sweep", "n/a", "", "edges/s"});
    Record({"note", "Rising sweeps: no capture from the disk driver."});
  }
  return failures.empty() && capture ? 0 : 1;
}
