// The PC text console on a Linux terminal: the cell model, drawn by the
// renderer on the output descriptor, and the keyboard buffer filled from the
// input descriptor. Tests hand in the two ends of a pseudo-terminal or pipes.
#pragma once

#include <termios.h>

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keys.h"
#include "platform/render.h"
#include "platform/screen.h"

namespace gearflip {

class Console {
 public:
  Console(int in_fd, int out_fd);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void ClearScreen();
  void SetColour(int fg, std::optional<int> bg = std::nullopt);
  void Print(std::string_view utf8);
  void PrintLine(std::string_view utf8);

  // Prompted line input; returns the one value of the line. Throws BreakKey
  // for Ctrl+C or Ctrl+Break and InputEnded when the input runs out.
  std::u32string ReadLine(std::string_view prompt, bool question_mark, bool line_end_after);
  // The oldest waiting key, without waiting.
  std::optional<Key> PollKey();
  // Sleeps until one key can be taken, takes it and drops it.
  void WaitKey();
  void DiscardTypeahead();
  // Throws BreakKey when Ctrl+Break (SIGINT) has been pressed.
  void CheckBreak();
  void Beep();

  // Sends what changed since the last flush, in one write.
  void Flush();

  // Around a child process: the terminal back in the mode we found it in,
  // then raw again with everything repainted.
  void SuspendForChild();
  void ResumeAfterChild();

  // Program end: colours reset, cursor shown, the terminal's mode restored.
  // The screen itself stays as it is.
  void Finish();

  const ScreenModel& Model() const { return model_; }

 private:
  // Waits for input bytes (or a signal) and decodes what arrived into keys.
  // Returns false when `timeout_ms` passed with nothing new.
  bool Pump(int timeout_ms);
  void DecodePending(bool settled);
  // The next key, waiting as long as it takes.
  Key NextKey();
  void HandleSignals();
  void EnterRawMode();
  void WriteAll(std::string_view bytes);
  void UpdateShape();
  void PlainText(std::u32string_view text);
  void EchoErase(std::size_t count, std::size_t remaining);

  int in_fd_;
  int out_fd_;
  bool in_tty_;
  bool out_tty_;
  bool raw_ = false;
  bool finished_ = false;
  bool input_ended_ = false;
  termios saved_mode_{};
  TerminalShape capabilities_;  // what TERM promises; the size comes from the terminal
  ScreenModel model_;
  Renderer renderer_;
  std::string pending_bytes_;  // undecoded input
  std::deque<Key> keys_;       // the keyboard buffer
  std::string plain_out_;      // output that is not a terminal: plain text
  int plain_col_ = 0;
  bool beep_ = false;
  // Where the line being edited began, to place the echo after scrolling.
  int line_row_ = 0;
  int line_col_ = 0;
  std::uint64_t line_scrolls_ = 0;
};

}  // namespace gearflip
