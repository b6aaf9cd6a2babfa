// SPDX-License-Identifier: MIT
// The reference a toggle is measured against: a program that does only what
// a toggle of V cannot do without. It puts its terminal in the same raw mode,
// waits for a key the same way (poll(2) with no time limit, then read(2)),
// and for each line ended by Enter writes the option's site bytes with
// pwrite(2), one call each, makes them durable with fdatasync(2), and sends the terminal the same bytes,
// in the same writes, that gearflip sent for that toggle. Nothing is decided,
// listed, reopened, re-read or drawn.
//
// The writes keep the promises a file shared with other programs needs, by
// the calls they cannot be kept without: a lock on the file around them,
// the signals that would end the program held back until the sync, and the
// file's length asked before each write, so that a file cut meanwhile is
// never grown.
//
// With --cycle-start, each toggle also makes the system calls that the cycle
// start after it cannot do without: close the file, name the folder, list it
// (stat for the entries named like the file in any case), ask what is free,
// reopen the file, ask its size and whether anyone may write it, and read
// the 19 probe bytes one at a time.
// Nothing of it is shown or decided; it tells what gearflip's toggle would
// cost with no drawing and no logic of its own.
//
// Usage: gearflip-bench-render-reference [--cycle-start PROBES] FILE SITES START TOGGLE...
//   PROBES    the probe sites' byte offsets, comma-separated
//   FILE      the game file to write (a copy of its own)
//   SITES     the option's sites, comma-separated, each OFFSET:ON:OFF: its
//             byte offset and the bytes written in turn
//   START     a capture of what gearflip wrote at start, sent at once
//   TOGGLE    captures of what gearflip wrote for each toggle, used in turn
// A capture holds one record per write: its length in decimal, a line end,
// then that many bytes.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reference_terminal.h"

namespace {

std::vector<std::string> ReadCapture(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> writes;
  std::string line;
  while (std::getline(in, line)) {
    std::string bytes(std::stoul(line), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    writes.push_back(std::move(bytes));
  }
  return writes;
}

// The calls of a cycle start, as gearflip makes them; returns the reopened
// file, or -1.
int CycleStart(int fd, const char* file, const std::vector<off_t>& probes) {
  close(fd);
  char folder[4096];
  if (getcwd(folder, sizeof folder) == nullptr) return -1;
  DIR* dir = opendir(".");
  if (dir == nullptr) return -1;
  while (const dirent* entry = readdir(dir)) {
    struct stat st {};
    if (strcasecmp(entry->d_name, "GAME.NEW") == 0) stat(entry->d_name, &st);
  }
  struct statvfs vfs {};
  statvfs(".", &vfs);
  closedir(dir);
  // Not held by a FIFO put in the file's place: opened without waiting,
  // and the flag taken off once it is known to be a plain file.
  fd = open(file, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  fstat(fd, &st);
  fcntl(fd, F_SETFL, 0);
  fstat(fd, &st);
  for (const off_t at : probes) {
    unsigned char byte = 0;
    if (pread(fd, &byte, 1, at) != 1) return -1;
  }
  return fd;
}

struct Site {
  off_t offset = 0;
  unsigned char bytes[2] = {};  // on, off
};

std::vector<Site> ReadSites(const char* list) {
  std::vector<Site> sites;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    Site s;
    char colon = 0;
    int on = 0;
    int off = 0;
    std::stringstream fields(item);
    if (fields >> s.offset >> colon >> on >> colon >> off) {
      s.bytes[0] = static_cast<unsigned char>(on);
      s.bytes[1] = static_cast<unsigned char>(off);
      sites.push_back(s);
    }
  }
  return sites;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<off_t> probes;
  bool cycle_start = false;
  if (argc > 2 && std::string(argv[1]) == "--cycle-start") {
    cycle_start = true;
    std::stringstream list(argv[2]);
    for (std::string at; std::getline(list, at, ',');) probes.push_back(std::stoll(at));
    argc -= 2;
    argv += 2;
  }
  if (argc < 5) {
    std::fprintf(stderr, "usage: gearflip-bench-render-reference [--cycle-start PROBES] FILE SITES START TOGGLE...\n");
    return 2;
  }
  int fd = open(argv[1], O_RDWR | O_CLOEXEC);
  if (fd < 0) return 1;
  struct stat at_start {};
  if (fstat(fd, &at_start) != 0) return 1;
  const off_t length = at_start.st_size;
  const std::vector<Site> sites = ReadSites(argv[2]);
  if (sites.empty()) return 2;
  const std::vector<std::string> start = ReadCapture(argv[3]);
  std::vector<std::vector<std::string>> toggles;
  for (int i = 4; i < argc; ++i) toggles.push_back(ReadCapture(argv[i]));

  const termios saved = gearflip::bench::EnterRawMode();
  for (const std::string& w : start) gearflip::bench::WriteAll(w);

  std::size_t toggle = 0;
  for (;;) {
    char buf[4096];
    const ssize_t n = gearflip::bench::ReadInput(buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == 'q') goto done;
      if (buf[i] != '\r') continue;
      struct flock whole {};
      whole.l_type = F_WRLCK;
      whole.l_whence = SEEK_SET;
      if (fcntl(fd, F_OFD_SETLK, &whole) != 0) return 1;
      sigset_t held;
      sigset_t before;
      sigfillset(&held);
      pthread_sigmask(SIG_BLOCK, &held, &before);
      for (const Site& site : sites) {
        struct stat st {};
        if (fstat(fd, &st) != 0 || st.st_size != length) return 1;
        if (pwrite(fd, &site.bytes[toggle % 2], 1, site.offset) != 1) return 1;
      }
      if (fdatasync(fd) != 0) return 1;
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      whole.l_type = F_UNLCK;
      fcntl(fd, F_OFD_SETLK, &whole);
      if (cycle_start && (fd = CycleStart(fd, argv[1], probes)) < 0) return 1;
      for (const std::string& w : toggles[toggle % toggles.size()]) gearflip::bench::WriteAll(w);
      ++toggle;
    }
  }
done:
  tcsetattr(STDIN_FILENO, TCSADRAIN, &saved);
  close(fd);
  return 0;
}
