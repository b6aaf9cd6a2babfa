// SPDX-License-Identifier: MIT
// The speaker: square-wave tones queued and played back to back by a player
// beside the main thread. The tone queue is the only thing the two share.
#pragma once

#include <memory>

namespace gearflip {

class ToneGenerator {
 public:
  ToneGenerator();
  // Without Finish: silence at once, and the audio device closed.
  ~ToneGenerator();
  ToneGenerator(const ToneGenerator&) = delete;
  ToneGenerator& operator=(const ToneGenerator&) = delete;

  // Loads the sound library and opens the audio device ahead of the first
  // tone, for a caller about to wait anyway; the device sleeps until a tone
  // comes. Without it the first PlayTone does the same.
  void Prepare();

  // Queues one tone of `frequency_hz` for `duration_ticks` clock ticks
  // (1/18.2 s). Raises BasicError(IllegalFunctionCall) for a frequency outside
  // 37..32767 or a duration outside [0, 65535.5). A duration of 0 stops the
  // sound and empties the queue. Waits, checking the break key (throws
  // BreakKey), while the player is more than one tone behind.
  void PlayTone(int frequency_hz, float duration_ticks);

  // Silence at once and an empty queue (before a child process runs).
  void StopSound();

  // Program end: the sound stops, after what a PC would have played by now
  // has been heard. The audio device is left to the end of the process, its
  // thread asleep, since waiting for it would only make the end late. Safe to
  // call more than once, and when no tone was ever played.
  void Finish();

 private:
  friend struct ToneGeneratorProbe;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gearflip
