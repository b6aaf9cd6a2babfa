// SPDX-License-Identifier: MIT
#include "sound/tone_generator.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "platform/signals.h"
#include "sound/tone_generator_impl.h"

namespace gearflip {
namespace {

// How long the pacing wait sleeps at most before looking at the break key.
constexpr std::chrono::nanoseconds kBreakPoll = std::chrono::milliseconds(5);

}  // namespace

void ToneGenerator::Impl::Start() {
  if (player != Player::None) return;
  output = std::make_unique<ToneOutput>();
  if (output->device.Open(output->feed, kToneSampleRateHz)) {
    player = Player::Device;
    format = output->device.Format();
    std::lock_guard lock(output->feed.mutex);
    output->feed.hold_to_clock = !format.keeps_time;
  } else {
    // No library or no device: the same queue, kept in time by the clock, so
    // PlayTone paces the program exactly as if the tones were heard.
    player = Player::Clock;
    clock.Start();
  }
}

void ToneGenerator::Impl::WaitForRoom(std::unique_lock<std::mutex>& lock) {
  ToneSynth& synth = feed().synth;
  for (;;) {
    CatchUp();
    if (!synth.MustWait(Lead())) return;
    if (signals::BreakPending()) throw BreakKey{};
    std::chrono::nanoseconds slice = kBreakPoll;
    if (player == Player::Clock) slice = std::min(slice, clock.UntilRoom(synth, Lead()));
    if constexpr (kToneWaitsSleep) {
      lock.unlock();
      SleepWithoutThreads(slice);
      lock.lock();
    } else {
      feed().rendered.wait_for(lock, slice);
    }
  }
}

void ToneGenerator::Impl::RenderAndPlay(std::int64_t count) {
  if (count <= 0) return;
  ToneSynth& synth = feed().synth;
  const std::int64_t first = synth.Position();
  std::vector<std::int16_t> samples(static_cast<std::size_t>(count));
  synth.Render(samples);
  if constexpr (kToneWaitsSleep) PlayWithoutThreads(samples.data(), samples.size(), first);
}

void ToneGenerator::Impl::PlayDue() {
  ToneSynth& synth = feed().synth;
  const std::int64_t count = clock.Due() - synth.Position();
  if (count > 0 && synth.Idle()) {
    synth.Skip(count);  // silence goes nowhere
    return;
  }
  RenderAndPlay(count);
}

// The program's end without threads: nothing waits any more, so the tones
// still queued are rendered at once; the platform plays them on time.
void ToneGenerator::Impl::PlayTheRest() {
  PlayDue();
  RenderAndPlay(feed().synth.SamplesQueued());
}

void ToneGenerator::Impl::Finish() {
  if constexpr (kToneWaitsSleep) {
    if (player == Player::Clock) PlayTheRest();
  }
  if (player == Player::Device) {
    // What a PC would have played by now is still in the lead: the device
    // plays it and nothing after it, until it is heard; then its thread parks.
    ToneFeed& f = feed();
    std::unique_lock lock(f.mutex);
    std::int64_t left = 0;
    if (!f.synth.Idle()) {
      f.synth.CutAfter(Lead());
      left = f.synth.SamplesQueued();
    }
    left += format.held_frames;
    f.end_position = f.synth.Position() + left;
    f.ending = true;
    f.wake.notify_all();
    // Bounded, should the device stall.
    const ToneClock::time_point deadline =
        ToneClock::now() + SamplesToDuration(left + 2 * std::int64_t{format.buffer_frames});
    while (!f.parked_for_end) {
      if (f.rendered.wait_until(lock, deadline) == std::cv_status::timeout) break;
    }
    lock.unlock();
    KeepToTheEnd(std::move(output));
  }
  output.reset();
  player = Player::None;
}

void ToneGenerator::Impl::Shutdown() {
  if (player == Player::Device) {
    {
      std::lock_guard lock(feed().mutex);
      feed().synth.Stop();
      feed().released = true;
    }
    feed().wake.notify_all();
    output->device.Close();
  }
  output.reset();
  player = Player::None;
}

ToneGenerator::ToneGenerator() : impl_(std::make_unique<Impl>()) {}

ToneGenerator::~ToneGenerator() { impl_->Shutdown(); }

void ToneGenerator::Prepare() { impl_->Start(); }

void ToneGenerator::PlayTone(int frequency_hz, float duration_ticks) {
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
  ToneFeed& feed = impl_->feed();
  {
    std::unique_lock lock(feed.mutex);
    impl_->WaitForRoom(lock);
    feed.synth.Push(Tone{TimerDivisor(frequency_hz), periods});
  }
  feed.wake.notify_one();
}

void ToneGenerator::StopSound() {
  if (impl_->player == Impl::Player::None) return;
  std::lock_guard lock(impl_->feed().mutex);
  impl_->feed().synth.Stop();
}

void ToneGenerator::Finish() { impl_->Finish(); }

}  // namespace gearflip
