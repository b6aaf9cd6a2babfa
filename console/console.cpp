// SPDX-License-Identifier: MIT
#include "console/console.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "console/line_input.h"
#include "common/utf8.h"
#include "platform/signals.h"
#include "platform/text_width.h"

namespace gearflip {
namespace {

// How long a lone Esc waits for the rest of a sequence: long enough for a
// slow SSH link to deliver an arrow key's three bytes together.
constexpr int kEscapeTimeoutMs = 50;

}  // namespace

char32_t AdmittedChar(char32_t ch) {
  // Only a character the terminal might draw in no column or in two is
  // looked up; what no terminal should see at all is the renderers' to hide.
  if (ch < 0xA0 || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return ch;
  return TerminalCellWidth(ch) == 1 ? ch : U'\uFFFD';
}

void PrintAdmitted(ScreenModel& model, std::string_view utf8) {
  // ASCII, the bulk of every screen, needs no look-up and goes in as it is.
  while (!utf8.empty()) {
    utf8.remove_prefix(model.PrintAscii(utf8));
    if (!utf8.empty()) model.PutChar(AdmittedChar(TakeCodePoint(utf8)));
  }
}

Console::Console(Terminal terminal)
    : terminal_(std::move(terminal)),
      screen_(terminal_.IsScreen()),
      cells_(terminal_.DrawsCells()),
      capabilities_(ShapeForTerminal(terminal_.Facts())) {}

Console::~Console() { Finish(); }

void Console::ClearScreen() {
  model_.ClearScreen();
  if (!screen_ && plain_col_ > 0) PlainLineEnd();
}

void Console::PlainText(std::u32string_view text) {
  for (char32_t ch : text) {
    AppendUtf8(plain_out_, VisibleChar(ch));
    ++plain_col_;
  }
}

void Console::PlainLineEnd() {
  plain_out_ += '\n';
  plain_col_ = 0;
}

void Console::PrintPlain(std::string_view utf8) {
  char32_t ch = 0;
  for (Utf8Reader r(utf8); r.Next(ch);) {
    ch = AdmittedChar(ch);
    model_.PutChar(ch);
    PlainText(std::u32string_view(&ch, 1));
  }
}

void Console::PrintLine(std::string_view utf8) {
  Print(utf8);
  model_.LineEnd();
  if (!screen_) PlainLineEnd();
}

// One bell per refused key, after what the keys before it drew and before
// what the keys after it draw, but no frame of its own: the bells wait for
// the next frame and go out in its write, ahead of it. So a burst of
// refused keys costs one write for each read, and no frame when nothing but
// the bells changed.
void Console::Beep() {
  if (screen_) {
    if (model_.Changes() != drawn_changes_) Draw();  // what the keys before drew
    ++bells_;
  } else if (terminal_.EchoesTyping()) {
    EchoTyping("\a");
  }
}

std::string SizeNotice(int rows, int cols) {
  std::string text = "Gearflip needs a window of " + std::to_string(kFittingCols) + "x" +
                     std::to_string(kFittingRows) + ", this one is " + std::to_string(cols) + "x" +
                     std::to_string(rows);
  if (static_cast<int>(text.size()) > cols) {
    text = std::to_string(kFittingCols) + "x" + std::to_string(kFittingRows) + " needed";
  }
  text.resize(std::min(text.size(), static_cast<std::size_t>(std::max(cols, 0))));
  return text;
}

void Console::Draw() {
  if (!terminal_.PrepareScreen()) {
    bells_ = 0;  // no screen to ring on either
    return;
  }
  // A size that changed while a frame was written is read again after it:
  // the last size of any burst is the one drawn.
  do {
    DrawFrame();
  } while (terminal_.PrepareScreen() && terminal_.Repaints() != repaints_seen_);
}

void Console::DrawSizeNotice(ScreenSize size) {
  const std::string text = SizeNotice(size.rows, size.cols);
  if (!cells_) {
    // What a child may have left that would move or garble the line: a
    // scroll region, origin mode, the line-drawing set. The frame drawn
    // once the screens fit puts back every mode they rely on.
    terminal_.WriteScreen(0, "\x1b[r\x1b[?6l\x1b(B\x0f\x1b[0m\x1b[H\x1b[2J" + text);
    return;
  }
  terminal_.ClearCells();
  const std::u16string chars(text.begin(), text.end());
  const std::vector<std::uint16_t> attributes(chars.size(), 7);
  terminal_.WriteCells(0, 0, chars, attributes);
  terminal_.PlaceCursor(0, static_cast<int>(std::min(chars.size(), static_cast<std::size_t>(size.cols - 1))));
}

void Console::DrawFrame() {
  const std::uint64_t repaints = terminal_.Repaints();
  if (repaints != repaints_seen_) {
    repaints_seen_ = repaints;
    const ScreenSize size = terminal_.Size();
    too_small_ = !FitsScreens(size.rows, size.cols);
    if (too_small_) {
      DrawSizeNotice(size);
    } else if (cells_) {
      cell_renderer_.SetSize(size.rows, size.cols);
    } else {
      TerminalShape shape = capabilities_;
      shape.rows = size.rows;
      shape.cols = size.cols;
      renderer_.SetShape(shape);
    }
  }
  const std::size_t bells = std::exchange(bells_, 0);
  drawn_changes_ = model_.Changes();
  if (too_small_) {
    // The keys typed meanwhile go on into the model; it is drawn whole
    // once the terminal is big enough again.
    if (bells > 0) terminal_.WriteScreen(bells, {});
    return;
  }
  if (!cells_) {
    terminal_.WriteScreen(bells, renderer_.Frame(model_));
    return;
  }
  if (bells > 0) terminal_.WriteScreen(bells, {});
  const ConsoleFrame frame = cell_renderer_.Frame(model_);
  if (frame.clear) terminal_.ClearCells();
  for (const CellRun& run : frame.runs) terminal_.WriteCells(run.row, run.col, run.chars, run.attributes);
  terminal_.PlaceCursor(frame.cursor_row, frame.cursor_col);
}

void Console::TakeInput(bool settled) {
  for (const KeyRecord& r : input_.records) {
    records_.Feed(r.key_down, r.repeat_count, r.virtual_key, r.unit, r.control_state, keys_);
  }
  input_.records.clear();
  const std::string_view bytes = input_.bytes;
  const bool lines = terminal_.InputIsLines();
  std::size_t used = 0;
  while (used < bytes.size()) {
    const Decoded d = DecodeKey(bytes.substr(used), settled, lines);
    if (d.status == DecodeStatus::kNeedMore) break;
    if (d.status == DecodeStatus::kKey) keys_.push_back(d.key);
    used += d.used;
  }
  input_.bytes.erase(0, used);  // once for all the keys the bytes made
  // After the keys typed before it, as far as the system lets us tell.
  if (input_.break_key) {
    input_.break_key = false;
    keys_.push_back(Key{kCtrlC, 0});
  }
}

// Gathered like the bells, and sent when the Console waits for more keys or
// the line is done.
void Console::EchoTyping(std::string_view utf8) { echo_ += utf8; }

void Console::Flush() {
  if (screen_) {
    Draw();
    return;
  }
  if (!plain_out_.empty()) {  // the prompt before the echo
    terminal_.WriteText(plain_out_);
    plain_out_.clear();
  }
  if (!echo_.empty()) {
    terminal_.EchoTyping(echo_);
    echo_.clear();
  }
}

void Console::SendTyping() {
  if (bells_ > 0 || !echo_.empty()) Flush();
}

void Console::CheckBreak() {
  if (signals::BreakPending()) throw BreakKey{};
}

bool Console::Pump(int timeout_ms) {
  Flush();
  const InputEvent e = terminal_.Wait(timeout_ms, input_);
  TakeInput(terminal_.InputEnded());
  if (e.repaint) Flush();
  return e.activity;
}

Key Console::NextKey() {
  for (;;) {
    CheckBreak();
    if (!keys_.empty()) {
      const Key k = keys_.front();
      keys_.pop_front();
      return k;
    }
    if (terminal_.InputEnded()) throw InputEnded{};
    if (HasPartialKey()) {
      if (!Pump(kEscapeTimeoutMs)) TakeInput(true);
    } else {
      Pump(-1);
    }
  }
}

std::optional<Key> Console::PollKey() {
  if (!terminal_.InputEnded()) Pump(0);
  if (keys_.empty()) return std::nullopt;
  const Key k = keys_.front();
  keys_.pop_front();
  return k;
}

void Console::WaitKey() {
  for (;;) {
    CheckBreak();
    if (PollKey()) return;
    if (terminal_.InputEnded() && keys_.empty()) {
      if (!HasPartialKey()) throw InputEnded{};
      TakeInput(true);
      input_.bytes.clear();
      continue;
    }
    if (HasPartialKey()) {
      if (!Pump(kEscapeTimeoutMs)) TakeInput(true);
    } else {
      Pump(-1);
    }
  }
}

void Console::DiscardTypeahead() {
  if (!terminal_.InputEnded()) Pump(0);
  keys_.clear();
  input_.bytes.clear();
}

void Console::EchoErase(std::size_t count, std::size_t remaining) {
  // The line may have wrapped and scrolled since it began: follow it up.
  const auto scrolled = static_cast<long long>(model_.ScrollCount() - line_scrolls_);
  const long long top = line_row_ - scrolled;
  auto place = [&](std::size_t index, int& row, int& col) {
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
    line_scrolls_ = model_.ScrollCount();
    // Output that is no screen, typed at on a keyboard: the keys are shown
    // as typed, as the terminal's own line editing would show them.
    const bool echo = !screen_ && terminal_.EchoesTyping();
    LineEditor editor;
    try {
      for (bool done = false; !done;) {
        const Key key = NextKey();
        const LineEditor::Result r = editor.Handle(key);
        switch (r.action) {
          case LineEditor::Action::kInserted: {
            const char32_t shown = AdmittedChar(key.ch == kTab ? U' ' : key.ch);
            model_.PutChar(shown);
            if (echo) AppendUtf8(echo_, VisibleChar(shown));
            break;
          }
          case LineEditor::Action::kErased:
            EchoErase(r.erased, editor.Text().size());
            for (std::size_t k = 0; echo && k < r.erased; ++k) EchoTyping("\b \b");
            break;
          case LineEditor::Action::kBeep: Beep(); break;
          case LineEditor::Action::kDone:
            if (echo) {
              Flush();  // Enter's echo goes alone: the terminal treats it as a line end
              terminal_.EchoTyping("\n");
            }
            done = true;
            break;
          case LineEditor::Action::kBreak: throw BreakKey{};
          case LineEditor::Action::kNone: break;
        }
      }
    } catch (...) {
      SendTyping();  // what the keys before did is heard and seen first
      throw;
    }
    SendTyping();
    if (!screen_ && !echo) PlainText(editor.Text());
    if (line_end_after) {
      model_.LineEnd();
      if (!screen_) PlainLineEnd();
    }
    InputValue v = ParseInputValue(editor.Text());
    if (!v.redo) return v.value;
    model_.LineEnd();
    if (!screen_) PlainLineEnd();
    PrintLine("Redo from start");
  }
}

void Console::SuspendForChild() {
  Flush();
  terminal_.Release();
}

void Console::ResumeAfterChild() {
  if (!finished_) terminal_.Reclaim();
}

void Console::Finish() {
  if (finished_) return;
  finished_ = true;
  Flush();
  terminal_.Finish();
}

}  // namespace gearflip
