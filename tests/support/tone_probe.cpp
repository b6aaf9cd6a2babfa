// SPDX-License-Identifier: MIT
#include "support/tone_probe.h"

#include <mutex>

#include "sound/tone_generator_impl.h"

namespace gearflip {

ToneGeneratorProbe::Player ToneGeneratorProbe::Kind(const ToneGenerator& tones) { return tones.impl_->player; }

std::size_t ToneGeneratorProbe::TonesWaiting(ToneGenerator& tones) {
  ToneGenerator::Impl& impl = *tones.impl_;
  if (impl.player == Player::None) return 0;
  std::lock_guard lock(impl.feed().mutex);
  impl.CatchUp();
  return impl.feed().synth.TonesWaiting(impl.Lead());
}

bool ToneGeneratorProbe::Idle(ToneGenerator& tones) {
  ToneGenerator::Impl& impl = *tones.impl_;
  if (impl.player == Player::None) return true;
  std::lock_guard lock(impl.feed().mutex);
  impl.CatchUp();
  return impl.feed().synth.Idle();
}

void ToneGeneratorProbe::CloseDevicesLeftToTheEnd() { CloseOutputsKeptToTheEnd(); }

}  // namespace gearflip
