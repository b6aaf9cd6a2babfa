// SPDX-License-Identifier: MIT
#include "patch/game_file_check.h"

#include "common/errors.h"
#include "patch/game_file_finder.h"
#include "platform/file_system.h"

namespace gearflip {
namespace {

// Finds, opens and measures the game file, then reads the bytes at its patch sites. OpenGameFile
// scans the folder, lets FindGameFile pick an entry and opens that one, turning a failure at each
// step into a refusal; a verdict still at kNone leaves the file open. ReadStatus and ReadAllSites
// then read one byte per site through the site table, and IsKnownByte judges such a byte against
// the values the options can write.
FileRefusal RefusalOf(OpenObstacle obstacle) {
  switch (obstacle) {
    case OpenObstacle::kGone: return FileRefusal::kVanished;
    case OpenObstacle::kDirectory: return FileRefusal::kDirectory;
    case OpenObstacle::kNotAFile: return FileRefusal::kNotAFile;
    case OpenObstacle::kReadOnlyMark: return FileRefusal::kReadOnly;
    case OpenObstacle::kNoPermission: return FileRefusal::kNoPermission;
    case OpenObstacle::kReadOnlyMedium: return FileRefusal::kReadOnlyMedium;
    case OpenObstacle::kInUse: return FileRefusal::kInUse;
    // The open has already failed by the time it is diagnosed, so finding no obstacle must still
    // give a refusal: kNone would report success.
    case OpenObstacle::kNone: break;
  }
  return FileRefusal::kOpenRefused;
}

}  // namespace

FileVerdict OpenGameFile(TargetFile& file, bool for_writing) {
  FileVerdict verdict;
  // Closed before the scan, so that the early returns below leave the file closed even if the
  // caller passed it in open.
  file.Close();
  const std::optional<std::vector<FolderEntry>> entries = ScanForGameFile();
  if (!entries) {
    verdict.refusal = FileRefusal::kFolderUnreadable;
    return verdict;
  }
  const GameFileFinding finding = FindGameFile(*entries);
  if (!finding.Found()) {
    verdict.refusal = finding.OnlyHidden() ? FileRefusal::kOnlyHidden : FileRefusal::kMissing;
    return verdict;
  }
  verdict.entry = finding.ChosenName();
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
  // The length found stays in the verdict, so a caller can tell how far off the file is.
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
    // Probe k is an index into kProbeSites, which gives the index into the site table; the results
    // stay in probe order, as EvaluateStatus takes them.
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
  // Equal default and enabled bytes mark a site whose value the table alone cannot tell. Here the
  // byte is the count itself: 5 is known, the character '5' (0x35) is not.
  if (s.owner == kPlayersOwner && s.default_byte == s.enabled_byte) {
    for (char digit : PlayerDigits()) {  // the counts the digits write
      if (byte == digit - '0') return true;
    }
    return false;
  }
  // The pair's bits are 8 and 2, so 2, 8 and 10 are known, while 0 and 4 are not.
  if (s.owner == kScrollRemixOwner && s.default_byte == s.enabled_byte) return IsPairSum(byte);
  return byte == s.default_byte || byte == s.enabled_byte;
}

}  // namespace gearflip
