// SPDX-License-Identifier: MIT
#include "platform/posix/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/posix/signal_state.h"
#include "platform/posix/terminfo.h"

namespace gearflip {
namespace {

bool HasEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// What describes the terminal: its terminfo entry and what stands in
// between. Read once.
TerminalFacts FactsFromEnvironment() {
  const char* term = std::getenv("TERM");
  TerminalFacts facts = posix::ReadTerminfo(term);
  const std::string_view name = term != nullptr ? term : "";
  facts.term_names_screen = name == "screen" || name.starts_with("screen.") || name.starts_with("screen-");
  const char* colorterm = std::getenv("COLORTERM");
  const std::string_view says = colorterm != nullptr ? colorterm : "";
  facts.colorterm_truecolor = says == "truecolor" || says == "24bit";
  facts.inside_screen = HasEnv("STY");
  facts.inside_tmux = HasEnv("TMUX");
  return facts;
}

// A terminal that says it takes no cursor addressing, or says nothing at all.
bool TermNamesAScreen() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

void WriteAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, -1);
    } else {
      return;  // the terminal is gone; there is no one left to tell
    }
  }
}

// Bells and then a frame in one write, with no copy of the frame.
void WriteScreenTo(int fd, std::size_t bells, std::string_view frame) {
  if (bells == 0) {
    WriteAllTo(fd, frame);
    return;
  }
  const std::string rings(bells, '\a');
  std::string_view first = rings;
  while (!first.empty()) {
    iovec parts[2] = {{const_cast<char*>(first.data()), first.size()}, {const_cast<char*>(frame.data()), frame.size()}};
    const ssize_t n = writev(fd, parts, 2);
    if (n > 0) {
      const auto written = static_cast<std::size_t>(n);
      if (written >= first.size()) frame.remove_prefix(written - first.size());
      first.remove_prefix(std::min(written, first.size()));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, -1);
    } else {
      return;  // gone, as above
    }
  }
  WriteAllTo(fd, frame);
}

}  // namespace

struct Terminal::Impl {
  Impl(int in, int out, bool term_allows_screen)
      : in_fd(in),
        out_fd(out),
        in_tty(isatty(in) == 1),
        out_tty(isatty(out) == 1),
        screen(out_tty && term_allows_screen),
        facts(FactsFromEnvironment()) {}
  ~Impl() {
    if (own_echo_fd >= 0) close(own_echo_fd);
  }

  void EnterRawMode();
  void LeaveRawMode();
  bool ServiceJobControl();
  void UpdateShape();
  void WriteAll(std::string_view bytes) { WriteAllTo(out_fd, bytes); }
  int EchoFd();

  int in_fd;
  int out_fd;
  bool in_tty;
  bool out_tty;
  bool screen;            // cursor addressing and colour; else plain text
  bool has_mode = false;  // the keyboard's mode was read at the start
  bool raw = false;
  bool released = false;  // a child process has the terminal
  bool finished = false;
  bool input_ended = false;
  int own_echo_fd = -2;  // -2: not looked for yet
  termios saved_mode{};
  TerminalFacts facts;
  ScreenSize size;
  std::uint64_t repaints = 0;
};

void Terminal::Impl::EnterRawMode() {
  termios t = saved_mode;
  // ISIG off: Ctrl+C reaches us as a key, which line input treats as break.
  t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON | PARMRK | INPCK);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (signals::UnderJobControl(in_fd) && saved_mode.c_cc[VSUSP] != _POSIX_VDISABLE) {
    // The suspend key alone keeps its meaning, so that it stops the program
    // wherever it is, even where no key is read (the show). NOFLSH: the
    // frame being written and the keys typed before it are not thrown away.
    t.c_lflag |= ISIG | NOFLSH;
    t.c_cc[VINTR] = _POSIX_VDISABLE;
    t.c_cc[VQUIT] = _POSIX_VDISABLE;
  }
  // A failed set leaves the mode as it was, and the record with it.
  if (signals::SetModeRetrying(in_fd, TCSADRAIN, t)) raw = true;
}

void Terminal::Impl::LeaveRawMode() {
  if (screen) WriteAll("\x1b[0m\x1b[?25h");
  if (raw && signals::SetModeRetrying(in_fd, TCSADRAIN, saved_mode)) raw = false;
}

// What SIGTSTP and SIGCONT asked for since the last look. True when the
// screen must be drawn again.
bool Terminal::Impl::ServiceJobControl() {
  bool repaint = false;
  if (signals::TakeStopRequest()) {
    const bool held = raw;
    // The terminal as we found it, for the shell; unless we run in the
    // background, where it is the shell's already.
    if (!signals::HeldByAnotherGroup(in_fd)) LeaveRawMode();
    signals::StopProcessGroup();
    signals::TakeContinued();  // the resume that brought us back
    if (held) EnterRawMode();
    repaint = true;
  }
  if (signals::TakeContinued()) {
    // Resumed after a stop we could not catch (SIGSTOP): whatever happened
    // to the terminal meanwhile, take it back.
    if (has_mode && !released && !finished) EnterRawMode();
    repaint = true;
  }
  if (repaint) UpdateShape();
  return repaint;
}

void Terminal::Impl::UpdateShape() {
  winsize ws{};
  if (out_tty && ioctl(out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    size.rows = ws.ws_row;
    size.cols = ws.ws_col;
  }
  ++repaints;
}

// Where typed keys are echoed for an output that is no screen: the output
// itself when it is this terminal, else the keyboard's terminal.
int Terminal::Impl::EchoFd() {
  if (out_tty) return out_fd;
  if (own_echo_fd != -2) return own_echo_fd >= 0 ? own_echo_fd : in_fd;
  own_echo_fd = -1;
  const int mode = fcntl(in_fd, F_GETFL);
  if (mode >= 0 && (mode & O_ACCMODE) == O_RDONLY) {
    // A keyboard opened for reading only: its terminal, opened for writing.
    const char* name = ttyname(in_fd);
    if (name != nullptr) own_echo_fd = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  return own_echo_fd >= 0 ? own_echo_fd : in_fd;
}

namespace {

Terminal MakeTerminal(int in_fd, int out_fd, bool term_allows_screen) {
  auto impl = std::make_unique<Terminal::Impl>(in_fd, out_fd, term_allows_screen);
  signals::Install();
  if (impl->in_tty && tcgetattr(in_fd, &impl->saved_mode) == 0) {
    impl->has_mode = true;
    signals::SetTerminalToRestore(in_fd, &impl->saved_mode, impl->screen);
    impl->EnterRawMode();
  }
  impl->UpdateShape();
  return Terminal(std::move(impl));
}

}  // namespace

Terminal TerminalOnDescriptors(int in_fd, int out_fd) { return MakeTerminal(in_fd, out_fd, true); }

namespace {
bool g_output_was_closed = false;
}  // namespace

bool StandardOutputWasClosed() { return g_output_was_closed; }

void OpenClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) g_output_was_closed = true;
    // The lowest free descriptor is `fd` itself, the ones below being open.
    const int null_fd = open("/dev/null", O_RDWR | O_NOCTTY);
    if (null_fd > fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
}

// The program's own terminal is as capable as TERM says.
Terminal Terminal::Standard() { return MakeTerminal(STDIN_FILENO, STDOUT_FILENO, TermNamesAScreen()); }

Terminal::Terminal(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Terminal::Terminal(Terminal&&) noexcept = default;
Terminal& Terminal::operator=(Terminal&&) noexcept = default;
Terminal::~Terminal() {
  if (impl_) Finish();
}

bool Terminal::IsScreen() const { return impl_->screen; }
bool Terminal::DrawsCells() const { return false; }
const TerminalFacts& Terminal::Facts() const { return impl_->facts; }

bool Terminal::PrepareScreen() {
  impl_->ServiceJobControl();  // after a resume, the next frame is a whole one
  // A resize that came while the last frame was written: the next one is
  // drawn for the new size, without waiting for the wake-up it left.
  if (signals::TakeResize()) impl_->UpdateShape();
  return true;
}

ScreenSize Terminal::Size() const { return impl_->size; }
std::uint64_t Terminal::Repaints() const { return impl_->repaints; }

void Terminal::WriteScreen(std::size_t bells, std::string_view frame) { WriteScreenTo(impl_->out_fd, bells, frame); }

// A terminal takes bytes only: the Console never asks it for cells.
void Terminal::ClearCells() {}
void Terminal::WriteCells(int, int, std::u16string_view, std::span<const std::uint16_t>) {}
void Terminal::PlaceCursor(int, int) {}

void Terminal::WriteText(std::string_view utf8) {
  impl_->ServiceJobControl();
  impl_->WriteAll(utf8);
}

bool Terminal::EchoesTyping() const { return impl_->in_tty && !impl_->screen; }

void Terminal::EchoTyping(std::string_view utf8) {
  Impl& t = *impl_;
  if (!t.in_tty) return;
  t.ServiceJobControl();
  // Enter: on the output itself, the program's own text goes on from here;
  // elsewhere the terminal's output settings make a line end of it, as they
  // do for the line discipline's own echo.
  if (utf8 == "\n" && t.out_tty) return;
  WriteAllTo(t.EchoFd(), utf8);
}

InputEvent Terminal::Wait(int timeout_ms, TerminalInput& input) {
  Impl& t = *impl_;
  InputEvent event;
  if (t.ServiceJobControl()) {
    event.activity = true;
    event.repaint = true;
    return event;
  }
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
  if (t.ServiceJobControl()) {
    // Stopped and resumed since the poll: the keys it saw may be gone, read
    // by the shell meanwhile, and a read now could wait with the screen
    // not yet repainted. They are looked for again next time.
    event.repaint = true;
    return event;
  }
  if (ready > 0 && in_slot >= 0 && fds[in_slot].revents != 0) {
    char buf[4096];
    const ssize_t n = read(t.in_fd, buf, sizeof buf);
    if (n > 0) {
      input.bytes.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // End of input, or the terminal hung up (EIO): nothing more will come.
      t.input_ended = true;
    }
  }
  return event;
}

bool Terminal::InputEnded() const { return impl_->input_ended; }
bool Terminal::InputIsLines() const { return !impl_->in_tty; }

void Terminal::Release() {
  signals::IgnoreKeyboardSignals();  // the shell's mode has its signal keys on
  impl_->LeaveRawMode();
  impl_->released = true;
}

void Terminal::Reclaim() {
  impl_->released = false;
  if (impl_->has_mode && !impl_->finished) impl_->EnterRawMode();
  impl_->UpdateShape();  // also makes the next frame repaint every cell
  signals::HeedKeyboardSignals();
}

void Terminal::Finish() {
  if (impl_->finished) return;
  impl_->finished = true;
  impl_->LeaveRawMode();
  signals::SetTerminalToRestore(-1, nullptr, false);
}

}  // namespace gearflip
