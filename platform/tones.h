// SPDX-License-Identifier: MIT
// The speaker: square-wave tones queued and played back to back by a player
// beside the main thread. The tone queue is the only thing the two share.
#pragma once

#include <memory>

namespace gearflip {

class ToneGenerator {
 public:
  ToneGenerator();
  ~ToneGenerator();
  ToneGenerator(const ToneGenerator&) = delete;
  ToneGenerator& operator=(const ToneGenerator&) = delete;

  // Queues one tone of `frequency_hz` for `duration_ticks` clock ticks
  // (1/18.2 s). Raises BasicError(IllegalFunctionCall) for a frequency outside
  // 37..32767 or a duration outside [0, 65535.5). A duration of 0 stops the
  // sound and empties the queue. Waits, checking the break key (throws
  // BreakKey), while the player is more than one tone behind.
  void PlayTone(int frequency_hz, float duration_ticks);

  // Silence at once and an empty queue (before a child process runs).
  void StopSound();

  // Program end: stops the sound and lets the audio device go. Safe to call
  // more than once, and when no tone was ever played.
  void Finish();

 private:
  friend struct ToneGeneratorProbe;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gearflip
