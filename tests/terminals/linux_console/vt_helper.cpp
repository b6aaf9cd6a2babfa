// SPDX-License-Identifier: MIT
// Inside the test machine: types keys into the console, waits for what the
// console shows and sends it out. Built static, as the machine has no
// libraries but the program's.
//
//   vt_helper type TEXT                 TEXT typed into /dev/tty1
//   vt_helper wait ROW COL LINE TEXT    until the cursor stands at ROW, COL
//                                       and row LINE starts with TEXT; a ROW
//                                       and COL of 0: wherever the cursor is
//   vt_helper dump NAME                 /dev/vcsa1 to /dev/ttyS1, in hex
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kTty = "/dev/tty1";
constexpr const char* kVcsa = "/dev/vcsa1";

int Fail(const char* what) {
  std::perror(what);
  return 1;
}

int Type(const char* text) {
  const int fd = open(kTty, O_RDWR | O_NOCTTY);
  if (fd < 0) return Fail(kTty);
  for (const char* p = text; *p != '\0'; ++p) {
    if (ioctl(fd, TIOCSTI, p) != 0) return Fail("TIOCSTI");
  }
  close(fd);
  return 0;
}

// The console's contents: rows, columns, cursor column and row, then a
// character and an attribute byte per cell.
std::string ReadScreen(int fd) {
  std::string bytes(4 + 2 * 200 * 100, '\0');
  const ssize_t n = pread(fd, bytes.data(), bytes.size(), 0);
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
}

bool Shows(const std::string& s, int row, int col, int line, const char* text) {
  if (s.size() < 4) return false;
  const int rows = static_cast<unsigned char>(s[0]);
  const int cols = static_cast<unsigned char>(s[1]);
  if (row > 0 && (s[2] + 1 != col || s[3] + 1 != row)) return false;
  if (line < 1 || line > rows) return false;
  const std::size_t len = std::strlen(text);
  if (len > static_cast<std::size_t>(cols)) return false;
  for (std::size_t i = 0; i < len; ++i) {
    const std::size_t at = 4 + 2 * (static_cast<std::size_t>(line - 1) * static_cast<std::size_t>(cols) + i);
    if (at >= s.size() || s[at] != text[i]) return false;
  }
  return true;
}

// The console tells a reader of /dev/vcsa that it changed by POLLPRI, so
// the wait sleeps until the screen moves. The bound is against a program
// that never gets there; the test outside reports what it last saw.
int Wait(int row, int col, int line, const char* text) {
  const int fd = open(kVcsa, O_RDONLY);
  if (fd < 0) return Fail(kVcsa);
  for (;;) {
    if (Shows(ReadScreen(fd), row, col, line, text)) break;
    pollfd p{fd, POLLPRI, 0};
    const int ready = poll(&p, 1, 20000);
    if (ready == 0) {
      std::fprintf(stderr, "vt_helper: no \"%s\" on row %d\n", text, line);
      close(fd);
      return 1;
    }
  }
  close(fd);
  return 0;
}

int Dump(const char* name) {
  const int in = open(kVcsa, O_RDONLY);
  if (in < 0) return Fail(kVcsa);
  const std::string s = ReadScreen(in);
  close(in);
  const int out = open("/dev/ttyS1", O_WRONLY | O_NOCTTY);
  if (out < 0) return Fail("/dev/ttyS1");
  termios t{};
  if (tcgetattr(out, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(out, TCSANOW, &t);
  }
  std::string text = "screen ";
  text += name;
  text += '\n';
  static const char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < s.size(); ++i) {
    text += kHex[static_cast<unsigned char>(s[i]) >> 4];
    text += kHex[static_cast<unsigned char>(s[i]) & 15];
    if (i % 64 == 63) text += '\n';
  }
  text += "\nend\n";
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(out, text.data() + done, text.size() - done);
    if (n <= 0) return Fail("write");
    done += static_cast<std::size_t>(n);
  }
  tcdrain(out);
  close(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "type") == 0) return Type(argv[2]);
  if (argc == 6 && std::strcmp(argv[1], "wait") == 0)
    return Wait(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  std::fprintf(stderr, "usage: vt_helper type TEXT | wait ROW COL LINE TEXT | dump NAME\n");
  return 2;
}
