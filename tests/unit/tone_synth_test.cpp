// SPDX-License-Identifier: MIT
// The duration rule, the divisor, and the square wave the synthesiser makes,
// measured from the samples themselves.
#include "platform/tone_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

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

TEST(ToneSynth, ManyShortTonesDoNotDrift) {
  // 2000 tones of one period: dropping the 0.388 sample of each would lose
  // 776 samples; rounding each to 82 the same.
  ToneSynth synth(kRate, kAmp);
  for (int i = 0; i < 2000; ++i) synth.Push({TimerDivisor(i % 2 == 0 ? 1000 : 3000), 1});
  const double length = 2000 * kSamplesPerPeriod;
  const std::vector<std::int16_t> s = RenderAll(synth, static_cast<std::size_t>(length) + 1000);
  const Span span = NonSilent(s);
  EXPECT_EQ(span.last - span.first + 1, static_cast<std::size_t>(std::ceil(length)) + 1);

  // The last tone (3000 Hz) still starts high, exactly where 1999 periods end.
  const double last_start = static_cast<double>(span.first) + 1999 * kSamplesPerPeriod;
  const double first_fall = last_start + (TimerDivisor(3000) + 1) / 2 * static_cast<double>(kRate) / kTimerHz;
  const std::vector<double> x =
      Crossings(s, static_cast<std::size_t>(last_start) + 2, static_cast<std::size_t>(first_fall) + 3);
  ASSERT_EQ(x.size(), 1u);
  EXPECT_NEAR(x[0], first_fall, 0.25);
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
