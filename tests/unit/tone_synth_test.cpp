// SPDX-License-Identifier: MIT
// The duration rule, the divisor, and the square wave the synthesiser makes,
// measured from the samples themselves.
#include "sound/tone_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "support/pc_timer_model.h"

namespace gearflip {
namespace {

constexpr int kRate = 48000;
constexpr int kAmp = 6554;
constexpr double kSamplesPerPeriod = 2048.0 * kRate / kTimerHz;  // 82.388...

struct PeriodsCase {
  float ticks;
  int periods;
};

TEST(ToneDurationRule, PeriodsFromClockTicks) {
  const PeriodsCase cases[] = {
      {0.02f, 0},        // 0.44 rounds to nothing
      {0.03f, 1},        // 0.66
      {0.05f, 1},        // 1.1
      {0.06f, 1},        // 1.32
      {1.0f, 33},        // 22 + 11
      {0.25f, 9},        // 5.5 goes to the even 6
      {0.75f, 24},       // 16.5 goes to the even 16
      {1.25f, 42},       // 27.5 goes to the even 28
      {1985.0f, 65505},  // c = 43670, just under the cap
      {1985.9f, 65535},  // c = 43690: c + c/2 is capped
      {65535.0f, 65535}, // c capped at 65535 first
      {65535.49f, 65535},
  };
  for (const PeriodsCase& c : cases) {
    EXPECT_EQ(TonePeriods(c.ticks), c.periods) << "duration " << c.ticks;
  }
}

TEST(ToneDurationRule, DivisorIsTheNearestTimerCount) {
  EXPECT_EQ(TimerDivisor(440), 2712);
  EXPECT_EQ(TimerDivisor(1000), 1193);
  EXPECT_EQ(TimerDivisor(32767), 36);
  EXPECT_EQ(TimerDivisor(37), 32248);
}

std::vector<std::int16_t> RenderAll(ToneSynth& synth, std::size_t count) {
  std::vector<std::int16_t> out(count);
  // Uneven pieces: the wave must not depend on how the device slices it.
  std::size_t done = 0;
  std::size_t piece = 1;
  while (done < count) {
    const std::size_t n = std::min(piece, count - done);
    synth.Render(std::span(out.data() + done, n));
    done += n;
    piece = piece * 3 % 1021 + 1;
  }
  return out;
}

// Interpolated times (in samples) where the wave changes sign.
std::vector<double> Crossings(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
  std::vector<double> times;
  for (std::size_t j = from; j + 1 < to; ++j) {
    const bool a = s[j] >= 0;
    const bool b = s[j + 1] >= 0;
    if (a != b) {
      const double x0 = s[j];
      const double x1 = s[j + 1];
      times.push_back(static_cast<double>(j) + x0 / (x0 - x1));
    }
  }
  return times;
}

struct Span {
  std::size_t first;
  std::size_t last;  // inclusive
};

Span NonSilent(const std::vector<std::int16_t>& s) {
  Span span{s.size(), 0};
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != 0) {
      span.first = std::min(span.first, i);
      span.last = i;
    }
  }
  return span;
}

struct ToneCase {
  int frequency_hz;
  int periods;
};

TEST(ToneSynth, OneToneHasItsPitchAndItsLength) {
  const ToneCase cases[] = {{440, 583}, {1000, 100}, {5000, 100}, {15000, 100}, {37, 1000}};
  for (const ToneCase& c : cases) {
    SCOPED_TRACE(c.frequency_hz);
    ToneSynth synth(kRate, kAmp);
    const int divisor = TimerDivisor(c.frequency_hz);
    synth.Push({divisor, c.periods});
    const double length = c.periods * kSamplesPerPeriod;
    const std::vector<std::int16_t> s = RenderAll(synth, static_cast<std::size_t>(length) + 2000);

    // From the onset sample to the one after the end: the last step is
    // shared by the samples on both sides of it.
    const Span span = NonSilent(s);
    ASSERT_LT(span.first, s.size());
    EXPECT_EQ(span.last - span.first + 1, static_cast<std::size_t>(std::ceil(length)) + 1);

    const std::vector<double> x = Crossings(s, span.first + 2, span.last - 1);
    const double real_hz = static_cast<double>(kTimerHz) / divisor;
    const double expected_crossings = 2.0 * real_hz * length / kRate;
    EXPECT_NEAR(static_cast<double>(x.size()), expected_crossings, 4.0);  // a few lost at the ends
    if (x.size() >= 3) {
      const double measured_hz = kRate * static_cast<double>(x.size() - 1) / (2.0 * (x.back() - x.front()));
      EXPECT_NEAR(measured_hz, real_hz, real_hz * 0.002);
    }
    for (std::int16_t v : s) ASSERT_LE(std::abs(int{v}), kAmp);
  }
}

// Whether the wave from sample `first` on follows the timer model's edges
// for `tones` between `from` and `to` (samples after `first`).
void ExpectFollowsTimer(const std::vector<std::int16_t>& s, std::size_t first, const std::vector<test::PcTone>& tones,
                        double from, double to) {
  const double start = static_cast<double>(first);
  const std::vector<double> edges = test::PcEdgesInSamples(tones, start, kRate);
  EXPECT_EQ(test::WaveFaults(s, edges, start + from, start + to), "");
}

struct PairCase {
  const char* what;
  std::vector<test::PcTone> tones;
};

// Tones back to back, as the timer plays them when only its count is
// rewritten: the output keeps its level across the boundary and takes the
// new count at its next edge.
TEST(ToneSynth, BackToBackTonesKeepTheTimersPhase) {
  const PairCase cases[] = {
      // 100 Hz is high for 5966 counts, far past its own end at 2048: the
      // 1000 Hz tone after it starts high and stays so until then.
      {"a low tone's half-cycle outlasts it", {{100, 1}, {1000, 5}}},
      // The boundary at 4096 counts falls in a low half-cycle of 1100 Hz
      // (3798..4340): low until 4340, then 440 Hz's high half.
      {"low carries over into the next tone", {{1100, 2}, {440, 3}}},
      // From 2000 Hz (a high half 1791..2090 over the boundary) down to 200 Hz.
      {"a falling step", {{2000, 1}, {200, 4}}},
      // One-period tones, each shorter than its own half-cycle: a sweep that
      // rises only as the counts get loaded.
      {"a quick rising sweep", {{300, 1}, {310, 1}, {320, 1}, {330, 1}, {340, 1}, {350, 1}, {360, 1}, {370, 1}}},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.what);
    ToneSynth synth(kRate, kAmp);
    int periods = 0;
    for (const test::PcTone& t : c.tones) {
      synth.Push({TimerDivisor(t.frequency_hz), t.periods});
      periods += t.periods;
    }
    const double length = periods * kSamplesPerPeriod;
    const std::vector<std::int16_t> s = RenderAll(synth, static_cast<std::size_t>(length) + 200);
    const Span span = NonSilent(s);
    ASSERT_LT(span.first, s.size());
    EXPECT_EQ(span.last - span.first + 1, static_cast<std::size_t>(std::ceil(length)) + 1);
    ExpectFollowsTimer(s, span.first, c.tones, 0.0, length);
  }
}

TEST(ToneSynth, AToneAfterSilenceStartsAFreshHalfCycle) {
  // 1100 Hz for two periods ends in a low half-cycle; after silence the same
  // tone starts high again, with its full high half.
  ToneSynth synth(kRate, kAmp);
  const std::vector<test::PcTone> tone = {{1100, 2}};
  synth.Push({TimerDivisor(1100), 2});
  const std::vector<std::int16_t> first = RenderAll(synth, 400);
  ASSERT_TRUE(synth.Idle());
  synth.Push({TimerDivisor(1100), 2});
  const std::vector<std::int16_t> second = RenderAll(synth, 400);
  const double length = 2 * kSamplesPerPeriod;
  const Span one = NonSilent(first);
  const Span two = NonSilent(second);
  ASSERT_LT(one.first, first.size());
  ASSERT_LT(two.first, second.size());
  EXPECT_EQ(two.first, one.first) << "both start at the next sample";
  ExpectFollowsTimer(first, one.first, tone, 0.0, length);
  ExpectFollowsTimer(second, two.first, tone, 0.0, length);
  EXPECT_LT(first[one.first + static_cast<std::size_t>(length) - 1], 0) << "the first ends low";
}

TEST(ToneSynth, ManyShortTonesDoNotDrift) {
  // 2000 tones of one period: dropping the 0.388 sample of each would lose
  // 776 samples; rounding each to 82 the same.
  ToneSynth synth(kRate, kAmp);
  std::vector<test::PcTone> tones;
  for (int i = 0; i < 2000; ++i) {
    tones.push_back({i % 2 == 0 ? 1000 : 3000, 1});
    synth.Push({TimerDivisor(tones.back().frequency_hz), 1});
  }
  const double length = 2000 * kSamplesPerPeriod;
  const std::vector<std::int16_t> s = RenderAll(synth, static_cast<std::size_t>(length) + 1000);
  const Span span = NonSilent(s);
  EXPECT_EQ(span.last - span.first + 1, static_cast<std::size_t>(std::ceil(length)) + 1);
  // The edges of the last five tones are where the timer puts them.
  ExpectFollowsTimer(s, span.first, tones, 1995 * kSamplesPerPeriod, length);
}

// The program's end: what is due plays out, then nothing.
TEST(ToneSynth, ACutEndsTheSoundThereAndStartsNothingAfterIt) {
  ToneSynth synth(kRate, kAmp);
  const std::vector<test::PcTone> tones = {{500, 3}, {600, 3}, {700, 3}};
  for (const test::PcTone& t : tones) synth.Push({TimerDivisor(t.frequency_hz), t.periods});
  std::vector<std::int16_t> s = RenderAll(synth, 100);
  synth.CutAfter(300);  // at the timeline's sample 400, inside the second tone
  EXPECT_EQ(synth.SamplesQueued(), 300);
  EXPECT_FALSE(synth.Idle());
  const std::vector<std::int16_t> rest = RenderAll(synth, 1000);
  s.insert(s.end(), rest.begin(), rest.end());
  EXPECT_TRUE(synth.Idle());
  // The output runs one sample behind: sample k of it is the timeline's k,
  // and the first tone started at 1.
  const Span span = NonSilent(s);
  ASSERT_EQ(span.first, 1u);
  EXPECT_EQ(span.last, 400u) << "the step down at 400 is spread over 400 and 401";
  ExpectFollowsTimer(s, span.first, tones, 0.0, 399.0 - 1.0);
}

TEST(ToneSynth, AboveNyquistIsSilence) {
  const ToneCase silent[] = {{32767, 100}, {25000, 100}};
  for (const ToneCase& c : silent) {
    ToneSynth synth(kRate, kAmp);
    synth.Push({TimerDivisor(c.frequency_hz), c.periods});
    const std::vector<std::int16_t> s = RenderAll(synth, 10000);
    EXPECT_EQ(NonSilent(s).first, s.size()) << c.frequency_hz;
  }
  ToneSynth synth(kRate, kAmp);
  synth.Push({TimerDivisor(23000), 100});  // 22,946 Hz: just below
  const std::vector<std::int16_t> s = RenderAll(synth, 10000);
  EXPECT_LT(NonSilent(s).first, s.size());
}

TEST(ToneSynth, StartAndStopAreSmoothedNotJumps) {
  ToneSynth synth(kRate, kAmp);
  synth.Push({TimerDivisor(100), 100});  // first half-period is ~5 ms high
  std::vector<std::int16_t> s = RenderAll(synth, 100);
  const Span span = NonSilent(s);
  ASSERT_LT(span.first, s.size());
  EXPECT_LT(s[span.first], kAmp);  // the onset is spread over two samples
  EXPECT_EQ(s[span.first + 2], kAmp);

  synth.Stop();
  EXPECT_TRUE(synth.Idle());
  // One sample was already decided; the fall after it is spread too.
  const std::vector<std::int16_t> after = RenderAll(synth, 10);
  EXPECT_EQ(after[0], kAmp);
  EXPECT_GT(after[1], 0);
  EXPECT_LT(after[1], kAmp);
  for (std::size_t i = 2; i < after.size(); ++i) EXPECT_EQ(after[i], 0);
}

// The pacing rule as the player sees it. For tones of several lengths and
// for several leads: fill the queue until the rule says wait; at that moment
// at most two tones are waiting, the queue covers the whole lead (so a render
// of that length never runs dry), and the time the rule reports until release
// is exactly when it lets go.
TEST(ToneSynth, PacingRuleKeepsTwoWaitingAndCoversTheLead) {
  for (int periods : {1, 2, 5, 33}) {
    for (std::int64_t lead : {0, 480, 960}) {
      SCOPED_TRACE(testing::Message() << periods << " periods, lead " << lead);
      ToneSynth synth(kRate, kAmp, lead / 2);
      for (int round = 0; round < 40; ++round) {
        int pushed = 0;
        while (!synth.MustWait(lead)) {
          synth.Push({TimerDivisor(700), periods});
          ASSERT_LE(++pushed, 1000);
        }
        EXPECT_LE(synth.TonesWaiting(lead), 2u);
        EXPECT_GE(synth.SamplesQueued(), lead);

        const std::int64_t until = synth.SamplesUntilRelease(lead);
        ASSERT_GT(until, 0);
        ToneSynth early = synth;
        early.Skip(until - 1);
        EXPECT_TRUE(early.MustWait(lead));
        synth.Skip(until);
        EXPECT_FALSE(synth.MustWait(lead));
        EXPECT_FALSE(synth.Idle());
      }
    }
  }
}

TEST(ToneSynth, PacingRuleOnARealPcLeadOfZero) {
  ToneSynth synth(kRate, kAmp);
  synth.Push({TimerDivisor(440), 1});
  EXPECT_FALSE(synth.MustWait(0));  // one waiting
  synth.Push({TimerDivisor(440), 1});
  EXPECT_TRUE(synth.MustWait(0));  // two waiting
  synth.Skip(1);                   // the first has started
  EXPECT_FALSE(synth.MustWait(0));

  ToneSynth long_tone(kRate, kAmp);
  long_tone.Push({TimerDivisor(440), 33});
  long_tone.Skip(1);
  EXPECT_TRUE(long_tone.MustWait(0));  // sounding, 33 periods left
  long_tone.Skip(static_cast<std::int64_t>(31 * kSamplesPerPeriod) + 1);
  EXPECT_FALSE(long_tone.MustWait(0));  // under two periods left
  EXPECT_LT(long_tone.SamplesQueued(), static_cast<std::int64_t>(2 * kSamplesPerPeriod) + 1);
}

}  // namespace
}  // namespace gearflip
