// SPDX-License-Identifier: MIT
#include "console/console.h"

#include "console/errors.h"
#include "console/line_input.h"
#include "console/render.h"
#include "platform/signals.h"

namespace gearflip {
namespace {

// How long a lone Esc waits for the rest of a sequence: long enough for a
// slow SSH link to deliver an arrow key's three bytes together.
constexpr int kEscapeTimeoutMs = 50;

}  // namespace

Console::Console(Terminal terminal) : terminal_(std::move(terminal)), screen_(terminal_.IsScreen()) {}

Console::~Console() { Finish(); }

void Console::ClearScreen() {
  model_.ClearScreen();
  if (!screen_ && plain_col_ > 0) PlainLineEnd();
}

void Console::SetColour(int fg, std::optional<int> bg) { model_.SetColour(fg, bg); }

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

void Console::Print(std::string_view utf8) {
  if (screen_) {
    model_.Print(utf8);
    return;
  }
  char32_t ch = 0;
  for (Utf8Reader r(utf8); r.Next(ch);) {
    model_.PutChar(ch);
    if (!screen_) PlainText(std::u32string_view(&ch, 1));
  }
}

void Console::PrintLine(std::string_view utf8) {
  Print(utf8);
  model_.LineEnd();
  if (!screen_) PlainLineEnd();
}

// One bell per refused key, at once: it sounds after what the keys before
// it drew and before what the keys after it draw.
void Console::Beep() {
  if (screen_) {
    terminal_.Present(model_, true);
  } else if (terminal_.EchoesTyping()) {
    EchoTyping("\a");
  }
}

void Console::EchoTyping(std::string_view utf8) {
  Flush();  // the prompt before the echo
  terminal_.EchoTyping(utf8);
}

void Console::Flush() {
  if (screen_) {
    terminal_.Present(model_, false);
  } else if (!plain_out_.empty()) {
    terminal_.WriteText(plain_out_);
    plain_out_.clear();
  }
}

void Console::CheckBreak() {
  if (signals::BreakPending()) throw BreakKey{};
}

bool Console::Pump(int timeout_ms) {
  Flush();
  const InputEvent e = terminal_.Wait(timeout_ms, keys_);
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
    if (terminal_.HasPartialKey()) {
      if (!Pump(kEscapeTimeoutMs)) terminal_.SettlePartialKey(keys_);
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
      if (!terminal_.HasPartialKey()) throw InputEnded{};
      terminal_.SettlePartialKey(keys_);
      terminal_.DiscardPartialKey();
      continue;
    }
    if (terminal_.HasPartialKey()) {
      if (!Pump(kEscapeTimeoutMs)) terminal_.SettlePartialKey(keys_);
    } else {
      Pump(-1);
    }
  }
}

void Console::DiscardTypeahead() {
  if (!terminal_.InputEnded()) Pump(0);
  keys_.clear();
  terminal_.DiscardPartialKey();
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
    for (bool done = false; !done;) {
      const Key key = NextKey();
      const LineEditor::Result r = editor.Handle(key);
      switch (r.action) {
        case LineEditor::Action::kInserted: {
          const char32_t shown = key.ch == kTab ? U' ' : key.ch;
          model_.PutChar(shown);
          if (echo) {
            std::string bytes;
            AppendUtf8(bytes, VisibleChar(shown));
            EchoTyping(bytes);
          }
          break;
        }
        case LineEditor::Action::kErased:
          EchoErase(r.erased, editor.Text().size());
          if (echo) {
            std::string bytes;
            for (std::size_t k = 0; k < r.erased; ++k) bytes += "\b \b";
            EchoTyping(bytes);
          }
          break;
        case LineEditor::Action::kBeep: Beep(); break;
        case LineEditor::Action::kDone:
          if (echo) EchoTyping("\n");
          done = true;
          break;
        case LineEditor::Action::kBreak: throw BreakKey{};
        case LineEditor::Action::kNone: break;
      }
    }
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
