// SPDX-License-Identifier: MIT
#include "sound/clock_player.h"

namespace gearflip {

// Skips the synth ahead to the sample the clock has reached since Start.
void ClockPlayer::CatchUp(ToneSynth& synth) const {
  const std::int64_t due = DurationToSamples(ToneClock::now() - origin_);
  synth.Skip(due - synth.Position());
}

}  // namespace gearflip
