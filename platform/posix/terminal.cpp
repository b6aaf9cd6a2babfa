// SPDX-License-Identifier: MIT
#include "platform/posix/terminal.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/signal_state.h"
#include "platform/render.h"

namespace gearflip {
namespace {

// What the terminal can do, as TERM and COLORTERM tell it: read once.
TerminalShape CapabilitiesFromEnvironment() {
  const char* term = std::getenv("TERM");
  const char* colorterm = std::getenv("COLORTERM");
  return CapabilitiesForTerm(term != nullptr ? term : "", colorterm != nullptr ? colorterm : "");
}

}  // namespace

struct Terminal::Impl {
  Impl(int in, int out)
      : in_fd(in),
        out_fd(out),
        in_tty(isatty(in) == 1),
        out_tty(isatty(out) == 1),
        capabilities(CapabilitiesFromEnvironment()) {}

  void EnterRawMode();
  void LeaveRawMode();
  void UpdateShape();
  void WriteAll(std::string_view bytes);
  void DecodePending(bool settled, std::deque<Key>& keys);

  int in_fd;
  int out_fd;
  bool in_tty;
  bool out_tty;
  bool raw = false;
  bool finished = false;
  bool input_ended = false;
  termios saved_mode{};
  TerminalShape capabilities;  // what TERM promises; the size comes from the terminal
  Renderer renderer;
  std::string pending_bytes;  // undecoded input
};

void Terminal::Impl::EnterRawMode() {
  termios t = saved_mode;
  // ISIG off: Ctrl+C reaches us as a key, which line input treats as break.
  t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON | PARMRK | INPCK);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  raw = tcsetattr(in_fd, TCSADRAIN, &t) == 0;
}

void Terminal::Impl::LeaveRawMode() {
  if (out_tty) WriteAll("\x1b[0m\x1b[?25h");
  if (raw) {
    tcsetattr(in_fd, TCSADRAIN, &saved_mode);
    raw = false;
  }
}

void Terminal::Impl::UpdateShape() {
  TerminalShape shape = capabilities;
  winsize ws{};
  if (out_tty && ioctl(out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    shape.rows = ws.ws_row;
    shape.cols = ws.ws_col;
  }
  renderer.SetShape(shape);
}

void Terminal::Impl::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(out_fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{out_fd, POLLOUT, 0};
      poll(&p, 1, -1);
    } else {
      return;  // the terminal is gone; there is no one left to tell
    }
  }
}

void Terminal::Impl::DecodePending(bool settled, std::deque<Key>& keys) {
  while (!pending_bytes.empty()) {
    const Decoded d = DecodeKey(pending_bytes, settled, !in_tty);
    if (d.status == DecodeStatus::kNeedMore) return;
    if (d.status == DecodeStatus::kKey) keys.push_back(d.key);
    pending_bytes.erase(0, d.used);
  }
}

Terminal TerminalOnDescriptors(int in_fd, int out_fd) {
  auto impl = std::make_unique<Terminal::Impl>(in_fd, out_fd);
  signals::Install();
  if (impl->in_tty && tcgetattr(in_fd, &impl->saved_mode) == 0) {
    signals::SetTerminalToRestore(in_fd, &impl->saved_mode);
    impl->EnterRawMode();
  }
  impl->UpdateShape();
  return Terminal(std::move(impl));
}

Terminal Terminal::Standard() { return TerminalOnDescriptors(STDIN_FILENO, STDOUT_FILENO); }

Terminal::Terminal(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Terminal::Terminal(Terminal&&) noexcept = default;
Terminal& Terminal::operator=(Terminal&&) noexcept = default;
Terminal::~Terminal() {
  if (impl_) Finish();
}

bool Terminal::IsScreen() const { return impl_->out_tty; }

void Terminal::Present(const ScreenModel& model, bool bell) {
  const std::string_view frame = impl_->renderer.Frame(model, bell);
  if (!frame.empty()) impl_->WriteAll(frame);
}

void Terminal::WriteText(std::string_view utf8) { impl_->WriteAll(utf8); }

InputEvent Terminal::Wait(int timeout_ms, std::deque<Key>& keys) {
  Impl& t = *impl_;
  InputEvent event;
  pollfd fds[2];
  nfds_t count = 0;
  int in_slot = -1;
  if (!t.input_ended) {
    in_slot = static_cast<int>(count);
    fds[count++] = pollfd{t.in_fd, POLLIN, 0};
  }
  const int wake = signals::WakeFd();
  if (wake >= 0) fds[count++] = pollfd{wake, POLLIN, 0};
  const int ready = poll(fds, count, timeout_ms);
  bool signalled = ready < 0;
  if (ready == 0) return event;
  event.activity = true;  // a signal too: let the caller look at the break flag
  if (ready > 0 && wake >= 0 && (fds[count - 1].revents & POLLIN)) {
    signals::DrainWake();
    signalled = true;
  }
  if (signalled && signals::TakeResize()) {
    t.UpdateShape();
    event.repaint = true;
  }
  if (ready > 0 && in_slot >= 0 && fds[in_slot].revents != 0) {
    char buf[4096];
    const ssize_t n = read(t.in_fd, buf, sizeof buf);
    if (n > 0) {
      t.pending_bytes.append(buf, static_cast<std::size_t>(n));
      t.DecodePending(false, keys);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // End of input, or the terminal hung up (EIO): nothing more will come.
      t.input_ended = true;
      t.DecodePending(true, keys);
    }
  }
  return event;
}

bool Terminal::InputEnded() const { return impl_->input_ended; }
bool Terminal::HasPartialKey() const { return !impl_->pending_bytes.empty(); }
void Terminal::SettlePartialKey(std::deque<Key>& keys) { impl_->DecodePending(true, keys); }
void Terminal::DiscardPartialKey() { impl_->pending_bytes.clear(); }

void Terminal::Release() { impl_->LeaveRawMode(); }

void Terminal::Reclaim() {
  if (impl_->in_tty && !impl_->finished) impl_->EnterRawMode();
  impl_->UpdateShape();  // also makes the next frame repaint every cell
}

void Terminal::Finish() {
  if (impl_->finished) return;
  impl_->finished = true;
  impl_->LeaveRawMode();
  signals::SetTerminalToRestore(-1, nullptr);
}

}  // namespace gearflip
