// SPDX-License-Identifier: MIT
// The PC timer's square-wave mode as plain arithmetic, for checking what the
// speaker should do against captured samples: where the output's edges fall
// for tones played back to back when only the count is rewritten between
// them. Written from the timer's behaviour, apart from the player's code.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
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

// The same edges in samples, counted from sample `first`.
inline std::vector<double> PcEdgesInSamples(const std::vector<PcTone>& tones, double first, int sample_rate_hz) {
  std::vector<double> out;
  for (std::int64_t e : PcTimerEdges(tones)) out.push_back(first + PcCountsToSamples(e, sample_rate_hz));
  return out;
}

// Times in `times` that fall in [from, to).
inline int CountBetween(const std::vector<double>& times, double from, double to) {
  int n = 0;
  for (double t : times) n += (t >= from && t < to) ? 1 : 0;
  return n;
}

// Where a wave of samples changes sign, interpolated between samples, in
// samples from index 0; only crossings between `from` and `to` (indices).
inline std::vector<double> ZeroCrossings(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
  std::vector<double> times;
  for (std::size_t j = from; j + 1 < to && j + 1 < s.size(); ++j) {
    if ((s[j] >= 0) != (s[j + 1] >= 0)) {
      const double x0 = s[j];
      const double x1 = s[j + 1];
      times.push_back(static_cast<double>(j) + x0 / (x0 - x1));
    }
  }
  return times;
}

// Whether the samples between `from` and `to` (indices) are the square wave
// whose edges are `edges` (in samples) and that is high before the first of
// them: every edge shows as a zero crossing within a third of a sample, there
// is no other crossing, and at least a sample away from every edge the level
// has the right sign. The first few faults as text; empty when it is.
inline std::string WaveFaults(const std::vector<std::int16_t>& s, const std::vector<double>& edges, double from,
                              double to) {
  const auto lo = static_cast<std::size_t>(std::max(0.0, std::floor(from)));
  const auto hi = static_cast<std::size_t>(std::max(0.0, std::ceil(to))) + 1;
  const std::vector<double> x = ZeroCrossings(s, lo, hi);
  auto near = [](const std::vector<double>& times, double t) {
    for (double v : times) {
      if (std::abs(v - t) < 0.34) return true;
    }
    return false;
  };
  std::string faults;
  int count = 0;
  auto fault = [&](const std::string& what) {
    if (++count <= 3) faults += what + "; ";
  };
  for (double e : edges) {
    if (e > from + 1 && e < to - 1 && !near(x, e)) fault("no crossing at the edge at " + std::to_string(e));
  }
  for (double c : x) {
    if (c > from + 1 && c < to - 1 && !near(edges, c)) fault("a crossing without an edge at " + std::to_string(c));
  }
  std::size_t passed = 0;  // edges at or before the sample
  for (std::size_t j = lo; static_cast<double>(j) < to && j < s.size(); ++j) {
    const double t = static_cast<double>(j);
    if (t < from) continue;
    while (passed < edges.size() && edges[passed] <= t) ++passed;
    const bool close = (passed > 0 && t - edges[passed - 1] < 1.0) || (passed < edges.size() && edges[passed] - t < 1.0);
    const bool high = passed % 2 == 0;
    if (!close && (s[j] > 0) != high) {
      fault("level " + std::to_string(s[j]) + " at " + std::to_string(t) + " where the timer is " + (high ? "high" : "low"));
    }
  }
  if (count > 3) faults += std::to_string(count - 3) + " more";
  return faults;
}

}  // namespace gearflip::test
