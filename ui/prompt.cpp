// SPDX-License-Identifier: MIT
#include "ui/prompt.h"

#include "console/console.h"

namespace gearflip {

// Reads one selection and looks it up in the key table; an empty text or one of several characters
// matches nothing, so "QQ" does not quit.
std::u32string ReadSelection(Console& console) {
  return console.ReadLine(kSelectionPrompt, /*question_mark=*/true, /*line_end_after=*/false);
}

std::optional<KeyEntry> Dispatch(std::u32string_view selection) {
  if (selection.size() != 1) return std::nullopt;
  for (const KeyEntry& entry : kKeyTable) {
    if (selection[0] == static_cast<char32_t>(entry.key)) return entry;
  }
  return std::nullopt;
}

}  // namespace gearflip
