// SPDX-License-Identifier: MIT
#include "ui/game_file_listing.h"

#include <algorithm>

#include "common/errors.h"
#include "console/console.h"
#include "patch/target_file.h"
#include "platform/file_system.h"

namespace gearflip {
namespace {

// Looks up the game file in the current folder and prints a DOS-style listing of the matches.
// ListGameFile scans and picks, DrawListing lays the entries out in rows, and ListingEntry pads
// each one. This width must equal what ListingEntry returns: 8 + 4 + 6 characters.
constexpr std::size_t kEntryWidth = 18;

}  // namespace

std::string ListingEntry(std::string_view entry_name, bool is_directory) {
  const std::size_t dot = entry_name.find('.');
  // With no dot, find gives npos and min cuts the base to 8. "GAME.NEW" becomes "GAME", four
  // blanks, ".NEW" and six blanks.
  std::string base(entry_name.substr(0, std::min<std::size_t>(dot, 8)));
  std::string ext = dot == std::string_view::npos ? "" : std::string(entry_name.substr(dot, 4));
  base.resize(8, ' ');
  ext.resize(4, ' ');
  return base + ext + (is_directory ? "<DIR> " : "      ");
}

void DrawListing(Console& console, const GameFileFinding& finding, std::uint64_t free_bytes, int screen_cols) {
  std::size_t col = 0;  // of the listing's row, counted from 0
  for (const FoundEntry& found : finding.entries) {
    if (found.fate == EntryFate::kHidden) continue;
    console.Print(ListingEntry(found.entry.name, found.entry.is_directory));
    col += kEntryWidth;
    // Wraps unless another entry would end short of the last column: at 80 columns, 54 + 18 = 72
    // stays, 72 + 18 = 90 wraps, so four fit.
    if (col + kEntryWidth >= static_cast<std::size_t>(screen_cols)) {
      console.PrintLine("");
      col = 0;
    }
  }
  console.PrintLine("");
  // Appended piece by piece: g++ 12 at -O3 flags `" " + std::string` with a
  // false -Wrestrict inside its own memcpy.
  std::string row = " ";
  row += std::to_string(free_bytes);
  row += " Bytes free";
  console.PrintLine(row);
}

std::string ListGameFile(Console& console, int screen_cols) {
  console.PrintLine(CurrentFolderText());
  const std::optional<std::vector<FolderEntry>> entries = ScanForGameFile();
  if (!entries) throw BasicError(ErrorCode::FileNotFound, "FILES");
  const GameFileFinding finding = FindGameFile(*entries);
  if (!finding.Found()) throw BasicError(ErrorCode::FileNotFound, "FILES");
  DrawListing(console, finding, FreeBytesHere(), screen_cols);
  return finding.ChosenName();
}

}  // namespace gearflip
