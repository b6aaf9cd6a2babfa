// SPDX-License-Identifier: MIT
// The speaker as arithmetic: the duration rule, the timer divisor, and a
// synthesiser that turns a list of tones into band-limited square-wave samples.
// Nothing here touches a device or a clock, so all of it runs in a test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

namespace gearflip {

// The PC's programmable interval timer drives the speaker.
inline constexpr int kTimerHz = 1193182;
// One tone period is 2048 timer counts (a 32nd of the 65536-count clock tick).
inline constexpr int kTimerCountsPerPeriod = 2048;
inline constexpr int kMaxTonePeriods = 65535;

// What the player makes of it: 48 kHz mono, at about -14 dBFS, clearly heard
// and nowhere near the blast of a real speaker.
inline constexpr int kToneSampleRateHz = 48000;
inline constexpr int kToneAmplitude = 6554;

// Tone periods for a duration in clock ticks that PlayTone has already range
// checked: round(22 * d) with halves to even, capped at 65535, plus half of
// it again, capped at 65535. 0 means nothing is played.
int TonePeriods(float duration_ticks);

// The timer divisor the speaker gets for a frequency: the real pitch is
// kTimerHz / divisor, which is why 440 Hz sounds as 439.96 Hz.
int TimerDivisor(int frequency_hz);

struct Tone {
  int divisor;
  int periods;
};

// A queue of tones and the square wave they make, one sample at a time.
//
// Time is kept in whole units of 1 / (kTimerHz * sample rate) s, in which both
// a timer count (sample_rate units) and a sample (kTimerHz units) are whole
// numbers: tone lengths and edges land exactly, and a sequence of tones never
// drifts against the sample clock however long it runs.
//
// The wave is the timer's square-wave mode with only its count rewritten
// between tones: a tone that follows another keeps the level and the phase
// it finds, and its divisor is loaded at the next half-cycle boundary, so a
// tone shorter than a half-cycle of the one before it may sound none of its
// own pitch. Each half-cycle takes its length from the divisor of the tone
// sounding when it begins: the larger half of an odd divisor high, the
// smaller low. A tone that follows silence starts a fresh half-cycle, high.
//
// The square wave's edges are band-limited (each step is smoothed over two
// samples, a triangle-kernel polyBLEP), so high tones do not alias and tone
// starts and stops make no harsher click than the speaker itself; a
// half-cycle whose divisor gives a pitch above the Nyquist frequency is
// silence. The output runs one sample behind the timeline so each step can
// shape the sample before it.
//
// "Started" is the renderer's view: a tone starts when the first sample that
// needs it is rendered. The pacing questions take a lead: the number of
// samples the caller will have rendered before it can push again, so the
// queue never runs dry between two renders.
class ToneSynth {
 public:
  // A tone pushed after silence starts `start_delay_samples` after the next
  // sample: a renderer that takes whole buffers at moments the pusher cannot
  // see, and cannot wait for the pusher, needs one buffer of delay, or it may
  // catch the first tone of a sequence alone and leave a gap before the second.
  ToneSynth(int sample_rate_hz, int amplitude, std::int64_t start_delay_samples = 0);

  void Push(Tone tone);

  // Empties the queue; the output falls to silence at the next sample.
  void Stop();

  // The sound ends `samples` from now: the tone sounding then is cut there,
  // and no tone starts from then on. Until then everything plays as queued.
  void CutAfter(std::int64_t samples);

  // Renders the next out.size() samples, starting queued tones as they fall due.
  void Render(std::span<std::int16_t> out);

  // Moves the timeline on by `samples` without producing them, for a player
  // with no device that keeps time by the clock. The wave is not followed:
  // a render after a skip picks it up on a fresh half-cycle.
  void Skip(std::int64_t samples);

  // The pacing rule, judged `lead_samples` ahead of what has been rendered:
  // true while two or more tones have not started by then, or while the tone
  // sounding then has two or more periods left.
  bool MustWait(std::int64_t lead_samples) const;

  // How many more samples must be rendered (or skipped) until MustWait(lead)
  // turns false; 0 when it already is.
  std::int64_t SamplesUntilRelease(std::int64_t lead_samples) const;

  // Tones not yet started `lead_samples` from now.
  std::size_t TonesWaiting(std::int64_t lead_samples) const;

  // Samples from now until the last queued tone ends (or the cut, if
  // earlier); 0 when idle.
  std::int64_t SamplesQueued() const;

  // Nothing sounding and nothing queued.
  bool Idle() const { return !sounding_ && queue_.empty(); }

  // A tone is on the timeline: the next sample belongs to it.
  bool Sounding() const { return sounding_; }

  // Samples rendered or skipped so far.
  std::int64_t Position() const { return position_; }

 private:
  std::int64_t Length(const Tone& tone) const;
  std::int64_t FirstStart() const { return sounding_ ? tone_end_ : idle_start_; }
  std::int64_t HalfCycle(bool high) const;
  double LevelOf(bool high) const;
  void StartAfterSilence(std::int64_t at, std::int64_t sample_time);
  void Step(std::int64_t at, double height, std::int64_t sample_time);
  void Silence(std::int64_t at, std::int64_t sample_time);

  std::int64_t unit_per_count_;   // the sample rate
  std::int64_t unit_per_sample_;  // kTimerHz
  std::int64_t unit_per_period_;
  int sample_rate_hz_;
  double amplitude_;
  std::int64_t start_delay_;  // units

  std::deque<Tone> queue_;  // not yet started
  std::int64_t idle_start_ = 0;  // when the first queued tone starts, if none sounds
  std::int64_t position_ = 0;
  std::int64_t now_ = 0;  // time of the last sample taken into account
  std::int64_t cut_;      // no sound from here on

  // The tone on the timeline, and the timer's output.
  bool sounding_ = false;
  std::int64_t tone_start_ = 0;
  std::int64_t tone_end_ = 0;
  int divisor_ = 0;  // the count the timer loads at its next edge
  bool high_ = false;
  std::int64_t next_edge_ = 0;

  double level_ = 0.0;  // the unfiltered wave after the last step taken
  double held_ = 0.0;   // the sample about to be output
  double next_ = 0.0;   // what steps so far add to the sample after it
};

}  // namespace gearflip
