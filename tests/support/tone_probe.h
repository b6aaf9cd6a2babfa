// SPDX-License-Identifier: MIT
// What the tests may look at inside a ToneGenerator: which player it runs and
// how its queue stands. The program itself never needs this; it reaches
// inside as the generator's friend.
#pragma once

#include <cstddef>

#include "sound/tone_generator_impl.h"

namespace gearflip {

struct ToneGeneratorProbe {
  using Player = ToneGenerator::Impl::Player;

  static Player Kind(const ToneGenerator& tones);

  // Tones queued and not yet started, as the pacing rule counts them.
  static std::size_t TonesWaiting(ToneGenerator& tones);

  // Nothing sounding and nothing queued.
  static bool Idle(ToneGenerator& tones);

  // Wakes the devices that Finish left asleep for the end of the process and
  // closes them, so that a test process can open another.
  static void CloseDevicesLeftToTheEnd();
};

}  // namespace gearflip
