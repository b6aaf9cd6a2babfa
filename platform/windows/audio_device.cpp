// SPDX-License-Identifier: MIT
// The audio device on Windows: the default waveOut output. A thread of ours
// keeps a few buffers queued with the device, rendering the next one from
// the tone feed each time the device hands one back; the device reports that
// through an event, so the thread sleeps in between.
#include "platform/audio_device.h"

#include <windows.h>
#include <mmsystem.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace gearflip {
namespace {

// 20 ms at 48 kHz, three of them queued: the system's own mixer adds its
// latency on top, and a thread woken a little late still finds one buffer
// playing and one waiting.
constexpr int kBufferFrames = 960;
constexpr std::size_t kBuffers = 3;
// The feed is judged two buffers ahead: never render more than two in a row.
constexpr int kMostInARow = 2;

}  // namespace

struct AudioDevice::Impl {
  HWAVEOUT wave = nullptr;
  HANDLE done = nullptr;  // set by the device whenever it hands a buffer back
  ToneFeed* feed = nullptr;
  AudioFormat format;
  std::array<std::vector<std::int16_t>, kBuffers> samples;
  std::array<WAVEHDR, kBuffers> headers{};
  std::array<bool, kBuffers> queued{};
  std::atomic<bool> stopping{false};
  std::thread thread;
  bool fine_timer = false;

  // Renders buffer `k` and hands it to the device; false once the device
  // takes no more.
  bool Queue(std::size_t k) {
    RenderTones(*feed, samples[k].data(), samples[k].size());
    if (stopping) return false;
    headers[k].dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
    if (waveOutWrite(wave, &headers[k], sizeof(WAVEHDR)) != MMSYSERR_NOERROR) return false;
    queued[k] = true;
    return true;
  }

  void Run() {
    // Two to start: the device plays one while the next waits.
    bool playing = true;
    for (std::size_t k = 0; playing && k < static_cast<std::size_t>(kMostInARow); ++k) playing = Queue(k);
    while (playing && !stopping) {
      WaitForSingleObject(done, INFINITE);
      int rendered = 0;
      for (std::size_t k = 0; playing && k < kBuffers && rendered < kMostInARow && !stopping; ++k) {
        if (queued[k] && (headers[k].dwFlags & WHDR_DONE) == 0) continue;
        queued[k] = false;
        playing = Queue(k);
        ++rendered;
      }
    }
    // A device that failed (unplugged, say) still takes the tones away in
    // their time, silently, so the program never waits for it in vain.
    while (!stopping) {
      RenderTones(*feed, samples[0].data(), samples[0].size());
      if (!stopping) WaitForSingleObject(done, static_cast<DWORD>(kBufferFrames * 1000 / format.sample_rate_hz));
    }
  }
};

AudioDevice::AudioDevice() : impl_(std::make_unique<Impl>()) {}

AudioDevice::~AudioDevice() {
  Close();
  if (impl_->fine_timer) timeEndPeriod(1);
}

bool AudioDevice::IsOpen() const { return impl_->wave != nullptr; }

AudioFormat AudioDevice::Format() const { return impl_->format; }

bool AudioDevice::Open(ToneFeed& feed, int sample_rate_hz) {
  if (IsOpen()) return true;
  Impl& d = *impl_;
  // The tone player's waits, with a device or by the clock, are a few
  // milliseconds long; the system's default timer tick is 15.6.
  if (!d.fine_timer) d.fine_timer = timeBeginPeriod(1) == TIMERR_NOERROR;
  WAVEFORMATEX wf{};
  wf.wFormatTag = WAVE_FORMAT_PCM;
  wf.nChannels = 1;
  wf.nSamplesPerSec = static_cast<DWORD>(sample_rate_hz);
  wf.wBitsPerSample = 16;
  wf.nBlockAlign = static_cast<WORD>(wf.nChannels * wf.wBitsPerSample / 8);
  wf.nAvgBytesPerSec = wf.nSamplesPerSec * wf.nBlockAlign;
  d.done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (d.done == nullptr) return false;
  // The device signals an event, not a function of ours; the system's mixer
  // converts to whatever the hardware takes.
  if (waveOutOpen(&d.wave, WAVE_MAPPER, &wf, reinterpret_cast<DWORD_PTR>(d.done), 0, CALLBACK_EVENT) !=
      MMSYSERR_NOERROR) {
    d.wave = nullptr;
    CloseHandle(d.done);
    d.done = nullptr;
    return false;
  }
  for (std::size_t k = 0; k < kBuffers; ++k) {
    d.samples[k].assign(kBufferFrames, 0);
    WAVEHDR& h = d.headers[k];
    h = WAVEHDR{};
    h.lpData = reinterpret_cast<LPSTR>(d.samples[k].data());
    h.dwBufferLength = static_cast<DWORD>(d.samples[k].size() * sizeof(std::int16_t));
    waveOutPrepareHeader(d.wave, &h, sizeof(WAVEHDR));
  }
  d.feed = &feed;
  d.format.sample_rate_hz = sample_rate_hz;
  d.format.buffer_frames = kBufferFrames;
  d.format.held_frames = static_cast<int>(kBuffers - 1) * kBufferFrames;
  d.format.keeps_time = true;
  d.stopping = false;
  d.thread = std::thread([&d] { d.Run(); });
  return true;
}

void AudioDevice::Close() {
  if (!IsOpen()) return;
  Impl& d = *impl_;
  // The feed has been released: a RenderTones under way returns at once.
  d.stopping = true;
  SetEvent(d.done);
  if (d.thread.joinable()) d.thread.join();
  waveOutReset(d.wave);  // hands every queued buffer back, unplayed
  for (WAVEHDR& h : d.headers) waveOutUnprepareHeader(d.wave, &h, sizeof(WAVEHDR));
  waveOutClose(d.wave);
  CloseHandle(d.done);
  d.wave = nullptr;
  d.done = nullptr;
  d.queued = {};
}

}  // namespace gearflip
