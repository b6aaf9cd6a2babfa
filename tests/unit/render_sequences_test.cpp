// SPDX-License-Identifier: MIT
// Random sequences of the cell model's own operations, drawn by the renderer
// into libvterm: after every frame the terminal shows what the model holds,
// cell by cell and with the cursor in its place. The renderer may find
// cheaper ways to get there; it may never get there wrong.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/render.h"
#include "console/screen.h"
#include "support/vterm_screen.h"
#include "terminal_oracle.h"

namespace gearflip {
namespace {

using test::EraseInDefaultBackground;
using test::ShowsModel;
using test::VtScreen;

struct Terminal {
  const char* name;
  TerminalShape shape;
};

const Terminal kTerminals[] = {
    {"80x25, erase fills the background", {25, 80, false, true, true}},
    {"80x25, erase leaves the default background, VT100 moves", {25, 80, false, false, false}},
    {"80x25, erase fills the background, VT100 moves", {25, 80, false, true, false}},
    {"80x24", {24, 80, false, true, true}},
    {"80x25, 24-bit colour", {25, 80, true, true, true}},
    {"100x30, larger than the screen", {30, 100, false, true, true}},
    {"79x25, one column short", {25, 79, false, true, true}},
    {"40x10, small and not erasing", {10, 40, true, false, false}},
};

// Everything the terminal may receive: text, and CSI sequences of the
// renderer's own (no C0 or C1 control, no other escape; CHA, VPA, CNL and
// CPL only where the terminal has them), and a bell at the very end when one
// was asked for.
::testing::AssertionResult OnlyTextAndOurSequences(std::string_view bytes, bool bell, const TerminalShape& shape) {
  if (bell) {
    if (bytes.empty() || bytes.back() != '\a') return ::testing::AssertionFailure() << "no bell at the end";
    bytes.remove_suffix(1);
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1b) {
      if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return ::testing::AssertionFailure() << "ESC without [ at " << i;
      i += 2;
      while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) ++i;
      const std::string_view finals = shape.line_and_column_moves ? "HJKmABCDEFGd" : "HJKmABCD";
      if (i >= bytes.size() || finals.find(bytes[i]) == std::string_view::npos) {
        return ::testing::AssertionFailure() << "a sequence the renderer does not send, at " << i;
      }
      continue;
    }
    if (c < 0x20 || c == 0x7F) return ::testing::AssertionFailure() << "control byte " << int{c} << " at " << i;
    if (c == 0xC2 && i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) < 0xA0) {
      return ::testing::AssertionFailure() << "C1 control at " << i;
    }
  }
  return ::testing::AssertionSuccess();
}

// Text as the program prints it, and as outside text may be: words and runs
// of blanks, control codes, letters beyond ASCII, characters of doubtful width.
std::string RandomText(std::mt19937& rng) {
  static const char* const kWords[] = {"Disabled", "ENABLED ", " : ", "[", "]", "DOS RULES!!!", "GAME    .NEW",
                                       "     ", " ", "Bytes free", "\xc3\xa9t\xc3\xa9", "\xd0\x96", "\x1b[H",
                                       "\x07\r\n", "\xd8\x80", "\xf0\x9f\xa5\x86", "\xff", "x", "##########"};
  std::string out;
  const int words = static_cast<int>(rng() % 8);
  for (int k = 0; k < words; ++k) out += kWords[rng() % std::size(kWords)];
  return out;
}

void RandomOperation(std::mt19937& rng, ScreenModel& m) {
  switch (rng() % 12) {
    case 0: case 1: case 2: m.Print(RandomText(rng)); break;
    case 3: m.PrintLine(RandomText(rng)); break;
    case 4: {
      // Mostly the program's own colours; now and then any of them, with blinking.
      const int fg = rng() % 3 == 0 ? static_cast<int>(rng() % 32) : std::vector<int>{7, 14, 15, 12, 28}[rng() % 5];
      if (rng() % 4 == 0) {
        m.SetColour(fg, rng() % 3 == 0 ? static_cast<int>(rng() % 16) : 0);
      } else {
        m.SetColour(fg);
      }
      break;
    }
    case 5: m.LineEnd(); break;
    case 6: m.MoveCursor(static_cast<int>(rng() % 25) + 1, static_cast<int>(rng() % 81) + 1); break;
    case 7: if (rng() % 4 == 0) m.ClearScreen(); break;
    case 8: m.PutChar(static_cast<char32_t>(rng() % 3 == 0 ? rng() % 0x2600 : 0x20 + rng() % 0x60)); break;
    case 9: m.Print(std::string(rng() % 200, static_cast<char>('a' + rng() % 26))); break;  // wraps and scrolls
    default: {
      // A whole screen, as the program draws one: cleared, then rows of pieces.
      m.SetColour(7, 0);
      m.ClearScreen();
      const int rows = static_cast<int>(rng() % 26);
      for (int r = 0; r < rows; ++r) {
        const int pieces = static_cast<int>(rng() % 5);
        for (int p = 0; p < pieces; ++p) {
          m.SetColour(std::vector<int>{7, 14, 15}[rng() % 3]);
          m.Print(RandomText(rng));
        }
        m.LineEnd();
      }
      break;
    }
  }
}

// What a child process or a resize leaves behind: anything at all.
void Scribble(std::mt19937& rng, VtScreen& vt) {
  std::string junk = "\x1b[1;7;3" + std::to_string(rng() % 8) + ";4" + std::to_string(rng() % 8) + "m";
  for (int i = 0; i < 600; ++i) junk += static_cast<char>(rng() % 5 == 0 ? ' ' : 'A' + rng() % 26);
  vt.Feed(junk + "\x1b[" + std::to_string(rng() % 25 + 1) + ";" + std::to_string(rng() % 80 + 1) + "H");
}

TEST(RenderSequences, AfterEveryFrameTheTerminalShowsTheModel) {
  for (const Terminal& t : kTerminals) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(std::string(t.name) + ", seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      TerminalShape shape = t.shape;
      ScreenModel m;
      Renderer r(shape);
      auto vt = std::make_unique<VtScreen>(shape.rows, shape.cols);
      Scribble(rng, *vt);
      for (int step = 0; step < 400; ++step) {
        RandomOperation(rng, m);
        const unsigned event = rng() % 16;
        if (event >= 5) continue;
        if (event == 0) {  // the help editor had the terminal
          Scribble(rng, *vt);
          r.Invalidate();
        } else if (event == 1 && rng() % 4 == 0) {  // a resize, to another size or back
          const Terminal& other = kTerminals[rng() % std::size(kTerminals)];
          shape.rows = other.shape.rows;
          shape.cols = other.shape.cols;
          r.SetShape(shape);
          vt = std::make_unique<VtScreen>(shape.rows, shape.cols);
          Scribble(rng, *vt);
        }
        const bool bell = rng() % 8 == 0;
        const std::string_view bytes = r.Frame(m, bell);
        ASSERT_TRUE(OnlyTextAndOurSequences(bytes, bell, shape)) << "step " << step;
        vt->Feed(shape.erase_fills_background ? std::string(bytes) : EraseInDefaultBackground(bytes));
        ASSERT_TRUE(ShowsModel(m, *vt, shape.truecolor)) << "step " << step;
      }
      vt->Feed(shape.erase_fills_background ? std::string(r.Frame(m)) : EraseInDefaultBackground(r.Frame(m)));
      ASSERT_TRUE(ShowsModel(m, *vt, shape.truecolor)) << "the last frame";
      ASSERT_EQ(r.Frame(m), "") << "a frame with nothing new sends nothing";
    }
  }
}

}  // namespace
}  // namespace gearflip
