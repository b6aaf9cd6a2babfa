// SPDX-License-Identifier: MIT
// The only way Gearflip touches the game file: the scan of the folder for
// it, one read-write handle, its length, and one-byte reads and writes at
// 1-based positions. Every failure raises a BasicError for the cycle's
// error trap.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "patch/game_file_finder.h"
#include "patch/site_table.h"
#include "platform/file_system.h"

namespace gearflip {

// One site's transfer buffer: empty, or holding exactly one byte.
struct SiteBuffer {
  bool full = false;
  std::uint8_t byte = 0;
  void Clear() { full = false; }
  void Set(std::uint8_t b) {
    full = true;
    byte = b;
  }
};
using SiteBuffers = std::array<SiteBuffer, kSiteCount>;

// The entries of the current folder named like the game file, in the order
// the folder gives them, each looked at closer; nothing when the folder
// cannot be read.
std::optional<std::vector<FolderEntry>> ScanForGameFile();

class TargetFile {
 public:
  TargetFile() = default;
  ~TargetFile() { Close(); }
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  // Opens the existing file `entry` of the current folder for reading and
  // writing; never creates one.
  void OpenReadWrite(std::string_view entry);
  // The same for reading only: for what never writes.
  void OpenForReading(std::string_view entry);
  // The file's true size on disk.
  std::int64_t Length() const;
  // Its size as OpenReadWrite found it, asked with its marks in one request.
  std::int64_t LengthAtOpen() const { return length_at_open_; }
  void ReadAt(std::int32_t position, SiteBuffer& buffer) const;
  void WriteAt(std::int32_t position, const SiteBuffer& buffer);
  // Made by WriteAt before every write: the file must still be as long as
  // the length check found it, so that no write can ever grow a file that
  // was cut short meanwhile.
  void ConfirmLength() const;
  // One action at a time on the file across processes, waited for a few
  // seconds at most: raises a BasicError ("LOCK") when another process holds
  // it all that time, BreakKey when the break key comes meanwhile.
  void Lock();
  void Unlock() noexcept { handle_.Unlock(); }
  bool Locked() const { return handle_.Locked(); }
  // Whether the name opened still leads to the file that is open: false once
  // it was renamed over or removed.
  bool StillAtItsName() const;
  // Writes made since the file was opened, for a report of what landed.
  std::size_t WritesMade() const { return writes_made_; }
  // After an action's writes: the bytes are on the disk (fdatasync).
  void Flush();
  void Close() noexcept;
  bool IsOpen() const { return handle_.IsOpen(); }

 private:
  void Open(std::string_view entry, bool for_writing);

  FileHandle handle_;
  std::string opened_path_;   // the entry opened
  std::size_t writes_made_ = 0;
  std::int64_t length_at_open_ = -1;
};

// How long a process waits for another's action on the file before it
// refuses: far longer than any action takes, short enough to be no hang.
constexpr int kLockWaitMs = 5000;

}  // namespace gearflip
