// SPDX-License-Identifier: MIT
#include "sound/tone_outputs.h"

#include <mutex>
#include <utility>
#include <vector>

namespace gearflip {
namespace {

// Never destroyed: a static's destructor would run while a parked thread
// may still hold on to what it keeps.
std::vector<std::unique_ptr<ToneOutput>>& KeptToTheEnd() {
  static auto* kept = new std::vector<std::unique_ptr<ToneOutput>>;
  return *kept;
}

}  // namespace

void KeepToTheEnd(std::unique_ptr<ToneOutput> output) { KeptToTheEnd().push_back(std::move(output)); }

void CloseOutputsKeptToTheEnd() {
  for (std::unique_ptr<ToneOutput>& output : KeptToTheEnd()) {
    {
      std::lock_guard lock(output->feed.mutex);
      output->feed.released = true;
    }
    output->feed.wake.notify_all();
    output->device.Close();
  }
  KeptToTheEnd().clear();
}

}  // namespace gearflip
