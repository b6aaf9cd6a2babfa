// SPDX-License-Identifier: MIT
// The page's terminal: xterm.js, 80 by 25, fed the same ECMA-48 bytes a
// terminal gets, its keys coming back as the bytes it sends.
#include "platform/terminal.h"

#include "platform/web/host.h"

namespace gearflip {
namespace {

// What xterm.js does, said once as its terminfo entry would say it. The
// page sets xterm.js's sixteen colours to the VGA ones, so those are exact
// there where the 256-colour cube is only near them.
TerminalFacts XtermJsFacts() {
  TerminalFacts facts;
  facts.described = true;
  facts.colours = 16;
  facts.erase_fills_background = true;
  facts.pending_wrap = true;
  facts.line_and_column_moves = true;
  return facts;
}

}  // namespace

struct Terminal::Impl {
  TerminalFacts facts = XtermJsFacts();
  std::uint64_t repaints = 1;  // nothing is known of the screen at the start
  bool finished = false;
};

void OpenClosedStandardStreams() {}
// The page has no standard streams to find closed.
bool StandardOutputWasClosed() { return false; }

Terminal Terminal::Standard() { return Terminal(std::make_unique<Impl>()); }

Terminal::Terminal(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Terminal::Terminal(Terminal&&) noexcept = default;
Terminal& Terminal::operator=(Terminal&&) noexcept = default;
Terminal::~Terminal() {
  if (impl_) Finish();
}

bool Terminal::IsScreen() const { return true; }
bool Terminal::DrawsCells() const { return false; }
const TerminalFacts& Terminal::Facts() const { return impl_->facts; }
bool Terminal::PrepareScreen() { return true; }
ScreenSize Terminal::Size() const { return ScreenSize{}; }
std::uint64_t Terminal::Repaints() const { return impl_->repaints; }

void Terminal::WriteScreen(std::size_t bells, std::string_view frame) {
  if (bells > 0) {
    const std::string rings(bells, '\a');
    web::WriteToScreen(rings.data(), rings.size());
  }
  web::WriteToScreen(frame.data(), frame.size());
}

void Terminal::ClearCells() {}
void Terminal::WriteCells(int, int, std::u16string_view, std::span<const std::uint16_t>) {}
void Terminal::PlaceCursor(int, int) {}

void Terminal::WriteText(std::string_view utf8) { web::WriteToScreen(utf8.data(), utf8.size()); }

bool Terminal::EchoesTyping() const { return false; }
void Terminal::EchoTyping(std::string_view) {}

InputEvent Terminal::Wait(int timeout_ms, TerminalInput& input) {
  InputEvent event;
  const int waiting = web::WaitForKeys(timeout_ms);
  if (waiting > 0) {
    char buf[4096];
    for (std::size_t n; (n = web::TakeKeys(buf, sizeof buf)) > 0;) input.bytes.append(buf, n);
    event.activity = true;
  }
  if (web::BreakPending() || web::KeysEnded()) event.activity = true;
  return event;
}

bool Terminal::InputEnded() const { return web::KeysEnded(); }
bool Terminal::InputIsLines() const { return false; }

void Terminal::Release() { web::ReleaseScreen(); }

void Terminal::Reclaim() {
  web::ReclaimScreen();
  ++impl_->repaints;  // the editor had the page: the next frame draws every cell
}

void Terminal::Finish() {
  if (impl_->finished) return;
  impl_->finished = true;
  web::WriteToScreen("\x1b[0m\x1b[?25h", 10);
}

}  // namespace gearflip
