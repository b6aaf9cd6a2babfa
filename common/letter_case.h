// SPDX-License-Identifier: MIT
// Letter case in ASCII alone, as the game's own platform compares file
// names and as the command line takes its words: other letters are compared
// as they stand.
#pragma once

#include <cstddef>
#include <string_view>

namespace gearflip {

constexpr char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr bool SameAnyCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace gearflip
