// SPDX-License-Identifier: MIT
#include "platform/windows/terminal.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/windows/cell_renderer.h"
#include "platform/windows/console_keys.h"
#include "platform/windows/signal_state.h"
#include "platform/windows/wide.h"

namespace gearflip {
namespace {

constexpr WORD kPlainAttributes = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// Input that is no console (a pipe, a file): a thread of ours makes the
// blocking reads, one at a time and only when the program waits for input,
// so that it never reads far ahead of what the program asks for. The state
// is shared with the thread, which may outlive the terminal while a read
// is still blocked.
class ByteReader {
 public:
  explicit ByteReader(HANDLE in) : state_(std::make_shared<State>()) {
    state_->in = in;
    state_->ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread(Run, state_).detach();
  }

  HANDLE ReadyEvent() const { return state_->ready; }

  // Asks for one more read unless one is under way or bytes are waiting.
  void Request() {
    std::lock_guard lock(state_->mutex);
    if (state_->ended || state_->wanted || !state_->bytes.empty()) return;
    state_->wanted = true;
    state_->wake.notify_one();
  }

  // Moves what has arrived to `out`; true once the input has ended.
  bool Take(std::string& out) {
    std::lock_guard lock(state_->mutex);
    out += state_->bytes;
    state_->bytes.clear();
    if (!state_->ended) ResetEvent(state_->ready);
    return state_->ended;
  }

 private:
  struct State {
    HANDLE in = nullptr;
    HANDLE ready = nullptr;  // manual reset: bytes waiting, or the end
    std::mutex mutex;
    std::condition_variable wake;
    bool wanted = false;
    bool ended = false;
    std::string bytes;
  };

  static void Run(std::shared_ptr<State> s) {
    char buf[4096];
    for (;;) {
      {
        std::unique_lock lock(s->mutex);
        s->wake.wait(lock, [&] { return s->wanted; });
      }
      DWORD n = 0;
      const BOOL ok = ReadFile(s->in, buf, sizeof buf, &n, nullptr);
      std::lock_guard lock(s->mutex);
      s->wanted = false;
      if (ok && n > 0) {
        s->bytes.append(buf, n);
      } else {
        s->ended = true;  // the end of a pipe or file, or a broken one
      }
      SetEvent(s->ready);
      if (s->ended) return;
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace

struct Terminal::Impl {
  Impl(HANDLE in_handle, HANDLE out_handle)
      : in(in_handle), out(out_handle), in_console(IsConsole(in_handle)), out_console(IsConsole(out_handle)) {}

  void SaveModes();
  void TakeOver();
  void GiveBack();
  bool UpdateShape();
  void Draw(const ConsoleFrame& frame);
  void WriteAll(std::string_view bytes);
  // False when the console can no longer be read.
  bool ReadConsoleKeys(std::deque<Key>& keys, InputEvent& event);
  void DecodePending(bool settled, std::deque<Key>& keys);

  HANDLE in;
  HANDLE out;
  bool in_console;
  bool out_console;
  bool taken = false;  // our modes are set
  bool finished = false;
  bool input_ended = false;
  DWORD saved_in_mode = 0;
  DWORD saved_out_mode = 0;
  WORD saved_attributes = kPlainAttributes;
  CONSOLE_CURSOR_INFO saved_cursor{};
  bool have_saved_cursor = false;
  CellRenderer renderer;
  KeyRecordDecoder decoder;
  std::unique_ptr<ByteReader> reader;  // input that is no console
  std::string pending_bytes;           // its bytes not yet decoded
  HANDLE echo = INVALID_HANDLE_VALUE;  // the keyboard's console, when the output goes elsewhere
  bool echo_looked_for = false;

  ~Impl() {
    if (echo != INVALID_HANDLE_VALUE) CloseHandle(echo);
  }
};

void Terminal::Impl::SaveModes() {
  // Once, at start: what the console is given back at every hand-over and
  // at the end, whatever a child process left behind.
  if (in_console) GetConsoleMode(in, &saved_in_mode);
  if (out_console) {
    GetConsoleMode(out, &saved_out_mode);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(out, &info)) saved_attributes = info.wAttributes;
    have_saved_cursor = GetConsoleCursorInfo(out, &saved_cursor) != 0;
  }
}

void Terminal::Impl::TakeOver() {
  if (in_console) {
    // Keys as records, Ctrl+C among them; resizes as events. Quick edit,
    // the user's own setting, stays as it was.
    DWORD mode = saved_in_mode;
    mode &= ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                ENABLE_MOUSE_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
    mode |= ENABLE_WINDOW_INPUT;
    SetConsoleMode(in, mode);
  }
  // The bell is the one character written as text: processed, it rings;
  // raw, it would print a glyph where no cell of ours expects one.
  if (out_console) SetConsoleMode(out, saved_out_mode | ENABLE_PROCESSED_OUTPUT);
  if (out_console && have_saved_cursor && !saved_cursor.bVisible) {
    CONSOLE_CURSOR_INFO shown = saved_cursor;
    shown.bVisible = TRUE;
    SetConsoleCursorInfo(out, &shown);
  }
  taken = true;
  renderer.Invalidate();
}

void Terminal::Impl::GiveBack() {
  if (!taken) return;
  taken = false;
  if (in_console) SetConsoleMode(in, saved_in_mode);
  if (out_console) {
    SetConsoleMode(out, saved_out_mode);
    SetConsoleTextAttribute(out, saved_attributes);
    if (have_saved_cursor) SetConsoleCursorInfo(out, &saved_cursor);
  }
}

bool Terminal::Impl::UpdateShape() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(out, &info)) return false;
  ConsoleShape shape;
  shape.left = info.srWindow.Left;
  shape.top = info.srWindow.Top;
  shape.rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  shape.cols = info.srWindow.Right - info.srWindow.Left + 1;
  renderer.SetShape(shape);
  return true;
}

void Terminal::Impl::Draw(const ConsoleFrame& frame) {
  const ConsoleShape& shape = renderer.Shape();
  if (frame.clear) {
    // The whole window, beyond our 80x25 too, from whatever it held.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(out, &info)) {
      const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(shape.rows);
      const COORD from{0, static_cast<SHORT>(shape.top)};
      DWORD done = 0;
      FillConsoleOutputCharacterW(out, L' ', cells, from, &done);
      FillConsoleOutputAttribute(out, kPlainAttributes, cells, from, &done);
    }
  }
  for (const CellRun& run : frame.runs) {
    const auto width = static_cast<SHORT>(run.cells.size());
    const auto left = static_cast<SHORT>(shape.left + run.col);
    const auto top = static_cast<SHORT>(shape.top + run.row);
    SMALL_RECT region{left, top, static_cast<SHORT>(left + width - 1), top};
    WriteConsoleOutputW(out, run.cells.data(), COORD{width, 1}, COORD{0, 0}, &region);
  }
  SetConsoleCursorPosition(out, COORD{static_cast<SHORT>(shape.left + frame.cursor_col),
                                      static_cast<SHORT>(shape.top + frame.cursor_row)});
}

void Terminal::Impl::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    const DWORD chunk = bytes.size() > 65536 ? 65536 : static_cast<DWORD>(bytes.size());
    if (!WriteFile(out, bytes.data(), chunk, &n, nullptr) || n == 0) return;  // no one is reading any more
    bytes.remove_prefix(n);
  }
}

bool Terminal::Impl::ReadConsoleKeys(std::deque<Key>& keys, InputEvent& event) {
  DWORD waiting = 0;
  if (!GetNumberOfConsoleInputEvents(in, &waiting)) return false;
  if (waiting == 0) return true;
  INPUT_RECORD records[64];
  DWORD got = 0;
  if (!ReadConsoleInputW(in, records, waiting < 64 ? waiting : 64, &got)) return false;
  for (DWORD k = 0; k < got; ++k) {
    const INPUT_RECORD& r = records[k];
    if (r.EventType == KEY_EVENT) {
      decoder.Feed(r.Event.KeyEvent, keys);
    } else if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      renderer.Invalidate();
      event.repaint = true;
    }
  }
  return true;
}

void Terminal::Impl::DecodePending(bool settled, std::deque<Key>& keys) {
  while (!pending_bytes.empty()) {
    const Decoded d = DecodeKey(pending_bytes, settled, /*line_mode=*/true);
    if (d.status == DecodeStatus::kNeedMore) return;
    if (d.status == DecodeStatus::kKey) keys.push_back(d.key);
    pending_bytes.erase(0, d.used);
  }
}

void OpenClosedStandardStreams() {
  // A handle number is never reused for a file opened later, as a closed
  // descriptor would be; but a missing input must read as ended, and a child
  // process should find all three.
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE h = GetStdHandle(which);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) continue;
    const HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE) SetStdHandle(which, null);
  }
}

Terminal TerminalOnHandles(void* in, void* out) {
  auto impl = std::make_unique<Terminal::Impl>(static_cast<HANDLE>(in), static_cast<HANDLE>(out));
  signals::Install();
  if (!impl->in_console) impl->reader = std::make_unique<ByteReader>(impl->in);
  impl->SaveModes();
  impl->TakeOver();
  return Terminal(std::move(impl));
}

Terminal Terminal::Standard() {
  return TerminalOnHandles(GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE));
}

Terminal::Terminal(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Terminal::Terminal(Terminal&&) noexcept = default;
Terminal& Terminal::operator=(Terminal&&) noexcept = default;
Terminal::~Terminal() {
  if (impl_) Finish();
}

bool Terminal::IsScreen() const { return impl_->out_console; }

void Terminal::Present(const ScreenModel& model, bool bell) {
  Impl& t = *impl_;
  if (!t.UpdateShape()) return;
  t.Draw(t.renderer.Frame(model));
  if (bell) {
    DWORD n = 0;
    WriteConsoleW(t.out, L"\a", 1, &n, nullptr);
  }
}

void Terminal::WriteText(std::string_view utf8) { impl_->WriteAll(utf8); }

bool Terminal::EchoesTyping() const { return impl_->in_console && !impl_->out_console; }

void Terminal::EchoTyping(std::string_view utf8) {
  Impl& t = *impl_;
  if (!t.in_console || t.out_console) return;
  if (!t.echo_looked_for) {
    // The screen of the console the keys come from; it shows text as text,
    // \b and BEL included.
    t.echo_looked_for = true;
    t.echo = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  }
  if (t.echo == INVALID_HANDLE_VALUE) return;
  const std::wstring text = Widen(utf8 == "\n" ? std::string_view("\r\n") : utf8);
  DWORD n = 0;
  WriteConsoleW(t.echo, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
}

InputEvent Terminal::Wait(int timeout_ms, std::deque<Key>& keys) {
  Impl& t = *impl_;
  InputEvent event;
  HANDLE handles[2];
  DWORD count = 0;
  if (!t.input_ended) {
    if (t.reader) {
      t.reader->Request();
      handles[count++] = t.reader->ReadyEvent();
    } else {
      handles[count++] = t.in;
    }
  }
  const HANDLE wake = static_cast<HANDLE>(signals::WakeEvent());
  if (wake != nullptr) handles[count++] = wake;
  const DWORD timeout = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  if (count == 0) {  // nothing can come any more
    event.activity = true;
    return event;
  }
  const DWORD r = WaitForMultipleObjects(count, handles, FALSE, timeout);
  if (r == WAIT_TIMEOUT) return event;
  event.activity = true;  // the control handler too: let the caller look at the break flag
  if (!t.input_ended) {
    if (t.reader) {
      if (t.reader->Take(t.pending_bytes)) t.input_ended = true;
      t.DecodePending(t.input_ended, keys);
    } else if (r == WAIT_FAILED || !t.ReadConsoleKeys(keys, event)) {
      t.input_ended = true;  // the console is gone
    }
  }
  // After the keys typed before it, as far as the console lets us tell.
  if (signals::TakeCtrlC()) keys.push_back(Key{kCtrlC, 0});
  return event;
}

bool Terminal::InputEnded() const { return impl_->input_ended; }
bool Terminal::HasPartialKey() const { return !impl_->pending_bytes.empty(); }
void Terminal::SettlePartialKey(std::deque<Key>& keys) { impl_->DecodePending(true, keys); }
void Terminal::DiscardPartialKey() { impl_->pending_bytes.clear(); }

void Terminal::Release() { impl_->GiveBack(); }

void Terminal::Reclaim() {
  if (impl_->finished) return;
  impl_->TakeOver();  // also makes the next frame rewrite every cell
}

void Terminal::Finish() {
  if (impl_->finished) return;
  impl_->finished = true;
  impl_->GiveBack();
}

}  // namespace gearflip
