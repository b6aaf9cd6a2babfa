// SPDX-License-Identifier: MIT
// The prompted line input of the PC's BASIC console: an editing buffer of at
// most 255 characters, and the rules that turn a typed line into one value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/keys.h"

namespace gearflip {

constexpr std::size_t kMaxLineLength = 255;

struct InputValue {
  bool redo = false;  // the line holds more than one value: "Redo from start"
  std::u32string value;
};

// Leading blanks, tabs and line feeds skipped; a quoted value runs to the
// closing quote (or the end), anything else to the first comma with trailing
// blanks removed. Anything but the end of the line after the value is a redo.
InputValue ParseInputValue(std::u32string_view line);

// The editing half of line input, with no screen: what a key does to the line.
class LineEditor {
 public:
  enum class Action {
    kNone,       // the key was ignored
    kInserted,   // one character appended
    kErased,     // `erased` characters removed from the end
    kBeep,       // refused
    kDone,       // Enter
    kBreak,      // Ctrl+C
  };
  struct Result {
    Action action = Action::kNone;
    std::size_t erased = 0;
  };

  Result Handle(const Key& key);
  const std::u32string& Text() const { return text_; }

 private:
  std::u32string text_;
};

}  // namespace gearflip
