// SPDX-License-Identifier: MIT
// Samples of the tone stream and the time they take, both ways, rounded so
// that a wait never ends before its samples are due.
#pragma once

#include <chrono>
#include <cstdint>

#include "sound/tone_synth.h"

namespace gearflip {

using ToneClock = std::chrono::steady_clock;

// How long `samples` take to play, rounded up.
inline std::chrono::nanoseconds SamplesToDuration(std::int64_t samples) {
  const std::int64_t per_second = 1'000'000'000;
  return std::chrono::nanoseconds((samples * per_second + kToneSampleRateHz - 1) / kToneSampleRateHz);
}

// How many samples are due after `elapsed`, rounded down.
inline std::int64_t DurationToSamples(std::chrono::nanoseconds elapsed) {
  const std::int64_t per_second = 1'000'000'000;
  const std::int64_t ns = elapsed.count();
  return ns / per_second * kToneSampleRateHz + ns % per_second * kToneSampleRateHz / per_second;
}

}  // namespace gearflip
