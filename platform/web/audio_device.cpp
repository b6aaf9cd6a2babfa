// SPDX-License-Identifier: MIT
// The page has no thread to pull a device's buffers: the tone player keeps
// the show in time by the clock, its waits sleeping through the page.
#include "platform/audio_device.h"

#include "platform/web/host.h"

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

}  // namespace gearflip
