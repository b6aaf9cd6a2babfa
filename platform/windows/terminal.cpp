// SPDX-License-Identifier: MIT
#include "platform/windows/terminal.h"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/signal_state.h"
#include "platform/windows/wide.h"

namespace gearflip {

bool IsConsole(void* handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

namespace {

constexpr WORD kPlainAttributes = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;

// The window's title while the menu is on it; the system's own is the full
// path of the program.
constexpr const wchar_t* kTitle = L"Gearflip";

// A window whose height alone changes in a buffer taller than it (the
// usual 9001 lines) sends no event at all. While its shape has just
// changed, or focus or the window menu was just in use, the wait looks
// again every so often, until it has stayed the same a while; else it
// sleeps until input comes.
constexpr DWORD kResizeRecheckMs = 100;
constexpr int kResizeRechecks = 10;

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

// What the console window shows of our 80x25, 0-based in its buffer.
struct WindowShape {
  int left = 0;
  int top = 0;
  int rows = 25;
  int cols = 80;
  friend bool operator==(const WindowShape&, const WindowShape&) = default;
};

}  // namespace

struct Terminal::Impl {
  Impl(HANDLE in_handle, HANDLE out_handle)
      : in(in_handle), out(out_handle), in_console(IsConsole(in_handle)), out_console(IsConsole(out_handle)) {}

  void SaveModes();
  void TakeOver();
  void GiveBack();
  bool UpdateShape();
  // The window no longer shows what was last drawn where it was drawn.
  bool WindowChanged();
  void WriteAll(std::string_view bytes);
  // False when the console can no longer be read.
  bool ReadConsoleKeys(std::vector<KeyRecord>& records, InputEvent& event);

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
  std::wstring saved_title;
  bool have_saved_title = false;
  WindowShape shape;
  std::uint64_t repaints = 0;
  std::vector<CHAR_INFO> run;          // the cells of one WriteCells, reused
  std::unique_ptr<ByteReader> reader;  // input that is no console
  TerminalFacts facts;                 // a console has no terminfo entry
  HANDLE echo = INVALID_HANDLE_VALUE;  // the keyboard's console, when the output goes elsewhere
  bool echo_looked_for = false;
  int rechecks = 0;  // looks left while the window may be being resized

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
  if (in_console || out_console) {
    // A title is under 64 KiB. An empty one reads as 0 characters with no
    // error; a missing console as 0 with one.
    std::wstring title(32768, L'\0');
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetConsoleTitleW(title.data(), static_cast<DWORD>(title.size()));
    if (n > 0 || GetLastError() == ERROR_SUCCESS) {
      title.resize(n < title.size() ? n : title.size() - 1);
      saved_title = std::move(title);
      have_saved_title = true;
    }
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
  if (have_saved_title) SetConsoleTitleW(kTitle);
  taken = true;
  ++repaints;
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
  if (have_saved_title) SetConsoleTitleW(saved_title.c_str());
}

bool Terminal::Impl::UpdateShape() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(out, &info)) return false;
  WindowShape now;
  now.left = info.srWindow.Left;
  now.top = info.srWindow.Top;
  now.rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  now.cols = info.srWindow.Right - info.srWindow.Left + 1;
  if (!(now == shape)) {
    // A moved or resized window: nothing known of what it shows.
    shape = now;
    ++repaints;
  }
  return true;
}

bool Terminal::Impl::WindowChanged() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!out_console || !GetConsoleScreenBufferInfo(out, &info)) return false;
  return info.srWindow.Left != shape.left || info.srWindow.Top != shape.top ||
         info.srWindow.Bottom - info.srWindow.Top + 1 != shape.rows ||
         info.srWindow.Right - info.srWindow.Left + 1 != shape.cols;
}

void Terminal::Impl::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    const DWORD chunk = bytes.size() > 65536 ? 65536 : static_cast<DWORD>(bytes.size());
    if (!WriteFile(out, bytes.data(), chunk, &n, nullptr) || n == 0) return;  // no one is reading any more
    bytes.remove_prefix(n);
  }
}

bool Terminal::Impl::ReadConsoleKeys(std::vector<KeyRecord>& out_records, InputEvent& event) {
  DWORD waiting = 0;
  if (!GetNumberOfConsoleInputEvents(in, &waiting)) return false;
  if (waiting == 0) return true;
  INPUT_RECORD records[64];
  DWORD got = 0;
  if (!ReadConsoleInputW(in, records, waiting < 64 ? waiting : 64, &got)) return false;
  for (DWORD k = 0; k < got; ++k) {
    const INPUT_RECORD& r = records[k];
    if (r.EventType == KEY_EVENT) {
      const KEY_EVENT_RECORD& key = r.Event.KeyEvent;
      out_records.push_back(KeyRecord{key.bKeyDown != FALSE, key.wRepeatCount, key.wVirtualKeyCode,
                                      static_cast<char16_t>(key.uChar.UnicodeChar), key.dwControlKeyState});
    } else if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      ++repaints;
      event.repaint = true;
    } else if (r.EventType == FOCUS_EVENT || r.EventType == MENU_EVENT) {
      rechecks = kResizeRechecks;  // what comes around a drag of the window's edge
    }
  }
  return true;
}

namespace {
bool g_output_was_closed = false;
}  // namespace

bool StandardOutputWasClosed() { return g_output_was_closed; }

void OpenClosedStandardStreams() {
  // A handle number is never reused for a file opened later, as a closed
  // descriptor would be; but a missing input must read as ended, and a child
  // process should find all three.
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE h = GetStdHandle(which);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) continue;
    if (which == STD_OUTPUT_HANDLE) g_output_was_closed = true;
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
bool Terminal::DrawsCells() const { return impl_->out_console; }
const TerminalFacts& Terminal::Facts() const { return impl_->facts; }

bool Terminal::PrepareScreen() { return impl_->UpdateShape(); }

ScreenSize Terminal::Size() const { return ScreenSize{impl_->shape.rows, impl_->shape.cols}; }
std::uint64_t Terminal::Repaints() const { return impl_->repaints; }

void Terminal::WriteScreen(std::size_t bells, std::string_view frame) {
  Impl& t = *impl_;
  if (bells > 0 && t.out_console) {
    // The bell is the one character written as text; all of a burst's at once.
    const std::wstring rings(bells, L'\a');
    DWORD n = 0;
    WriteConsoleW(t.out, rings.data(), static_cast<DWORD>(rings.size()), &n, nullptr);
  }
  if (!frame.empty()) t.WriteAll(frame);
}

void Terminal::ClearCells() {
  Impl& t = *impl_;
  // The whole window, beyond our 80x25 too, from whatever it held.
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(t.out, &info)) return;
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(t.shape.rows);
  const COORD from{0, static_cast<SHORT>(t.shape.top)};
  DWORD done = 0;
  FillConsoleOutputCharacterW(t.out, L' ', cells, from, &done);
  FillConsoleOutputAttribute(t.out, kPlainAttributes, cells, from, &done);
}

void Terminal::WriteCells(int row, int col, std::u16string_view chars, std::span<const std::uint16_t> attributes) {
  Impl& t = *impl_;
  const std::size_t count = std::min(chars.size(), attributes.size());
  if (count == 0) return;
  t.run.resize(count);
  for (std::size_t k = 0; k < count; ++k) {
    t.run[k].Char.UnicodeChar = static_cast<WCHAR>(chars[k]);
    t.run[k].Attributes = attributes[k];
  }
  const auto width = static_cast<SHORT>(count);
  const auto left = static_cast<SHORT>(t.shape.left + col);
  const auto top = static_cast<SHORT>(t.shape.top + row);
  SMALL_RECT region{left, top, static_cast<SHORT>(left + width - 1), top};
  WriteConsoleOutputW(t.out, t.run.data(), COORD{width, 1}, COORD{0, 0}, &region);
}

void Terminal::PlaceCursor(int row, int col) {
  Impl& t = *impl_;
  SetConsoleCursorPosition(t.out, COORD{static_cast<SHORT>(t.shape.left + col), static_cast<SHORT>(t.shape.top + row)});
}

// Lines end as Windows text does, in a file as in a pipe: a Notepad older
// than Windows 10's shows bare line feeds as one line.
void Terminal::WriteText(std::string_view utf8) {
  std::string text;
  text.reserve(utf8.size() + utf8.size() / 8);
  for (const char c : utf8) {
    if (c == '\n') text += '\r';
    text += c;
  }
  impl_->WriteAll(text);
}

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

InputEvent Terminal::Wait(int timeout_ms, TerminalInput& input) {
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
  DWORD r = WAIT_TIMEOUT;
  for (DWORD waited = 0;;) {
    const DWORD left = timeout == INFINITE ? INFINITE : timeout - waited;
    // Too small for the screens, it shows a notice: the window is looked at
    // until it has grown, since a resize may send no event at all.
    const bool watch = t.rechecks > 0 || !FitsScreens(t.shape.rows, t.shape.cols);
    const DWORD slice = watch && left > kResizeRecheckMs ? kResizeRecheckMs : left;
    r = WaitForMultipleObjects(count, handles, FALSE, slice);
    if (r != WAIT_TIMEOUT || slice == left) break;
    waited += slice;
    if (t.WindowChanged()) {
      t.rechecks = kResizeRechecks;
      event.activity = true;
      event.repaint = true;
      return event;
    }
    if (t.rechecks > 0) --t.rechecks;
  }
  if (r == WAIT_TIMEOUT) return event;
  event.activity = true;  // the control handler too: let the caller look at the break flag
  if (!t.input_ended) {
    if (t.reader) {
      if (t.reader->Take(input.bytes)) t.input_ended = true;
    } else if (r == WAIT_FAILED || !t.ReadConsoleKeys(input.records, event)) {
      t.input_ended = true;  // the console is gone
    }
  }
  // After the keys typed before it, as far as the console lets us tell.
  if (signals::TakeCtrlC()) input.break_key = true;
  if (t.WindowChanged()) {
    t.rechecks = kResizeRechecks;
    event.repaint = true;
  }
  return event;
}

bool Terminal::InputEnded() const { return impl_->input_ended; }
// What comes through a pipe or a file is lines; a console sends records.
bool Terminal::InputIsLines() const { return true; }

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
