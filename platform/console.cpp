/*
 * Draws text on a screen model and turns input bytes into keys. Printing changes model_, and Flush
 * sends the renderer's frame of it to a terminal; when the output is no terminal, the text gathers
 * in plain_out_ instead. Input runs from Pump through pending_bytes_ and DecodePending into keys_,
 * which the key calls and ReadLine empty. Pump flushes before it polls, so the screen is current
 * whenever the program waits. The saved terminal mode comes back in Finish, and around a child
 * process between SuspendForChild and ResumeAfterChild.
 */
#include "platform/console.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/errors.h"
#include "platform/line_input.h"
#include "platform/signals.h"

namespace gearflip {
namespace {

// How long a lone Esc waits for the rest of a sequence: long enough for a
// slow SSH link to deliver an arrow key's three bytes together.
constexpr int kEscapeTimeoutMs = 50;

// What the terminal can do, as TERM and COLORTERM tell it: read once.
TerminalShape CapabilitiesFromEnvironment() {
  const char* term = std::getenv("TERM");
  const char* colorterm = std::getenv("COLORTERM");
  return CapabilitiesForTerm(term != nullptr ? term : "", colorterm != nullptr ? colorterm : "");
}

}  // namespace

Console::Console(int in_fd, int out_fd)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      in_tty_(isatty(in_fd) == 1),
      out_tty_(isatty(out_fd) == 1),
      capabilities_(CapabilitiesFromEnvironment()) {
  signals::Install();
  if (in_tty_ && tcgetattr(in_fd_, &saved_mode_) == 0) {
    signals::SetTerminalToRestore(in_fd_, &saved_mode_);
    // Comes after the saved mode is handed to the signal code, so the terminal is not raw before
    // that code knows what to restore.
    EnterRawMode();
  }
  UpdateShape();
}

Console::~Console() { Finish(); }

void Console::EnterRawMode() {
  // Starting from the saved mode, not the current one, drops whatever a child process changed.
  termios t = saved_mode_;
  // ISIG off: Ctrl+C reaches us as a key, which line input treats as break.
  t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON | PARMRK | INPCK);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag |= CS8;
  // A read returns as soon as one byte is there; time limits come from poll in Pump instead.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  raw_ = tcsetattr(in_fd_, TCSADRAIN, &t) == 0;
}

void Console::UpdateShape() {
  TerminalShape shape = capabilities_;
  winsize ws{};
  if (out_tty_ && ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    shape.rows = ws.ws_row;
    shape.cols = ws.ws_col;
  }
  renderer_.SetShape(shape);
}

void Console::ClearScreen() {
  model_.ClearScreen();
  // Plain output cannot be cleared, so a started line is ended; at column 0 nothing is added.
  if (!out_tty_ && plain_col_ > 0) {
    plain_out_ += '\n';
    plain_col_ = 0;
  }
}

void Console::SetColour(int fg, std::optional<int> bg) { model_.SetColour(fg, bg); }

void Console::PlainText(std::u32string_view text) {
  for (char32_t ch : text) {
    AppendUtf8(plain_out_, VisibleChar(ch));
    ++plain_col_;
  }
}

void Console::Print(std::string_view utf8) {
  const std::u32string text = DecodeUtf8(utf8);
  // The model is kept even without a terminal, because ReadLine takes its cursor position from it.
  model_.PrintChars(text);
  if (!out_tty_) PlainText(text);
}

void Console::PrintLine(std::string_view utf8) {
  Print(utf8);
  model_.LineEnd();
  if (!out_tty_) {
    plain_out_ += '\n';
    plain_col_ = 0;
  }
}

void Console::Beep() { beep_ = true; }

void Console::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(out_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{out_fd_, POLLOUT, 0};
      poll(&p, 1, -1);
    } else {
      return;  // the terminal is gone; there is no one left to tell
    }
  }
}

void Console::Flush() {
  if (out_tty_) {
    const std::string_view frame = renderer_.Frame(model_, beep_);
    beep_ = false;
    if (!frame.empty()) WriteAll(frame);
  } else if (!plain_out_.empty()) {
    WriteAll(plain_out_);
    plain_out_.clear();
  }
}

void Console::CheckBreak() {
  if (signals::BreakPending()) throw BreakKey{};
}

void Console::HandleSignals() {
  if (signals::TakeResize()) {
    UpdateShape();
    // Repaints at once, as the caller may go straight back to waiting.
    Flush();
  }
}

// With `settled` false, an unfinished sequence stays in pending_bytes_ for later bytes to
// complete. True says that no more are expected, so a lone Esc can count as a key.
void Console::DecodePending(bool settled) {
  while (!pending_bytes_.empty()) {
    const Decoded d = DecodeKey(pending_bytes_, settled, !in_tty_);
    if (d.status == DecodeStatus::kNeedMore) return;
    if (d.status == DecodeStatus::kKey) keys_.push_back(d.key);
    pending_bytes_.erase(0, d.used);
  }
}

// False means only that the time ran out. True does not promise a key: a signal or half a sequence
// also returns it, so callers loop and look again.
bool Console::Pump(int timeout_ms) {
  Flush();
  pollfd fds[2];
  nfds_t count = 0;
  int in_slot = -1;
  // An ended input would make poll return at once every time, so it is left out. The wake
  // descriptor, if there is one, is therefore the last slot, not a fixed one.
  if (!input_ended_) {
    in_slot = static_cast<int>(count);
    fds[count++] = pollfd{in_fd_, POLLIN, 0};
  }
  const int wake = signals::WakeFd();
  if (wake >= 0) fds[count++] = pollfd{wake, POLLIN, 0};
  const int ready = poll(fds, count, timeout_ms);
  if (ready < 0) {
    HandleSignals();
    return true;  // a signal: let the caller look at the break flag
  }
  if (ready == 0) return false;
  if (wake >= 0 && (fds[count - 1].revents & POLLIN)) {
    signals::DrainWake();
    HandleSignals();
  }
  if (in_slot >= 0 && fds[in_slot].revents != 0) {
    char buf[4096];
    const ssize_t n = read(in_fd_, buf, sizeof buf);
    if (n > 0) {
      pending_bytes_.append(buf, static_cast<std::size_t>(n));
      DecodePending(false);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // End of input, or the terminal hung up (EIO): nothing more will come.
      input_ended_ = true;
      DecodePending(true);
    }
  }
  return true;
}

Key Console::NextKey() {
  for (;;) {
    CheckBreak();
    if (!keys_.empty()) {
      const Key k = keys_.front();
      keys_.pop_front();
      return k;
    }
    // Tested after the queue, so keys that arrived before the end are still delivered.
    if (input_ended_) throw InputEnded{};
    if (!pending_bytes_.empty()) {
      // After Esc, a "[A" within 50 ms completes an arrow key; silence for that long settles the
      // Esc by itself.
      if (!Pump(kEscapeTimeoutMs)) DecodePending(true);
    } else {
      Pump(-1);
    }
  }
}

std::optional<Key> Console::PollKey() {
  if (!input_ended_) Pump(0);
  if (keys_.empty()) return std::nullopt;
  const Key k = keys_.front();
  keys_.pop_front();
  return k;
}

void Console::WaitKey() {
  for (;;) {
    CheckBreak();
    if (PollKey()) return;
    if (input_ended_ && keys_.empty()) {
      if (pending_bytes_.empty()) throw InputEnded{};
      DecodePending(true);
      // Drops any rest that still does not decode; otherwise this branch would repeat forever
      // instead of reaching InputEnded.
      pending_bytes_.clear();
      continue;
    }
    if (!pending_bytes_.empty()) {
      if (!Pump(kEscapeTimeoutMs)) DecodePending(true);
    } else {
      Pump(-1);
    }
  }
}

void Console::DiscardTypeahead() {
  // Takes in bytes the system still holds; clearing the queues alone would let them turn up later
  // as keys.
  if (!input_ended_) Pump(0);
  keys_.clear();
  pending_bytes_.clear();
}

void Console::EchoErase(std::size_t count, std::size_t remaining) {
  // The line may have wrapped and scrolled since it began: follow it up.
  const auto scrolled = static_cast<long long>(model_.ScrollCount() - line_scrolls_);
  // A line begun on row 24 starts on row 23 after one scroll. The result can fall below 1, which
  // is why rows are checked before blanking.
  const long long top = line_row_ - scrolled;
  auto place = [&](std::size_t index, int& row, int& col) {
    // Counts cells from the left edge of the line's first row. On 80 columns, a line begun at
    // column 11 has index 75 at p = 85: one row down, column 6.
    const long long p = static_cast<long long>(line_col_ - 1) + static_cast<long long>(index);
    row = static_cast<int>(top + p / kScreenCols);
    col = static_cast<int>(p % kScreenCols) + 1;
  };
  int row = 0;
  int col = 0;
  for (std::size_t k = 0; k < count; ++k) {
    place(remaining + k, row, col);
    if (row >= 1 && row <= kScreenRows) {
      model_.MoveCursor(row, col);
      model_.PutChar(U' ');
    }
  }
  place(remaining, row, col);
  // On 80 columns, 70 characters left from column 11 give p = 80, the next row's column 1; the
  // cursor belongs at column 81 of the row above. An empty line truly begins at column 1 and
  // stays.
  if (remaining > 0 && col == 1) {  // just after a full row: the wrap is pending
    --row;
    col = kScreenCols + 1;
  }
  model_.MoveCursor(row, col);
}

std::u32string Console::ReadLine(std::string_view prompt, bool question_mark, bool line_end_after) {
  for (;;) {
    Print(prompt);
    if (question_mark) Print("? ");
    if (model_.CursorCol() > kScreenCols) {
      // The line starts where the next character will go.
      line_row_ = model_.CursorRow() + 1;
      line_col_ = 1;
    } else {
      line_row_ = model_.CursorRow();
      line_col_ = model_.CursorCol();
    }
    // Read after the prompt, so that only scrolling caused by typing moves the line's start.
    line_scrolls_ = model_.ScrollCount();
    LineEditor editor;
    for (bool done = false; !done;) {
      const Key key = NextKey();
      const LineEditor::Result r = editor.Handle(key);
      switch (r.action) {
        case LineEditor::Action::kInserted:
          // A tab is drawn as one blank, keeping one cell per character, as EchoErase counts them.
          model_.PutChar(key.ch == kTab ? U' ' : key.ch);
          break;
        case LineEditor::Action::kErased: EchoErase(r.erased, editor.Text().size()); break;
        case LineEditor::Action::kBeep: Beep(); break;
        case LineEditor::Action::kDone: done = true; break;
        case LineEditor::Action::kBreak: throw BreakKey{};
        case LineEditor::Action::kNone: break;
      }
    }
    // The echo went to the model alone, so plain output gets the finished text once, without
    // erased characters.
    if (!out_tty_) PlainText(editor.Text());
    if (line_end_after) {
      model_.LineEnd();
      if (!out_tty_) plain_out_ += '\n', plain_col_ = 0;
    }
    InputValue v = ParseInputValue(editor.Text());
    if (!v.redo) return v.value;
    model_.LineEnd();
    if (!out_tty_) plain_out_ += '\n', plain_col_ = 0;
    PrintLine("Redo from start");
  }
}

void Console::SuspendForChild() {
  // Pending output must go out before the child writes its own.
  Flush();
  if (out_tty_) WriteAll("\x1b[0m\x1b[?25h");
  if (raw_) {
    tcsetattr(in_fd_, TCSADRAIN, &saved_mode_);
    raw_ = false;
  }
}

void Console::ResumeAfterChild() {
  if (in_tty_ && !finished_) EnterRawMode();
  UpdateShape();  // also makes the next flush repaint every cell
}

// Runs once, however often it is called, so the destructor may follow an explicit call. Its last
// step withdraws the pointer to saved_mode_, which must not outlive this object.
void Console::Finish() {
  if (finished_) return;
  finished_ = true;
  Flush();
  if (out_tty_) WriteAll("\x1b[0m\x1b[?25h");
  if (raw_) {
    tcsetattr(in_fd_, TCSADRAIN, &saved_mode_);
    raw_ = false;
  }
  signals::SetTerminalToRestore(-1, nullptr);
}

}  // namespace gearflip
