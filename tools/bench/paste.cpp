// SPDX-License-Identifier: MIT
// The paste part of the benchmark: 1 MiB of letters with no Enter pasted at
// the prompt of the real gearflip, which takes the first 255 characters of a
// line and refuses every key after them with a bell; beside a reference
// program that echoes the same 255 bytes and writes one bell per refused
// byte, one write per read (paste_reference.cpp). Each contender gets a
// fresh session per round, and the two take turns. Prints the benchmark's
// records on stdout (see table.h) and progress on stderr.
//
// Usage: gearflip-bench-paste [--rounds N] [--bytes N] [--gearflip PATH]
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "proc_readers.h"
#include "session.h"
#include "support/files.h"
#include "support/pty_session.h"
#include "table.h"

namespace {

using Clock = std::chrono::steady_clock;
using gearflip::test::PtyOptions;
using gearflip::test::PtySession;
using namespace gearflip::bench;
using namespace std::chrono_literals;

// A line at the prompt holds at most this many characters; every key past
// them is refused with a bell.
constexpr std::size_t kLineLimit = 255;
constexpr auto kPasteLimit = 180s;  // a bound against hangs, far above any paste's time

void Progress(const std::string& what) { std::fprintf(stderr, "bench-paste: %s\n", what.c_str()); }

struct Paste {
  double on_cpu_ms = 0;
  long long writes = 0;
  long long reads = 0;
  long long bells = 0;
};

struct Contender {
  const char* name;
  PtyOptions options;
  bool has_menu;  // gearflip draws its menu first; the reference shows nothing
  std::vector<Paste> pastes;
};

long long Io(pid_t pid, const char* key) { return StatusValue(Proc(pid, "io"), key); }

// One fresh session: ready for keys, the paste sent, and every byte of it
// read and answered. False when a step did not come.
bool PasteOnce(Contender& who, const std::string& paste, std::string& failure) {
  PtySession t(who.options);
  const pid_t pid = t.Pid();
  if (who.has_menu && !t.WaitForRowPrefix(24, kPromptRow, 20s)) return failure = "no first menu", false;
  if (!Settle(t, pid)) return failure = "not waiting for a key at the start", false;
  const long long cpu0 = OnCpuNs(pid);
  const long long writes0 = Io(pid, "syscw:");
  const long long reads0 = Io(pid, "syscr:");
  const long long rchar0 = BytesRead(pid);
  t.ClearOutput();
  t.Send(paste);
  if (!Settle(t, pid, rchar0 + static_cast<long long>(paste.size()), kPasteLimit)) {
    Stop(t);
    return failure = "the paste was not read and answered", false;
  }
  Paste p;
  p.on_cpu_ms = static_cast<double>(OnCpuNs(pid) - cpu0) / 1e6;
  p.writes = Io(pid, "syscw:") - writes0;
  p.reads = Io(pid, "syscr:") - reads0;
  p.bells = static_cast<long long>(std::count(t.Output().begin(), t.Output().end(), '\a'));
  who.pastes.push_back(p);
  Stop(t);
  return true;
}

template <typename Field>
std::vector<double> Figures(const std::vector<Paste>& pastes, Field field) {
  std::vector<double> out;
  for (const Paste& p : pastes) out.push_back(static_cast<double>(p.*field));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::size_t bytes = std::size_t{1} << 20;
  std::string program = GEARFLIP_BINARY;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--bytes") == 0 && i + 1 < argc) {
      bytes = std::max<std::size_t>(kLineLimit + 1, std::strtoul(argv[++i], nullptr, 10));
    } else if (std::strcmp(argv[i], "--gearflip") == 0 && i + 1 < argc) {
      program = argv[++i];  // another build, to compare in the same harness
    } else {
      std::fprintf(stderr, "usage: %s [--rounds N] [--bytes N] [--gearflip PATH]\n", argv[0]);
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  if (access(program.c_str(), X_OK) != 0 || access(GEARFLIP_PASTE_REFERENCE, X_OK) != 0) {
    std::fprintf(stderr, "bench-paste: %s or %s is not built\n", program.c_str(), GEARFLIP_PASTE_REFERENCE);
    return 1;
  }
  const gearflip::test::TempDir work;
  gearflip::test::MakeGameFile(work / "GAME.NEW");
  std::string paste(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i) paste[i] = static_cast<char>('a' + i % 26);

  Contender contenders[2] = {{"gearflip", {}, true, {}}, {"the reference", {}, false, {}}};
  contenders[0].options.cwd = work.path();
  contenders[0].options.binary = program;
  contenders[1].options.cwd = work.path();
  contenders[1].options.binary = GEARFLIP_PASTE_REFERENCE;
  contenders[1].options.args = {std::to_string(kLineLimit)};

  const std::string size = bytes == (std::size_t{1} << 20) ? "1 MiB" : std::to_string(bytes) + " bytes";
  std::string failure;
  for (int round = 0; round < rounds && failure.empty(); ++round) {
    Progress("round " + std::to_string(round + 1) + " of " + std::to_string(rounds) + ", a paste of " + size +
             " each");
    for (int turn = 0; turn < 2 && failure.empty(); ++turn) {
      Contender& who = contenders[(round + turn) % 2];
      if (!PasteOnce(who, paste, failure)) failure = std::string(who.name) + ": " + failure;
    }
  }

  const Contender& g = contenders[0];
  const Contender& r = contenders[1];
  std::printf("section\tA paste of %s with no Enter at the prompt, medians of %d each, taking turns (reference: a"
              " program echoing %zu bytes and writing one bell per refused byte, one write per read)\n",
              size.c_str(), rounds, kLineLimit);
  if (!failure.empty()) {
    std::printf("note\tPaste: stopped: %s.\n", failure.c_str());
    return 1;
  }
  const double cpu_g = Median(Figures(g.pastes, &Paste::on_cpu_ms));
  const double cpu_r = Median(Figures(r.pastes, &Paste::on_cpu_ms));
  std::printf("row\t  on CPU, from the paste to the next key wait\t%s\t%s\tms\n", Fixed(cpu_g, 1).c_str(),
              Fixed(cpu_r, 1).c_str());
  std::printf("row\t    gearflip / reference\t%s\tat most 5.00\t\n", Fixed(cpu_g / cpu_r, 2).c_str());
  std::printf("row\t  write calls\t%s\t%s\tcalls\n", Fixed(Median(Figures(g.pastes, &Paste::writes)), 0).c_str(),
              Fixed(Median(Figures(r.pastes, &Paste::writes)), 0).c_str());
  std::printf("row\t  read calls\t%s\t%s\tcalls\n", Fixed(Median(Figures(g.pastes, &Paste::reads)), 0).c_str(),
              Fixed(Median(Figures(r.pastes, &Paste::reads)), 0).c_str());
  std::printf("row\t  bells on the terminal (reference: the refused bytes)\t%s\t%zu\tbells\n",
              Fixed(Median(Figures(g.pastes, &Paste::bells)), 0).c_str(), bytes - kLineLimit);
  std::printf("note\tPaste on CPU (ms): gearflip %s; reference %s.\n", Spread(Figures(g.pastes, &Paste::on_cpu_ms), 1).c_str(),
              Spread(Figures(r.pastes, &Paste::on_cpu_ms), 1).c_str());
  std::printf("note\tPaste: the letters a to z over and over, written to the pty as fast as it takes them; on CPU\n");
  std::printf("note\t  from schedstat and the calls from /proc/PID/io (syscw, syscr), from the program waiting for a\n");
  std::printf("note\t  key before the paste to it waiting again with all of it read; bells counted in what the terminal\n");
  std::printf("note\t  got. The reference (gearflip-bench-paste-reference) sets the same raw mode and waits the same way.\n");
  return 0;
}
