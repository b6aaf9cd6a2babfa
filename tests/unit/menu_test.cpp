// SPDX-License-Identifier: MIT
// The menu and the prompt drawn by the real console on a real pseudo-terminal,
// read back through libvterm cell by cell.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "patch/status.h"
#include "console/console.h"
#include "platform/posix/terminal.h"
#include "support/menu_screen.h"
#include "support/vterm_screen.h"
#include "ui/menu.h"
#include "ui/prompt.h"

namespace gearflip {
namespace {

using test::kCubeIndexOfPc;
using test::VtScreen;

// The prompt as the user reads it on row 24, before "? ": 63 columns.
const std::string kPromptAsSeen = test::ShippedMenuRow(24).substr(0, 63);

// Puts a Console on the slave side of a pseudo-terminal and keeps the master side for the test.
// Type writes keys to the master as a user would, and Show flushes the console, drains what it
// sent and feeds that to vt_. A test has to call Show before it looks at vt_, which otherwise
// still holds the earlier screen.
class OnPty : public ::testing::Test {
 protected:
  OnPty() {
    // An entry of 256 colours, with nothing around it that says 24 bits:
    // the cube's colours, whatever TERM the suite was started with.
    setenv("TERM", "xterm-256color", 1);
    unsetenv("COLORTERM");
    unsetenv("STY");
    unsetenv("TMUX");
    // The row and column numbers expected in the tests below assume these 25 rows and 80 columns.
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    openpty(&master_, &slave_, nullptr, nullptr, &ws);
    // With the master non-blocking, a read that finds nothing returns at once instead of hanging
    // the suite.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    console_ = std::make_unique<Console>(TerminalOnDescriptors(slave_, slave_));
  }
  ~OnPty() override {
    // The console goes first because its terminal works on slave_, which is closed next.
    console_.reset();
    close(slave_);
    close(master_);
  }
  // What the terminal shows after the console's flush.
  void Show() {
    console_->Flush();
    char buf[65536];
    // Reads until 50 ms pass without output, so a drawing larger than the buffer, or one arriving
    // in pieces, is still collected whole.
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) break;
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      vt_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
    }
  }
  // The keys wait in the terminal's input queue, so tests type before they call ReadSelection. A
  // failed ASSERT here leaves only Type; the test itself goes on.
  void Type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

  int master_ = -1;
  int slave_ = -1;
  std::unique_ptr<Console> console_;
  VtScreen vt_;
};

// The board a shipped file gives. The status has to be filled in, because a fresh StatusBoard
// reads unrecognised everywhere.
StatusBoard Shipped() {
  StatusBoard b;
  b.status.fill(OptionStatus::kDisabled);
  // Moved in, not assigned from the literals: g++ 12 at -O3 flags that
  // assignment with a false -Wrestrict.
  b.current_players = std::string("4");
  b.current_units = std::string("12");
  return b;
}

TEST_F(OnPty, ShippedMenuMatchesEveryRowCharacterAndColour) {
  DrawMenu(*console_, Shipped());
  Show();
  // Entry 0 is row 1, and -1 marks a row whose width is not pinned here; its text is still
  // compared below.
  const std::vector<int> widths = {39, -1, 0, 79, 79, 66, 57, 74, 59, 63, 60, 54,
                                   44, 52, 56, 50, 43, 74, 45, 62, 55, 79, 75};
  std::vector<std::string> rows;
  for (int r = 1; r <= 23; ++r) rows.push_back(test::ShippedMenuRow(r));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int r = static_cast<int>(i) + 1;
    // Fatal, because the colour loop takes rows[i] as the true picture of what stands in each
    // screen column.
    ASSERT_EQ(vt_.Row(r), rows[i]) << "row " << r;
    if (widths[i] >= 0) {
      EXPECT_EQ(static_cast<int>(rows[i].size()), widths[i]) << "row " << r;
    }
    EXPECT_LE(rows[i].size(), 79u) << "no row reaches column 80";
    // Colours: each row's own, the hot letters and current values yellow.
    const int base = test::MenuRowColour(r);
    const std::vector<int> hot = test::YellowColumns(r);
    // Screen columns count from 1 and string positions from 0, hence the c - 1 below.
    for (int c = 1; c <= static_cast<int>(rows[i].size()); ++c) {
      const bool is_hot = std::find(hot.begin(), hot.end(), c) != hot.end();
      const test::VtCell cell = vt_.Cell(r, c);
      ASSERT_EQ(cell.bg, kCubeIndexOfPc[0]) << "row " << r << " col " << c;
      if (rows[i][static_cast<std::size_t>(c - 1)] == ' ') continue;  // a blank shows no foreground
      ASSERT_EQ(cell.fg, kCubeIndexOfPc[is_hot ? 14 : base]) << "row " << r << " col " << c;
      ASSERT_FALSE(cell.blink);
    }
  }
  EXPECT_EQ(vt_.Row(24), "");
  EXPECT_EQ(vt_.Row(25), "");
  // The menu leaves the cursor at the start of row 24, where the prompt is then written, with
  // colour 7 on 0.
  EXPECT_EQ(vt_.CursorRow(), 24);
  EXPECT_EQ(vt_.CursorCol(), 1);
  EXPECT_EQ(console_->Model().Foreground(), 7);
  EXPECT_EQ(console_->Model().Background(), 0);
}

TEST_F(OnPty, UnrecognisedRowsMoveEightColumnsLeftAndEmptyValuesCloseAtOnce) {
  StatusBoard mixed = Shipped();
  mixed[Option::F] = OptionStatus::kEnabled;
  mixed[Option::Players] = OptionStatus::kUnrecognised;
  mixed.current_players = "";
  mixed[Option::V] = OptionStatus::kUnrecognised;
  mixed[Option::I] = OptionStatus::kUnrecognised;
  mixed.current_units = "";
  DrawMenu(*console_, mixed);
  Show();
  // "ENABLED " is padded to eight columns so the rest of the row stays in place. An unrecognised
  // option prints no status word at all, so row 9 shrinks from 59 columns to 51.
  EXPECT_EQ(vt_.Row(5), test::MenuRow(5, {"ENABLED "}));
  EXPECT_EQ(vt_.Row(8), test::MenuRow(8, {""}));
  EXPECT_EQ(vt_.Row(8), " : ALLOW [2]/[3]/[5]/[6] Player LAN Multiplayer Games (Current: )");
  EXPECT_EQ(vt_.Row(9), test::MenuRow(9, {""}));
  EXPECT_EQ(vt_.Row(22), test::MenuRow(22, {""}));
  EXPECT_EQ(vt_.Row(6).size(), 66u);
  EXPECT_EQ(vt_.Row(9).size(), 59u - 8);
  EXPECT_EQ(vt_.Row(9).substr(0, 2), " :");

  StatusBoard none;  // all unrecognised
  DrawMenu(*console_, none);
  Show();
  // rfind with start 0 can match only at the front, so this asks whether the row begins with " :
  // ".
  for (int r = 5; r <= 22; ++r) EXPECT_EQ(vt_.Row(r).rfind(" : ", 0), 0u) << "row " << r;
  EXPECT_EQ(vt_.Row(4).rfind("Status     Select", 0), 0u);
  EXPECT_EQ(vt_.Row(23).rfind("Restore All", 0), 0u);
}

TEST_F(OnPty, RedrawingTheSameBoardSendsAlmostNothing) {
  DrawMenu(*console_, Shipped());
  Show();
  // Show has already drained the first drawing, so bytes waiting now can come only from this
  // second one.
  DrawMenu(*console_, Shipped());
  console_->Flush();
  char buf[4096];
  pollfd p{master_, POLLIN, 0};
  const ssize_t n = poll(&p, 1, 50) > 0 ? read(master_, buf, sizeof buf) : 0;
  EXPECT_LE(n, 0) << "an unchanged screen costs no bytes";
}

TEST_F(OnPty, ThePromptFillsSixtyFiveColumnsAndTheTypedTextFollows) {
  DrawMenu(*console_, Shipped());
  Type("f\r");
  EXPECT_EQ(ReadSelection(*console_), U"f");
  Show();
  EXPECT_EQ(vt_.Row(24), kPromptAsSeen + "? f");
  EXPECT_EQ(vt_.CursorRow(), 24) << "no line end after Enter";
  // The prompt takes 63 columns and "? " two more, so the typed f stands in column 66 and the
  // cursor in 67.
  EXPECT_EQ(vt_.CursorCol(), 67);
  EXPECT_EQ(vt_.Cell(24, 66).fg, kCubeIndexOfPc[7]);
}

TEST_F(OnPty, ACommaLineIsRefusedWithRedoFromStartAndThePromptAgain) {
  DrawMenu(*console_, Shipped());
  Type("a,b\rv\r");
  EXPECT_EQ(ReadSelection(*console_), U"v");
  Show();
  // The first prompt was written on row 24 and now stands on row 22: the refused line scrolled the
  // screen up by two, and the new prompt is on row 24 again.
  EXPECT_EQ(vt_.Row(22), kPromptAsSeen + "? a,b");
  EXPECT_EQ(vt_.Row(23), "Redo from start");
  EXPECT_EQ(vt_.Row(24), kPromptAsSeen + "? v");
}

TEST_F(OnPty, BackspaceAndTheLongLineWrapAndEraseOnScreen) {
  DrawMenu(*console_, Shipped());
  // 255 characters from column 66 wrap over four rows and scroll the menu up;
  // the 256th is refused; backspaces then erase across the wrap.
  Type(std::string(255, 'x') + "yz" + std::string(20, '\x7f') + "\r");
  // y and z arrive when 255 characters are already held and are both refused, so the 20 backspaces
  // all take x's: 255 - 20 = 235.
  const std::u32string got = ReadSelection(*console_);
  EXPECT_EQ(got.size(), 235u);
  Show();
  // Columns 66 to 80 take 15 characters and two full rows take 160, which leaves 60 on row 24 and
  // the cursor in column 61.
  EXPECT_EQ(vt_.Row(24), std::string(235 - 15 - 160, 'x'));
  EXPECT_EQ(vt_.Row(22), std::string(80, 'x'));
  EXPECT_EQ(vt_.CursorRow(), 24);
  EXPECT_EQ(vt_.CursorCol(), 61);
}

TEST_F(OnPty, DispatchTakesExactlyTheFortyFourKeysAndNothingElse) {
  struct Case {
    std::string typed;
    bool matches;
    char option;
  };
  // Blanks around the key and a pair of quotes are dropped before matching, but a doubled letter
  // is no key, and neither is a lone tab. The option comes back in upper case whatever was typed.
  const Case cases[] = {
      {"F\r", true, 'F'},  {"f\r", true, 'F'},   {"FF\r", false, 0}, {" f \r", true, 'F'},
      {"x\r", false, 0},   {"?\r", false, 0},    {"0\r", false, 0},  {"1\r", false, 0},
      {"4\r", false, 0},   {"7\r", false, 0},    {"\r", false, 0},   {"6\r", true, '6'},
      {"\"s\"\r", true, 'S'}, {"Ff\r", false, 0}, {"\t\r", false, 0},
  };
  for (const Case& c : cases) {
    Type(c.typed);
    const std::optional<KeyEntry> e = Dispatch(ReadSelection(*console_));
    EXPECT_EQ(e.has_value(), c.matches) << c.typed;
    if (e && c.matches) {
      EXPECT_EQ(e->action, Action::kToggle);
      EXPECT_EQ(e->option, c.option) << c.typed;
    }
  }
  Type("q,\rd\r");  // the comma line is redone; d then restores
  const std::optional<KeyEntry> d = Dispatch(ReadSelection(*console_));
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->action, Action::kRestore);
  for (const char* key : {"H", "h"}) EXPECT_EQ(Dispatch(std::u32string(1, char32_t(key[0])))->action, Action::kHelp);
  for (const char* key : {"Q", "q"}) EXPECT_EQ(Dispatch(std::u32string(1, char32_t(key[0])))->action, Action::kQuit);

  // Exactly the keys the prompt offers the user, in either case, and no
  // other one-character line.
  std::string offered;
  // Keeps what stands between the brackets from the first '[' on. That leaves 24 keys, 20 letters
  // and 4 digits; with both cases of each letter this makes the 44 of the test's name.
  for (const char c : kPromptAsSeen.substr(kPromptAsSeen.find('['))) {
    if (c != '[' && c != ']' && c != ',') offered += c;
  }
  ASSERT_EQ(offered, "FLN2356VPMBTCUOESRAGIDHQ");
  for (int code = 0; code < 0x80; ++code) {
    const char ch = static_cast<char>(code);
    // Folds letters by hand so that f is looked up as F; digits and signs pass unchanged.
    const char upper = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    const bool is_key = code >= 0x20 && offered.find(upper) != std::string::npos;
    const std::optional<KeyEntry> e = Dispatch(std::u32string(1, static_cast<char32_t>(code)));
    EXPECT_EQ(e.has_value(), is_key) << "character " << code;
    if (!e) continue;
    if (upper == 'D') {
      EXPECT_EQ(e->action, Action::kRestore);
    } else if (upper == 'H') {
      EXPECT_EQ(e->action, Action::kHelp);
    } else if (upper == 'Q') {
      EXPECT_EQ(e->action, Action::kQuit);
    } else {
      EXPECT_EQ(e->action, Action::kToggle) << ch;
      EXPECT_EQ(e->option, upper) << ch;
    }
  }
}

}  // namespace
}  // namespace gearflip
