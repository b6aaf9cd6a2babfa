// SPDX-License-Identifier: MIT
// The tone generator as the program uses it: argument checks, the pacing, the
// break key, the player with no device, and the closing show's tone sweeps
// captured through SDL's own disk audio driver and measured sample by sample.
#include "sound/tone_generator.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/endings.h"
#include "common/errors.h"
#include "platform/signals.h"
#include "support/tone_probe.h"
#include "sound/tone_synth.h"
#include "support/files.h"
#include "support/pc_timer_model.h"

namespace gearflip {
namespace {

using Player = ToneGeneratorProbe::Player;

constexpr double kSamplesPerPeriod = 2048.0 * kToneSampleRateHz / kTimerHz;
constexpr double kPeriodSeconds = 2048.0 / kTimerHz;

using Played = ShowTone;

// The closing show's sweeps as the rules give them, written out here: ten
// rising by 10 Hz from 100..300 up to 1000..1200 Hz at 0.06 ticks, then
// twelve passes falling by 200 Hz from 4000 to 200 Hz at 0.05 ticks.
std::vector<Played> SweepsByTheRules() {
  std::vector<Played> tones;
  for (int sweep = 0; sweep < 10; ++sweep) {
    for (int step = 0; step <= 20; ++step) tones.push_back({100 * (sweep + 1) + 10 * step, 0.06f});
  }
  for (int pass = 0; pass < 12; ++pass) {
    for (int step = 0; step < 20; ++step) tones.push_back({4000 - 200 * step, 0.05f});
  }
  return tones;
}

// Sets (or, with nullptr, removes) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// No audio driver of that name exists, so SDL (if present) cannot start and
// the generator falls back to the player kept in time by the clock.
class ToneGeneratorClockTest : public testing::Test {
 protected:
  ScopedEnv no_driver_{"SDL_AUDIODRIVER", "gearflip-no-such-driver"};
};

struct BadCall {
  int frequency_hz;
  float ticks;
};

TEST_F(ToneGeneratorClockTest, OutOfRangeIsIllegalFunctionCallAndPlaysNothing) {
  const BadCall bad[] = {
      {36, 1.0f},
      {32768, 1.0f},
      {0, 1.0f},
      {-440, 1.0f},
      {440, -0.01f},
      {440, 65535.5f},
      {440, std::numeric_limits<float>::infinity()},
      {440, std::numeric_limits<float>::quiet_NaN()},
  };
  ToneGenerator tones;
  for (const BadCall& call : bad) {
    SCOPED_TRACE(testing::Message() << call.frequency_hz << " Hz, " << call.ticks << " ticks");
    try {
      tones.PlayTone(call.frequency_hz, call.ticks);
      ADD_FAILURE() << "no error";
    } catch (const BasicError& e) {
      EXPECT_EQ(e.code, ErrorCode::IllegalFunctionCall);
      EXPECT_EQ(e.where, "PlayTone");
    }
  }
  EXPECT_EQ(ToneGeneratorProbe::Kind(tones), Player::None);

  // With tones already queued, a refused call leaves them as they were.
  tones.PlayTone(440, 1.0f);
  tones.PlayTone(440, 20.0f);  // over a second: still sounding whatever the load
  const std::size_t waiting = ToneGeneratorProbe::TonesWaiting(tones);
  EXPECT_THROW(tones.PlayTone(36, 1.0f), BasicError);
  EXPECT_THROW(tones.PlayTone(440, 70000.0f), BasicError);
  EXPECT_LE(ToneGeneratorProbe::TonesWaiting(tones), waiting);
  EXPECT_FALSE(ToneGeneratorProbe::Idle(tones));
}

TEST_F(ToneGeneratorClockTest, RangeEndsAreAcceptedAndTooShortPlaysNothing) {
  ToneGenerator tones;
  tones.PlayTone(440, 0.02f);  // rounds to no tone at all
  EXPECT_EQ(ToneGeneratorProbe::Kind(tones), Player::None);
  tones.PlayTone(37, 0.03f);
  EXPECT_EQ(ToneGeneratorProbe::Kind(tones), Player::Clock);
  tones.PlayTone(32767, 65535.49f);
  EXPECT_FALSE(ToneGeneratorProbe::Idle(tones));
}

TEST_F(ToneGeneratorClockTest, ZeroDurationAndStopSoundEmptyTheQueue) {
  ToneGenerator tones;
  tones.PlayTone(440, 1.0f);
  tones.PlayTone(440, 20.0f);
  ASSERT_FALSE(ToneGeneratorProbe::Idle(tones));
  tones.PlayTone(440, 0.0f);
  EXPECT_TRUE(ToneGeneratorProbe::Idle(tones));

  tones.PlayTone(440, 1.0f);
  tones.PlayTone(440, 20.0f);
  ASSERT_FALSE(ToneGeneratorProbe::Idle(tones));
  tones.StopSound();
  EXPECT_TRUE(ToneGeneratorProbe::Idle(tones));
}

TEST_F(ToneGeneratorClockTest, BreakKeyEndsTheWaitAndStaysPending) {
  signals::Install();
  signals::ClearBreak();
  ToneGenerator tones;
  // Sounds for over a second: the next call must wait while it has two
  // periods or more left. (A short tone first would make the second call
  // wait until the first is nearly over, and let the third through.)
  tones.PlayTone(440, 20.0f);
  // The tone starts on the player's next sample, not at once: until then one
  // queued tone holds nothing back.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ToneGeneratorProbe::TonesWaiting(tones) != 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the tone never started";
    std::this_thread::yield();
  }
  raise(SIGINT);
  ASSERT_TRUE(signals::BreakPending());
  const std::size_t waiting = ToneGeneratorProbe::TonesWaiting(tones);
  EXPECT_THROW(tones.PlayTone(440, 1.0f), BreakKey);
  EXPECT_TRUE(signals::BreakPending());  // the program end takes it, not the tone
  EXPECT_LE(ToneGeneratorProbe::TonesWaiting(tones), waiting);  // the third was not queued
  signals::ClearBreak();
}

// The tones the closing show plays, against the sweeps as the rules give
// them; the tests below then play the program's own list.
TEST(ExitShow, PlaysTheTenRisingAndTwelveFallingSweeps) {
  const std::vector<Played> want = SweepsByTheRules();
  const std::vector<ShowTone>& got = ExitShowTones();
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].frequency_hz, want[i].frequency_hz) << "tone " << i;
    EXPECT_EQ(got[i].duration_ticks, want[i].duration_ticks) << "tone " << i;
  }
}

// The player with no device paces the program as a heard one would: never
// more than two tones ahead, so the show cannot end before 447 of its 450
// one-period tones have started by the clock.
TEST_F(ToneGeneratorClockTest, ExitShowKeepsItsPaceWithoutADevice) {
  const std::vector<Played> show = ExitShowTones();
  ASSERT_EQ(show.size(), 450u);
  ToneGenerator tones;
  tones.Prepare();  // as the quit screen does: the player is chosen before the first tone
  EXPECT_EQ(ToneGeneratorProbe::Kind(tones), Player::Clock);
  EXPECT_TRUE(ToneGeneratorProbe::Idle(tones));
  std::size_t most_waiting = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (const Played& p : show) {
    tones.PlayTone(p.frequency_hz, p.duration_ticks);
    most_waiting = std::max(most_waiting, ToneGeneratorProbe::TonesWaiting(tones));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_EQ(ToneGeneratorProbe::Kind(tones), Player::Clock);
  EXPECT_LE(most_waiting, 2u);
  EXPECT_GE(seconds, 447 * kPeriodSeconds);
  EXPECT_LT(seconds, 5.0);  // only a sanity bound: the benchmark has the figures
  tones.Finish();
}

// ---- Capture through SDL's disk driver ----

// Sends fd 2 to a file for one scope, to see what reaches the screen.
class StderrToFile {
 public:
  explicit StderrToFile(const std::string& path) {
    saved_ = dup(STDERR_FILENO);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~StderrToFile() { Restore(); }
  void Restore() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  StderrToFile(const StderrToFile&) = delete;
  StderrToFile& operator=(const StderrToFile&) = delete;

 private:
  int saved_ = -1;
};

std::set<std::string> ThreadIds() {
  std::set<std::string> ids;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return ids;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ids.insert(entry->d_name);
  }
  closedir(dir);
  return ids;
}

// Whether the thread blocks SIGINT and SIGTERM, from its SigBlk mask.
bool BlocksBreakAndTerm(const std::string& tid) {
  std::ifstream status("/proc/self/task/" + tid + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigBlk:", 0) == 0) {
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      const unsigned long long want = (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1));
      return (mask & want) == want;
    }
  }
  return false;
}

std::vector<std::int16_t> ReadSamples(const std::string& path) {
  const std::vector<std::uint8_t> bytes = test::ReadFileBytes(path);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

std::size_t FirstNonZero(const std::vector<std::int16_t>& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != 0) return i;
  }
  return s.size();
}

std::size_t LastNonZero(const std::vector<std::int16_t>& s) {
  for (std::size_t i = s.size(); i > 0; --i) {
    if (s[i - 1] != 0) return i - 1;
  }
  return 0;
}

// SDL's disk driver as the program meets it: SDL_AUDIODRIVER=disk with the
// capture in a temporary file. The devices that the program's end leaves
// asleep are closed afterwards, so that the rest of the process starts clean.
class ToneGeneratorDisk : public testing::Test {
 protected:
  void SetUp() override {
    // Kept open, as the generator keeps it: unloading SDL is never safe.
    if (dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL) == nullptr) {
      GTEST_SKIP() << "libSDL2-2.0.so.0 is not installed: the disk driver capture needs it";
    }
  }
  void TearDown() override { ToneGeneratorProbe::CloseDevicesLeftToTheEnd(); }

  // The capture as it stands when the process ends: SDL writes it through
  // stdio, which the end of a process flushes.
  std::vector<std::int16_t> Captured() {
    std::fflush(nullptr);
    return ReadSamples(raw_);
  }

  const test::TempDir dir_;
  const std::string raw_ = dir_ / "show.raw";
  ScopedEnv driver_{"SDL_AUDIODRIVER", "disk"};
  ScopedEnv file_{"SDL_DISKAUDIOFILE", raw_.c_str()};
  ScopedEnv delay_{"SDL_DISKAUDIODELAY", nullptr};  // the default: one buffer-time per buffer
};

// The quit screen opens the device while it waits for a key; a break at that
// moment ends the program with nothing played, and the end must not hang on
// a device that sleeps.
TEST_F(ToneGeneratorDisk, APreparedDeviceEndsWithNothingPlayed) {
  {
    ToneGenerator tones;
    tones.Prepare();
    EXPECT_EQ(ToneGeneratorProbe::Kind(tones), Player::Device);
    EXPECT_TRUE(ToneGeneratorProbe::Idle(tones));
    tones.Finish();
    EXPECT_EQ(ToneGeneratorProbe::Kind(tones), Player::None);
  }
  const std::vector<std::int16_t> s = Captured();
  EXPECT_EQ(FirstNonZero(s), s.size()) << "nothing but silence";
}

TEST_F(ToneGeneratorDisk, ExitShowIsCapturedAsThePcTimerPlaysIt) {
  // SDL turns SIGINT and SIGTERM into quit events wherever they still have
  // their default action: start from there, and see that it left them alone.
  struct sigaction old_int {};
  struct sigaction old_term {};
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGINT, &dfl, &old_int);
  sigaction(SIGTERM, &dfl, &old_term);

  const std::vector<Played> show = ExitShowTones();
  const std::set<std::string> threads_before = ThreadIds();
  std::vector<std::string> unblocked_threads;
  std::size_t most_waiting = 0;
  bool handlers_untouched = true;
  Player kind = Player::None;
  std::vector<std::int16_t> s;
  std::size_t first = 0;
  std::size_t last = 0;
  // A player starved of the CPU for longer than its lead (a machine loaded
  // far past its cores) leaves a gap of silence, as a late program would on
  // a PC. That is the machine's doing, not the player's: such a capture is
  // taken again, and every check below is made on one without a gap.
  constexpr int kAttempts = 3;
  int underruns = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string raw = dir_ / ("show-" + std::to_string(attempt) + ".raw");
    ScopedEnv file("SDL_DISKAUDIOFILE", raw.c_str());
    StderrToFile stderr_capture(dir_ / "stderr.txt");
    {
      ToneGenerator tones;
      tones.Prepare();
      for (const Played& p : show) {
        tones.PlayTone(p.frequency_hz, p.duration_ticks);
        most_waiting = std::max(most_waiting, ToneGeneratorProbe::TonesWaiting(tones));
      }
      for (const std::string& tid : ThreadIds()) {
        if (threads_before.count(tid) == 0 && !BlocksBreakAndTerm(tid)) unblocked_threads.push_back(tid);
      }
      struct sigaction now_int {};
      struct sigaction now_term {};
      sigaction(SIGINT, nullptr, &now_int);
      sigaction(SIGTERM, nullptr, &now_term);
      handlers_untouched = handlers_untouched && now_int.sa_handler == SIG_DFL && now_term.sa_handler == SIG_DFL;
      kind = ToneGeneratorProbe::Kind(tones);
      tones.Finish();
    }
    ToneGeneratorProbe::CloseDevicesLeftToTheEnd();
    stderr_capture.Restore();
    if (kind != Player::Device) break;
    std::fflush(nullptr);
    s = ReadSamples(raw);
    first = FirstNonZero(s);
    if (first >= s.size()) break;
    last = LastNonZero(s);
    if (static_cast<double>(last - first) <= 450 * kSamplesPerPeriod + 1) break;
    ++underruns;
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);

  ASSERT_EQ(kind, Player::Device) << "the disk driver did not open";
  EXPECT_EQ(test::ReadFileText(dir_ / "stderr.txt"), "") << "SDL's messages reached fd 2";
  EXPECT_TRUE(unblocked_threads.empty()) << "an SDL thread can take SIGINT/SIGTERM";
  EXPECT_TRUE(handlers_untouched) << "SDL installed its own SIGINT/SIGTERM handlers";
  EXPECT_LE(most_waiting, 2u);
  ASSERT_LT(first, s.size()) << "the capture is all silence";
  ASSERT_LT(underruns, kAttempts) << "every capture has a gap: the player fell behind each time";

  // The program end cuts what a PC would not yet have played: at most the
  // two tones waiting and the rest of the one sounding. All before is heard.
  const double heard = static_cast<double>(last - first);
  EXPECT_GE(heard, 447 * kSamplesPerPeriod);
  EXPECT_LE(heard, 450 * kSamplesPerPeriod + 1);

  // Every edge is where the PC timer puts it, with only the count rewritten
  // between tones (one period each, as 0.05 and 0.06 ticks both give).
  std::vector<test::PcTone> timer_tones;
  for (const Played& p : show) timer_tones.push_back({p.frequency_hz, 1});
  const std::vector<double> edges = test::PcEdgesInSamples(timer_tones, static_cast<double>(first), kToneSampleRateHz);
  EXPECT_EQ(test::WaveFaults(s, edges, static_cast<double>(first), static_cast<double>(last) - 1), "");

  // Each rising sweep rises: more edges in its last third than in its first,
  // as many as the timer makes, and even the lowest has a handful.
  const std::vector<double> crossings = test::ZeroCrossings(s, first, last);
  const double sweep = 21 * kSamplesPerPeriod;
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(testing::Message() << "the sweep from " << 100 * (i + 1) << " Hz");
    const double begin = static_cast<double>(first) + i * sweep;
    const double third = sweep / 3;
    const int early = test::CountBetween(crossings, begin, begin + third);
    const int late = test::CountBetween(crossings, begin + 2 * third, begin + sweep);
    EXPECT_GT(late, early);
    EXPECT_NEAR(early, test::CountBetween(edges, begin, begin + third), 1);
    EXPECT_NEAR(late, test::CountBetween(edges, begin + 2 * third, begin + sweep), 1);
    EXPECT_GE(test::CountBetween(crossings, begin, begin + sweep), 10);
  }

  // And the device path adds nothing of its own: sample for sample the same
  // as the synthesiser alone, up to where the program end may cut in.
  ToneSynth reference(kToneSampleRateHz, kToneAmplitude);
  for (const Played& p : show) reference.Push({TimerDivisor(p.frequency_hz), TonePeriods(p.duration_ticks)});
  std::vector<std::int16_t> r(static_cast<std::size_t>(static_cast<double>(show.size()) * kSamplesPerPeriod) + 1000);
  reference.Render(r);
  const std::size_t ref_first = FirstNonZero(r);
  const auto compared = static_cast<std::size_t>(447 * kSamplesPerPeriod);
  ASSERT_LE(first + compared, s.size());
  std::size_t differing = 0;
  for (std::size_t k = 0; k < compared; ++k) {
    if (s[first + k] != r[ref_first + k]) ++differing;
  }
  EXPECT_EQ(differing, 0u);
}

}  // namespace
}  // namespace gearflip
