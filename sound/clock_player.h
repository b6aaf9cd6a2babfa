// SPDX-License-Identifier: MIT
// The player for a machine with no sound device: the same tone queue, kept
// in time by the clock alone, so that the program is paced exactly as if
// the tones were heard.
#pragma once

#include <chrono>

#include "sound/sample_time.h"
#include "sound/tone_synth.h"

namespace gearflip {

class ClockPlayer {
 public:
  // Sample 0 is now.
  void Start() { origin_ = ToneClock::now(); }
  // Lets go of what a PC would have played by now; every look at the queue
  // comes after it.
  void CatchUp(ToneSynth& synth) const;
  // How many samples a PC would have played by now.
  std::int64_t Due() const { return DurationToSamples(ToneClock::now() - origin_); }
  // How long until the pacing rule lets the next tone in, judged now (and
  // `lead_samples` ahead).
  std::chrono::nanoseconds UntilRoom(const ToneSynth& synth, std::int64_t lead_samples = 0) const {
    return SamplesToDuration(synth.SamplesUntilRelease(lead_samples));
  }

 private:
  ToneClock::time_point origin_;
};

}  // namespace gearflip
