// SPDX-License-Identifier: MIT
#include "ui/prompt.h"

#include "console/console.h"

namespace gearflip {

namespace {
// Reads a menu choice and maps it to an action through a fixed table. Both cases of a letter have
// their own rows, so 'f' and 'F' each yield kToggle with option 'F' and the lookup needs no case
// folding.
constexpr KeyEntry Toggle(char key, char option) { return {key, Action::kToggle, option}; }
}  // namespace

// The size must match the rows: an extra row fails to compile, while a missing one leaves a zeroed
// entry that would match a NUL character as kToggle.
const std::array<KeyEntry, 44> kKeyTable = {{
    Toggle('F', 'F'), Toggle('f', 'F'), Toggle('L', 'L'), Toggle('l', 'L'),
    Toggle('N', 'N'), Toggle('n', 'N'), Toggle('2', '2'), Toggle('3', '3'),
    Toggle('5', '5'), Toggle('6', '6'), Toggle('V', 'V'), Toggle('v', 'V'),
    Toggle('P', 'P'), Toggle('p', 'P'), Toggle('M', 'M'), Toggle('m', 'M'),
    Toggle('B', 'B'), Toggle('b', 'B'), Toggle('T', 'T'), Toggle('t', 'T'),
    Toggle('C', 'C'), Toggle('c', 'C'), Toggle('U', 'U'), Toggle('u', 'U'),
    Toggle('O', 'O'), Toggle('o', 'O'), Toggle('E', 'E'), Toggle('e', 'E'),
    Toggle('S', 'S'), Toggle('s', 'S'), Toggle('R', 'R'), Toggle('r', 'R'),
    Toggle('A', 'A'), Toggle('a', 'A'), Toggle('G', 'G'), Toggle('g', 'G'),
    Toggle('I', 'I'), Toggle('i', 'I'),
    {'D', Action::kRestore, 0}, {'d', Action::kRestore, 0},
    {'H', Action::kHelp, 0}, {'h', Action::kHelp, 0},
    {'Q', Action::kQuit, 0}, {'q', Action::kQuit, 0},
}};

std::u32string ReadSelection(Console& console) {
  return console.ReadLine(kSelectionPrompt, /*question_mark=*/true, /*line_end_after=*/false);
}

std::optional<KeyEntry> Dispatch(std::u32string_view selection) {
  // Rejects an empty line as well as "F " or "12", and makes reading selection[0] below valid.
  if (selection.size() != 1) return std::nullopt;
  for (const KeyEntry& entry : kKeyTable) {
    if (selection[0] == static_cast<char32_t>(entry.key)) return entry;
  }
  return std::nullopt;
}

}  // namespace gearflip
