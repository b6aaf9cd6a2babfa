// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "console/line_input.h"

namespace gearflip {
namespace {

TEST(InputValue, TypedLinesBecomeOneValueOrARedo) {
  struct Case {
    std::u32string line;
    bool redo;
    std::u32string value;
  };
  // Spaces, tabs and line feeds are dropped in front, but only spaces at the end, so "v\t" keeps
  // its tab. A quote counts only as the first character: it protects commas and blanks up to the
  // closing quote or the end of the line. A comma outside quotes, or anything but spaces after the
  // closing quote, asks for a redo.
  const Case cases[] = {
      {U" f ", false, U"f"},
      {U"F", false, U"F"},
      {U"FF", false, U"FF"},
      {U"two words", false, U"two words"},
      {U"", false, U""},
      {U"    ", false, U""},
      {U"\t\n v", false, U"v"},
      {U"v\t", false, U"v\t"},
      {U"a,b", true, U"a"},
      {U",", true, U""},
      {U"\" f \"", false, U" f "},
      {U"\"unclosed , comma", false, U"unclosed , comma"},
      {U"\"q\"   ", false, U"q"},
      {U"\"q\"x", true, U"q"},
      {U"\"q\",", true, U"q"},
      {U"a\"b", false, U"a\"b"},
      {U"\"\"", false, U""},
  };
  for (const Case& c : cases) {
    const InputValue v = ParseInputValue(c.line);
    EXPECT_EQ(v.redo, c.redo) << std::string(c.line.begin(), c.line.end());
    // The value is compared only for accepted lines; the values listed in the redo rows are not
    // checked.
    if (!c.redo) {
      EXPECT_EQ(v.value, c.value) << std::string(c.line.begin(), c.line.end());
    }
  }
}

TEST(LineEditor, EditsTheLineAndRefusesThe256thCharacter) {
  LineEditor ed;
  // ASSERT stops at the first refusal, so the checks below start from a line of exactly 255
  // characters.
  for (int i = 0; i < 255; ++i) ASSERT_EQ(ed.Handle(Key{U'x', 0}).action, LineEditor::Action::kInserted);
  EXPECT_EQ(ed.Handle(Key{U'y', 0}).action, LineEditor::Action::kBeep);
  EXPECT_EQ(ed.Text().size(), 255u);
  EXPECT_EQ(ed.Handle(Key{kBackspace, 0}).action, LineEditor::Action::kErased);
  // Erasing one character from the full line makes room for exactly one more.
  EXPECT_EQ(ed.Handle(Key{U'y', 0}).action, LineEditor::Action::kInserted);
  EXPECT_EQ(ed.Text().back(), U'y');
  // Escape clears the whole line in one step and reports how many characters went, here 255, which
  // a caller needs to wipe the same number from the screen.
  const LineEditor::Result esc = ed.Handle(Key{kEscape, 0});
  EXPECT_EQ(esc.action, LineEditor::Action::kErased);
  EXPECT_EQ(esc.erased, 255u);
  EXPECT_TRUE(ed.Text().empty());
  EXPECT_EQ(ed.Handle(Key{kBackspace, 0}).action, LineEditor::Action::kNone) << "nothing left to erase";
}

TEST(LineEditor, KeysThatRefuseBeepAndKeysThatAreIgnored) {
  struct Case {
    Key key;
    LineEditor::Action action;
  };
  // Arrows and Alt chords beep, while function keys, a line feed and Ctrl+A are ignored in
  // silence. Enter finishes even an empty line, and a tab is inserted like a letter.
  const Case cases[] = {
      {Key{0, scan::kUp}, LineEditor::Action::kBeep},
      {Key{0, scan::kDown}, LineEditor::Action::kBeep},
      {Key{0, scan::AltScanFor('q')}, LineEditor::Action::kBeep},
      {Key{0, scan::kF1}, LineEditor::Action::kNone},
      {Key{0, scan::kF12}, LineEditor::Action::kNone},
      {Key{kLineFeed, 0}, LineEditor::Action::kNone},
      {Key{1, 0}, LineEditor::Action::kNone},
      {Key{kEnter, 0}, LineEditor::Action::kDone},
      {Key{kCtrlC, 0}, LineEditor::Action::kBreak},
      {Key{kTab, 0}, LineEditor::Action::kInserted},
      {Key{U'\u00E9', 0}, LineEditor::Action::kInserted},
  };
  for (const Case& c : cases) {
    // A fresh editor for each case keeps text inserted by one key from changing the answer to the
    // next.
    LineEditor ed;
    EXPECT_EQ(ed.Handle(c.key).action, c.action) << "key " << static_cast<unsigned>(c.key.ch) << "/"
                                                  << static_cast<unsigned>(c.key.scan);
  }
}

}  // namespace
}  // namespace gearflip
