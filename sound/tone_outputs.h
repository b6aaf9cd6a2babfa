// SPDX-License-Identifier: MIT
// Where the tones go: a feed and the device whose thread pulls from it. And
// the outputs that the program's end leaves playing out, which must outlive
// every destructor.
#pragma once

#include <memory>

#include "platform/audio_device.h"
#include "sound/tone_feed.h"

namespace gearflip {

// The device goes after the feed in the declaration, so it is destroyed
// first: its thread must stop before the feed it pulls from.
struct ToneOutput {
  ToneFeed feed;
  AudioDevice device;
};

// Keeps an output whose thread the program's end left parked in
// RenderTones reachable, and never frees it.
void KeepToTheEnd(std::unique_ptr<ToneOutput> output);

// Wakes and closes the outputs kept so, for a process (a test) that opens
// another device after an end.
void CloseOutputsKeptToTheEnd();

}  // namespace gearflip
