// SPDX-License-Identifier: MIT
// A small LD_PRELOAD library that makes the game file's reads, writes and
// flushes fail on demand, so the tests can see what Gearflip leaves behind
// when the disk gives out in the middle of an action.
//
// Only calls on a descriptor whose file is named GAME.NEW (in any letter
// case) are counted or failed; everything else passes straight through.
//
//   GEARFLIP_FAULT_PWRITE_AT=N    the Nth pwrite fails
//   GEARFLIP_FAULT_PWRITE_MODE=M  enospc (default), eio, or zero (0 bytes written)
//   GEARFLIP_FAULT_PREAD_AT=N     the Nth pread fails
//   GEARFLIP_FAULT_PREAD_MODE=M   eio (default), or zero (0 bytes read: end of file)
//   GEARFLIP_FAULT_PAUSE_AFTER=N  once the Nth pwrite is made, write one line to
//                                 the FIFO GEARFLIP_FAULT_PAUSE_REACHED and wait
//                                 for one byte from the FIFO GEARFLIP_FAULT_PAUSE_GO,
//                                 so that a test can act between two writes
//                                 knowing exactly how many were made
//   GEARFLIP_FAULT_FDATASYNC=1    every fdatasync fails with EIO
//   GEARFLIP_FAULT_LOG=PATH       one line per counted call: "pwrite OFFSET RESULT", and
//                                 "interrupted 0 0" for a signal taken in the pause
//
// The test holds both FIFOs open for reading and writing before the program
// starts, so neither open here can block; only the wait for the go byte does.
//
// Counting is process-wide and the library is loaded into one single-threaded
// program, so plain counters do.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using ReadFn = ssize_t (*)(int, void*, size_t, off_t);
using WriteFn = ssize_t (*)(int, const void*, size_t, off_t);
using SyncFn = int (*)(int);

long g_pwrites = 0;
long g_preads = 0;

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

long EnvNumber(const char* name) {
  const char* v = getenv(name);
  return (v != nullptr && *v != '\0') ? strtol(v, nullptr, 10) : 0;
}

bool EnvIs(const char* name, const char* value) {
  const char* v = getenv(name);
  return v != nullptr && strcmp(v, value) == 0;
}

bool IsGameFile(int fd) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  // An unlinked file reads "/dir/GAME.NEW (deleted)": still the game file.
  char* deleted = strstr(target, " (deleted)");
  if (deleted != nullptr) *deleted = '\0';
  const char* slash = strrchr(target, '/');
  return strcasecmp(slash != nullptr ? slash + 1 : target, "GAME.NEW") == 0;
}

// Appends with a plain write(2): the log must not go through the calls it logs.
void Log(const char* call, off_t offset, long result) {
  const char* path = getenv("GEARFLIP_FAULT_LOG");
  if (path == nullptr || *path == '\0') return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[96];
  const int len = snprintf(line, sizeof line, "%s %lld %ld\n", call, static_cast<long long>(offset), result);
  if (len > 0) {
    [[maybe_unused]] ssize_t ignored = write(fd, line, static_cast<size_t>(len));
  }
  close(fd);
}

ssize_t FaultyPread(ReadFn real, int fd, void* buf, size_t count, off_t offset) {
  if (!IsGameFile(fd)) return real(fd, buf, count, offset);
  ++g_preads;
  ssize_t result;
  if (g_preads == EnvNumber("GEARFLIP_FAULT_PREAD_AT")) {
    if (EnvIs("GEARFLIP_FAULT_PREAD_MODE", "zero")) {
      result = 0;
    } else {
      errno = EIO;
      result = -1;
    }
  } else {
    result = real(fd, buf, count, offset);
  }
  const int saved = errno;
  Log("pread", offset, static_cast<long>(result));
  errno = saved;
  return result;
}

// Tells the test that the pause point is reached, then waits for its word.
// A signal that interrupts the wait has been taken by the program's handler
// by then: the log notes it as "interrupted 0 0", and the wait goes on.
void PauseHere(long writes_made) {
  const char* reached = getenv("GEARFLIP_FAULT_PAUSE_REACHED");
  const char* go = getenv("GEARFLIP_FAULT_PAUSE_GO");
  if (reached == nullptr || go == nullptr) return;
  const int out = open(reached, O_WRONLY | O_CLOEXEC);
  const int in = open(go, O_RDONLY | O_CLOEXEC);
  if (out >= 0) {
    char line[32];
    const int len = snprintf(line, sizeof line, "%ld\n", writes_made);
    if (len > 0) {
      [[maybe_unused]] ssize_t ignored = write(out, line, static_cast<size_t>(len));
    }
    close(out);
  }
  if (in >= 0) {
    char byte;
    while (read(in, &byte, 1) < 0 && errno == EINTR) Log("interrupted", 0, 0);
    close(in);
  }
}

ssize_t FaultyPwrite(WriteFn real, int fd, const void* buf, size_t count, off_t offset) {
  if (!IsGameFile(fd)) return real(fd, buf, count, offset);
  ++g_pwrites;
  ssize_t result;
  if (g_pwrites == EnvNumber("GEARFLIP_FAULT_PWRITE_AT")) {
    if (EnvIs("GEARFLIP_FAULT_PWRITE_MODE", "zero")) {
      result = 0;  // a disk that is full takes nothing and says so only this way
    } else {
      errno = EnvIs("GEARFLIP_FAULT_PWRITE_MODE", "eio") ? EIO : ENOSPC;
      result = -1;
    }
  } else {
    result = real(fd, buf, count, offset);
  }
  const int saved = errno;
  Log("pwrite", offset, static_cast<long>(result));
  if (g_pwrites == EnvNumber("GEARFLIP_FAULT_PAUSE_AFTER")) PauseHere(g_pwrites);
  errno = saved;
  return result;
}

int FaultySync(SyncFn real, int fd) {
  if (!IsGameFile(fd)) return real(fd);
  int result;
  if (EnvIs("GEARFLIP_FAULT_FDATASYNC", "1")) {
    errno = EIO;
    result = -1;
  } else {
    result = real(fd);
  }
  const int saved = errno;
  Log("fdatasync", 0, result);
  errno = saved;
  return result;
}

}  // namespace

extern "C" {

ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
  static const ReadFn real = Next<ReadFn>("pread");
  return FaultyPread(real, fd, buf, count, offset);
}

ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
  static const ReadFn real = Next<ReadFn>("pread64");
  return FaultyPread(real, fd, buf, count, offset);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  static const WriteFn real = Next<WriteFn>("pwrite");
  return FaultyPwrite(real, fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset) {
  static const WriteFn real = Next<WriteFn>("pwrite64");
  return FaultyPwrite(real, fd, buf, count, offset);
}

int fdatasync(int fd) {
  static const SyncFn real = Next<SyncFn>("fdatasync");
  return FaultySync(real, fd);
}

}  // extern "C"
