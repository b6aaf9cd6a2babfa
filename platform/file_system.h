// SPDX-License-Identifier: MIT
// What the game file's rules need of the file system: the current folder,
// a scan of its entries, its drive's free space, and one handle with
// positioned transfers. One implementation per platform folder; this header
// names no system type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gearflip {

// The current folder as the platform writes it, for people to read (a drive
// letter and backslashes where the platform has them).
std::string CurrentFolderText();

// Free bytes on the drive of the current folder; 0 when it cannot be told,
// kFreeBytesUnknown where the platform never can (a page).
std::uint64_t FreeBytesHere();
inline constexpr std::uint64_t kFreeBytesUnknown = ~std::uint64_t{0};

struct EntryKind {
  bool is_directory = false;
  bool hidden_or_system = false;  // marked so by a file system that keeps such marks
};

// The entries of the current folder, in the order it yields them.
class FolderScan {
 public:
  FolderScan();
  ~FolderScan();
  FolderScan(const FolderScan&) = delete;
  FolderScan& operator=(const FolderScan&) = delete;

  // False when the folder cannot be read.
  bool Opened() const { return state_ != nullptr; }
  // The next entry's name (UTF-8 where the platform can tell); false at the end.
  bool Next(std::string& name);
  // What the entry that Next just gave is.
  EntryKind Inspect(const std::string& name) const;

 private:
  struct State;
  State* state_ = nullptr;
};

// Why a request failed, in the terms the rules distinguish.
enum class FileFault { kNone, kNotFound, kTooManyOpen, kAccess, kDiskFull, kDevice, kReadOnlyMedium, kNotAFile };

struct Transfer {
  std::size_t bytes = 0;  // how many moved
  FileFault fault = FileFault::kNone;
  std::string reason;     // the system's own words for a fault
};

// Which file a handle or a name leads to: equal for the same file only.
struct FileIdentity {
  std::uint64_t volume = 0;  // the device, or the volume's serial number
  std::uint64_t index = 0;   // the inode, or the file index
  bool operator==(const FileIdentity&) const = default;
};

// The file that `name` in the current folder leads to now, links followed;
// nothing when no file is there.
std::optional<FileIdentity> IdentityOf(const std::string& name);

enum class LockResult {
  kHeld,
  kBusy,         // another process held it for the whole of the wait
  kInterrupted,  // the break key came while waiting
  kFailed,       // the system refused the lock; see `reason`
};

struct FileFacts {
  std::int64_t size = 0;
  bool read_only = false;  // nobody may write it, as the platform keeps such marks
};

// One open file. Never creates one.
class FileHandle {
 public:
  FileHandle() = default;
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Opens the existing file `name` in the current folder for reading and
  // writing (or only reading), with the platform's default sharing. Anything
  // but a plain file is refused as kNotAFile, and its open never waits (a
  // FIFO with no writer, a device).
  FileFault OpenExisting(const std::string& name, bool for_writing = true);
  bool IsOpen() const { return native_ != kClosed; }
  // Size and marks of the open file; nothing when the system will not say.
  std::optional<FileFacts> Facts() const;
  // One request each, at `offset` from the start; the file's own position is
  // not used.
  Transfer ReadAt(std::int64_t offset, std::uint8_t* bytes, std::size_t count) const;
  Transfer WriteAt(std::int64_t offset, const std::uint8_t* bytes, std::size_t count);
  // The written bytes on the disk.
  FileFault Flush();
  // The file this handle has open, whatever name it has now.
  std::optional<FileIdentity> Identity() const;
  // One action at a time on the file, across processes: an advisory lock
  // that every Gearflip process takes, waited for up to `bound_ms` and never
  // longer, given back by Unlock or Close. It does not keep other programs
  // from reading or writing the file.
  LockResult Lock(int bound_ms, std::string& reason);
  void Unlock() noexcept;
  bool Locked() const { return locked_; }
  void Close() noexcept;

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t native_ = kClosed;  // a descriptor or a system handle
  bool writable_ = false;
  bool locked_ = false;
};

// For a person to read when the game file is refused: what stands in the way
// of opening the existing `name` in the current folder for reading and
// writing. Looked at only after an open was refused, so that the open itself
// stays one request.
enum class OpenObstacle {
  kNone,           // nothing the system will name
  kGone,           // no such file (any more), or a link to nowhere
  kDirectory,      // a folder of that name
  kNotAFile,       // a device, a pipe or the like
  kReadOnlyMark,   // marked read-only for everyone
  kNoPermission,   // this user may not write it
  kReadOnlyMedium, // the file system or the medium is read-only
  kInUse,          // another program holds it
};

struct OpenDiagnosis {
  OpenObstacle obstacle = OpenObstacle::kNone;
  std::int64_t size = -1;  // the entry's size, where it could be told
  std::string detail;      // the system's own words, for kNone
};

OpenDiagnosis DiagnoseOpen(const std::string& name);

// The program's arguments after its name, in UTF-8 as the system has them:
// where the system keeps them in UTF-16, from there, since the narrow
// arguments would lose every character outside the local code page.
std::vector<std::string> ProgramArguments(int argc, const char* const argv[]);

// Makes `path` the current folder; false with the system's reason otherwise.
bool EnterFolder(const std::string& path, std::string& reason);

}  // namespace gearflip
