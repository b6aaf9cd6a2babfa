// SPDX-License-Identifier: MIT
#include "platform/tones.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/signals.h"
#include "platform/tone_probe.h"
#include "platform/tone_synth.h"

namespace gearflip {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

constexpr int kSampleRateHz = kToneSampleRateHz;
// 10 ms: the dummy and disk drivers pace themselves in whole milliseconds.
constexpr int kBufferFrames = 480;
constexpr int kAmplitude = kToneAmplitude;
// The callback may come for two buffers in a row before the main thread runs;
// the pacing rule is judged that far ahead so the queue never runs dry.
constexpr std::int64_t kDeviceLeadFrames = 2 * kBufferFrames;
// How long the pacing wait sleeps at most before looking at the break key.
constexpr nanoseconds kBreakPoll = std::chrono::milliseconds(5);

nanoseconds SamplesToDuration(std::int64_t samples) {
  const std::int64_t per_second = 1'000'000'000;
  return nanoseconds((samples * per_second + kSampleRateHz - 1) / kSampleRateHz);
}

std::int64_t DurationToSamples(nanoseconds elapsed) {
  const std::int64_t per_second = 1'000'000'000;
  const std::int64_t ns = elapsed.count();
  return ns / per_second * kSampleRateHz + ns % per_second * kSampleRateHz / per_second;
}

// The few entry points used, looked up at the first tone so that a run that
// plays nothing never loads SDL and the ~50 libraries it pulls in.
struct SdlApi {
  decltype(&SDL_SetHint) SetHint;
  decltype(&SDL_InitSubSystem) InitSubSystem;
  decltype(&SDL_QuitSubSystem) QuitSubSystem;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
};

template <typename Fn>
bool Resolve(void* library, const char* name, Fn& fn) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) return false;
  static_assert(sizeof fn == sizeof symbol);
  std::memcpy(&fn, &symbol, sizeof fn);
  return true;
}

std::optional<SdlApi> OpenSdl() {
  // Never closed: SDL leaves thread-local destructors behind that must stay mapped.
  void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::nullopt;
  SdlApi api{};
  if (!Resolve(library, "SDL_SetHint", api.SetHint) ||
      !Resolve(library, "SDL_InitSubSystem", api.InitSubSystem) ||
      !Resolve(library, "SDL_QuitSubSystem", api.QuitSubSystem) ||
      !Resolve(library, "SDL_OpenAudioDevice", api.OpenAudioDevice) ||
      !Resolve(library, "SDL_PauseAudioDevice", api.PauseAudioDevice) ||
      !Resolve(library, "SDL_CloseAudioDevice", api.CloseAudioDevice)) {
    return std::nullopt;
  }
  return api;
}

const SdlApi* LoadSdl() {
  static const std::optional<SdlApi> api = OpenSdl();
  return api ? &*api : nullptr;
}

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
// created with every signal blocked, so SIGINT and SIGTERM always reach the
// main thread, whose handlers own the terminal.
class AllSignalsHeld {
 public:
  AllSignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  ~AllSignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  AllSignalsHeld(const AllSignalsHeld&) = delete;
  AllSignalsHeld& operator=(const AllSignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace

struct ToneGenerator::Impl {
  using Player = ToneGeneratorProbe::Player;

  Player player = Player::None;

  // The tone queue (inside the synthesiser) is the one thing the audio thread
  // shares with the main thread; the mutex makes adding and taking exclusive.
  std::mutex mutex;
  std::condition_variable rendered;
  ToneSynth synth{kSampleRateHz, kAmplitude};

  const SdlApi* sdl = nullptr;
  SDL_AudioDeviceID device = 0;
  std::vector<std::int16_t> scratch;  // the audio thread's alone

  Clock::time_point clock_origin;  // the clock player's sample 0

  static void SDLCALL Fill(void* userdata, Uint8* stream, int len);

  void Start();
  bool OpenDevice();
  void CloseDevice();
  void CatchUpClock();
  std::int64_t Lead() const { return player == Player::Device ? kDeviceLeadFrames : 0; }
  void WaitForRoom(std::unique_lock<std::mutex>& lock);
  void Finish();
};

void SDLCALL ToneGenerator::Impl::Fill(void* userdata, Uint8* stream, int len) {
  Impl& impl = *static_cast<Impl*>(userdata);
  std::size_t count = static_cast<std::size_t>(len) / sizeof(std::int16_t);
  {
    std::lock_guard lock(impl.mutex);
    while (count > 0) {
      const std::size_t chunk = std::min(count, impl.scratch.size());
      impl.synth.Render(std::span(impl.scratch.data(), chunk));
      std::memcpy(stream, impl.scratch.data(), chunk * sizeof(std::int16_t));
      stream += chunk * sizeof(std::int16_t);
      count -= chunk;
    }
  }
  impl.rendered.notify_all();
}

bool ToneGenerator::Impl::OpenDevice() {
  sdl = LoadSdl();
  if (sdl == nullptr) return false;
  QuietStderr quiet;
  if (!quiet.active()) return false;  // nowhere safe to send SDL's chatter
  AllSignalsHeld held;
  sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl->SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Gearflip");
  if (sdl->InitSubSystem(SDL_INIT_AUDIO) != 0) return false;

  SDL_AudioSpec want{};
  want.freq = kSampleRateHz;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = kBufferFrames;
  want.callback = &Impl::Fill;
  want.userdata = this;
  SDL_AudioSpec have{};
  scratch.assign(kBufferFrames, 0);
  // No changes allowed: SDL converts to whatever the hardware wants, and the
  // callback always sees 48 kHz mono in buffers of 480 frames.
  device = sdl->OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    sdl->QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  sdl->PauseAudioDevice(device, 0);
  return true;
}

void ToneGenerator::Impl::CloseDevice() {
  QuietStderr quiet;
  sdl->CloseAudioDevice(device);  // joins the audio thread: at most one buffer-time
  sdl->QuitSubSystem(SDL_INIT_AUDIO);
  device = 0;
}

void ToneGenerator::Impl::Start() {
  if (player != Player::None) return;
  if (OpenDevice()) {
    player = Player::Device;
    std::lock_guard lock(mutex);
    synth = ToneSynth(kSampleRateHz, kAmplitude, kBufferFrames);
  } else {
    // No library or no device: the same queue, kept in time by the clock, so
    // PlayTone paces the program exactly as if the tones were heard.
    player = Player::Clock;
    clock_origin = Clock::now();
  }
}

void ToneGenerator::Impl::CatchUpClock() {
  const std::int64_t due = DurationToSamples(Clock::now() - clock_origin);
  synth.Skip(due - synth.Position());
}

void ToneGenerator::Impl::WaitForRoom(std::unique_lock<std::mutex>& lock) {
  for (;;) {
    if (player == Player::Clock) CatchUpClock();
    if (!synth.MustWait(Lead())) return;
    if (signals::BreakPending()) throw BreakKey{};
    nanoseconds slice = kBreakPoll;
    if (player == Player::Clock) slice = std::min(slice, SamplesToDuration(synth.SamplesUntilRelease(0)));
    rendered.wait_for(lock, slice);
  }
}

void ToneGenerator::Impl::Finish() {
  if (player == Player::None) return;
  if (player == Player::Device) {
    // What a PC would have played by now is still in the lead: let the
    // callback reach it (bounded, should the device stall), then cut the rest
    // as the program end does on a PC.
    std::unique_lock lock(mutex);
    const std::int64_t due = synth.Position() + Lead();
    const Clock::time_point deadline = Clock::now() + SamplesToDuration(Lead() + kBufferFrames);
    while (!synth.Idle() && synth.Position() < due) {
      if (rendered.wait_until(lock, deadline) == std::cv_status::timeout) break;
    }
    synth.Stop();
    lock.unlock();
    // Closing discards what SDL and the driver still hold: give it time to be heard.
    std::this_thread::sleep_for(SamplesToDuration(2 * kBufferFrames));
    CloseDevice();
  }
  player = Player::None;
  synth = ToneSynth(kSampleRateHz, kAmplitude);
}

ToneGenerator::ToneGenerator() : impl_(std::make_unique<Impl>()) {}

ToneGenerator::~ToneGenerator() { Finish(); }

void ToneGenerator::PlayTone(int frequency_hz, float duration_ticks) {
  if (frequency_hz < 37 || frequency_hz > 32767 || !(duration_ticks >= 0.0f && duration_ticks < 65535.5f)) {
    throw BasicError(ErrorCode::IllegalFunctionCall, "PlayTone");
  }
  if (duration_ticks == 0.0f) {
    StopSound();
    return;
  }
  const int periods = TonePeriods(duration_ticks);
  if (periods == 0) return;
  impl_->Start();
  std::unique_lock lock(impl_->mutex);
  impl_->WaitForRoom(lock);
  impl_->synth.Push(Tone{TimerDivisor(frequency_hz), periods});
}

void ToneGenerator::StopSound() {
  if (impl_->player == Impl::Player::None) return;
  std::lock_guard lock(impl_->mutex);
  impl_->synth.Stop();
}

void ToneGenerator::Finish() { impl_->Finish(); }

ToneGeneratorProbe::Player ToneGeneratorProbe::Kind(const ToneGenerator& tones) { return tones.impl_->player; }

std::size_t ToneGeneratorProbe::TonesWaiting(ToneGenerator& tones) {
  ToneGenerator::Impl& impl = *tones.impl_;
  std::lock_guard lock(impl.mutex);
  if (impl.player == Player::Clock) impl.CatchUpClock();
  return impl.synth.TonesWaiting(impl.Lead());
}

bool ToneGeneratorProbe::Idle(ToneGenerator& tones) {
  ToneGenerator::Impl& impl = *tones.impl_;
  std::lock_guard lock(impl.mutex);
  if (impl.player == Player::Clock) impl.CatchUpClock();
  return impl.synth.Idle();
}

}  // namespace gearflip
