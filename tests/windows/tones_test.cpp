// SPDX-License-Identifier: MIT
// The Windows tone generator with no sound device: the argument rules, what
// starts a player, and the pacing that keeps the queue short.
#include <gtest/gtest.h>

#include "common/errors.h"
#include "support/tone_probe.h"
#include "sound/tone_generator.h"

namespace gearflip {
namespace {

using Player = ToneGeneratorProbe::Player;

// Drives ToneGenerator through PlayTone and looks inside it with ToneGeneratorProbe, to learn
// which player was started, how many tones wait and whether it is idle. Refused turns the outcome
// of a call into a bool: true for IllegalFunctionCall, false for any other BasicError or for none.
bool Refused(ToneGenerator& tones, int hz, float ticks) {
  try {
    tones.PlayTone(hz, ticks);
  } catch (const BasicError& e) {
    return e.code == ErrorCode::IllegalFunctionCall;
  }
  return false;
}

TEST(WindowsTones, ArgumentsOutsideTheRangeRaiseIllegalFunctionCall) {
  ToneGenerator tones;
  // 36 lies just below the lowest pitch, as the 37 further down is accepted.
  EXPECT_TRUE(Refused(tones, 36, 0.06f));
  EXPECT_TRUE(Refused(tones, 32768, 0.06f));
  EXPECT_TRUE(Refused(tones, 440, -0.5f));
  EXPECT_TRUE(Refused(tones, 440, 65535.5f));
  EXPECT_EQ(ToneGeneratorProbe::Kind(tones), Player::None) << "nothing refused starts a player";
  tones.PlayTone(440, 0.02f);
  EXPECT_EQ(ToneGeneratorProbe::Kind(tones), Player::None) << "0.02 ticks is no tone period at all";
  tones.PlayTone(37, 0.03f);
  EXPECT_EQ(ToneGeneratorProbe::Kind(tones), Player::Clock) << "no device here: the clock keeps the time";
  tones.Finish();
}

TEST(WindowsTones, ThePlayerIsNeverMoreThanOneToneBehind) {
  ToneGenerator tones;
  for (int k = 0; k < 40; ++k) {
    tones.PlayTone(1000 + 10 * k, 0.06f);
    // Checked after each call, since without pacing the 40 tones would pile up.
    EXPECT_LE(ToneGeneratorProbe::TonesWaiting(tones), 2u) << "after tone " << k;
  }
  tones.PlayTone(440, 0.0f);
  EXPECT_TRUE(ToneGeneratorProbe::Idle(tones)) << "a duration of 0 stops the sound and empties the queue";
  tones.Finish();
}

}  // namespace
}  // namespace gearflip
