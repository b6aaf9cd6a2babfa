// SPDX-License-Identifier: MIT
// The selection prompt under the menu and the table of the 44 keys it takes:
// the options' keys from the option table, then the general choices.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "patch/options.h"

namespace gearflip {

class Console;

enum class Action { kToggle, kRestore, kHelp, kQuit };

struct KeyEntry {
  char key;      // the one character typed
  Action action;
  char option;   // for a toggle: the upper-case option letter, or the digit
};

// The choices of the menu's last row, after the options.
struct GeneralChoice {
  char key;  // upper case
  Action action;
};
inline constexpr GeneralChoice kGeneralChoices[] = {{'D', Action::kRestore}, {'H', Action::kHelp}, {'Q', Action::kQuit}};

namespace prompt_detail {
constexpr bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }
constexpr char Lower(char c) { return static_cast<char>(c - 'A' + 'a'); }

constexpr std::size_t OptionKeyCount() {
  std::size_t n = 0;
  for (const OptionEntry& entry : kOptions) n += entry.keys.size();
  return n;
}
constexpr std::size_t KeyCount() {
  std::size_t n = std::size(kGeneralChoices) * 2;
  for (const OptionEntry& entry : kOptions) {
    for (char key : entry.keys) n += IsLetter(key) ? 2u : 1u;
  }
  return n;
}
// "Select Option [" + every key, comma-separated + "]".
constexpr std::size_t kPromptLength = 15 + 2 * (OptionKeyCount() + std::size(kGeneralChoices)) - 1 + 1;
}  // namespace prompt_detail

// In test order, as the keys appear on the menu: a letter upper case first,
// then lower case; each digit once.
inline constexpr std::array<KeyEntry, prompt_detail::KeyCount()> kKeyTable = [] {
  std::array<KeyEntry, prompt_detail::KeyCount()> table{};
  std::size_t n = 0;
  for (const OptionEntry& entry : kOptions) {
    for (char key : entry.keys) {
      table[n++] = KeyEntry{key, Action::kToggle, key};
      if (prompt_detail::IsLetter(key)) table[n++] = KeyEntry{prompt_detail::Lower(key), Action::kToggle, key};
    }
  }
  for (const GeneralChoice& choice : kGeneralChoices) {
    table[n++] = KeyEntry{choice.key, choice.action, 0};
    table[n++] = KeyEntry{prompt_detail::Lower(choice.key), choice.action, 0};
  }
  return table;
}();

// "Select Option [" and every key once, upper case, between commas, then "]".
inline constexpr std::array<char, prompt_detail::kPromptLength> kSelectionPromptChars = [] {
  std::array<char, prompt_detail::kPromptLength> text{};
  std::size_t n = 0;
  for (char c : std::string_view("Select Option [")) text[n++] = c;
  for (const OptionEntry& entry : kOptions) {
    for (char key : entry.keys) {
      text[n++] = key;
      text[n++] = ',';
    }
  }
  for (const GeneralChoice& choice : kGeneralChoices) {
    text[n++] = choice.key;
    text[n++] = ',';
  }
  text[n - 1] = ']';
  return text;
}();

inline constexpr std::string_view kSelectionPrompt(kSelectionPromptChars.data(), kSelectionPromptChars.size());

// Shows the prompt at the cursor and reads one selection text.
std::u32string ReadSelection(Console& console);

// The entry whose key equals the selection exactly (same length, same
// characters, case and blanks included), or nothing: back to the redraw point.
std::optional<KeyEntry> Dispatch(std::u32string_view selection);

}  // namespace gearflip
