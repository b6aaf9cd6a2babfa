// SPDX-License-Identifier: MIT
// Line input: keys into the line editor, and typed lines into the value rules.
//
// Input: the whole input is first read as one line (each byte picks a
// character from a small alphabet rich in blanks, tabs, quotes and commas) and
// parsed. Then it is read again as a list of editing operations, one kind byte
// and its argument bytes each; Enter hands the finished line to the value rules.
//
// The value rules are compared with a plain reference written from the rules
// of prompted line input, character by character; the editor is held to the
// properties that any line editor of those rules must have.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/keys.h"
#include "console/line_input.h"

#include "fuzz_reader.h"

namespace {

using gearflip::InputValue;
using gearflip::Key;
using gearflip::kMaxLineLength;
using gearflip::LineEditor;
using Action = gearflip::LineEditor::Action;

void Require(bool ok) {
  if (!ok) __builtin_trap();
}

bool IsLeadingSpace(char32_t ch) { return ch == U' ' || ch == U'\t' || ch == U'\n'; }

// The value rules, one character at a time.
InputValue ReferenceParse(std::u32string_view line) {
  enum class State { kLeading, kQuoted, kAfterQuote, kPlain };
  State state = State::kLeading;
  InputValue out;
  for (const char32_t ch : line) {
    if (state == State::kLeading) {
      if (IsLeadingSpace(ch)) continue;
      state = ch == U'"' ? State::kQuoted : State::kPlain;
      if (state == State::kQuoted) continue;
    }
    if (state == State::kQuoted) {
      if (ch == U'"') {
        state = State::kAfterQuote;
      } else {
        out.value.push_back(ch);
      }
    } else if (state == State::kAfterQuote) {
      if (ch != U' ') {
        out.redo = true;
        break;
      }
    } else {
      if (ch == U',') {
        out.redo = true;
        break;
      }
      out.value.push_back(ch);
    }
  }
  if (state == State::kPlain) {
    while (!out.value.empty() && out.value.back() == U' ') out.value.pop_back();
  }
  return out;
}

void CheckParse(std::u32string_view line) {
  const InputValue got = gearflip::ParseInputValue(line);
  Require(line.find(got.value) != std::u32string_view::npos);
  std::size_t first = 0;
  while (first < line.size() && IsLeadingSpace(line[first])) ++first;
  const bool quoted = first < line.size() && line[first] == U'"';
  if (!quoted && !got.value.empty()) {
    Require(!IsLeadingSpace(got.value.front()));
    Require(got.value.back() != U' ');
    Require(got.value.find(U',') == std::u32string::npos);
  }
  if (quoted) Require(got.value.find(U'"') == std::u32string::npos);
  if (!quoted && line.find(U',') != std::u32string_view::npos) Require(got.redo);
  const InputValue want = ReferenceParse(line);
  Require(got.redo == want.redo);
  Require(got.value == want.value);
}


// What any key may do to the line, checked as properties rather than as a
// second copy of the editing rules: the line on screen is what the reported
// actions make of it (the echo), it never grows past 255 characters, an
// inserted character is the key's own and never a control, a character key
// is taken while there is room and refused once the line is full, Enter and
// Ctrl+C end the line, and a key that is refused or ignored changes nothing.
struct Session {
  LineEditor editor;
  std::u32string echo;

  void Press(const Key& key) {
    const std::size_t before = echo.size();
    const LineEditor::Result got = editor.Handle(key);
    const bool character = !key.IsExtended() && key.ch >= 0x20;
    if (!key.IsExtended() && key.ch == gearflip::kEnter) Require(got.action == Action::kDone);
    if (!key.IsExtended() && key.ch == gearflip::kCtrlC) Require(got.action == Action::kBreak);
    if (key.IsExtended()) Require(got.action == Action::kBeep || got.action == Action::kNone);
    if (character) Require(got.action == (before < kMaxLineLength ? Action::kInserted : Action::kBeep));
    switch (got.action) {
      case Action::kInserted:
        Require(character || key.ch == gearflip::kTab);
        Require(before < kMaxLineLength);
        echo.push_back(key.ch);
        break;
      case Action::kErased:
        Require(got.erased >= 1 && got.erased <= before);
        echo.resize(before - got.erased);
        break;
      default:
        Require(got.erased == 0);
        break;
    }
    // The whole text is compared once per operation; a burst would make
    // comparing it on every key quadratic.
    Require(editor.Text().size() == echo.size() && echo.size() <= kMaxLineLength);
    if (!echo.empty()) Require(editor.Text().back() == echo.back());
    if (got.action == Action::kDone) {
      CheckParse(echo);
      Reset();
    } else if (got.action == Action::kBreak) {
      Reset();
    }
  }
  void Reset() {
    editor = LineEditor{};
    echo.clear();
  }
};

char32_t LineChar(std::uint8_t b) {
  switch (b & 7) {
    case 0: return U' ';
    case 1: return U'\t';
    case 2: return U'\n';
    case 3: return U'"';
    case 4: return U',';
    case 5: return U'a' + (b >> 3) % 26;
    case 6: return U' ';
    default: return b >> 3 == 0 ? U'\u00E9' : static_cast<char32_t>(b);
  }
}

void RunEditor(Reader in) {
  Session s;
  while (!in.Empty()) {
    const std::uint8_t op = in.Next();
    switch (op % 16) {
      case 0: case 1: case 2: case 3: case 4: case 5:
        s.Press(Key{LineChar(in.Next()), 0});
        break;
      case 6: {  // any code point, valid or not: the editor must not care
        char32_t ch = in.Next();
        ch = (ch << 8) | in.Next();
        ch = (ch << 8) | in.Next();
        s.Press(Key{ch, 0});
        break;
      }
      case 7: s.Press(Key{gearflip::kBackspace, 0}); break;
      case 8: s.Press(Key{gearflip::kEscape, 0}); break;
      case 9: s.Press(Key{gearflip::kEnter, 0}); break;
      case 10: s.Press(Key{gearflip::kCtrlC, 0}); break;
      case 11: s.Press(Key{0, in.Next()}); break;  // an extended key
      case 12: s.Press(Key{static_cast<char32_t>(in.Next() % 32), 0}); break;
      case 13: {  // a burst, to reach the length limit quickly
        const char32_t ch = LineChar(in.Next());
        const int count = 1 + in.Next();
        for (int i = 0; i < count; ++i) s.Press(Key{ch, 0});
        break;
      }
      default: {  // bytes as a terminal sends them, through the key decoder
        std::string bytes;
        const int count = 1 + in.Next() % 16;
        for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>(in.Next()));
        std::string_view rest(bytes);
        while (!rest.empty()) {
          const gearflip::Decoded d = gearflip::DecodeKey(rest, true);
          if (d.used == 0) break;  // the key decoder's own fuzzer reports this
          if (d.status == gearflip::DecodeStatus::kKey) s.Press(d.key);
          rest.remove_prefix(d.used);
        }
        break;
      }
    }
    Require(s.editor.Text() == s.echo);
  }
  // A line still open at the end is parsed as if Enter came.
  CheckParse(s.echo);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u32string line;
  for (std::size_t i = 0; i < size; ++i) line.push_back(LineChar(data[i]));
  CheckParse(line);
  RunEditor(Reader{data, size});
  return 0;
}
