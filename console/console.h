// SPDX-License-Identifier: MIT
// The PC text console: the cell model that the program writes to, drawn on
// the platform's terminal, and the keyboard buffer filled from it. It sits
// above the platform's seam: it owns the renderers and the key decoders and
// hands the Terminal only bytes and cells. Nothing here talks to the system
// directly; the Terminal does.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/cell_renderer.h"
#include "console/console_keys.h"
#include "console/keys.h"
#include "console/render.h"
#include "console/screen.h"
#include "console/terminal_shape.h"
#include "platform/terminal.h"

namespace gearflip {

// A character as the Console hands it to the model: one that the terminal
// would not draw in exactly one column is U+FFFD already here, so that the
// renderers, which know no terminal, keep every row's columns in place.
// Controls and ASCII pass as they are; the renderers show them as glyphs.
char32_t AdmittedChar(char32_t ch);

// The one line shown in place of the screens on a smaller terminal, cut to
// its width: the size needed and the size it has.
std::string SizeNotice(int rows, int cols);
// UTF-8 text into the model as the Console prints it: each character
// admitted so.
void PrintAdmitted(ScreenModel& model, std::string_view utf8);

class Console {
 public:
  explicit Console(Terminal terminal);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void ClearScreen();
  void SetColour(int fg, std::optional<int> bg = std::nullopt) { model_.SetColour(fg, bg); }
  void Print(std::string_view utf8) {
    if (screen_) {
      PrintAdmitted(model_, utf8);
    } else {
      PrintPlain(utf8);
    }
  }
  void PrintLine(std::string_view utf8);

  // Prompted line input; returns the one value of the line. Throws BreakKey
  // for Ctrl+C or Ctrl+Break and InputEnded when the input runs out.
  std::u32string ReadLine(std::string_view prompt, bool question_mark, bool line_end_after);
  // The oldest waiting key, without waiting.
  std::optional<Key> PollKey();
  // Sleeps until one key can be taken, takes it and drops it.
  void WaitKey();
  void DiscardTypeahead();
  // Throws BreakKey when the break key has been pressed.
  void CheckBreak();
  void Beep();

  // Sends what changed since the last flush.
  void Flush();

  // Around a child process: the terminal back in the mode we found it in,
  // then ours again with everything repainted.
  void SuspendForChild();
  void ResumeAfterChild();

  // Program end: colours reset, cursor shown, the terminal's mode restored.
  // The screen itself stays as it is.
  void Finish();

  const ScreenModel& Model() const { return model_; }

 private:
  // Flushes, then waits for input (or a signal). False when `timeout_ms`
  // passed with nothing new.
  bool Pump(int timeout_ms);
  // The next key, waiting as long as it takes.
  Key NextKey();
  // Brings the screen to the model, the bells asked for since the last frame
  // ahead of it; again after it when the size changed meanwhile.
  void Draw();
  void DrawFrame();
  // In place of the screens while the terminal is too small for them.
  void DrawSizeNotice(ScreenSize size);
  // Turns what the waits brought into keys; `settled`: no more bytes of a
  // key begun are coming.
  void TakeInput(bool settled);
  bool HasPartialKey() const { return !input_.bytes.empty(); }
  // Print on a terminal that is no screen: into the model and out as text.
  void PrintPlain(std::string_view utf8);
  void PlainText(std::u32string_view text);
  void EchoTyping(std::string_view utf8);
  // Sends the bells and the echo that typed keys left, if any.
  void SendTyping();
  void PlainLineEnd();
  void EchoErase(std::size_t count, std::size_t remaining);

  Terminal terminal_;
  bool screen_;
  bool cells_;  // the screen takes cells, not bytes
  bool finished_ = false;
  ScreenModel model_;
  TerminalShape capabilities_;  // what terminfo and the environment promise; the size comes from the terminal
  Renderer renderer_;
  CellRenderer cell_renderer_;
  std::uint64_t repaints_seen_ = 0;
  bool too_small_ = false;  // the notice is shown, not the model
  std::size_t bells_ = 0;  // rung with the next frame, ahead of it
  std::uint64_t drawn_changes_ = 0;  // the model's change count that the last frame showed
  TerminalInput input_;    // what came and is not decoded yet
  KeyRecordDecoder records_;
  std::deque<Key> keys_;       // the keyboard buffer
  std::string plain_out_;      // output that is no screen: plain text
  std::string echo_;           // typed keys' echo, not sent yet
  int plain_col_ = 0;
  // Where the line being edited began, to place the echo after scrolling.
  int line_row_ = 0;
  int line_col_ = 0;
  std::uint64_t line_scrolls_ = 0;
};

}  // namespace gearflip
