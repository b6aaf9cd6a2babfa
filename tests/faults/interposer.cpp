// SPDX-License-Identifier: MIT
// A small LD_PRELOAD library that makes the game file's reads, writes and
// flushes fail on demand, so the tests can see what Gearflip leaves behind
// when the disk gives out in the middle of an action.
//
// Only calls on a descriptor whose file is named GAME.NEW (in any letter
// case) are counted or failed; everything else passes straight through.
//
//   GEARFLIP_FAULT_PWRITE_AT=N    the Nth pwrite fails
//   GEARFLIP_FAULT_PWRITE_MODE=M  enospc (default), eio, erofs, or zero (0 bytes written);
//                                 or a real fault of the program's own at that
//                                 write: segv (a store to a page that forbids it),
//                                 bus (a touch past the end of a mapped file),
//                                 fpe (an integer division by zero), ill (an
//                                 undefined instruction), abrt (abort(3)), stack
//                                 (a recursion that runs out of stack)
//   GEARFLIP_FAULT_PREAD_AT=N     the Nth pread fails
//   GEARFLIP_FAULT_PREAD_MODE=M   eio (default), or zero (0 bytes read: end of file)
//   GEARFLIP_FAULT_PAUSE_AFTER=N  once the Nth pwrite is made, write one line to
//                                 the FIFO GEARFLIP_FAULT_PAUSE_REACHED and wait
//                                 for one byte from the FIFO GEARFLIP_FAULT_PAUSE_GO,
//                                 so that a test can act between two writes
//                                 knowing exactly how many were made
//   GEARFLIP_FAULT_PWRITE_DELAY_US=N  every pwrite waits N microseconds first,
//                                 so that two programs' actions overlap
//   GEARFLIP_FAULT_RUN_AFTER=N    once the Nth pwrite is made, run the shell
//   GEARFLIP_FAULT_RUN=COMMAND    command COMMAND and wait for it to end (cut
//                                 the file short, rename another over it,
//                                 remove it), so that the program's next step
//                                 meets its work
//   GEARFLIP_FAULT_FDATASYNC=1    every fdatasync fails with EIO
//   GEARFLIP_FAULT_TCSETATTR_EINTR=odd  every odd-numbered tcsetattr fails with
//                                 EINTR and sets nothing, as one cut short by a
//                                 signal does; =N: only the Nth
//   GEARFLIP_FAULT_PAUSE_CALL=NAME the same pause as PAUSE_AFTER, at a call of
//                                 tcsetattr or posix_spawn, or a write(2) to a
//                                 terminal (NAME "write"), instead:
//   GEARFLIP_FAULT_PAUSE_CALL_AT=N at the Nth such call,
//   GEARFLIP_FAULT_PAUSE_CALL_WHEN=before|after  before it is made or once it returns
//   GEARFLIP_FAULT_LOG=PATH       one line per counted call: "pwrite OFFSET RESULT",
//                                 "write N RESULT" (with the pause at a write),
//                                 "tcsetattr WHEN RESULT" (-errno for a failure; only
//                                 with one of the tcsetattr switches), "interrupted 0 0" for a
//                                 signal taken in the pause
//
// Only the program itself (an executable named gearflip) acts on these: a
// shell that starts it, or an editor it starts, counts and pauses nothing.
//
// The test holds both FIFOs open for reading and writing before the program
// starts, so neither open here can block; only the wait for the go byte does.
//
// Counting is process-wide and the library is loaded into one single-threaded
// program, so plain counters do.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <termios.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <initializer_list>

extern char** environ;

namespace {

using ReadFn = ssize_t (*)(int, void*, size_t, off_t);
using WriteFn = ssize_t (*)(int, const void*, size_t, off_t);
using SyncFn = int (*)(int);

long g_pwrites = 0;
long g_preads = 0;
long g_tcsetattrs = 0;
long g_spawns = 0;
long g_terminal_writes = 0;
bool g_owner = false;

// Runs when the library is loaded, before main: whether this process is
// the program itself, and not a shell that started it or a child of its own.
__attribute__((constructor)) void TakeOwnership() {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return;
  exe[n] = '\0';
  const char* slash = strrchr(exe, '/');
  g_owner = strcmp(slash != nullptr ? slash + 1 : exe, "gearflip") == 0;
}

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
  if (!g_owner) return false;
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

// Each call keeps a frame the compiler cannot drop, until the stack ends
// long before the limit does.
volatile long g_depth_limit = 1L << 40;

__attribute__((noinline)) long Recurse(long depth) {
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  if (depth >= g_depth_limit) return frame[0];
  return Recurse(depth + 1) + frame[0];
}

// A fault of the kind a bug in the program itself would make, raised by
// the hardware where it can be, not sent as a signal.
void Crash(const char* kind) {
  if (strcmp(kind, "stack") == 0) {
    volatile long sink = Recurse(0);
    (void)sink;
  }
  if (strcmp(kind, "segv") == 0) {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED) *static_cast<volatile char*>(page) = 1;
  } else if (strcmp(kind, "bus") == 0) {
    char path[] = "/tmp/gearflip-fault-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) {
      unlink(path);
      void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);  // of an empty file
      if (page != MAP_FAILED) *static_cast<volatile char*>(page) = 1;
    }
  } else if (strcmp(kind, "fpe") == 0) {
    // Both unknown to the compiler, so that a real division is made.
    volatile int dividend = 7;
    volatile int zero = 0;
    volatile int quotient = dividend / zero;
    (void)quotient;
  } else if (strcmp(kind, "ill") == 0) {
    __builtin_trap();
  } else if (strcmp(kind, "abrt") == 0) {
    abort();
  }
}

bool IsCrashMode(const char* mode) {
  for (const char* kind : {"segv", "bus", "fpe", "ill", "abrt", "stack"}) {
    if (mode != nullptr && strcmp(mode, kind) == 0) return true;
  }
  return false;
}

// The program waits for the command's end; its own descriptors are
// close-on-exec, so the command holds none of them. Started by the real
// posix_spawn, which runs no fork handler of the threads the program has
// (a fork's handlers can wait for a lock that a thread held).
void RunCommandHere(const char* command) {
  using Fn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                     char* const[], char* const[]);
  static const Fn spawn = Next<Fn>("posix_spawn");
  char sh[] = "sh";
  char dash_c[] = "-c";
  char* argv[] = {sh, dash_c, const_cast<char*>(command), nullptr};
  pid_t pid = -1;
  if (spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) return;
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void DelayWrite() {
  const long us = EnvNumber("GEARFLIP_FAULT_PWRITE_DELAY_US");
  if (us <= 0) return;
  timespec left{us / 1000000, (us % 1000000) * 1000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

ssize_t FaultyPwrite(WriteFn real, int fd, const void* buf, size_t count, off_t offset) {
  if (!IsGameFile(fd)) return real(fd, buf, count, offset);
  ++g_pwrites;
  DelayWrite();
  ssize_t result;
  if (g_pwrites == EnvNumber("GEARFLIP_FAULT_PWRITE_AT")) {
    const char* mode = getenv("GEARFLIP_FAULT_PWRITE_MODE");
    if (IsCrashMode(mode)) {
      Log("crash", offset, 0);
      Crash(mode);
    }
    if (EnvIs("GEARFLIP_FAULT_PWRITE_MODE", "zero")) {
      result = 0;  // a disk that is full takes nothing and says so only this way
    } else {
      errno = EnvIs("GEARFLIP_FAULT_PWRITE_MODE", "eio") ? EIO : EnvIs("GEARFLIP_FAULT_PWRITE_MODE", "erofs") ? EROFS : ENOSPC;
      result = -1;
    }
  } else {
    result = real(fd, buf, count, offset);
  }
  const int saved = errno;
  Log("pwrite", offset, static_cast<long>(result));
  if (g_pwrites == EnvNumber("GEARFLIP_FAULT_PAUSE_AFTER")) PauseHere(g_pwrites);
  if (g_pwrites == EnvNumber("GEARFLIP_FAULT_RUN_AFTER")) {
    const char* command = getenv("GEARFLIP_FAULT_RUN");
    if (command != nullptr && *command != '\0') RunCommandHere(command);
  }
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

// Whether the pause asked for is at this call of `name`, made `count` times
// so far, `when` it is made.
bool PauseAtCall(const char* name, long count, const char* when) {
  return g_owner && EnvIs("GEARFLIP_FAULT_PAUSE_CALL", name) && count == EnvNumber("GEARFLIP_FAULT_PAUSE_CALL_AT") &&
         EnvIs("GEARFLIP_FAULT_PAUSE_CALL_WHEN", when);
}

bool InterruptThisTcsetattr(long count) {
  const char* v = getenv("GEARFLIP_FAULT_TCSETATTR_EINTR");
  if (!g_owner || v == nullptr || *v == '\0') return false;
  if (strcmp(v, "odd") == 0) return count % 2 == 1;
  return count == strtol(v, nullptr, 10);
}

}  // namespace

extern "C" {

// Async-signal-safe as far as the program's handlers need: they call it too.
int tcsetattr(int fd, int when, const struct termios* mode) {
  using Fn = int (*)(int, int, const struct termios*);
  static const Fn real = Next<Fn>("tcsetattr");
  const long count = ++g_tcsetattrs;
  if (PauseAtCall("tcsetattr", count, "before")) PauseHere(count);
  int result;
  if (InterruptThisTcsetattr(count)) {
    errno = EINTR;
    result = -1;
  } else {
    result = real(fd, when, mode);
  }
  const int saved = errno;
  // Logged only where asked about, so that a log of the game file's
  // traffic holds nothing else.
  if (g_owner && (getenv("GEARFLIP_FAULT_TCSETATTR_EINTR") != nullptr || EnvIs("GEARFLIP_FAULT_PAUSE_CALL", "tcsetattr"))) {
    Log("tcsetattr", when, result < 0 ? -saved : result);
  }
  if (PauseAtCall("tcsetattr", count, "after")) PauseHere(count);
  errno = saved;
  return result;
}

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attrs, char* const argv[], char* const envp[]) {
  using Fn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                     char* const[], char* const[]);
  static const Fn real = Next<Fn>("posix_spawn");
  const long count = ++g_spawns;
  if (PauseAtCall("posix_spawn", count, "before")) PauseHere(count);
  const int result = real(pid, path, actions, attrs, argv, envp);
  if (PauseAtCall("posix_spawn", count, "after")) PauseHere(count);
  return result;
}

// Only where asked for: every other write passes with no look at its
// descriptor, the pause's own and the log's among them.
ssize_t write(int fd, const void* buf, size_t count) {
  using Fn = ssize_t (*)(int, const void*, size_t);
  static const Fn real = Next<Fn>("write");
  if (!g_owner || !EnvIs("GEARFLIP_FAULT_PAUSE_CALL", "write") || isatty(fd) != 1) return real(fd, buf, count);
  const long n = ++g_terminal_writes;
  if (PauseAtCall("write", n, "before")) PauseHere(n);
  const ssize_t result = real(fd, buf, count);
  const int saved = errno;
  Log("write", n, result);
  if (PauseAtCall("write", n, "after")) PauseHere(n);
  errno = saved;
  return result;
}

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
