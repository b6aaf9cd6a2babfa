// SPDX-License-Identifier: MIT
#include "console/line_input.h"

namespace gearflip {

// A line such as `  12 , 5` gives the value `12` with redo set; an empty or all-blank line gives
// an empty value and no redo.
InputValue ParseInputValue(std::u32string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == U' ' || line[i] == U'\t' || line[i] == U'\n')) ++i;
  InputValue result;
  if (i < line.size() && line[i] == U'"') {
    const std::size_t close = line.find(U'"', i + 1);
    // With no closing quote, commas and trailing blanks stay in the value and no redo is possible.
    if (close == std::u32string_view::npos) {
      result.value = line.substr(i + 1);
      return result;
    }
    result.value = line.substr(i + 1, close - i - 1);
    std::size_t j = close + 1;
    while (j < line.size() && line[j] == U' ') ++j;
    // Only spaces may follow the closing quote: `"a" ,b` stops at the comma and sets redo, and so
    // would a tab.
    result.redo = j < line.size();
    return result;
  }
  const std::size_t comma = line.find(U',', i);
  std::u32string_view value = line.substr(i, comma == std::u32string_view::npos ? std::u32string_view::npos : comma - i);
  while (!value.empty() && value.back() == U' ') value.remove_suffix(1);
  result.value = value;
  result.redo = comma != std::u32string_view::npos;
  return result;
}

LineEditor::Result LineEditor::Handle(const Key& key) {
  if (key.IsExtended()) {
    if (key.scan == scan::kUp || key.scan == scan::kDown || scan::IsAltLetter(key.scan)) {
      return {Action::kBeep};
    }
    return {};  // function keys and the other cursor keys do nothing here
  }
  switch (key.ch) {
    case kEnter: return {Action::kDone};
    case kCtrlC: return {Action::kBreak};
    case kLineFeed: return {};
    case kBackspace:
      if (text_.empty()) return {};
      text_.pop_back();
      return {Action::kErased, 1};
    case kEscape: {  // erases the whole line, as the PC's line editor does
      // Counted before the clear, so the result can say how many characters went.
      const std::size_t n = text_.size();
      text_.clear();
      return n ? Result{Action::kErased, n} : Result{};
    }
    default: break;
  }
  // Tested before the length, so a control key on a full line is ignored without a beep.
  if (key.ch < 0x20 && key.ch != kTab) return {};  // other control keys insert nothing
  // Enter, Backspace and Esc have returned by now, so a full line can still be ended or shortened.
  if (text_.size() >= kMaxLineLength) return {Action::kBeep};
  text_.push_back(key.ch);
  return {Action::kInserted};
}

}  // namespace gearflip
