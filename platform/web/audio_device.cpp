// SPDX-License-Identifier: MIT
// The page has no thread to pull a device's buffers: the tone player keeps
// the show in time by the clock, its waits sleeping through the page, and
// hands over the samples as they fall due; the page plays them through
// WebAudio, or drops them where it has no audio.
#include "platform/audio_device.h"

#include <emscripten.h>

#include "platform/web/host.h"

EM_JS(void, gearflip_play_samples, (const std::int16_t* samples, int count, double position), {
  Module.host.playSamples(HEAP16.slice(samples >> 1, (samples >> 1) + count), position);
});

namespace gearflip {

struct AudioDevice::Impl {};

AudioDevice::AudioDevice() = default;
AudioDevice::~AudioDevice() = default;
bool AudioDevice::Open(ToneFeed&, int) { return false; }
bool AudioDevice::IsOpen() const { return false; }
AudioFormat AudioDevice::Format() const { return {}; }
void AudioDevice::Close() {}

void SleepWithoutThreads(std::chrono::nanoseconds span) {
  // Rounded up, so a wait never ends before its time.
  const auto ms = (span.count() + 999'999) / 1'000'000;
  web::SleepMs(static_cast<int>(ms));
}

void PlayWithoutThreads(const std::int16_t* samples, std::size_t count, std::int64_t position) {
  if (count > 0) gearflip_play_samples(samples, static_cast<int>(count), static_cast<double>(position));
}

}  // namespace gearflip
