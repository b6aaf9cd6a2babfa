// SPDX-License-Identifier: MIT
// The machine's sound output, as the tone player needs it: one stream of
// 16-bit mono samples, pulled a buffer at a time by a thread of the device's
// own, which calls RenderTones for every buffer. Each platform implements
// AudioDevice in its own folder; nothing here names a system header.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace gearflip {

// The tone queue that the device's thread and the main thread share; defined
// by the tone player.
class ToneFeed;

// Fills `count` samples at `out` from the feed. Called by the device's thread
// only, once per buffer. It may block: while nothing is queued, and for good
// once the program's end has been played out, so a device must never wait
// for this thread to return when the program ends.
void RenderTones(ToneFeed& feed, std::int16_t* out, std::size_t count);

// What an open device does with the samples it is given.
struct AudioFormat {
  int sample_rate_hz = 0;
  // Samples in each buffer that RenderTones is asked for.
  int buffer_frames = 0;
  // When the device asks for a buffer, how many samples it already holds
  // that are not heard yet: 0 for a device that writes them away (a file, or
  // nothing), about two buffers for a sound card.
  int held_frames = 0;
  // Whether the device asks for each buffer when its time comes, as a sound
  // card does. One that keeps no time of its own asks at least as often, and
  // RenderTones holds each buffer back until the clock reaches it.
  bool keeps_time = true;
};

// A system without threads (a page): the tone player's waits cannot block
// on the feed, where no other thread would ever wake them, and sleep through
// the platform instead, which lets the page run meanwhile.
#if defined(__EMSCRIPTEN__)
inline constexpr bool kToneWaitsSleep = true;
#else
inline constexpr bool kToneWaitsSleep = false;
#endif
// Defined by the platforms without threads only: the sleep, and the sound
// output that takes the samples the tone player renders as they fall due,
// the first of them sample `position` of the stream since the player began.
void SleepWithoutThreads(std::chrono::nanoseconds span);
void PlayWithoutThreads(const std::int16_t* samples, std::size_t count, std::int64_t position);

class AudioDevice {
 public:
  AudioDevice();
  // Closes the device if it is open.
  ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  // Loads the sound library if needed and opens the default output at
  // `sample_rate_hz`, its thread pulling from `feed` until Close. False, with
  // nothing to undo, when there is no library or no device. What the library
  // prints meanwhile never reaches the terminal, and its threads never take
  // the signals that the main thread handles.
  bool Open(ToneFeed& feed, int sample_rate_hz);

  bool IsOpen() const;
  AudioFormat Format() const;

  // Stops the device's thread and waits for it: the feed must have let any
  // blocked RenderTones return first. Not for the program's end, which leaves
  // the device as it is.
  void Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gearflip
