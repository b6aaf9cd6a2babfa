// SPDX-License-Identifier: MIT
// The operating system's side of the console: where the screen's bytes or
// cells go and where raw input comes from. One implementation per platform
// folder. It speaks plain bytes, numbers and UTF-16 units only: the cell
// model, the renderers and the key decoders sit above it, in the Console,
// and this header names neither them nor any system type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/terminal_facts.h"

namespace gearflip {

// What one wait for input brought.
struct InputEvent {
  bool activity = false;  // keys, the end of input or a signal arrived; false: the time ran out
  bool repaint = false;   // the screen must be drawn again (a resize, a resume)
};

// A key record of the Windows console, its fields as plain numbers: the
// virtual-key code, the UTF-16 unit it typed (0 for none) and the state of
// the modifier keys, bit for bit as the console reports them.
struct KeyRecord {
  bool key_down = false;
  std::uint16_t repeat_count = 0;
  std::uint16_t virtual_key = 0;
  char16_t unit = 0;
  std::uint32_t control_state = 0;
};

// What waits for input bring, in the order it came; Wait appends to it and
// the Console takes from it.
struct TerminalInput {
  std::string bytes;               // from a terminal, a pipe or a file
  std::vector<KeyRecord> records;  // from a Windows console
  bool break_key = false;          // the system's handler took Ctrl+C, after the records above
};

// The part of the terminal the screen is drawn on, in cells.
struct ScreenSize {
  int rows = 25;
  int cols = 80;
};

// The smallest terminal the screens fit: every row of the menu and the
// prompt below it. Row 25 holds nothing but what a screen clear leaves, so
// a terminal of 24 rows shows every screen whole without it. On a smaller
// one the Console shows a notice instead, and a terminal that is told of no
// resize looks at its size every so often meanwhile.
constexpr int kFittingRows = 24;
constexpr int kFittingCols = 80;
constexpr bool FitsScreens(int rows, int cols) { return rows >= kFittingRows && cols >= kFittingCols; }

// The very first thing the program does: standard input, output and error
// that were closed are opened on the null device, so that no file opened
// later takes their place, and a closed input reads as ended.
void OpenClosedStandardStreams();
// Whether standard output was closed when the program started: what goes
// there now is lost, and a command whose result it is must fail.
bool StandardOutputWasClosed();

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
  // Whether that screen is drawn cell by cell (the Windows console's cell
  // calls) rather than by ECMA-48 bytes.
  bool DrawsCells() const;
  // What describes the terminal (on POSIX its terminfo entry and the
  // environment), read once at the start; all false where nothing does.
  const TerminalFacts& Facts() const;

  // Called before every frame: catches up with what happened to the screen
  // meanwhile (a stop and resume, a moved window). False when there is no
  // screen to draw on just now.
  bool PrepareScreen();
  // How big the screen is, as last looked at.
  ScreenSize Size() const;
  // Grows every time nothing is known any more of what the screen shows (at
  // the start, on a resize, after a stop or a child process): the next
  // frame must draw every cell.
  std::uint64_t Repaints() const;

  // `bells` BELs, then a frame of screen bytes, in one write.
  void WriteScreen(std::size_t bells, std::string_view frame);
  // The cell calls, for a screen that DrawsCells; rows and columns 0-based
  // within the screen's Size. ClearCells blanks the whole window.
  void ClearCells();
  void WriteCells(int row, int col, std::u16string_view chars, std::span<const std::uint16_t> attributes);
  void PlaceCursor(int row, int col);

  // Plain text for an output that is no screen.
  void WriteText(std::string_view utf8);

  // Whether keys typed for line input are shown as they are typed through
  // EchoTyping: the output is no screen but the input is a keyboard. When
  // not, the plain text shows the typed line after Enter instead.
  bool EchoesTyping() const;
  // What typed keys did to the line: their characters, "\b \b" for each one
  // erased, a BEL for each refused key, "\n" for Enter (shown only where the
  // program's output goes elsewhere).
  void EchoTyping(std::string_view utf8);

  // Waits up to `timeout_ms` (-1: without limit) for input and appends what
  // came to `input`.
  InputEvent Wait(int timeout_ms, TerminalInput& input);
  // Nothing more will ever arrive.
  bool InputEnded() const;
  // Whether the input's bytes are lines (a pipe, a file) rather than keys
  // typed on a terminal, which sends escape sequences.
  bool InputIsLines() const;

  // Around a child process: the terminal as it was found, then ours again,
  // with the next frame drawing every cell.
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
