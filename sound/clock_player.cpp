// SPDX-License-Identifier: MIT
#include "sound/clock_player.h"

namespace gearflip {

void ClockPlayer::CatchUp(ToneSynth& synth) const {
  synth.Skip(Due() - synth.Position());
}

}  // namespace gearflip
