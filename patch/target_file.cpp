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

void TargetFile::OpenReadWrite(std::string_view entry) {
  Close();
  switch (handle_.OpenExisting(std::string(entry))) {
    case FileFault::kNone: break;
    case FileFault::kNotFound: throw BasicError(ErrorCode::FileNotFound, "OPEN");
    case FileFault::kTooManyOpen: throw BasicError(ErrorCode::TooManyFiles, "OPEN");
    default: throw BasicError(ErrorCode::PathFileAccessError, "OPEN");
  }
  // A file that nobody may write is read-only, as the game's own platform
  // sees it, even for root, whom the kernel would let write it anyway.
  const std::optional<FileFacts> facts = handle_.Facts();
  if (!facts || facts->read_only) {
    handle_.Close();
    throw BasicError(ErrorCode::PathFileAccessError, "OPEN");
  }
}

std::int64_t TargetFile::Length() const {
  if (!handle_.IsOpen()) throw BasicError(ErrorCode::BadFileNumber, "LOF");
  const std::optional<FileFacts> facts = handle_.Facts();
  if (!facts) throw BasicError(ErrorCode::DeviceIoError, "LOF");
  return facts->size;
}

void TargetFile::ConfirmLength() const {
  if (Length() != kGameFileLength) throw BasicError(ErrorCode::DeviceIoError, "PUT");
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
  const Transfer t = handle_.WriteAt(std::int64_t{position} - 1, &buffer.byte, 1);
  if (t.fault == FileFault::kNone && t.bytes == 1) return;
  // A write the file system takes only in part is a full disk.
  const bool full = t.fault == FileFault::kDiskFull || (t.fault == FileFault::kNone && t.bytes == 0);
  throw BasicError(full ? ErrorCode::DiskFull : ErrorCode::DeviceIoError, "PUT");
}

void TargetFile::Flush() {
  if (handle_.Flush() != FileFault::kNone) throw BasicError(ErrorCode::DeviceIoError, "PUT");
}

void TargetFile::Close() noexcept { handle_.Close(); }

}  // namespace gearflip
