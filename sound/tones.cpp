// SPDX-License-Identifier: MIT
#include "sound/tones.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "platform/audio_device.h"
#include "console/errors.h"
#include "platform/signals.h"
#include "sound/tone_probe.h"
#include "sound/tone_synth.h"

namespace gearflip {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

constexpr int kSampleRateHz = kToneSampleRateHz;
constexpr int kAmplitude = kToneAmplitude;
// How long the pacing wait sleeps at most before looking at the break key.
constexpr nanoseconds kBreakPoll = std::chrono::milliseconds(5);

nanoseconds SamplesToDuration(std::int64_t samples) {
  const std::int64_t per_second = 1'000'000'000;
  return nanoseconds((samples * per_second + kSampleRateHz - 1) / kSampleRateHz);
}

std::int64_t DurationToSamples(nanoseconds elapsed) {
  const std::int64_t per_second = 1'000'000'000;
  const std::int64_t ns = elapsed.count();
  return ns / per_second * kSampleRateHz + ns % per_second * kSampleRateHz / per_second;
}

}  // namespace

// The tone queue (inside the synthesiser) and what the device's thread and
// the main thread tell each other about it; the mutex makes adding and
// taking exclusive.
class ToneFeed {
 public:
  std::mutex mutex;
  std::condition_variable wake;      // to the device's thread: tones, the end, or release
  std::condition_variable rendered;  // to the main thread: a buffer done, or parked for the end
  ToneSynth synth{kSampleRateHz, kAmplitude};

  // The program's end: once the render has reached end_position the device's
  // thread parks for good.
  bool ending = false;
  std::int64_t end_position = 0;
  bool parked_for_end = false;
  // The device is about to be closed: never block again.
  bool released = false;

  // For a device that keeps no time: buffer by buffer, the clock decides
  // when each may go, counted from the first after silence.
  bool hold_to_clock = false;
  bool after_silence = true;
  Clock::time_point clock_origin;
  std::int64_t origin_position = 0;
};

// The device's thread sleeps here while nothing is queued, so an open device
// that plays nothing costs no wake-ups. Tones that follow silence start only
// once they fill the buffer, or a buffer-time after the first of them came:
// a buffer taken between the first push of a sequence and the next would
// hold one tone and then a gap. For a device that keeps no time, each buffer
// waits here for its moment.
void RenderTones(ToneFeed& feed, std::int16_t* out, std::size_t count) {
  std::unique_lock lock(feed.mutex);
  Clock::time_point start_by = Clock::time_point::max();  // none yet
  for (;;) {
    if (feed.released) break;
    if (feed.ending) {
      if (feed.synth.Position() < feed.end_position) break;
      feed.parked_for_end = true;
      feed.rendered.notify_all();
      feed.wake.wait(lock);
      continue;
    }
    if (feed.synth.Sounding()) break;
    if (feed.synth.Idle()) {
      start_by = Clock::time_point::max();
      feed.after_silence = true;
      feed.wake.wait(lock);
      continue;
    }
    if (feed.synth.SamplesQueued() >= static_cast<std::int64_t>(count)) break;
    if (start_by == Clock::time_point::max()) start_by = Clock::now() + SamplesToDuration(static_cast<std::int64_t>(count));
    if (feed.wake.wait_until(lock, start_by) == std::cv_status::timeout) break;
  }
  if (feed.hold_to_clock) {
    if (feed.after_silence) {
      feed.after_silence = false;
      feed.clock_origin = Clock::now();
      feed.origin_position = feed.synth.Position();
    } else {
      // Absolute times, so a late wake-up is made up for by the next buffers.
      const Clock::time_point due = feed.clock_origin + SamplesToDuration(feed.synth.Position() - feed.origin_position);
      while (!feed.released && Clock::now() < due) feed.wake.wait_until(lock, due);
    }
  }
  feed.synth.Render(std::span(out, count));
  lock.unlock();
  feed.rendered.notify_all();
}

namespace {

// The feed, and the device whose thread pulls from it (or none, for the
// clock player). The device goes first: its thread must stop before the feed.
struct Output {
  ToneFeed feed;
  AudioDevice device;
};

// Devices whose thread the program's end left parked in RenderTones: they
// and their feeds must outlive every destructor, so they are kept here,
// reachable, and never freed.
std::vector<std::unique_ptr<Output>>& LeftToTheEnd() {
  static auto* kept = new std::vector<std::unique_ptr<Output>>;
  return *kept;
}

}  // namespace

struct ToneGenerator::Impl {
  using Player = ToneGeneratorProbe::Player;

  Player player = Player::None;
  std::unique_ptr<Output> output;  // the feed, and the device if it opened
  AudioFormat format;
  Clock::time_point clock_origin;  // the clock player's sample 0

  ToneFeed& feed() { return output->feed; }
  void Start();
  void CatchUpClock();
  // The callback may come for two buffers in a row before the main thread
  // runs; the pacing rule is judged that far ahead so the queue never runs dry.
  std::int64_t Lead() const { return player == Player::Device ? 2 * std::int64_t{format.buffer_frames} : 0; }
  void WaitForRoom(std::unique_lock<std::mutex>& lock);
  void Finish();
  void Shutdown();
};

void ToneGenerator::Impl::Start() {
  if (player != Player::None) return;
  output = std::make_unique<Output>();
  if (output->device.Open(output->feed, kSampleRateHz)) {
    player = Player::Device;
    format = output->device.Format();
    std::lock_guard lock(output->feed.mutex);
    output->feed.hold_to_clock = !format.keeps_time;
  } else {
    // No library or no device: the same queue, kept in time by the clock, so
    // PlayTone paces the program exactly as if the tones were heard.
    player = Player::Clock;
    clock_origin = Clock::now();
  }
}

void ToneGenerator::Impl::CatchUpClock() {
  const std::int64_t due = DurationToSamples(Clock::now() - clock_origin);
  feed().synth.Skip(due - feed().synth.Position());
}

void ToneGenerator::Impl::WaitForRoom(std::unique_lock<std::mutex>& lock) {
  ToneSynth& synth = feed().synth;
  for (;;) {
    if (player == Player::Clock) CatchUpClock();
    if (!synth.MustWait(Lead())) return;
    if (signals::BreakPending()) throw BreakKey{};
    nanoseconds slice = kBreakPoll;
    if (player == Player::Clock) slice = std::min(slice, SamplesToDuration(synth.SamplesUntilRelease(0)));
    feed().rendered.wait_for(lock, slice);
  }
}

void ToneGenerator::Impl::Finish() {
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
    const Clock::time_point deadline = Clock::now() + SamplesToDuration(left + 2 * std::int64_t{format.buffer_frames});
    while (!f.parked_for_end) {
      if (f.rendered.wait_until(lock, deadline) == std::cv_status::timeout) break;
    }
    lock.unlock();
    LeftToTheEnd().push_back(std::move(output));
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

ToneGeneratorProbe::Player ToneGeneratorProbe::Kind(const ToneGenerator& tones) { return tones.impl_->player; }

std::size_t ToneGeneratorProbe::TonesWaiting(ToneGenerator& tones) {
  ToneGenerator::Impl& impl = *tones.impl_;
  if (impl.player == Player::None) return 0;
  std::lock_guard lock(impl.feed().mutex);
  if (impl.player == Player::Clock) impl.CatchUpClock();
  return impl.feed().synth.TonesWaiting(impl.Lead());
}

bool ToneGeneratorProbe::Idle(ToneGenerator& tones) {
  ToneGenerator::Impl& impl = *tones.impl_;
  if (impl.player == Player::None) return true;
  std::lock_guard lock(impl.feed().mutex);
  if (impl.player == Player::Clock) impl.CatchUpClock();
  return impl.feed().synth.Idle();
}

void ToneGeneratorProbe::CloseDevicesLeftToTheEnd() {
  for (std::unique_ptr<Output>& output : LeftToTheEnd()) {
    {
      std::lock_guard lock(output->feed.mutex);
      output->feed.released = true;
    }
    output->feed.wake.notify_all();
    output->device.Close();
  }
  LeftToTheEnd().clear();
}

}  // namespace gearflip
