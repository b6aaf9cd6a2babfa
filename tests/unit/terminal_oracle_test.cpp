// SPDX-License-Identifier: MIT
// The terminal oracle itself: every unit suite, the fuzzer and the
// benchmark trust it, so a fault it lets through is a fault nothing finds.
// Each case is a hand-written stream, fed to libvterm, against a small model.
#include <gtest/gtest.h>

#include <string>

#include "console/screen.h"
#include "console/terminal_shape.h"
#include "support/vterm_screen.h"

namespace gearflip::test {
namespace {

// Hand-written byte streams go to two checks, and the text each returns is held against an
// expected fragment. ModelMismatch takes what libvterm shows after the stream and compares it with
// a ScreenModel; StreamFault reads the bytes alone, against a TerminalShape that says what the
// terminal takes. Both return an empty string when nothing is wrong. The two large tests run a
// table of cases through one check each, and the smaller ones feed a terminal step by step, so
// there the order of the feeds matters.
constexpr ColourMode kPalette = ColourMode::kPalette;
constexpr ColourMode kCube = ColourMode::kCube;
constexpr ColourMode kDirect = ColourMode::kDirect;

// Every cell blank in light grey on black, the cursor home: a fresh model.
const std::string kCleared = "\x1b[37;40m\x1b[2J\x1b[H";

// "Hi" in yellow (PC 14, ANSI 11) on blue (PC 1, ANSI 4) at the top left.
ScreenModel HiInYellowOnBlue() {
  // The colour is set before the text, and printing two characters leaves the cursor at row 1,
  // column 3, which the streams must match too.
  ScreenModel m;
  m.SetColour(14, 1);
  m.Print("Hi");
  return m;
}

// One stream and the verdict expected when its screen is compared with "Hi" in yellow on blue.
struct ScreenCase {
  const char* what;
  std::string bytes;  // after kCleared
  // Also picks the clearing sequence fed first, as the blanks must be in the mode's own colours.
  ColourMode mode;
  int colours;
  const char* fault;  // part of what the oracle says; empty: the screens agree
};

TEST(TerminalOracle, TellsEachWayAScreenCanDifferFromTheModel) {
  // PC and ANSI numbers swap the red and blue bits: PC 14 is 8 + 6, 6 becomes 3, so ANSI 11, sent
  // as SGR 93 or, with 8 colours, as bold plus 33. In the cube, yellow 255,255,85 is nearest to
  // 227 (255,255,95), while 226 has no blue at all; blue 170 is nearest to 19 (175).
  const ScreenCase cases[] = {
      {"as the model", "\x1b[93;44mHi", kPalette, 16, ""},
      {"another glyph", "\x1b[93;44mHo", kPalette, 16, "U+006F instead of U+0069 at row 1, column 2"},
      {"another background", "\x1b[93;41mHi", kPalette, 16, "background not 1 at row 1, column 1"},
      {"another foreground", "\x1b[92;44mHi", kPalette, 16, "foreground not 14 at row 1, column 1"},
      {"blinking", "\x1b[5;93;44mHi", kPalette, 16, "blinks at row 1, column 1"},
      {"the cursor elsewhere", "\x1b[93;44mHi\x1b[H", kPalette, 16, "cursor at 1,1 instead of 1,3"},
      {"a red blank beside the cursor: a blank's foreground does not show",
       "\x1b[93;44mHi\x1b[37;40m \x1b[31m \x1b[1;3H", kPalette, 16, ""},
      {"a red blank under the cursor, where some terminals draw it",
       "\x1b[93;44mHi\x1b[31;40m \x1b[1;3H", kPalette, 16, "foreground not 7 at row 1, column 3"},
      {"24-bit colour as the VGA palette", "\x1b[38;2;255;255;85;48;2;0;0;170mHi", kDirect, 16, ""},
      {"indexed colour where 24-bit is wanted", "\x1b[93;44mHi", kDirect, 16, "background not 1 at row 1, column 1"},
      {"the cube's nearest colours", "\x1b[38;5;227;48;5;19mHi", kCube, 256, ""},
      {"the palette's where the cube's are wanted", "\x1b[93;44mHi", kCube, 256,
       "background not 1 at row 1, column 1"},
      {"a cube colour next to the nearest", "\x1b[38;5;226;48;5;19mHi", kCube, 256,
       "foreground not 14 at row 1, column 1"},
      {"8 colours: bright as bold", "\x1b[1;33;44mHi", kPalette, 8, ""},
      {"8 colours: an index they do not have", "\x1b[93;44mHi", kPalette, 8, "foreground not 14 at row 1, column 1"},
      {"8 colours: bold missing", "\x1b[33;44mHi", kPalette, 8, "foreground not 14 at row 1, column 1"},
  };
  const ScreenModel m = HiInYellowOnBlue();
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new terminal for each case, so that no pen, cursor or cell carries over from the one
    // before.
    VtScreen vt;
    // The cleared screen in the colours the test's terminal takes.
    vt.Feed(c.mode == kDirect ? "\x1b[38;2;170;170;170;48;2;0;0;0m\x1b[2J\x1b[H"
            : c.mode == kCube     ? "\x1b[38;5;248;48;5;16m\x1b[2J\x1b[H"
                                              : kCleared);
    // Goes to the same terminal after the clear, so a case that sets no colour of its own would
    // write in the clear's grey on black.
    vt.Feed(c.bytes);
    const std::string fault = ModelMismatch(m, vt, c.mode, c.colours);
    // An empty fragment needs its own exact comparison: find("") succeeds in every string, so the
    // search below would pass whatever the oracle said.
    if (std::string(c.fault).empty()) {
      EXPECT_EQ(fault, "");
    } else {
      EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }
  }
}

// With 0 colours the model's yellow on blue is not asked of the terminal, but its blink still is.
TEST(TerminalOracle, ATerminalOfNoColoursShowsTextAndBlinkAlone) {
  ScreenModel m;
  // Adding 16 to the foreground asks for blink: 30 is yellow, 14, blinking.
  m.SetColour(14 + 16, 1);
  m.Print("Hi");
  VtScreen vt;
  vt.Feed("\x1b[2J\x1b[H\x1b[5mHi");
  EXPECT_EQ(ModelMismatch(m, vt, kPalette, 0), "");
  // Writes over the same two cells and leaves the cursor where it was, so the colour is all that
  // differs from the screen that passed.
  vt.Feed("\x1b[H\x1b[5;33mHi");
  EXPECT_NE(ModelMismatch(m, vt, kPalette, 0).find("a colour or bold on a terminal of none at row 1, column 1"),
            std::string::npos);
}

TEST(TerminalOracle, ATerminalLargerThanTheScreenIsBlankBeyondIt) {
  const ScreenModel m;
  // One row and one column more than the 25 by 80 of the screen.
  VtScreen vt(26, 81);
  vt.Feed(kCleared);
  EXPECT_EQ(ModelMismatch(m, vt), "");
  // X lands in the far corner, outside the model; the cursor then goes home again, so that its
  // place is no second difference.
  vt.Feed("\x1b[26;81HX\x1b[H");
  EXPECT_NE(ModelMismatch(m, vt).find("U+0058 beyond the screen at row 26, column 81"), std::string::npos);
}

TEST(TerminalOracle, AnEraseInTheDefaultBackgroundShowsInNoColourOfTheModel) {
  const ScreenModel m;
  VtScreen vt;
  vt.Feed(EraseInDefaultBackground(kCleared));
  // 200 is how a cell in the terminal's default background reads here, a value that matches no
  // model colour, not even black.
  EXPECT_EQ(vt.Cell(5, 5).bg, 200);
  EXPECT_NE(ModelMismatch(m, vt).find("background not 0 at row 1, column 1"), std::string::npos);
  // Nothing but the erases is changed: the cursor and the pen stay.
  vt.Feed("A");
  // The letter takes the black background set before the erase, which shows that the pen was put
  // back after it.
  EXPECT_EQ(vt.Cell(1, 1).bg, 0);
  EXPECT_EQ(vt.CursorCol(), 2);
}

// One stream, what the caller asked of it, and the terminal it is meant for.
struct StreamCase {
  const char* what;
  std::string bytes;
  // True when the stream must end in a bell; otherwise a bell counts as a stray control.
  bool bell;
  // True when the stream must begin with the mode resets; otherwise they are a fault.
  bool repaint;
  TerminalShape shape;
  const char* fault;  // part of what the check says; empty: nothing wrong
};

// rows, columns, colour mode, erase fills the background, CHA/VPA/CNL/CPL,
// colours, pending wrap at the last column
constexpr TerminalShape kXterm = {25, 80, kPalette, true, true, 256, true};
// Neither colours nor column moves: the same CSI 5 G that passes on kXterm is refused here.
constexpr TerminalShape kVt100 = {25, 80, kPalette, false, false, 0, true};
constexpr TerminalShape kLinuxConsole = {25, 80, kPalette, true, true, 8, true};
// Differs from kXterm in the colour mode alone, so the paired cases show that each mode refuses
// the other's colours.
constexpr TerminalShape kXtermCube = {25, 80, kCube, true, true, 256, true};
// The one shape without the pending wrap, and so the one where autowrap may be switched off around
// the last cell.
constexpr TerminalShape kNoPendingWrap = {25, 80, kPalette, false, false, 8, false};

// The offsets in the messages count bytes from 0: in "Hi" followed by a bell, the bell is at 2.
// Bytes C2 85 are well-formed UTF-8 for U+0085, so they are reported as a control, whereas ED A0
// 80 (U+D800) and C0 AF (a two-byte slash) are malformed.
TEST(TerminalOracle, TellsBytesARendererMayNotSend) {
  // A std::string, so that the cases can join it with + to a literal on either side.
  const std::string resets(kModeResets);
  const StreamCase cases[] = {
      {"text, moves, erases and colours", "\x1b[1;1H\x1b[2JHi \xc3\xa9\xe2\x96\x88\x1b[0;93m\x1b[K", false, false, kXterm,
       ""},
      {"a column move where the terminal has it", "\x1b[5G", false, false, kXterm, ""},
      {"a column move on a VT100", "\x1b[5G", false, false, kVt100, "a sequence the renderer does not send, at 0"},
      {"a title (OSC)", "\x1b]0;x\a", false, false, kXterm, "ESC without [ at 0"},
      {"a private mode", "Hi\x1b[?25l", false, false, kXterm, "a sequence the renderer does not send, at 2"},
      {"a carriage return", "A\rB", false, false, kXterm, "a control at 1"},
      {"a C1 control in UTF-8", "A\xc2\x85", false, false, kXterm, "a control at 1"},
      {"a stray byte", "A\xff", false, false, kXterm, "malformed UTF-8 at 1"},
      {"a sequence cut short", "A\xc3", false, false, kXterm, "malformed UTF-8 at 1"},
      {"a surrogate", "\xed\xa0\x80", false, false, kXterm, "malformed UTF-8 at 0"},
      {"an overlong form", "\xc0\xaf", false, false, kXterm, "malformed UTF-8 at 0"},
      {"the bell asked for, last", "Hi\a", true, false, kXterm, ""},
      {"the bell asked for, missing", "Hi", true, false, kXterm, "no bell at the end"},
      {"a bell not asked for", "Hi\a", false, false, kXterm, "a control at 2"},
      {"a repaint with the mode resets first", resets + "\x1b[2JHi", false, true, kXterm, ""},
      {"a repaint without them", "\x1b[2JHi", false, true, kXterm, "a repaint without the mode resets"},
      {"the mode resets in a frame that is no repaint", resets + "Hi", false, false, kXterm, "mode resets mid-way"},
      {"the mode resets after the start", "Hi" + resets, false, true, kXterm, "a repaint without the mode resets"},
      {"autowrap off around the last cell, with no pending wrap", "\x1b[25;80H\x1b[?7lX\x1b[?7h", false, false,
       kNoPendingWrap, ""},
      {"autowrap switched where the wrap is pending", "\x1b[?7lX\x1b[?7h", false, false, kXterm,
       "autowrap switched on a terminal with the pending wrap, at 0"},
      {"bright as bold on 8 colours", "\x1b[1;33mHi\x1b[22m", false, false, kLinuxConsole, ""},
      {"90-97 on 8 colours", "\x1b[93mHi", false, false, kLinuxConsole, "SGR 93 on a terminal of 8 colours, at 0"},
      {"24-bit colour where it is not taken", "\x1b[38;2;1;2;3mHi", false, false, kXterm, "SGR 38;2;1;2;3"},
      {"the cube's colours in the cube", "\x1b[38;5;248;48;5;16mHi\x1b[5;38;5;203m!", false, false, kXtermCube, ""},
      {"a palette colour where the cube's are wanted", "\x1b[93mHi", false, false, kXtermCube, "SGR 93"},
      {"a cube colour where the palette is wanted", "\x1b[38;5;248mHi", false, false, kXterm, "SGR 38;5;248"},
      {"24-bit colour in the cube's terminal", "\x1b[38;2;1;2;3mHi", false, false, kXtermCube, "SGR 38;2;1;2;3"},
      {"blink alone on no colours", "\x1b[5mHi\x1b[0m", false, false, kVt100, ""},
      {"a colour on no colours", "\x1b[5;33mHi", false, false, kVt100, "SGR 5;33 on a terminal of 0 colours"},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.what);
    // No terminal is involved: the verdict rests on the bytes, the two flags and the shape.
    const std::string fault = StreamFault(c.bytes, c.bell, c.repaint, c.shape);
    if (std::string(c.fault).empty()) {
      EXPECT_EQ(fault, "");
    } else {
      // Only a part of the message has to match, so several cases leave out the offset or the rest
      // of the wording.
      EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }
  }
}

}  // namespace
}  // namespace gearflip::test
