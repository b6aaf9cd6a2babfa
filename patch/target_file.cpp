// SPDX-License-Identifier: MIT
#include "patch/target_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <memory>

#include "platform/console.h"
#include "platform/errors.h"

namespace gearflip {
namespace {

constexpr long kMsdosSuperMagic = 0x4d44;

bool OnFatFileSystem() {
  struct statfs fs {};
  return statfs(".", &fs) == 0 && fs.f_type == kMsdosSuperMagic;
}

// Only a FAT file system keeps the hidden and system attributes; elsewhere
// nothing is hidden from the listing.
bool HiddenOrSystem(const char* entry) {
  const int fd = open(entry, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  std::uint32_t attrs = 0;
  const bool got = ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attrs) == 0;
  close(fd);
  return got && (attrs & (ATTR_HIDDEN | ATTR_SYS)) != 0;
}

std::string CurrentDirectory() {
  std::string buf(PATH_MAX, '\0');
  if (getcwd(buf.data(), buf.size()) == nullptr) return ".";
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

std::string FreeBytesRow() {
  struct statvfs vfs {};
  unsigned long long free_bytes = 0;
  if (statvfs(".", &vfs) == 0) {
    free_bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  }
  // Appended piece by piece: g++ 12 at -O3 flags `" " + std::string` with a
  // false -Wrestrict inside its own memcpy.
  std::string row = " ";
  row += std::to_string(free_bytes);
  row += " Bytes free";
  return row;
}

ErrorCode OpenErrorCode(int err) {
  switch (err) {
    case ENOENT: case ENOTDIR: return ErrorCode::FileNotFound;
    case EMFILE: case ENFILE: return ErrorCode::TooManyFiles;
    default: return ErrorCode::PathFileAccessError;
  }
}

void RefuseBadPosition(std::int32_t position, const char* where) {
  if (position < 1) throw BasicError(ErrorCode::BadRecordNumber, where);
}

}  // namespace

std::string ListingEntry(std::string_view entry_name, bool is_directory) {
  const std::size_t dot = entry_name.find('.');
  std::string base(entry_name.substr(0, std::min<std::size_t>(dot, 8)));
  std::string ext = dot == std::string_view::npos ? "" : std::string(entry_name.substr(dot, 4));
  base.resize(8, ' ');
  ext.resize(4, ' ');
  return base + ext + (is_directory ? "<DIR> " : "      ");
}

void TargetFile::ListMatches(Console& console, std::string_view name) {
  listed_name_ = std::string(name);
  matched_entry_.clear();
  console.PrintLine(CurrentDirectory());

  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("."), closedir);
  if (!dir) throw BasicError(ErrorCode::FileNotFound, "FILES");
  const bool fat = OnFatFileSystem();
  bool any = false;
  while (const dirent* entry = readdir(dir.get())) {
    if (strcasecmp(entry->d_name, listed_name_.c_str()) != 0) continue;
    if (fat && HiddenOrSystem(entry->d_name)) continue;
    struct stat st {};
    const bool is_dir = stat(entry->d_name, &st) == 0 && S_ISDIR(st.st_mode);
    console.Print(ListingEntry(entry->d_name, is_dir));
    if (console.Model().CursorCol() - 1 + 18 >= kScreenCols) console.PrintLine("");
    // The exact name wins over a case variant beside it, in any listing order.
    if (!any || listed_name_ == entry->d_name) matched_entry_ = entry->d_name;
    any = true;
  }
  if (!any) throw BasicError(ErrorCode::FileNotFound, "FILES");
  console.PrintLine("");
  console.PrintLine(FreeBytesRow());
}

void TargetFile::OpenReadWrite(std::string_view name) {
  Close();
  const std::string path = (name == listed_name_ && !matched_entry_.empty()) ? matched_entry_ : std::string(name);
  // No O_CREAT, ever: a missing file is an error, never a new empty one.
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw BasicError(OpenErrorCode(errno), "OPEN");
  // A file that nobody may write is read-only, as the game's own platform
  // sees it, even for root, whom the kernel would let write it anyway.
  struct stat st {};
  if (fstat(fd, &st) != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    close(fd);
    throw BasicError(ErrorCode::PathFileAccessError, "OPEN");
  }
  fd_ = fd;
}

std::int64_t TargetFile::Length() const {
  if (fd_ < 0) throw BasicError(ErrorCode::BadFileNumber, "LOF");
  struct stat st {};
  if (fstat(fd_, &st) != 0) throw BasicError(ErrorCode::DeviceIoError, "LOF");
  return static_cast<std::int64_t>(st.st_size);
}

void TargetFile::ConfirmLength() const {
  if (Length() != kGameFileLength) throw BasicError(ErrorCode::DeviceIoError, "PUT");
}

void TargetFile::ReadAt(std::int32_t position, SiteBuffer& buffer) const {
  RefuseBadPosition(position, "GET");
  if (!buffer.full) return;
  if (fd_ < 0) throw BasicError(ErrorCode::BadFileNumber, "GET");
  std::uint8_t byte = 0;
  ssize_t n;
  do {
    n = pread(fd_, &byte, 1, static_cast<off_t>(position) - 1);
  } while (n < 0 && errno == EINTR);
  // A short read means the file was cut short under us: a blank left in the
  // buffer would be a wrong answer, not a byte of the file.
  if (n != 1) throw BasicError(ErrorCode::DeviceIoError, "GET");
  buffer.byte = byte;
}

void TargetFile::WriteAt(std::int32_t position, const SiteBuffer& buffer) {
  RefuseBadPosition(position, "PUT");
  if (!buffer.full) return;
  if (fd_ < 0) throw BasicError(ErrorCode::BadFileNumber, "PUT");
  ssize_t n;
  do {
    n = pwrite(fd_, &buffer.byte, 1, static_cast<off_t>(position) - 1);
  } while (n < 0 && errno == EINTR);
  if (n == 1) return;
  const bool full = n == 0 || errno == ENOSPC || errno == EDQUOT;
  throw BasicError(full ? ErrorCode::DiskFull : ErrorCode::DeviceIoError, "PUT");
}

void TargetFile::Flush() {
  if (fd_ < 0) return;
  int rc;
  do {
    rc = fdatasync(fd_);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) throw BasicError(ErrorCode::DeviceIoError, "PUT");
}

void TargetFile::Close() noexcept {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

}  // namespace gearflip
