// SPDX-License-Identifier: MIT
#include "sound/tone_synth.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gearflip {
namespace {

// Converts durations and pitches into tones, and plays a tone queue along one integer timeline.
// Push and CutAfter set future times; Render and Skip both advance now_ and position_, taking
// tones from the queue as they fall due, and the pacing questions walk the same queue without
// changing it. The start of a waiting tone isn't stored: it is FirstStart() plus the lengths
// before it, so all the walks must add lengths alike. Nothing here locks, so threads sharing a
// synthesiser need a mutex outside it.
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return a <= 0 ? 0 : (a + b - 1) / b; }

}  // namespace

int TonePeriods(float duration_ticks) {
  // Single precision, as the duration arrives: 22 * 0.05 is 1.1, not a tie.
  const float scaled = 22.0f * duration_ticks;
  const float whole = std::floor(scaled);
  const float rest = scaled - whole;  // exact for a float and its floor
  long c = static_cast<long>(whole);
  // A tie goes to the even count: 0.25 ticks gives 5.5, so 5 becomes 6 and the result is 6 + 3 =
  // 9; 0.75 ticks gives 16.5, which stays 16 and yields 24.
  if (rest > 0.5f || (rest == 0.5f && c % 2 == 1)) ++c;
  c = std::min(c, static_cast<long>(kMaxTonePeriods));
  const long n = std::min(c + c / 2, static_cast<long>(kMaxTonePeriods));
  return static_cast<int>(n);
}

// Adding half the denominator rounds to nearest: 440 Hz gives 2386804 / 880, so 2712. The
// frequency must be positive; PlayTone admits nothing below 37.
int TimerDivisor(int frequency_hz) { return (2 * kTimerHz + frequency_hz) / (2 * frequency_hz); }

ToneSynth::ToneSynth(int sample_rate_hz, int amplitude, std::int64_t start_delay_samples)
    : unit_per_count_(sample_rate_hz),
      unit_per_sample_(kTimerHz),
      unit_per_period_(std::int64_t{kTimerCountsPerPeriod} * sample_rate_hz),
      sample_rate_hz_(sample_rate_hz),
      amplitude_(amplitude),
      start_delay_(start_delay_samples * kTimerHz),
      cut_(kNever) {}

std::int64_t ToneSynth::Length(const Tone& tone) const { return tone.periods * unit_per_period_; }

// The timer's square-wave mode: high for the larger half of an odd divisor.
std::int64_t ToneSynth::HalfCycle(bool high) const {
  return (high ? (divisor_ + 1) / 2 : divisor_ / 2) * unit_per_count_;
}

double ToneSynth::LevelOf(bool high) const {
  // Compares the pitch with half the sample rate without dividing, in 64 bits. At 48 kHz a divisor
  // of 50 still sounds and 49 is silent.
  const bool audible = 2 * std::int64_t{kTimerHz} < std::int64_t{divisor_} * sample_rate_hz_;
  if (!audible) return 0.0;
  return high ? amplitude_ : -amplitude_;
}

void ToneSynth::Push(Tone tone) {
  // Only the first tone after idleness fixes a start time; later ones follow the end of the tone
  // before them.
  if (Idle()) idle_start_ = now_ + unit_per_sample_ + start_delay_;
  queue_.push_back(tone);
}

// level_ stays as it was, so that the next Render can step down from it. Time and position run on.
void ToneSynth::Stop() {
  queue_.clear();
  sounding_ = false;
  cut_ = kNever;
}

void ToneSynth::CutAfter(std::int64_t samples) {
  cut_ = now_ + std::max<std::int64_t>(samples, 0) * unit_per_sample_;
  // Tones that would start at the cut or later are never heard.
  std::int64_t start = FirstStart();
  std::size_t keep = 0;
  for (const Tone& tone : queue_) {
    if (start >= cut_) break;
    start += Length(tone);
    ++keep;
  }
  queue_.resize(keep, Tone{0, 0});
}

// A step of `height` at time `at`, which lies no earlier than the held sample
// and no later than `sample_time`, the time of the sample after it.
void ToneSynth::Step(std::int64_t at, double height, std::int64_t sample_time) {
  if (height == 0.0) return;
  // The part of a sample interval left after the step. A step from 0 to 1000 halfway through adds
  // 125 to the held sample and takes 125 from the next, giving 125, 875, 1000.
  const double frac = static_cast<double>(sample_time - at) / static_cast<double>(unit_per_sample_);
  held_ += height * frac * frac / 2.0;
  next_ -= height * (1.0 - frac) * (1.0 - frac) / 2.0;
  level_ += height;
}

void ToneSynth::Silence(std::int64_t at, std::int64_t sample_time) { Step(at, -level_, sample_time); }

void ToneSynth::StartAfterSilence(std::int64_t at, std::int64_t sample_time) {
  const Tone tone = queue_.front();
  queue_.pop_front();
  sounding_ = true;
  tone_start_ = at;
  tone_end_ = at + Length(tone);
  divisor_ = tone.divisor;
  high_ = true;
  next_edge_ = at + HalfCycle(true);
  // Measured from level_, not from zero: after a Stop and a Push with no render between, the old
  // level may still stand.
  Step(at, LevelOf(true) - level_, sample_time);
}

void ToneSynth::Render(std::span<std::int16_t> out) {
  for (std::int16_t& sample : out) {
    const std::int64_t t = now_ + unit_per_sample_;
    for (;;) {
      if (sounding_) {
        // Several events can fall within one sample, so the loop takes the earliest until none is
        // due by t. A cut is tested first and wins a tie.
        const std::int64_t event = std::min({next_edge_, tone_end_, cut_});
        if (event > t) break;
        if (event == cut_) {
          queue_.clear();
          sounding_ = false;
          cut_ = kNever;
          Silence(event, t);
        } else if (event == tone_end_) {
          // A boundary before an edge at the same moment: the edge loads the new count.
          if (queue_.empty()) {
            sounding_ = false;
            Silence(event, t);
          } else {
            // Back to back: only the count changes; level and phase go on.
            const Tone tone = queue_.front();
            queue_.pop_front();
            // next_edge_ is left alone, so the half-cycle under way keeps its old length.
            tone_start_ = tone_end_;
            tone_end_ += Length(tone);
            divisor_ = tone.divisor;
          }
        } else {
          high_ = !high_;
          next_edge_ = event + HalfCycle(high_);
          Step(event, LevelOf(high_) - level_, t);
        }
      } else {
        if (!queue_.empty() && idle_start_ <= t) {
          StartAfterSilence(idle_start_, t);  // on the sample grid, as every idle start is
          continue;
        }
        // A cut that passes in silence is spent; left standing, it would end a later tone at once.
        if (cut_ <= t) cut_ = kNever;
        Silence(t, t);  // after Stop(): fall to silence
        break;
      }
    }
    // Steps have only put corrections into next_; the settled level is added once they are all
    // taken.
    next_ += level_;
    const double value = std::clamp(std::round(held_), -32768.0, 32767.0);
    sample = static_cast<std::int16_t>(value);
    held_ = next_;
    next_ = 0.0;
    now_ = t;
    ++position_;
  }
}

void ToneSynth::Skip(std::int64_t samples) {
  if (samples <= 0) return;
  const std::int64_t target = now_ + samples * unit_per_sample_;
  for (;;) {
    if (sounding_) {
      // A cut beyond this tone's end is left for a later pass, once the tones before it have been
      // taken off the queue.
      if (cut_ <= target && cut_ <= tone_end_) {
        queue_.clear();
        sounding_ = false;
        break;
      }
      if (tone_end_ > target) break;
      if (queue_.empty()) {
        sounding_ = false;
        break;
      }
      tone_start_ = tone_end_;
    } else {
      if (queue_.empty() || idle_start_ > target) break;
      sounding_ = true;
      tone_start_ = idle_start_;
    }
    const Tone tone = queue_.front();
    queue_.pop_front();
    tone_end_ = tone_start_ + Length(tone);
    divisor_ = tone.divisor;
  }
  if (cut_ <= target) cut_ = kNever;
  if (sounding_) {
    high_ = true;
    // The old edge may lie behind the new time, and Step needs times no earlier than the held
    // sample.
    next_edge_ = target + HalfCycle(true);
  }
  now_ = target;
  position_ += samples;
}

bool ToneSynth::MustWait(std::int64_t lead_samples) const {
  const std::int64_t horizon = now_ + lead_samples * unit_per_sample_;
  const std::int64_t long_left = 2 * unit_per_period_;
  if (sounding_ && tone_end_ - horizon >= long_left) return true;
  std::int64_t start = FirstStart();
  std::size_t waiting = 0;
  for (const Tone& tone : queue_) {
    const std::int64_t end = start + Length(tone);
    // A tone due exactly at the horizon counts as started. One already over by then has a negative
    // remainder and holds nothing back.
    if (start > horizon) {
      ++waiting;
    } else if (end - horizon >= long_left) {
      return true;
    }
    start = end;
  }
  return waiting >= 2;
}

std::size_t ToneSynth::TonesWaiting(std::int64_t lead_samples) const {
  const std::int64_t horizon = now_ + lead_samples * unit_per_sample_;
  std::int64_t start = FirstStart();
  std::size_t waiting = 0;
  for (const Tone& tone : queue_) {
    if (start > horizon) ++waiting;
    start += Length(tone);
  }
  return waiting;
}

std::int64_t ToneSynth::SamplesUntilRelease(std::int64_t lead_samples) const {
  if (!MustWait(lead_samples)) return 0;
  const std::int64_t horizon = now_ + lead_samples * unit_per_sample_;
  // The longest remainder, in units, that no longer makes MustWait true.
  const std::int64_t short_left = 2 * unit_per_period_ - 1;

  // The wait ends while the last tone or the one before it sounds; find both spans.
  std::int64_t last_start = 0;
  std::int64_t last_end = 0;
  std::int64_t prev_start = 0;
  std::int64_t prev_end = 0;
  std::size_t count = 0;
  std::int64_t start = FirstStart();
  if (sounding_) {
    last_start = tone_start_;
    last_end = tone_end_;
    start = tone_end_;
    count = 1;
  }
  for (const Tone& tone : queue_) {
    prev_start = last_start;
    prev_end = last_end;
    last_start = start;
    last_end = start + Length(tone);
    start = last_end;
    ++count;
  }

  std::int64_t release = std::max({horizon, last_start, last_end - short_left});
  // With one tone the prev values describe nothing. With two of 9 periods, the wait can end 7
  // periods and one unit after the first starts, since only one is then waiting. If the first is
  // over by the horizon, the last tone alone decides.
  if (count >= 2) {
    const std::int64_t earlier = std::max({horizon, prev_start, prev_end - short_left});
    if (earlier < prev_end) release = std::min(release, earlier);
  }
  return CeilDiv(release - horizon, unit_per_sample_);
}

std::int64_t ToneSynth::SamplesQueued() const {
  if (Idle()) return 0;
  std::int64_t end = FirstStart();
  for (const Tone& tone : queue_) end += Length(tone);
  // With no cut set, cut_ is kNever and the queue's end wins. A part sample counts as a whole one.
  return CeilDiv(std::min(end, cut_) - now_, unit_per_sample_);
}

}  // namespace gearflip
