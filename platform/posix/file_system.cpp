// SPDX-License-Identifier: MIT
#include "platform/file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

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
    case EACCES: case EPERM: case EISDIR: case EROFS: case ETXTBSY: return FileFault::kAccess;
    default: return FileFault::kDevice;
  }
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

FileFault FileHandle::OpenExisting(const std::string& name) {
  Close();
  // No O_CREAT, ever: a missing file is an error, never a new empty one.
  const int fd = open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return FaultOf(errno);
  native_ = fd;
  return FileFault::kNone;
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
  if (!IsOpen()) return {0, FileFault::kDevice};
  ssize_t n;
  do {
    n = pread(Descriptor(native_), bytes, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return {0, FaultOf(errno)};
  return {static_cast<std::size_t>(n), FileFault::kNone};
}

Transfer FileHandle::WriteAt(std::int64_t offset, const std::uint8_t* bytes, std::size_t count) {
  if (!IsOpen()) return {0, FileFault::kDevice};
  ssize_t n;
  do {
    n = pwrite(Descriptor(native_), bytes, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return {0, FaultOf(errno)};
  return {static_cast<std::size_t>(n), FileFault::kNone};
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
