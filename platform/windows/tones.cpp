// SPDX-License-Identifier: MIT
#include "platform/tones.h"

#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/errors.h"
#include "platform/signals.h"
#include "platform/tone_probe.h"
#include "platform/tone_synth.h"

namespace gearflip {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

// Paces tones by a steady clock in place of a sound device. PlayTone starts the clock with the
// first tone, waits until the queue has room, then pushes the tone. No thread drains the queue:
// the time since clock_origin says how many samples are due, and PlayTone and the probe's queue
// queries skip the synth to that point first, under the mutex. Finish goes back to the unstarted
// state, from which a later tone starts afresh.
constexpr int kSampleRateHz = kToneSampleRateHz;
// How long the pacing wait sleeps at most before looking at the break key.
constexpr nanoseconds kBreakPoll = std::chrono::milliseconds(5);

// Rounds up, so that a wait of this length does not end before its last sample is due.
nanoseconds SamplesToDuration(std::int64_t samples) {
  const std::int64_t per_second = 1'000'000'000;
  return nanoseconds((samples * per_second + kSampleRateHz - 1) / kSampleRateHz);
}

std::int64_t DurationToSamples(nanoseconds elapsed) {
  const std::int64_t per_second = 1'000'000'000;
  const std::int64_t ns = elapsed.count();
  // Whole seconds and the remainder are scaled apart, since ns times the rate would overflow 64
  // bits in a long run.
  return ns / per_second * kSampleRateHz + ns % per_second * kSampleRateHz / per_second;
}

}  // namespace

// No audio device yet: the tone queue is kept in time by the clock, so
// PlayTone paces the program exactly as if the tones were heard.
struct ToneGenerator::Impl {
  using Player = ToneGeneratorProbe::Player;

  Player player = Player::None;
  std::mutex mutex;
  std::condition_variable rendered;
  ToneSynth synth{kSampleRateHz, kToneAmplitude};
  Clock::time_point clock_origin;
  bool fine_timer = false;

  void Start() {
    if (player != Player::None) return;
    // The shortest tones last 1.7 ms; the system's default timer tick is
    // 15.6 ms, which would stretch the closing show to three times its length.
    fine_timer = timeBeginPeriod(1) == TIMERR_NOERROR;
    player = Player::Clock;
    clock_origin = Clock::now();
  }

  void CatchUpClock() {
    const std::int64_t due = DurationToSamples(Clock::now() - clock_origin);
    // Counted from clock_origin rather than from the previous call, so rounding losses do not add
    // up.
    synth.Skip(due - synth.Position());
  }

  void WaitForRoom(std::unique_lock<std::mutex>& lock) {
    for (;;) {
      CatchUpClock();
      if (!synth.MustWait(0)) return;
      if (signals::BreakPending()) throw BreakKey{};
      const nanoseconds slice = std::min(kBreakPoll, SamplesToDuration(synth.SamplesUntilRelease(0)));
      // The mutex is free during the sleep, and the loop judges everything anew afterwards, so an
      // early wake-up does no harm.
      rendered.wait_for(lock, slice);
    }
  }

  void Finish() {
    if (player == Player::None) return;
    if (fine_timer) timeEndPeriod(1);
    fine_timer = false;
    player = Player::None;
    // The next Start sets a new clock_origin, so the position has to begin again with it; an old
    // one would stand ahead of the clock.
    synth = ToneSynth(kSampleRateHz, kToneAmplitude);
  }
};

ToneGenerator::ToneGenerator() : impl_(std::make_unique<Impl>()) {}

ToneGenerator::~ToneGenerator() { Finish(); }

void ToneGenerator::PlayTone(int frequency_hz, float duration_ticks) {
  // The duration test is negated so that NaN, which fails both comparisons, is refused too.
  if (frequency_hz < 37 || frequency_hz > 32767 || !(duration_ticks >= 0.0f && duration_ticks < 65535.5f)) {
    throw BasicError(ErrorCode::IllegalFunctionCall, "PlayTone");
  }
  if (duration_ticks == 0.0f) {
    StopSound();
    return;
  }
  const int periods = TonePeriods(duration_ticks);
  if (periods == 0) return;
  impl_->Start();
  std::unique_lock lock(impl_->mutex);
  impl_->WaitForRoom(lock);
  impl_->synth.Push(Tone{TimerDivisor(frequency_hz), periods});
}

void ToneGenerator::StopSound() {
  if (impl_->player == Impl::Player::None) return;
  std::lock_guard lock(impl_->mutex);
  impl_->synth.Stop();
}

void ToneGenerator::Finish() { impl_->Finish(); }

ToneGeneratorProbe::Player ToneGeneratorProbe::Kind(const ToneGenerator& tones) { return tones.impl_->player; }

std::size_t ToneGeneratorProbe::TonesWaiting(ToneGenerator& tones) {
  ToneGenerator::Impl& impl = *tones.impl_;
  std::lock_guard lock(impl.mutex);
  if (impl.player == Player::Clock) impl.CatchUpClock();
  return impl.synth.TonesWaiting(0);
}

bool ToneGeneratorProbe::Idle(ToneGenerator& tones) {
  ToneGenerator::Impl& impl = *tones.impl_;
  std::lock_guard lock(impl.mutex);
  if (impl.player == Player::Clock) impl.CatchUpClock();
  return impl.synth.Idle();
}

}  // namespace gearflip
