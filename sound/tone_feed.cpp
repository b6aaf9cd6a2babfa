// SPDX-License-Identifier: MIT
#include "sound/tone_feed.h"

#include <span>

#include "platform/audio_device.h"

namespace gearflip {

// The device's thread sleeps here while nothing is queued, so an open device
// that plays nothing costs no wake-ups. Tones that follow silence start only
// once they fill the buffer, or a buffer-time after the first of them came:
// a buffer taken between the first push of a sequence and the next would
// hold one tone and then a gap. For a device that keeps no time, each buffer
// waits here for its moment.
void RenderTones(ToneFeed& feed, std::int16_t* out, std::size_t count) {
  std::unique_lock lock(feed.mutex);
  ToneClock::time_point start_by = ToneClock::time_point::max();  // none yet
  for (;;) {
    if (feed.released) break;
    if (feed.ending) {
      if (feed.synth.Position() < feed.end_position) break;
      feed.parked_for_end = true;
      feed.rendered.notify_all();
      feed.wake.wait(lock);
      continue;
    }
    if (feed.synth.Sounding()) break;
    if (feed.synth.Idle()) {
      start_by = ToneClock::time_point::max();
      feed.after_silence = true;
      feed.wake.wait(lock);
      continue;
    }
    if (feed.synth.SamplesQueued() >= static_cast<std::int64_t>(count)) break;
    if (start_by == ToneClock::time_point::max()) start_by = ToneClock::now() + SamplesToDuration(static_cast<std::int64_t>(count));
    if (feed.wake.wait_until(lock, start_by) == std::cv_status::timeout) break;
  }
  if (feed.hold_to_clock) {
    if (feed.after_silence) {
      feed.after_silence = false;
      feed.clock_origin = ToneClock::now();
      feed.origin_position = feed.synth.Position();
    } else {
      // Absolute times, so a late wake-up is made up for by the next buffers.
      const ToneClock::time_point due = feed.clock_origin + SamplesToDuration(feed.synth.Position() - feed.origin_position);
      while (!feed.released && ToneClock::now() < due) feed.wake.wait_until(lock, due);
    }
  }
  feed.synth.Render(std::span(out, count));
  lock.unlock();
  feed.rendered.notify_all();
}

}  // namespace gearflip
