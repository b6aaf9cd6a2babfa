// SPDX-License-Identifier: MIT
// The cycle start's checks of the game file, made without a screen, that say
// which one failed and why: the same entry found, the same open, the same
// length; then the probes read and judged by the same evaluation as the
// menu's, and for a survey every site's byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "patch/options.h"
#include "patch/site_table.h"
#include "patch/status.h"
#include "patch/target_file.h"

namespace gearflip {

enum class FileRefusal {
  kNone,
  kFolderUnreadable,
  kMissing,        // no entry of that name, in any letter case
  kOnlyHidden,     // only entries the file system marks hidden or system
  kVanished,       // listed, but no file behind it: a link to nowhere, or removed meanwhile
  kDirectory,
  kNotAFile,
  kReadOnly,
  kNoPermission,
  kReadOnlyMedium,
  kInUse,
  kOpenRefused,    // for a reason the system will not name; see `detail`
  kWrongLength,
};

struct FileVerdict {
  FileRefusal refusal = FileRefusal::kNone;
  std::string entry;          // the directory entry used, as the listing matched it
  bool case_variant = false;  // `entry` differs from GAME.NEW in letter case
  std::int64_t length = -1;   // where it is known
  std::string detail;
};

// Opens the game file of the current folder into `file` as the cycle start
// does, the listing aside: an entry matching GAME.NEW in any letter case,
// not hidden, the exact name first; then the open for reading and writing;
// then the length. On a refusal the file is left closed. `for_writing`
// false: opened for reading only, as what never writes needs it.
FileVerdict OpenGameFile(TargetFile& file, bool for_writing = true);

// Reads the 19 probes as the cycle start does and evaluates them.
StatusBoard ReadStatus(const TargetFile& file);

// The byte at every one of the 50 sites, in table order.
using SiteBytes = std::array<std::uint8_t, kSiteCount>;
SiteBytes ReadAllSites(const TargetFile& file);

// Whether `byte` at site `site` is one the menu writes there.
bool IsKnownByte(std::size_t site, std::uint8_t byte);

}  // namespace gearflip
