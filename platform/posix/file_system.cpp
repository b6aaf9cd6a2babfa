// SPDX-License-Identifier: MIT
#include "platform/file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/signals.h"

namespace gearflip {
namespace {

constexpr long kMsdosSuperMagic = 0x4d44;

// Asked once: the program never changes folder, and the folder it holds as
// its current one stays on the file system it is on.
bool OnFatFileSystem() {
  static const bool fat = [] {
    struct statfs fs {};
    return statfs(".", &fs) == 0 && fs.f_type == kMsdosSuperMagic;
  }();
  return fat;
}

// Only a FAT file system keeps the hidden and system attributes.
bool HiddenOrSystem(const char* entry) {
  const int fd = open(entry, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  std::uint32_t attrs = 0;
  const bool got = ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attrs) == 0;
  close(fd);
  return got && (attrs & (ATTR_HIDDEN | ATTR_SYS)) != 0;
}

int Descriptor(std::intptr_t native) { return static_cast<int>(native); }

FileFault FaultOf(int err) {
  switch (err) {
    case ENOENT: case ENOTDIR: return FileFault::kNotFound;
    case EMFILE: case ENFILE: return FileFault::kTooManyOpen;
    case ENOSPC: case EDQUOT: return FileFault::kDiskFull;
    case EROFS: return FileFault::kReadOnlyMedium;
    case EACCES: case EPERM: case EISDIR: case ETXTBSY: return FileFault::kAccess;
    default: return FileFault::kDevice;
  }
}

Transfer Failed(int err) { return {0, FaultOf(err), std::strerror(err)}; }

// The lock wait's own timer signal: one of the real-time signals, which
// nothing else sends us, caught only for as long as a wait lasts.
int LockTickSignal() { return SIGRTMAX - 1; }

void OnLockTick(int) {}

bool g_no_ofd_locks = false;  // an old kernel: flock(2) instead

// One blocking request for the lock, cut short by any caught signal.
int RequestLock(int fd, bool shared, bool wait) {
#ifdef F_OFD_SETLKW
  if (!g_no_ofd_locks) {
    struct flock range {};
    range.l_type = shared ? F_RDLCK : F_WRLCK;
    range.l_whence = SEEK_SET;  // the whole file, however long
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range) == 0) return 0;
    if (errno != EINVAL) return -1;
    g_no_ofd_locks = true;
  }
#endif
  return flock(fd, (shared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB));
}

std::int64_t MonotonicMs() {
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

FileIdentity IdentityOfStat(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

std::string CurrentFolderText() {
  // No buffer of our own: past PATH_MAX the C library builds the path from
  // the directory handles, walking up from here.
  char* path = getcwd(nullptr, 0);
  if (path == nullptr) return ".";
  std::string text(path);
  std::free(path);
  return text;
}

std::uint64_t FreeBytesHere() {
  struct statvfs vfs {};
  if (statvfs(".", &vfs) != 0) return 0;
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

struct FolderScan::State {
  DIR* dir = nullptr;
  bool fat = false;
};

FolderScan::FolderScan() {
  DIR* dir = opendir(".");
  if (dir == nullptr) return;
  state_ = new State{dir, OnFatFileSystem()};
}

FolderScan::~FolderScan() {
  if (state_ == nullptr) return;
  closedir(state_->dir);
  delete state_;
}

bool FolderScan::Next(std::string& name) {
  if (state_ == nullptr) return false;
  const dirent* entry = readdir(state_->dir);
  if (entry == nullptr) return false;
  name = entry->d_name;
  return true;
}

EntryKind FolderScan::Inspect(const std::string& name) const {
  EntryKind kind;
  if (state_ == nullptr) return kind;
  kind.hidden_or_system = state_->fat && HiddenOrSystem(name.c_str());
  if (kind.hidden_or_system) return kind;
  struct stat st {};
  kind.is_directory = stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return kind;
}

FileFault FileHandle::OpenExisting(const std::string& name, bool for_writing) {
  Close();
  // No O_CREAT, ever: a missing file is an error, never a new empty one.
  // O_NONBLOCK so that a FIFO or a device cannot hold the open; a plain
  // file's transfers do not heed it, and it is taken off at once.
  const int fd = open(name.c_str(), (for_writing ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return FaultOf(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return FileFault::kNotAFile;
  }
  // Of the flags F_SETFL can change, O_NONBLOCK is the only one the open set.
  fcntl(fd, F_SETFL, 0);
  native_ = fd;
  writable_ = for_writing;
  return FileFault::kNone;
}

std::optional<FileIdentity> FileHandle::Identity() const {
  struct stat st {};
  if (!IsOpen() || fstat(Descriptor(native_), &st) != 0) return std::nullopt;
  return IdentityOfStat(st);
}

std::optional<FileIdentity> IdentityOf(const std::string& name) {
  struct stat st {};
  if (stat(name.c_str(), &st) != 0) return std::nullopt;
  return IdentityOfStat(st);
}

LockResult FileHandle::Lock(int bound_ms, std::string& reason) {
  if (!IsOpen()) {
    reason = std::strerror(EBADF);
    return LockResult::kFailed;
  }
  if (locked_) return LockResult::kHeld;
  const int fd = Descriptor(native_);
  // A shared lock where the handle may only read: a reader waits for a
  // writer's action to be whole, and readers do not wait for each other.
  const bool shared = !writable_;
  if (RequestLock(fd, shared, false) == 0) {
    locked_ = true;
    return LockResult::kHeld;
  }
  if (errno != EAGAIN && errno != EACCES && errno != EWOULDBLOCK) {
    reason = std::strerror(errno);
    return LockResult::kFailed;
  }

  // The wait blocks in the kernel and a timer of this thread's own cuts it
  // short: it fires at the bound and then every 20 ms, so that a tick that
  // lands just before the request is made is followed by one that lands in
  // it. The break key, caught without SA_RESTART, cuts it short too.
  const int tick = LockTickSignal();
  struct sigaction on_tick {};
  struct sigaction before {};
  on_tick.sa_handler = OnLockTick;
  sigemptyset(&on_tick.sa_mask);
  sigaction(tick, &on_tick, &before);
  sigset_t unblock;
  sigset_t mask_before;
  sigemptyset(&unblock);
  sigaddset(&unblock, tick);
  pthread_sigmask(SIG_UNBLOCK, &unblock, &mask_before);

  sigevent event {};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = tick;
#ifdef sigev_notify_thread_id
  event.sigev_notify_thread_id = gettid();
#else
  event._sigev_un._tid = gettid();
#endif
  timer_t timer {};
  LockResult result = LockResult::kFailed;
  if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
    reason = std::strerror(errno);
  } else {
    itimerspec when {};
    when.it_value.tv_sec = bound_ms / 1000;
    when.it_value.tv_nsec = static_cast<long>(bound_ms % 1000) * 1000000L;
    when.it_interval.tv_nsec = 20 * 1000000L;
    const std::int64_t deadline = MonotonicMs() + bound_ms;
    timer_settime(timer, 0, &when, nullptr);
    for (;;) {
      if (RequestLock(fd, shared, true) == 0) {
        result = LockResult::kHeld;
        break;
      }
      if (errno != EINTR) {
        reason = std::strerror(errno);
        break;
      }
      if (signals::BreakPending()) {
        result = LockResult::kInterrupted;
        break;
      }
      if (MonotonicMs() >= deadline) {
        result = LockResult::kBusy;
        break;
      }
    }
    timer_delete(timer);
  }
  pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
  sigaction(tick, &before, nullptr);
  locked_ = result == LockResult::kHeld;
  return result;
}

void FileHandle::Unlock() noexcept {
  if (!locked_ || !IsOpen()) return;
  const int fd = Descriptor(native_);
#ifdef F_OFD_SETLK
  if (!g_no_ofd_locks) {
    struct flock range {};
    range.l_type = F_UNLCK;
    range.l_whence = SEEK_SET;
    fcntl(fd, F_OFD_SETLK, &range);
  } else {
    flock(fd, LOCK_UN);
  }
#else
  flock(fd, LOCK_UN);
#endif
  locked_ = false;
}

std::optional<FileFacts> FileHandle::Facts() const {
  if (!IsOpen()) return std::nullopt;
  struct stat st {};
  if (fstat(Descriptor(native_), &st) != 0) return std::nullopt;
  FileFacts facts;
  facts.size = static_cast<std::int64_t>(st.st_size);
  // The kernel lets root write anything; a file nobody may write is still
  // read-only as the mode bits mark it.
  facts.read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  return facts;
}

Transfer FileHandle::ReadAt(std::int64_t offset, std::uint8_t* bytes, std::size_t count) const {
  if (!IsOpen()) return Failed(EBADF);
  ssize_t n;
  do {
    n = pread(Descriptor(native_), bytes, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Failed(errno);
  return {static_cast<std::size_t>(n), FileFault::kNone, {}};
}

Transfer FileHandle::WriteAt(std::int64_t offset, const std::uint8_t* bytes, std::size_t count) {
  if (!IsOpen()) return Failed(EBADF);
  ssize_t n;
  do {
    n = pwrite(Descriptor(native_), bytes, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Failed(errno);
  return {static_cast<std::size_t>(n), FileFault::kNone, {}};
}

FileFault FileHandle::Flush() {
  if (!IsOpen()) return FileFault::kNone;
  int rc;
  do {
    rc = fdatasync(Descriptor(native_));
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? FileFault::kNone : FaultOf(errno);
}

void FileHandle::Close() noexcept {
  if (!IsOpen()) return;
  // Closing the one description gives its lock back.
  locked_ = false;
  close(Descriptor(native_));
  native_ = kClosed;
}

}  // namespace gearflip

namespace gearflip {

OpenDiagnosis DiagnoseOpen(const std::string& name) {
  OpenDiagnosis d;
  struct stat st {};
  if (stat(name.c_str(), &st) != 0) {
    d.obstacle = errno == ENOENT || errno == ENOTDIR ? OpenObstacle::kGone : OpenObstacle::kNone;
    d.detail = std::strerror(errno);
    return d;
  }
  d.size = static_cast<std::int64_t>(st.st_size);
  if (S_ISDIR(st.st_mode)) {
    d.obstacle = OpenObstacle::kDirectory;
    return d;
  }
  if (!S_ISREG(st.st_mode)) {
    d.obstacle = OpenObstacle::kNotAFile;
    return d;
  }
  // As the open itself judges it: no write bit at all is read-only, even
  // for root, whom the kernel would let write it.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    d.obstacle = OpenObstacle::kReadOnlyMark;
    return d;
  }
  const int fd = open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) {
    close(fd);
    return d;
  }
  const int err = errno;
  switch (err) {
    case EACCES: case EPERM: d.obstacle = OpenObstacle::kNoPermission; break;
    case EROFS: d.obstacle = OpenObstacle::kReadOnlyMedium; break;
    case ETXTBSY: d.obstacle = OpenObstacle::kInUse; break;
    case ENOENT: d.obstacle = OpenObstacle::kGone; break;
    case EISDIR: d.obstacle = OpenObstacle::kDirectory; break;
    default: break;
  }
  d.detail = std::strerror(err);
  return d;
}

std::vector<std::string> ProgramArguments(int argc, const char* const argv[]) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

bool EnterFolder(const std::string& path, std::string& reason) {
  if (chdir(path.c_str()) == 0) return true;
  reason = std::strerror(errno);
  return false;
}

}  // namespace gearflip
