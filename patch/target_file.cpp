// SPDX-License-Identifier: MIT
#include "patch/target_file.h"

#include "common/errors.h"

namespace gearflip {
namespace {

void RefuseBadPosition(std::int32_t position, const char* where) {
  if (position < 1) throw BasicError(ErrorCode::BadRecordNumber, where);
}

}  // namespace

std::optional<std::vector<FolderEntry>> ScanForGameFile() {
  FolderScan scan;
  if (!scan.Opened()) return std::nullopt;
  std::vector<FolderEntry> entries;
  for (std::string name; scan.Next(name);) {
    if (!NamedLikeGameFile(name)) continue;
    const EntryKind kind = scan.Inspect(name);
    entries.push_back(FolderEntry{name, kind.is_directory, kind.hidden_or_system});
  }
  return entries;
}

void TargetFile::Open(std::string_view entry, bool for_writing) {
  Close();
  switch (handle_.OpenExisting(std::string(entry), for_writing)) {
    case FileFault::kNone: break;
    case FileFault::kNotFound: throw BasicError(ErrorCode::FileNotFound, "OPEN");
    case FileFault::kTooManyOpen: throw BasicError(ErrorCode::TooManyFiles, "OPEN");
    default: throw BasicError(ErrorCode::PathFileAccessError, "OPEN");
  }
  opened_path_ = std::string(entry);
}

void TargetFile::OpenForReading(std::string_view entry) { Open(entry, false); }

void TargetFile::OpenReadWrite(std::string_view entry) {
  Open(entry, true);
  // A file that nobody may write is read-only, as the game's own platform
  // sees it, even for root, whom the kernel would let write it anyway.
  const std::optional<FileFacts> facts = handle_.Facts();
  if (!facts || facts->read_only) {
    handle_.Close();
    throw BasicError(ErrorCode::PathFileAccessError, "OPEN");
  }
  length_at_open_ = facts->size;
}

std::int64_t TargetFile::Length() const {
  if (!handle_.IsOpen()) throw BasicError(ErrorCode::BadFileNumber, "LOF");
  const std::optional<FileFacts> facts = handle_.Facts();
  if (!facts) throw BasicError(ErrorCode::DeviceIoError, "LOF");
  return facts->size;
}

void TargetFile::ConfirmLength() const {
  const std::int64_t length = Length();
  if (length != kGameFileLength) {
    throw BasicError(ErrorCode::DeviceIoError, "PUT",
                     "the file was cut to " + std::to_string(length) + " bytes meanwhile, and is not written further");
  }
}

void TargetFile::Lock() {
  std::string reason;
  switch (handle_.Lock(kLockWaitMs, reason)) {
    case LockResult::kHeld: return;
    case LockResult::kInterrupted: throw BreakKey{};
    case LockResult::kBusy:
      throw BasicError(ErrorCode::PathFileAccessError, "LOCK",
                       "another Gearflip kept it busy for " + std::to_string(kLockWaitMs / 1000) + " seconds");
    case LockResult::kFailed: break;
  }
  throw BasicError(ErrorCode::PathFileAccessError, "LOCK", "it cannot be locked: " + reason);
}

bool TargetFile::StillAtItsName() const {
  const std::optional<FileIdentity> open = handle_.Identity();
  const std::optional<FileIdentity> named = IdentityOf(opened_path_);
  return open && named && *open == *named;
}

void TargetFile::ReadAt(std::int32_t position, SiteBuffer& buffer) const {
  RefuseBadPosition(position, "GET");
  if (!buffer.full) return;
  if (!handle_.IsOpen()) throw BasicError(ErrorCode::BadFileNumber, "GET");
  std::uint8_t byte = 0;
  const Transfer t = handle_.ReadAt(std::int64_t{position} - 1, &byte, 1);
  // A short read means the file was cut short under us: a blank left in the
  // buffer would be a wrong answer, not a byte of the file.
  if (t.fault != FileFault::kNone || t.bytes != 1) throw BasicError(ErrorCode::DeviceIoError, "GET");
  buffer.byte = byte;
}

void TargetFile::WriteAt(std::int32_t position, const SiteBuffer& buffer) {
  RefuseBadPosition(position, "PUT");
  if (!buffer.full) return;
  if (!handle_.IsOpen()) throw BasicError(ErrorCode::BadFileNumber, "PUT");
  ConfirmLength();
  const Transfer t = handle_.WriteAt(std::int64_t{position} - 1, &buffer.byte, 1);
  if (t.fault == FileFault::kNone && t.bytes == 1) {
    ++writes_made_;
    return;
  }
  // A write the file system takes only in part is a full disk.
  const bool full = t.fault == FileFault::kDiskFull || (t.fault == FileFault::kNone && t.bytes == 0);
  const bool read_only = t.fault == FileFault::kReadOnlyMedium || t.fault == FileFault::kAccess;
  throw BasicError(full ? ErrorCode::DiskFull : read_only ? ErrorCode::PathFileAccessError : ErrorCode::DeviceIoError,
                   "PUT", t.fault == FileFault::kNone ? std::string("no byte was taken") : t.reason);
}

void TargetFile::Flush() {
  if (handle_.Flush() != FileFault::kNone) throw BasicError(ErrorCode::DeviceIoError, "PUT");
}

void TargetFile::Close() noexcept {
  handle_.Close();
  writes_made_ = 0;
  length_at_open_ = -1;
}

}  // namespace gearflip
