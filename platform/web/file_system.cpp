// SPDX-License-Identifier: MIT
// The game's folder as the page has it: a folder the user opened through
// the directory picker, or a single file opened by the file picker or the
// file input, which the host shows as a folder of one entry. The host keeps
// the one open file; the writes of one action gather there and go to the
// file in one writable when the action flushes them, so the browser puts
// them in place all together or not at all.
#include "platform/file_system.h"

#include <emscripten.h>

#include <utility>

#include "platform/web/host.h"

EM_JS(char*, gearflip_folder_text, (), {
  const text = Module.host.folderText();
  const size = lengthBytesUTF8(text) + 1;
  const out = _malloc(size);
  stringToUTF8(text, out, size);
  return out;
});

EM_ASYNC_JS(int, gearflip_scan_folder, (), { return await Module.host.scanFolder(); });

EM_JS(char*, gearflip_scanned_name, (int index), {
  const text = Module.host.scannedName(index);
  const size = lengthBytesUTF8(text) + 1;
  const out = _malloc(size);
  stringToUTF8(text, out, size);
  return out;
});

EM_JS(int, gearflip_scanned_is_directory, (int index), {
  return Module.host.scannedIsDirectory(index) ? 1 : 0;
});

// 0 opened, 1 not found, 2 refused, 3 any other fault.
EM_ASYNC_JS(int, gearflip_open_file, (const char* name), {
  return await Module.host.openFile(UTF8ToString(name));
});

// The open file's size as the file system has it now; -1 when it cannot say.
EM_ASYNC_JS(double, gearflip_file_size, (), { return await Module.host.fileSize(); });

// The byte at `offset`, the action's own writes included; -1 on a fault.
EM_ASYNC_JS(int, gearflip_read_at, (double offset), { return await Module.host.readAt(offset); });

EM_JS(void, gearflip_write_at, (double offset, int byte), { Module.host.writeAt(offset, byte); });

// 0 when the gathered writes are in the file.
EM_ASYNC_JS(int, gearflip_flush_file, (), { return await Module.host.flushFile(); });

EM_JS(void, gearflip_close_file, (), { Module.host.closeFile(); });

namespace gearflip {

std::string CurrentFolderText() { return web::TakeHostString(gearflip_folder_text()); }

// No browser tells a page how much room is left on the user's disk.
std::uint64_t FreeBytesHere() { return kFreeBytesUnknown; }

struct FolderScan::State {
  std::vector<std::pair<std::string, bool>> entries;  // name, is a folder
  std::size_t next = 0;
};

FolderScan::FolderScan() {
  const int count = gearflip_scan_folder();
  if (count < 0) return;
  state_ = new State;
  for (int i = 0; i < count; ++i) {
    state_->entries.emplace_back(web::TakeHostString(gearflip_scanned_name(i)), gearflip_scanned_is_directory(i) != 0);
  }
}

FolderScan::~FolderScan() { delete state_; }

bool FolderScan::Next(std::string& name) {
  if (state_ == nullptr || state_->next >= state_->entries.size()) return false;
  name = state_->entries[state_->next++].first;
  return true;
}

// The entry Next gave last is the one asked about.
EntryKind FolderScan::Inspect(const std::string&) const {
  EntryKind kind;
  if (state_ == nullptr || state_->next == 0) return kind;
  kind.is_directory = state_->entries[state_->next - 1].second;
  return kind;
}

FileFault FileHandle::OpenExisting(const std::string& name, bool for_writing) {
  Close();
  switch (gearflip_open_file(name.c_str())) {
    case 0:
      native_ = 1;
      writable_ = for_writing;
      return FileFault::kNone;
    case 1: return FileFault::kNotFound;
    case 2: return FileFault::kAccess;
    default: return FileFault::kDevice;
  }
}

std::optional<FileFacts> FileHandle::Facts() const {
  if (!IsOpen()) return std::nullopt;
  const double size = gearflip_file_size();
  if (size < 0) return std::nullopt;
  return FileFacts{static_cast<std::int64_t>(size), false};
}

Transfer FileHandle::ReadAt(std::int64_t offset, std::uint8_t* bytes, std::size_t count) const {
  Transfer t;
  if (!IsOpen()) {
    t.fault = FileFault::kDevice;
    return t;
  }
  for (; t.bytes < count; ++t.bytes) {
    const int byte = gearflip_read_at(static_cast<double>(offset) + static_cast<double>(t.bytes));
    if (byte == -2) break;  // past the end
    if (byte < 0) {
      t.fault = FileFault::kDevice;
      break;
    }
    bytes[t.bytes] = static_cast<std::uint8_t>(byte);
  }
  return t;
}

Transfer FileHandle::WriteAt(std::int64_t offset, const std::uint8_t* bytes, std::size_t count) {
  Transfer t;
  if (!IsOpen()) {
    t.fault = FileFault::kDevice;
    return t;
  }
  for (; t.bytes < count; ++t.bytes) {
    gearflip_write_at(static_cast<double>(offset) + static_cast<double>(t.bytes), bytes[t.bytes]);
  }
  return t;
}

FileFault FileHandle::Flush() {
  if (!IsOpen()) return FileFault::kDevice;
  return gearflip_flush_file() == 0 ? FileFault::kNone : FileFault::kDevice;
}

// The page holds one file, the one the user gave it, and nothing else can
// swap it for another under the same name while the program runs.
std::optional<FileIdentity> FileHandle::Identity() const {
  if (!IsOpen()) return std::nullopt;
  return FileIdentity{0, 1};
}

std::optional<FileIdentity> IdentityOf(const std::string& name) {
  FolderScan scan;
  for (std::string entry; scan.Next(entry);) {
    if (entry == name && !scan.Inspect(entry).is_directory) return FileIdentity{0, 1};
  }
  return std::nullopt;
}

// The page is the only program that writes its file, and each action's
// writes reach it in one writable, put in place whole at its close.
LockResult FileHandle::Lock(int, std::string&) {
  if (!IsOpen()) return LockResult::kFailed;
  locked_ = true;
  return LockResult::kHeld;
}

void FileHandle::Unlock() noexcept { locked_ = false; }

void FileHandle::Close() noexcept {
  if (!IsOpen()) return;
  gearflip_close_file();
  native_ = kClosed;
  locked_ = false;
}

OpenDiagnosis DiagnoseOpen(const std::string&) { return OpenDiagnosis{}; }

std::vector<std::string> ProgramArguments(int argc, const char* const argv[]) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
  return out;
}

bool EnterFolder(const std::string&, std::string& reason) {
  reason = "a page has no folders to enter";
  return false;
}

}  // namespace gearflip
