// SPDX-License-Identifier: MIT
#include "patch/target_file.h"

#include <algorithm>

#include "console/console.h"
#include "common/errors.h"

namespace gearflip {
namespace {

constexpr std::size_t kEntryWidth = 18;

// Letter case aside, as the game's own platform compares names.
bool SameNameAnyCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string FreeBytesRow() {
  // Appended piece by piece: g++ 12 at -O3 flags `" " + std::string` with a
  // false -Wrestrict inside its own memcpy.
  std::string row = " ";
  row += std::to_string(FreeBytesHere());
  row += " Bytes free";
  return row;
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

void TargetFile::ListMatches(Console& console, std::string_view name, int screen_cols) {
  listed_name_ = std::string(name);
  matched_entry_.clear();
  console.PrintLine(CurrentFolderText());

  FolderScan scan;
  if (!scan.Opened()) throw BasicError(ErrorCode::FileNotFound, "FILES");
  bool any = false;
  std::size_t col = 0;  // of the listing's row, counted from 0
  for (std::string entry; scan.Next(entry);) {
    if (!SameNameAnyCase(entry, listed_name_)) continue;
    const EntryKind kind = scan.Inspect(entry);
    if (kind.hidden_or_system) continue;
    console.Print(ListingEntry(entry, kind.is_directory));
    col += kEntryWidth;
    if (col + kEntryWidth >= static_cast<std::size_t>(screen_cols)) {
      console.PrintLine("");
      col = 0;
    }
    // The exact name wins over a case variant beside it, in any listing order.
    if (!any || listed_name_ == entry) matched_entry_ = entry;
    any = true;
  }
  if (!any) throw BasicError(ErrorCode::FileNotFound, "FILES");
  console.PrintLine("");
  console.PrintLine(FreeBytesRow());
}

void TargetFile::OpenForReading(std::string_view name) {
  Close();
  const std::string path = (name == listed_name_ && !matched_entry_.empty()) ? matched_entry_ : std::string(name);
  switch (handle_.OpenExisting(path, false)) {
    case FileFault::kNone: break;
    case FileFault::kNotFound: throw BasicError(ErrorCode::FileNotFound, "OPEN");
    case FileFault::kTooManyOpen: throw BasicError(ErrorCode::TooManyFiles, "OPEN");
    default: throw BasicError(ErrorCode::PathFileAccessError, "OPEN");
  }
  opened_path_ = path;
  writes_made_ = 0;
}

void TargetFile::OpenReadWrite(std::string_view name) {
  Close();
  const std::string path = (name == listed_name_ && !matched_entry_.empty()) ? matched_entry_ : std::string(name);
  switch (handle_.OpenExisting(path)) {
    case FileFault::kNone: break;
    case FileFault::kNotFound: throw BasicError(ErrorCode::FileNotFound, "OPEN");
    case FileFault::kTooManyOpen: throw BasicError(ErrorCode::TooManyFiles, "OPEN");
    default: throw BasicError(ErrorCode::PathFileAccessError, "OPEN");
  }
  opened_path_ = path;
  writes_made_ = 0;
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
}

}  // namespace gearflip
