// SPDX-License-Identifier: MIT
// The hand-off between the main thread, which queues tones, and the audio
// device's thread, which renders them (RenderTones, declared with the
// device): the tone queue inside the synthesiser, and what the two threads
// tell each other about it. The mutex makes adding and taking exclusive.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "sound/sample_time.h"
#include "sound/tone_synth.h"

namespace gearflip {

class ToneFeed {
 public:
  std::mutex mutex;
  std::condition_variable wake;      // to the device's thread: tones, the end, or release
  std::condition_variable rendered;  // to the main thread: a buffer done, or parked for the end
  ToneSynth synth{kToneSampleRateHz, kToneAmplitude};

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
  ToneClock::time_point clock_origin;
  std::int64_t origin_position = 0;
};

}  // namespace gearflip
