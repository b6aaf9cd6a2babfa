// SPDX-License-Identifier: MIT
#include "platform/file_system.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/signals.h"
#include "platform/windows/signal_state.h"
#include "platform/windows/wide.h"

namespace gearflip {
namespace {

// Puts the Win32 file API behind the program's own types: a scan of the current folder, positioned
// reads and writes on one open file, and the reason an open fails. Names are converted at the
// border by Widen and Narrow, and the calls that open, list or examine a path take it through
// LongPathForm. An error code goes one of two ways: FaultOf sorts it into a coarse FileFault for
// FileHandle, while SystemWords makes text of it for DiagnoseOpen and EnterFolder. A FileHandle
// transfers nothing until OpenExisting has succeeded, and a FolderScan has no entry to inspect
// until Next has returned true.
HANDLE Native(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

FileFault FaultOf(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_NAME:
      return FileFault::kNotFound;
    case ERROR_TOO_MANY_OPEN_FILES: return FileFault::kTooManyOpen;
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: return FileFault::kDiskFull;
    case ERROR_WRITE_PROTECT: return FileFault::kReadOnlyMedium;
    case ERROR_ACCESS_DENIED: case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION:
      return FileFault::kAccess;
    default: return FileFault::kDevice;
  }
}

// The offset of a positioned transfer; on a handle opened for synchronous
// I/O the request waits for itself.
OVERLAPPED At(std::int64_t offset) {
  // The 64-bit offset is split into halves: 0x100000005 gives Offset 5 and OffsetHigh 1. Callers
  // turn negative offsets away first.
  OVERLAPPED ov{};
  const auto u = static_cast<std::uint64_t>(offset);
  ov.Offset = static_cast<DWORD>(u & 0xFFFFFFFFu);
  ov.OffsetHigh = static_cast<DWORD>(u >> 32);
  return ov;
}

// Caps the request instead of letting the cast wrap: 0x100000000 bytes would otherwise become a
// request for 0. A transfer may therefore be shorter than asked, and the returned count tells.
DWORD Count(std::size_t count) { return count > MAXDWORD ? MAXDWORD : static_cast<DWORD>(count); }

// The system allocates the text and stores its address through the cast pointer, so it is released
// with LocalFree once copied. Inserts such as %1 stay as they are because no arguments are passed.
// A code without a message becomes, say, "error 1234"; the final period and line break are
// dropped.
std::string SystemWords(DWORD err) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words = n != 0 && text != nullptr ? std::wstring(text, n) : L"error " + std::to_wstring(err);
  if (text != nullptr) LocalFree(text);
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' || words.back() == L'.')) words.pop_back();
  return Narrow(words);
}

Transfer Failed(DWORD err) { return {0, FaultOf(err), SystemWords(err)}; }

// Byte-range locks are mandatory on Windows: the lock is taken on one byte
// far beyond any data, where it keeps out no read or write of the file,
// only another Gearflip's lock.
constexpr DWORD kLockOffsetHigh = 1;

FileIdentity IdentityOfInfo(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

std::string CurrentFolderText() {
  // Drive letter, colon, backslash and the folder: the form the listing
  // shows. A share reached without a drive letter shows as \\server\share.
  const DWORD need = GetCurrentDirectoryW(0, nullptr);
  if (need == 0) return ".";
  std::wstring buf(need, L'\0');
  const DWORD got = GetCurrentDirectoryW(need, buf.data());
  // `need` counts the terminating null and `got` does not: C:\GAMES gives 9, then 8. A `got` of
  // `need` or more means the folder changed to a longer one between the two calls, and the buffer
  // holds no usable text.
  if (got == 0 || got >= need) return ".";
  buf.resize(got);
  return Narrow(buf);
}

// A failed query gives 0, which a caller cannot tell from a full drive.
std::uint64_t FreeBytesHere() {
  ULARGE_INTEGER available{};
  // No path: the drive of the current folder. What this user may still
  // write, as a quota sees it.
  if (!GetDiskFreeSpaceExW(nullptr, &available, nullptr, nullptr)) return 0;
  return available.QuadPart;
}

// Exists only while its search handle is valid, so a null `state_` is the one test for a scan that
// could not start.
struct FolderScan::State {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW entry{};
  bool first = true;  // `entry` holds the first match, not yet given out
};

FolderScan::FolderScan() {
  auto* state = new State;
  // The current folder may lie deeper than MAX_PATH.
  state->find = FindFirstFileExW(LongPathForm(L"*").c_str(), FindExInfoBasic, &state->entry, FindExSearchNameMatch, nullptr, 0);
  if (state->find == INVALID_HANDLE_VALUE) {
    delete state;
    return;
  }
  state_ = state;
}

FolderScan::~FolderScan() {
  if (state_ == nullptr) return;
  FindClose(state_->find);
  delete state_;
}

bool FolderScan::Next(std::string& name) {
  if (state_ == nullptr) return false;
  // The search's opening call already filled `entry`, so the first Next hands that out without
  // advancing; the second is the first to fetch. The end of the folder and a failed fetch both
  // return false.
  if (!state_->first && !FindNextFileW(state_->find, &state_->entry)) return false;
  state_->first = false;
  name = Narrow(state_->entry.cFileName);
  return true;
}

// Answers from the entry Next gave out last and ignores the name passed in, so it must be called
// before the following Next. Before the first Next the result is a default EntryKind.
EntryKind FolderScan::Inspect(const std::string&) const {
  EntryKind kind;
  if (state_ == nullptr || state_->first) return kind;
  const DWORD attrs = state_->entry.dwFileAttributes;
  kind.is_directory = (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
  kind.hidden_or_system = (attrs & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
  return kind;
}

FileFault FileHandle::OpenExisting(const std::string& name, bool for_writing) {
  Close();
  // OPEN_EXISTING, never a create. Others may read and write it meanwhile,
  // as the C runtime's own default allows.
  const std::wstring path = Widen(name);
  if (path.empty()) return FileFault::kNotFound;
  const HANDLE h = CreateFileW(LongPathForm(path).c_str(), GENERIC_READ | (for_writing ? GENERIC_WRITE : 0),
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FaultOf(GetLastError());
  if (GetFileType(h) != FILE_TYPE_DISK) {  // a device name such as CON or NUL
    CloseHandle(h);
    return FileFault::kNotAFile;
  }
  writable_ = for_writing;
  native_ = reinterpret_cast<std::intptr_t>(h);
  return FileFault::kNone;
}

std::optional<FileFacts> FileHandle::Facts() const {
  if (!IsOpen()) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(Native(native_), &info)) return std::nullopt;
  FileFacts facts;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 0 make 4294967296.
  facts.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  // Wine lets root open a read-only file for writing; the mark still counts.
  facts.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  return facts;
}

Transfer FileHandle::ReadAt(std::int64_t offset, std::uint8_t* bytes, std::size_t count) const {
  if (!IsOpen() || offset < 0) return Failed(ERROR_INVALID_HANDLE);
  OVERLAPPED ov = At(offset);
  DWORD n = 0;
  if (!ReadFile(Native(native_), bytes, Count(count), &n, &ov)) {
    const DWORD err = GetLastError();
    if (err == ERROR_HANDLE_EOF) return {0, FileFault::kNone, {}};
    return Failed(err);
  }
  return {n, FileFault::kNone, {}};
}

Transfer FileHandle::WriteAt(std::int64_t offset, const std::uint8_t* bytes, std::size_t count) {
  if (!IsOpen() || offset < 0) return Failed(ERROR_INVALID_HANDLE);
  OVERLAPPED ov = At(offset);
  DWORD n = 0;
  if (!WriteFile(Native(native_), bytes, Count(count), &n, &ov)) return Failed(GetLastError());
  return {n, FileFault::kNone, {}};
}

std::optional<FileIdentity> FileHandle::Identity() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!IsOpen() || !GetFileInformationByHandle(Native(native_), &info)) return std::nullopt;
  return IdentityOfInfo(info);
}

std::optional<FileIdentity> IdentityOf(const std::string& name) {
  const std::wstring path = Widen(name);
  if (path.empty()) return std::nullopt;
  // No access asked for: only what the file is.
  const HANDLE h = CreateFileW(LongPathForm(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool got = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!got) return std::nullopt;
  return IdentityOfInfo(info);
}

LockResult FileHandle::Lock(int bound_ms, std::string& reason) {
  if (!IsOpen()) {
    reason = SystemWords(ERROR_INVALID_HANDLE);
    return LockResult::kFailed;
  }
  if (locked_) return LockResult::kHeld;
  // Each try is immediate, and between two tries the wait is on the break
  // key's event, at growing intervals up to 100 ms: Wine (8.0) never
  // completes an overlapped LockFileEx that has to wait, and GetOverlappedResult
  // then reports it done, so a wait on the request itself is no wait at all.
  const DWORD flags = (writable_ ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY;
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(bound_ms);
  const HANDLE wake = static_cast<HANDLE>(signals::WakeEvent());
  DWORD pause_ms = 5;
  for (;;) {
    OVERLAPPED ov{};
    ov.OffsetHigh = kLockOffsetHigh;
    if (LockFileEx(Native(native_), flags, 0, 1, 0, &ov)) {
      locked_ = true;
      return LockResult::kHeld;
    }
    const DWORD err = GetLastError();
    if (err != ERROR_LOCK_VIOLATION && err != ERROR_IO_PENDING) {
      reason = SystemWords(err);
      return LockResult::kFailed;
    }
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return LockResult::kBusy;
    const DWORD left = static_cast<DWORD>(deadline - now);
    const DWORD wait = left < pause_ms ? left : pause_ms;
    if (wake != nullptr) {
      WaitForSingleObject(wake, wait);
    } else {
      Sleep(wait);
    }
    if (signals::BreakPending()) return LockResult::kInterrupted;
    pause_ms = pause_ms >= 50 ? 100 : pause_ms * 2;
  }
}

void FileHandle::Unlock() noexcept {
  if (!locked_) return;
  if (IsOpen()) {
    OVERLAPPED ov{};
    ov.OffsetHigh = kLockOffsetHigh;
    UnlockFileEx(Native(native_), 0, 1, 0, &ov);
  }
  locked_ = false;
}

FileFault FileHandle::Flush() {
  if (!IsOpen()) return FileFault::kNone;
  return FlushFileBuffers(Native(native_)) ? FileFault::kNone : FaultOf(GetLastError());
}

void FileHandle::Close() noexcept {
  if (!IsOpen()) return;
  Unlock();
  CloseHandle(Native(native_));
  native_ = kClosed;
}

}  // namespace gearflip

namespace gearflip {

// Looks at the attributes first, then tries the same open as OpenExisting and closes it at once.
// If that succeeds on a disk file, `obstacle` keeps its default. `detail` is filled only when a
// system call failed or the path is empty.
OpenDiagnosis DiagnoseOpen(const std::string& name) {
  OpenDiagnosis d;
  const std::wstring path = Widen(name);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (path.empty() || !GetFileAttributesExW(LongPathForm(path).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD err = path.empty() ? ERROR_FILE_NOT_FOUND : GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) d.obstacle = OpenObstacle::kGone;
    if (err == ERROR_SHARING_VIOLATION) d.obstacle = OpenObstacle::kInUse;
    d.detail = SystemWords(err);
    return d;
  }
  d.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  // Folders and read-only files are sorted out before the trial open, which would refuse both with
  // ERROR_ACCESS_DENIED and so report them as kNoPermission.
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    d.obstacle = OpenObstacle::kDirectory;
    return d;
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    d.obstacle = OpenObstacle::kReadOnlyMark;
    return d;
  }
  const HANDLE h = CreateFileW(LongPathForm(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    if (GetFileType(h) != FILE_TYPE_DISK) d.obstacle = OpenObstacle::kNotAFile;
    CloseHandle(h);
    return d;
  }
  const DWORD err = GetLastError();
  switch (err) {
    case ERROR_ACCESS_DENIED: d.obstacle = OpenObstacle::kNoPermission; break;
    case ERROR_WRITE_PROTECT: d.obstacle = OpenObstacle::kReadOnlyMedium; break;
    case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION: d.obstacle = OpenObstacle::kInUse; break;
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: d.obstacle = OpenObstacle::kGone; break;
    default: break;
  }
  d.detail = SystemWords(err);
  return d;
}

// Takes the arguments from the wide command line, so characters outside the ANSI code page
// survive; `argv` serves only if the split fails. Both loops start at 1 to skip the program's
// name.
std::vector<std::string> ProgramArguments(int argc, const char* const argv[]) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
  }
  for (int i = 1; i < count; ++i) arguments.push_back(Narrow(wide[i]));
  // The pointer array and its strings are one block, so a single call frees them all.
  LocalFree(wide);
  return arguments;
}

bool EnterFolder(const std::string& path, std::string& reason) {
  const std::wstring wide = Widen(path);
  if (!wide.empty() && SetCurrentDirectoryW(wide.c_str())) return true;
  // With an empty path no system call was made and GetLastError would hold a stale code, so a
  // fixed one is used. `reason` is written only on failure.
  reason = SystemWords(wide.empty() ? ERROR_PATH_NOT_FOUND : GetLastError());
  return false;
}

}  // namespace gearflip
