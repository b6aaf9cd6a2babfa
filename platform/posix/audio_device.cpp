// SPDX-License-Identifier: MIT
// The audio device on Linux: SDL2's default output (or the driver named by
// SDL_AUDIODRIVER), opened through the library loaded on demand.
#include "platform/audio_device.h"

#include <fcntl.h>
#include <signal.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/posix/sdl_library.h"

namespace gearflip {
namespace {

// 10.7 ms at 48 kHz, a power of two, which SDL gives some drivers in any
// case (asking for another size puts a converter between the two that takes
// buffers in bursts). The dummy and disk drivers sleep the buffer-time in
// whole milliseconds, 10, and a little more as the system's timers go: with
// the buffer most of a millisecond longer they always ask early, and the
// feed holds each buffer to the clock.
constexpr int kBufferFrames = 512;

// libasound and SDL's disk driver write straight to fd 2, which is the
// user's screen: point it at /dev/null while audio starts and stops.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_ < 0) return;
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, STDERR_FILENO) < 0) {
      if (null >= 0) close(null);
      close(saved_);
      saved_ = -1;
      return;
    }
    close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

  bool active() const { return saved_ >= 0; }

 private:
  int saved_ = -1;
};

// Threads inherit the signal mask: SDL's audio (and hotplug) threads are
// created with every signal blocked that comes from outside, so SIGINT and
// SIGTERM always reach the main thread, whose handlers own the terminal. A
// fault in one of them stays unblocked: blocked, the kernel would end the
// process on the spot, with no handler to put the terminal back first.
class AllSignalsHeld {
 public:
  AllSignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&all, sig);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  ~AllSignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  AllSignalsHeld(const AllSignalsHeld&) = delete;
  AllSignalsHeld& operator=(const AllSignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

// Threads inherit the timer slack too. The dummy and disk drivers pace each
// buffer with a sleep, and the holds of the feed are sleeps too; the audio
// thread gets the finest slack instead of the default 50 us on each.
class FineTimerSlack {
 public:
#if defined(__linux__)
  FineTimerSlack() : saved_(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)) {
    if (saved_ > 0) prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0);
  }
  ~FineTimerSlack() {
    if (saved_ > 0) prctl(PR_SET_TIMERSLACK, saved_, 0, 0, 0);
  }
#else
  FineTimerSlack() : saved_(0) {}
#endif
  FineTimerSlack(const FineTimerSlack&) = delete;
  FineTimerSlack& operator=(const FineTimerSlack&) = delete;

 private:
  int saved_;
};

// Drivers that are done with a buffer once they have taken it: what they
// were given is as good as heard, and they keep no time but their sleeps.
bool WritesAway(const char* driver) {
  if (driver == nullptr) return false;
  const std::string_view name(driver);
  return name == "disk" || name == "dummy";
}

}  // namespace

struct AudioDevice::Impl {
  const posix::SdlLibrary* sdl = nullptr;
  SDL_AudioDeviceID device = 0;
  ToneFeed* feed = nullptr;
  AudioFormat format;
  std::vector<std::int16_t> scratch;  // the audio thread's alone

  static void SDLCALL Fill(void* userdata, Uint8* stream, int len);
};

void SDLCALL AudioDevice::Impl::Fill(void* userdata, Uint8* stream, int len) {
  Impl& impl = *static_cast<Impl*>(userdata);
  std::size_t count = static_cast<std::size_t>(len) / sizeof(std::int16_t);
  while (count > 0) {
    const std::size_t chunk = std::min(count, impl.scratch.size());
    RenderTones(*impl.feed, impl.scratch.data(), chunk);
    std::memcpy(stream, impl.scratch.data(), chunk * sizeof(std::int16_t));
    stream += chunk * sizeof(std::int16_t);
    count -= chunk;
  }
}

AudioDevice::AudioDevice() : impl_(std::make_unique<Impl>()) {}

AudioDevice::~AudioDevice() { Close(); }

bool AudioDevice::IsOpen() const { return impl_->device != 0; }

AudioFormat AudioDevice::Format() const { return impl_->format; }

bool AudioDevice::Open(ToneFeed& feed, int sample_rate_hz) {
  if (IsOpen()) return true;
  const posix::SdlLibrary* sdl = posix::LoadSdl();
  if (sdl == nullptr) return false;
  QuietStderr quiet;
  if (!quiet.active()) return false;  // nowhere safe to send SDL's chatter
  AllSignalsHeld held;
  sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl->SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Gearflip");
  if (sdl->InitSubSystem(SDL_INIT_AUDIO) != 0) return false;

  impl_->sdl = sdl;
  impl_->feed = &feed;
  impl_->scratch.assign(kBufferFrames, 0);
  SDL_AudioSpec want{};
  want.freq = sample_rate_hz;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = kBufferFrames;
  want.callback = &Impl::Fill;
  want.userdata = impl_.get();
  SDL_AudioSpec have{};
  {
    FineTimerSlack slack;
    // No changes allowed: SDL converts to whatever the hardware wants, and the
    // callback always sees the rate asked for, mono, in buffers of 512 frames.
    impl_->device = sdl->OpenAudioDevice(nullptr, 0, &want, &have, 0);
  }
  if (impl_->device == 0) {
    // Shut down again, though it waits for SDL's hot-plug thread to end (up
    // to one of its 100 ms sleeps): left running, that thread wakes ten
    // times a second for as long as a screen waits for its key.
    sdl->QuitSubSystem(SDL_INIT_AUDIO);
    impl_->sdl = nullptr;
    impl_->feed = nullptr;
    return false;
  }
  impl_->format.sample_rate_hz = sample_rate_hz;
  impl_->format.buffer_frames = kBufferFrames;
  const bool writes_away = WritesAway(sdl->GetCurrentAudioDriver());
  impl_->format.held_frames = writes_away ? 0 : 2 * kBufferFrames;
  impl_->format.keeps_time = !writes_away;
  sdl->PauseAudioDevice(impl_->device, 0);
  return true;
}

void AudioDevice::Close() {
  if (!IsOpen()) return;
  QuietStderr quiet;
  impl_->sdl->CloseAudioDevice(impl_->device);  // joins the audio thread
  impl_->sdl->QuitSubSystem(SDL_INIT_AUDIO);
  impl_->device = 0;
}

}  // namespace gearflip
