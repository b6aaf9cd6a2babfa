// SPDX-License-Identifier: MIT
#include "patch/game_file_check.h"

#include "common/errors.h"
#include "platform/file_system.h"

namespace gearflip {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNameAnyCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

FileRefusal RefusalOf(OpenObstacle obstacle) {
  switch (obstacle) {
    case OpenObstacle::kGone: return FileRefusal::kVanished;
    case OpenObstacle::kDirectory: return FileRefusal::kDirectory;
    case OpenObstacle::kNotAFile: return FileRefusal::kNotAFile;
    case OpenObstacle::kReadOnlyMark: return FileRefusal::kReadOnly;
    case OpenObstacle::kNoPermission: return FileRefusal::kNoPermission;
    case OpenObstacle::kReadOnlyMedium: return FileRefusal::kReadOnlyMedium;
    case OpenObstacle::kInUse: return FileRefusal::kInUse;
    case OpenObstacle::kNone: break;
  }
  return FileRefusal::kOpenRefused;
}

}  // namespace

FileVerdict OpenGameFile(TargetFile& file, bool for_writing) {
  FileVerdict verdict;
  file.Close();
  FolderScan scan;
  if (!scan.Opened()) {
    verdict.refusal = FileRefusal::kFolderUnreadable;
    return verdict;
  }
  bool any = false;
  bool hidden = false;
  for (std::string entry; scan.Next(entry);) {
    if (!SameNameAnyCase(entry, kGameFileName)) continue;
    if (scan.Inspect(entry).hidden_or_system) {
      hidden = true;
      continue;
    }
    // The exact name wins over a case variant beside it, as in the listing.
    if (!any || entry == kGameFileName) verdict.entry = entry;
    any = true;
  }
  if (!any) {
    verdict.refusal = hidden ? FileRefusal::kOnlyHidden : FileRefusal::kMissing;
    return verdict;
  }
  verdict.case_variant = verdict.entry != kGameFileName;

  try {
    if (for_writing) {
      file.OpenReadWrite(verdict.entry);
    } else {
      file.OpenForReading(verdict.entry);
    }
  } catch (const BasicError&) {
    // The open said only that it failed; the reason is asked for afterwards.
    const OpenDiagnosis why = DiagnoseOpen(verdict.entry);
    verdict.refusal = RefusalOf(why.obstacle);
    // What stands in the way of writing is none of a reader's business.
    if (!for_writing && (why.obstacle == OpenObstacle::kReadOnlyMark || why.obstacle == OpenObstacle::kReadOnlyMedium)) {
      verdict.refusal = FileRefusal::kOpenRefused;
    }
    verdict.length = why.size;
    verdict.detail = why.detail;
    file.Close();
    return verdict;
  }
  try {
    verdict.length = file.Length();
  } catch (const BasicError&) {
    verdict.refusal = FileRefusal::kOpenRefused;
    verdict.detail = "its length cannot be told";
    file.Close();
    return verdict;
  }
  if (verdict.length != kGameFileLength) {
    verdict.refusal = FileRefusal::kWrongLength;
    file.Close();
  }
  return verdict;
}

StatusBoard ReadStatus(const TargetFile& file) {
  ProbeBytes probes{};
  for (std::size_t k = 0; k < kProbeCount; ++k) {
    SiteBuffer buffer;
    buffer.Set(0x20);
    file.ReadAt(kSiteTable[kProbeSites[k]].position, buffer);
    probes[k] = buffer.byte;
  }
  return EvaluateStatus(probes);
}

SiteBytes ReadAllSites(const TargetFile& file) {
  SiteBytes bytes{};
  for (std::size_t i = 0; i < kSiteCount; ++i) {
    SiteBuffer buffer;
    buffer.Set(0x20);
    file.ReadAt(kSiteTable[i].position, buffer);
    bytes[i] = buffer.byte;
  }
  return bytes;
}

bool IsKnownByte(std::size_t site, std::uint8_t byte) {
  const PatchSite& s = kSiteTable[site];
  if (s.owner == kPlayersOwner && s.default_byte == s.enabled_byte) {
    return byte == 2 || byte == 3 || byte == 5 || byte == 6;  // the counts the digits write
  }
  if (s.owner == kScrollRemixOwner && s.default_byte == s.enabled_byte) {
    return byte == 2 || byte == 8 || byte == 10;  // 8 for S plus 2 for R
  }
  return byte == s.default_byte || byte == s.enabled_byte;
}

}  // namespace gearflip
