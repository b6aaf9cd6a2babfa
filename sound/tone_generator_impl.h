// SPDX-License-Identifier: MIT
// Inside a ToneGenerator: which player it runs and where its tones go.
// Shared by the generator and what the tests look through.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/audio_device.h"
#include "sound/clock_player.h"
#include "sound/tone_outputs.h"
#include "sound/tone_generator.h"

namespace gearflip {

struct ToneGenerator::Impl {
  // None until the first tone; Device with an audio device; Clock with none.
  enum class Player { None, Device, Clock };

  Player player = Player::None;
  std::unique_ptr<ToneOutput> output;  // the feed, and the device if it opened
  AudioFormat format;
  ClockPlayer clock;  // when no device opened

  ToneFeed& feed() { return output->feed; }
  void Start();
  // The queue as it stands now: for the clock player, caught up first.
  void CatchUp() {
    if (player != Player::Clock) return;
    if constexpr (kToneWaitsSleep) {
      PlayDue();
    } else {
      clock.CatchUp(feed().synth);
    }
  }
  // Renders the next `count` samples and hands them to the platform.
  void RenderAndPlay(std::int64_t count);
  // Without threads: what the clock says is due is rendered and handed to
  // the platform, which plays it a little later, in order and without gaps.
  void PlayDue();
  void PlayTheRest();
  // The callback may come for two buffers in a row before the main thread
  // runs; the pacing rule is judged that far ahead so the queue never runs dry.
  // Without threads, the clock player is judged ahead too: a page's timers
  // wake late by a few milliseconds, and by more when it is busy, and the
  // tones queued that far ahead keep the stream from running dry meanwhile.
  std::int64_t Lead() const {
    if (player == Player::Device) return 2 * std::int64_t{format.buffer_frames};
    if constexpr (kToneWaitsSleep) return kToneSampleRateHz / 10;
    return 0;
  }
  void WaitForRoom(std::unique_lock<std::mutex>& lock);
  void Finish();
  void Shutdown();
};

}  // namespace gearflip
