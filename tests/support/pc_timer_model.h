// SPDX-License-Identifier: MIT
// The PC timer's square-wave mode as plain arithmetic, for checking what the
// speaker should do against captured samples: where the output's edges fall
// for tones played back to back when only the count is rewritten between
// them. Written from the timer's behaviour, apart from the player's code.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace gearflip::test {

inline constexpr std::int64_t kPcTimerHz = 1193182;
inline constexpr std::int64_t kPcCountsPerPeriod = 2048;  // one tone period

struct PcTone {
  int frequency_hz;
  int periods;
};

// The count the speaker's timer is given for a frequency: the nearest whole one.
inline std::int64_t PcDivisor(int frequency_hz) {
  return std::llround(static_cast<double>(kPcTimerHz) / frequency_hz);
}

// Timer counts to samples.
inline double PcCountsToSamples(std::int64_t counts, int sample_rate_hz) {
  return static_cast<double>(counts) * sample_rate_hz / static_cast<double>(kPcTimerHz);
}

// The edges, in timer counts from the start of the first tone, of a
// sequence of tones that starts after silence: the output goes high at 0.
// Each half-cycle runs for half of the count loaded when it began (high for
// the larger half of an odd count, low for the smaller), and the count loaded
// is the one of the tone sounding at that moment: a new tone's count waits
// for the next edge. Edges at or after the end of the last tone are not
// heard and not listed.
inline std::vector<std::int64_t> PcTimerEdges(const std::vector<PcTone>& tones) {
  std::vector<std::int64_t> ends;  // where each tone ends
  std::int64_t end = 0;
  for (const PcTone& t : tones) {
    end += t.periods * kPcCountsPerPeriod;
    ends.push_back(end);
  }
  std::vector<std::int64_t> edges;
  std::int64_t at = 0;
  bool high = true;
  std::size_t tone = 0;
  while (!tones.empty()) {
    while (tone < tones.size() && ends[tone] <= at) ++tone;
    if (tone == tones.size()) break;
    const std::int64_t count = PcDivisor(tones[tone].frequency_hz);
    at += high ? (count + 1) / 2 : count / 2;
    if (at >= end) break;
    edges.push_back(at);
    high = !high;
  }
  return edges;
}

// Edges of `edges` (in samples) that fall in [from, to).
inline int EdgesBetween(const std::vector<double>& edges, double from, double to) {
  int n = 0;
  for (double e : edges) n += (e >= from && e < to) ? 1 : 0;
  return n;
}

}  // namespace gearflip::test
