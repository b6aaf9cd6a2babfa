// SPDX-License-Identifier: MIT
// The operating system's side of the console: where the screen is drawn and
// where keys come from. One implementation per platform folder; this header
// names no system type, so the portable console builds everywhere.
#pragma once

#include <deque>
#include <memory>
#include <string_view>

#include "console/keys.h"
#include "console/screen.h"

namespace gearflip {

// What one wait for input brought.
struct InputEvent {
  bool activity = false;  // keys, the end of input or a signal arrived; false: the time ran out
  bool repaint = false;   // the screen must be drawn again (a resize, a resume)
};

// The very first thing the program does: standard input, output and error
// that were closed are opened on the null device, so that no file opened
// later takes their place, and a closed input reads as ended.
void OpenClosedStandardStreams();

class Terminal {
 public:
  // The program's own standard input and output.
  static Terminal Standard();

  Terminal(Terminal&&) noexcept;
  Terminal& operator=(Terminal&&) noexcept;
  ~Terminal();

  // Whether the output is a screen that takes cursor addressing and colour;
  // otherwise the console writes plain text lines.
  bool IsScreen() const;

  // Brings the screen to `model`, sending only what changed since the last
  // call, and rings the bell after it when `bell` is set.
  void Present(const ScreenModel& model, bool bell);
  // Plain text for an output that is no screen.
  void WriteText(std::string_view utf8);

  // Whether keys typed for line input are shown as they are typed through
  // EchoTyping: the output is no screen but the input is a keyboard. When
  // not, the plain text shows the typed line after Enter instead.
  bool EchoesTyping() const;
  // What a typed key did to the line: its character, "\b \b" for each one
  // erased, a BEL for a refused key, "\n" for Enter (shown only where the
  // program's output goes elsewhere).
  void EchoTyping(std::string_view utf8);

  // Waits up to `timeout_ms` (-1: without limit) for input and appends the
  // keys it decodes to `keys`.
  InputEvent Wait(int timeout_ms, std::deque<Key>& keys);
  // Nothing more will ever arrive.
  bool InputEnded() const;
  // Bytes that may be the start of a key whose rest has not come yet.
  bool HasPartialKey() const;
  // Decodes such bytes as they stand (the wait for the rest is over).
  void SettlePartialKey(std::deque<Key>& keys);
  void DiscardPartialKey();

  // Around a child process: the terminal as it was found, then ours again,
  // with the next Present drawing every cell.
  void Release();
  void Reclaim();

  // Program end: colours reset, cursor shown, the terminal's mode restored.
  // Safe to call more than once.
  void Finish();

  struct Impl;
  explicit Terminal(std::unique_ptr<Impl> impl);
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace gearflip
