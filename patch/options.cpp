// SPDX-License-Identifier: MIT
#include "patch/options.h"

#include "common/letter_case.h"

namespace gearflip {

// Finds options by name or key and derives their sites and plain text from the option table.
std::optional<Option> OptionNamed(std::string_view name) {
  for (const OptionEntry& entry : kOptions) {
    if (SameAnyCase(name, entry.name)) return entry.option;
  }
  return std::nullopt;
}

std::span<const PatchSite> SitesOf(Option option) { return SitesOfOwner(EntryOf(option).owner); }

std::span<const PatchSite> SitesOfKey(char key) {
  // Unlike OptionNamed, this match is case-sensitive: 'F' finds its option, 'f' gives an empty
  // span.
  const std::optional<Option> option = OptionOfKey(key);
  if (!option) return {};
  return SitesOf(*option);
}

std::string OptionDescription(Option option) {
  std::string text;
  for (char c : EntryOf(option).text) {
    if (c != '[' && c != ']') text += c;
  }
  return text;
}

}  // namespace gearflip
