// SPDX-License-Identifier: MIT
// The console side of the Windows build against a real console: Wine's,
// in a pseudo-terminal. What the cell API wrote is read back from a screen
// buffer of the test's own; keys go in as console input records; Ctrl+C and
// Ctrl+Break come through the console's control events.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <thread>

#include "console/console.h"
#include "common/errors.h"
#include "platform/signals.h"
#include "platform/windows/terminal.h"
#include "support.h"

namespace gearflip {
namespace {

// Runs a Console against a live Windows console and checks both directions: the cells it draws,
// and the keys, control events and input modes it handles. The fixture opens a fresh screen buffer
// for each test, and Make joins it to the standard input in a Console. At, Row, Attr and Cursor
// read that buffer directly, while Scribble changes it without the Console knowing, which shows
// what gets drawn again. Input is queued first and read afterwards, and each test ends its Console
// with Finish.
class RealConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    in_ = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    ASSERT_TRUE(GetConsoleMode(in_, &mode)) << "no console: this suite runs in a terminal";
    // The input queue belongs to the console and outlives a test, so records left by an earlier
    // one would be read here as typing.
    FlushConsoleInputBuffer(in_);
    buffer_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        CONSOLE_TEXTMODE_BUFFER, nullptr);
    ASSERT_NE(buffer_, INVALID_HANDLE_VALUE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(buffer_, &info));
    left_ = info.srWindow.Left;
    top_ = info.srWindow.Top;
    // The window's edges are inclusive, hence the + 1: Left 0 and Right 79 make a width of 80.
    width_ = info.srWindow.Right - info.srWindow.Left + 1;
    ASSERT_GE(width_, 80);
    ASSERT_GE(info.srWindow.Bottom - info.srWindow.Top + 1, 25);
  }
  void TearDown() override {
    // TearDown runs even when SetUp stopped early, and the handle then still has its initial
    // INVALID_HANDLE_VALUE.
    if (buffer_ != INVALID_HANDLE_VALUE) CloseHandle(buffer_);
  }

  Console Make() { return Console(TerminalOnHandles(in_, buffer_)); }

  // Adding left_ and top_ turns window positions into buffer positions. The rectangle's corners
  // are inclusive, so equal corners name one cell. ci starts zeroed, so a failed read does not
  // return stray memory.
  CHAR_INFO At(int row, int col) const {  // 0-based in the window
    CHAR_INFO ci{};
    SMALL_RECT r{static_cast<SHORT>(left_ + col), static_cast<SHORT>(top_ + row), static_cast<SHORT>(left_ + col),
                 static_cast<SHORT>(top_ + row)};
    ReadConsoleOutputW(buffer_, &ci, COORD{1, 1}, COORD{0, 0}, &r);
    return ci;
  }
  // Trailing blanks are dropped, so a blank row comes back empty. Passing width_ instead of the
  // default also catches leftovers to the right of column 80.
  std::wstring Row(int row, int cols = 80) const {
    std::wstring text;
    for (int c = 0; c < cols; ++c) text += At(row, c).Char.UnicodeChar;
    while (!text.empty() && text.back() == L' ') text.pop_back();
    return text;
  }
  WORD Attr(int row, int col) const { return At(row, col).Attributes; }
  COORD Cursor() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(buffer_, &info);
    return COORD{static_cast<SHORT>(info.dwCursorPosition.X - left_), static_cast<SHORT>(info.dwCursorPosition.Y - top_)};
  }
  void Scribble(int row, int col, wchar_t ch) {
    DWORD n = 0;
    WriteConsoleOutputCharacterW(buffer_, &ch, 1, COORD{static_cast<SHORT>(left_ + col), static_cast<SHORT>(top_ + row)}, &n);
  }

  // Queues a press without its release and with no modifier held.
  void Press(WORD vk, wchar_t ch) {
    INPUT_RECORD rec{};
    rec.EventType = KEY_EVENT;
    rec.Event.KeyEvent.bKeyDown = TRUE;
    rec.Event.KeyEvent.wRepeatCount = 1;
    rec.Event.KeyEvent.wVirtualKeyCode = vk;
    rec.Event.KeyEvent.uChar.UnicodeChar = ch;
    DWORD n = 0;
    WriteConsoleInputW(in_, &rec, 1, &n);
  }
  void Type(std::wstring_view text) {
    for (wchar_t ch : text) {
      // A letter's virtual key code is that of its capital, 32 lower: v is 0x76 and its key 0x56.
      // Other characters, Enter apart, simply lend their own number as the code.
      Press(ch == L'\r' ? VK_RETURN : static_cast<WORD>(ch >= L'a' && ch <= L'z' ? ch - 32 : ch), ch);
    }
  }

  HANDLE in_ = INVALID_HANDLE_VALUE;
  HANDLE buffer_ = INVALID_HANDLE_VALUE;
  int left_ = 0;
  int top_ = 0;
  int width_ = 0;
};

TEST_F(RealConsole, DrawsTheCellsWithTheirColoursOverWhateverWasThere) {
  // What an earlier program left in the window.
  DWORD n = 0;
  // The fill runs on from row to row, so in a buffer as wide as its window it covers 30 rows, more
  // than the 25 compared below.
  FillConsoleOutputCharacterW(buffer_, L'Z', static_cast<DWORD>(width_ * 30), COORD{0, static_cast<SHORT>(top_)}, &n);
  FillConsoleOutputAttribute(buffer_, 0x4E, static_cast<DWORD>(width_ * 30), COORD{0, static_cast<SHORT>(top_)}, &n);

  Console c = Make();
  c.SetColour(15, 0);
  c.PrintLine("Korvane");
  c.SetColour(7);
  c.Print("Disabled : [");
  c.SetColour(14);
  c.Print("F");
  c.SetColour(7);
  c.PrintLine("]lag");
  // 28 is 16 + 12: blinking, and light red. It is expected back as 0x8C, with C the foreground and
  // 8 the bright form of background 0.
  c.SetColour(28, 0);
  c.Print("ERROR!");
  c.SetColour(7, 0);
  c.PrintLine("");
  // Three characters in six bytes: 0x01, which is drawn as a smiling face instead of acting as a
  // control, then an e acute and a full block in UTF-8. The cursor therefore ends at column 3.
  c.Print("\x01\xC3\xA9\xE2\x96\x88");
  c.Flush();

  EXPECT_EQ(Row(0), L"Korvane");
  EXPECT_EQ(Attr(0, 0), 0x0F);
  EXPECT_EQ(Row(1), L"Disabled : [F]lag");
  EXPECT_EQ(Attr(1, 10), 0x07);
  EXPECT_EQ(Attr(1, 12), 0x0E) << "the hot letter in yellow";
  EXPECT_EQ(Attr(1, 13), 0x07);
  EXPECT_EQ(Row(2), L"ERROR!");
  EXPECT_EQ(Attr(2, 0), 0x8C) << "blinking light red shows on a bright background";
  EXPECT_EQ(Row(3), L"\u263A\u00E9\u2588");
  for (int row = 4; row < 25; ++row) {
    EXPECT_EQ(Row(row, width_), L"") << "row " << row;
    EXPECT_EQ(Attr(row, 40), 0x07);
  }
  EXPECT_EQ(Row(1, width_), L"Disabled : [F]lag") << "beyond column 80 too";
  const COORD cursor = Cursor();
  EXPECT_EQ(cursor.X, 3);
  EXPECT_EQ(cursor.Y, 3);
  c.Finish();
}

TEST_F(RealConsole, WritesOnlyWhatChangedAndEverythingAfterAChild) {
  Console c = Make();
  c.PrintLine("one");
  c.Flush();
  // The first Flush is already done, so the Q survives the second one only if unchanged cells are
  // skipped.
  Scribble(10, 5, L'Q');  // behind the renderer's back
  c.PrintLine("two");
  c.Print("and a long row that reaches the last column of the eighty-column screen......");
  c.Flush();
  EXPECT_EQ(Row(0), L"one");
  EXPECT_EQ(Row(1), L"two");
  EXPECT_EQ(Row(2), L"and a long row that reaches the last column of the eighty-column screen......");
  EXPECT_EQ(At(10, 5).Char.UnicodeChar, L'Q') << "an unchanged cell was written again";

  // Coming back from a child must drop what the Console believes is on the screen; otherwise
  // neither the X nor the Q would be overwritten, as their cells did not change in its own record.
  c.SuspendForChild();
  Scribble(0, 0, L'X');  // what a child leaves behind
  c.ResumeAfterChild();
  c.Flush();
  EXPECT_EQ(Row(0), L"one");
  EXPECT_EQ(At(10, 5).Char.UnicodeChar, L' ') << "after a child every cell is drawn again";
  c.Finish();
}

TEST_F(RealConsole, KeyRecordsAreTheLineInput) {
  Console c = Make();
  // The blanks around the f are echoed but not returned. The row shows the prompt, a question mark
  // and a blank, then the typed blank and the f.
  Type(L" f \r");
  EXPECT_EQ(c.ReadLine("Select Option", true, false), U"f");
  c.Flush();
  EXPECT_EQ(Row(0), L"Select Option?  f");
  c.PrintLine("");
  // The line x,y is not accepted: the prompt comes again after Redo from start, and the v already
  // waiting in the queue answers it.
  Type(L"x,y");
  Press(VK_UP, 0);  // refused with the bell, which writes no cell
  Type(L"\rv\r");
  EXPECT_EQ(c.ReadLine("Again", false, false), U"v");
  c.Flush();
  EXPECT_EQ(Row(1), L"Againx,y");
  EXPECT_EQ(Row(2), L"Redo from start");
  EXPECT_EQ(Row(3), L"Againv");
  Type(L"ab");
  const std::optional<Key> first = c.PollKey();
  const std::optional<Key> second = c.PollKey();
  // An ASSERT, because the lines below dereference both.
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->ch, U'a') << "typed ahead, taken in order";
  EXPECT_EQ(second->ch, U'b');
  EXPECT_FALSE(c.PollKey());
  c.Finish();
}

TEST_F(RealConsole, CtrlCBreaksLineInputAndIsAKeyElsewhereCtrlBreakAlwaysBreaks) {
  Console c = Make();
  // Group 0 sends the event to the processes sharing this console, the test included. Windows runs
  // control handlers on a separate thread, so the event may arrive before or during the read, and
  // must end it either way.
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  EXPECT_THROW(c.ReadLine("Select", true, false), BreakKey);
  EXPECT_FALSE(signals::BreakPending()) << "Ctrl+C is a key, not the break flag";

  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  EXPECT_NO_THROW(c.WaitKey()) << "the key wait takes Ctrl+C as any key";

  if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
    // GTEST_SKIP returns from the test, so the Console has to be finished before it.
    c.Finish();
    GTEST_SKIP() << "this console cannot send Ctrl+Break (Wine's cannot)";
  }
  EXPECT_THROW(c.WaitKey(), BreakKey);
  // The flag stays set after the exception has been caught; it is cleared here so that later tests
  // do not start with a break pending.
  EXPECT_TRUE(signals::BreakPending());
  signals::ClearBreak();
  c.Finish();
}

TEST_F(RealConsole, WithTheOutputElsewhereTheTypingIsEchoedOnTheConsole) {
  const HANDLE elsewhere =
      CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(elsewhere, INVALID_HANDLE_VALUE);
  // CONOUT$ opens the console's active screen buffer even though the Console under test writes to
  // NUL.
  const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(screen, INVALID_HANDLE_VALUE);
  // A known place to start from, with rows below it to move down into:
  // where earlier output left the cursor, a line end could scroll instead.
  CONSOLE_SCREEN_BUFFER_INFO shape{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &shape));
  ASSERT_GT(shape.dwSize.Y, 8);
  const COORD start{0, 4};
  DWORD written = 0;
  for (SHORT r = start.Y; r < start.Y + 2; ++r) {
    FillConsoleOutputCharacterW(screen, L' ', static_cast<DWORD>(shape.dwSize.X), COORD{0, r}, &written);
  }
  ASSERT_TRUE(SetConsoleCursorPosition(screen, start));
  CONSOLE_SCREEN_BUFFER_INFO before{};
  GetConsoleScreenBufferInfo(screen, &before);
  ASSERT_EQ(before.dwCursorPosition.Y, start.Y);
  {
    Console c(TerminalOnHandles(in_, elsewhere));
    // The backspace takes back the x, so v is returned and the screen shows v followed by blanks.
    Type(L"vx\b\r");
    EXPECT_EQ(c.ReadLine("Select", true, false), U"v");
    c.Finish();
  }
  CONSOLE_SCREEN_BUFFER_INFO after{};
  GetConsoleScreenBufferInfo(screen, &after);
  wchar_t row[8] = {};
  DWORD got = 0;
  ReadConsoleOutputCharacterW(screen, row, 3, before.dwCursorPosition, &got);
  EXPECT_EQ(std::wstring(row, 3), L"v  ") << "typed, and the erased key rubbed out";
  EXPECT_EQ(after.dwCursorPosition.Y, before.dwCursorPosition.Y + 1) << "Enter ends the echoed line";
  EXPECT_EQ(after.dwCursorPosition.X, 0);
  CloseHandle(screen);
  CloseHandle(elsewhere);
}

std::wstring Title() {
  wchar_t title[512] = {};
  const DWORD n = GetConsoleTitleW(title, 512);
  return std::wstring(title, n);
}

TEST_F(RealConsole, TheUsersModesComeBackAroundAChildAndAtTheEnd) {
  DWORD before = 0;
  ASSERT_TRUE(GetConsoleMode(in_, &before));
  SetConsoleTextAttribute(buffer_, 0x1E);
  ASSERT_TRUE(SetConsoleTitleW(L"C:\\Windows\\system32\\cmd.exe"));
  Console c = Make();
  EXPECT_EQ(Title(), L"Gearflip");
  DWORD ours = 0;
  GetConsoleMode(in_, &ours);
  EXPECT_EQ(ours & ENABLE_PROCESSED_INPUT, 0u) << "Ctrl+C comes as a key";
  EXPECT_EQ(ours & (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT), 0u);
  EXPECT_NE(ours & ENABLE_WINDOW_INPUT, 0u) << "resizes come as events";
  c.SuspendForChild();
  DWORD during = 0;
  GetConsoleMode(in_, &during);
  EXPECT_EQ(during, before);
  EXPECT_EQ(Title(), L"C:\\Windows\\system32\\cmd.exe") << "the child gets the console as we found it";
  c.ResumeAfterChild();
  GetConsoleMode(in_, &during);
  EXPECT_EQ(during, ours);
  EXPECT_EQ(Title(), L"Gearflip");
  c.Finish();
  EXPECT_EQ(Title(), L"C:\\Windows\\system32\\cmd.exe");
  DWORD after = 0;
  GetConsoleMode(in_, &after);
  EXPECT_EQ(after, before);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(buffer_, &info);
  EXPECT_EQ(info.wAttributes, 0x1E) << "the colours the user had";
}

// A window that changes only its height, in a buffer taller than it, sends
// no event: the console looks at the window when a focus or menu event
// wakes it, and again every so often while the window keeps changing.
TEST_F(RealConsole, AWindowThatChangesOnlyItsHeightIsDrawnAgainAtOnce) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(buffer_, &info));
  ASSERT_TRUE(SetConsoleScreenBufferSize(buffer_, COORD{info.dwSize.X, 300})) << "a buffer taller than its window";
  FlushConsoleInputBuffer(in_);
  ASSERT_TRUE(GetConsoleScreenBufferInfo(buffer_, &info));
  const SMALL_RECT full = info.srWindow;
  ASSERT_GE(full.Bottom - full.Top + 1, 25);
  auto set_rows = [&](int rows) {
    SMALL_RECT w = full;
    w.Bottom = static_cast<SHORT>(w.Top + rows - 1);
    return SetConsoleWindowInfo(buffer_, TRUE, &w) != 0;
  };

  Console c = Make();
  c.Print("Korvane");
  c.Flush();
  ASSERT_EQ(Row(0), L"Korvane");

  // The window gets shorter; focus moves as the user lets go of its edge.
  Scribble(0, 0, L'#');
  ASSERT_TRUE(set_rows(kFittingRows)) << GetLastError();  // still big enough for the screens
  INPUT_RECORD focus{};
  focus.EventType = FOCUS_EVENT;
  focus.Event.FocusEvent.bSetFocus = TRUE;
  DWORD n = 0;
  ASSERT_TRUE(WriteConsoleInputW(in_, &focus, 1, &n));
  EXPECT_FALSE(c.PollKey()) << "a focus event is no key";
  EXPECT_EQ(Row(0), L"Korvane") << "drawn again in the new window at once";

  // Taller again, with no event at all, while the program waits for a key:
  // the wait's next look finds it. The key ends the wait.
  Scribble(0, 0, L'#');
  bool redrawn = false;
  std::thread user([&] {
    set_rows(full.Bottom - full.Top + 1);
    for (int i = 0; i < 1000 && !redrawn; ++i) {
      if (Row(0) == L"Korvane") redrawn = true;
      Sleep(10);
    }
    Press(VK_SPACE, L' ');
  });
  c.WaitKey();
  user.join();
  EXPECT_TRUE(redrawn) << "the change was drawn before the key came";
  c.Finish();
}

// gearflip.exe's words outside the menu, on a console whose code page is
// not UTF-8 (437, the usual one): read back from the screen buffer they
// were written to, as a user reads them.
class ConsoleWords : public RealConsole {
 protected:
  void SetUp() override {
    RealConsole::SetUp();
    old_page_ = GetConsoleOutputCP();
    SetConsoleOutputCP(437);
    for (const wchar_t* file : {L"gearflip.exe", L"EDIT.COM", L"KRV_TZQ.TXT"}) {
      std::filesystem::copy_file(test::BuildProgram(file), folder_.path() / file);
    }
  }
  void TearDown() override {
    SetConsoleOutputCP(old_page_);
    RealConsole::TearDown();
  }

  // The program run with both outputs on the test's own buffer (the
  // console's input is the test's, so the console is not its own); the
  // buffer's text afterwards, one line per row, blanks at the ends cut.
  std::wstring Run(const std::wstring& arguments, int& status) {
    SetConsoleScreenBufferSize(buffer_, COORD{80, 400});
    DWORD n = 0;
    FillConsoleOutputCharacterW(buffer_, L' ', 80 * 400, COORD{0, 0}, &n);
    SetConsoleCursorPosition(buffer_, COORD{0, 0});
    status = test::RunToEnd(test::Quoted(folder_.path() / L"gearflip.exe") + L" " + arguments, in_, buffer_);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(buffer_, &info);
    std::wstring text;
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
      std::wstring chars(80, L' ');
      ReadConsoleOutputCharacterW(buffer_, chars.data(), 80, COORD{0, row}, &n);
      while (!chars.empty() && chars.back() == L' ') chars.pop_back();
      text += chars + L"\n";
    }
    return text;
  }

  UINT old_page_ = 0;
  test::ScratchFolder folder_{L"Spiele \u00DC"};
};

TEST_F(ConsoleWords, HelpAndAFolderMessageShowTheFolderAsItIsNamed) {
  int status = -1;
  const std::wstring help = Run(L"--help", status);
  EXPECT_EQ(status, 0);
  const std::wstring beside = (folder_.path() / L"KRV_TZQ.TXT").wstring();
  ASSERT_LE(beside.size() + 2, 80u) << "the path must fit one row here";
  EXPECT_NE(help.find(L"Usage: gearflip [-C DIR]\n"), std::wstring::npos) << test::Narrowed(help);
  EXPECT_NE(help.find(L"\n  " + beside + L"\n"), std::wstring::npos) << test::Narrowed(help);

  const std::wstring missing = (folder_.path() / L"Zw\u00F6lf").wstring();
  const std::wstring refused = Run(L"-C " + test::Quoted(missing) + L" --status", status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(refused.rfind(L"gearflip: cannot work in '" + missing + L"'", 0), 0u) << test::Narrowed(refused);
}

TEST_F(ConsoleWords, TheShortFormsAskForTheHelpToo) {
  for (const wchar_t* form : {L"/?", L"-?", L"-h"}) {
    int status = -1;
    const std::wstring text = Run(form, status);
    EXPECT_EQ(status, 0) << test::Narrowed(form);
    EXPECT_EQ(text.rfind(L"Usage: gearflip [-C DIR]\n", 0), 0u) << test::Narrowed(text);
  }
}

// Too small for the screens: one line saying so in their place, the keys
// typed meanwhile kept. Grown again, with no event at all, the whole screen
// comes back while the program waits for the line.
TEST_F(RealConsole, ATooSmallWindowShowsTheSizeNeededUntilItGrows) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(buffer_, &info));
  const COORD size = info.dwSize;
  const SMALL_RECT full = info.srWindow;
  SMALL_RECT small{full.Left, full.Top, static_cast<SHORT>(full.Left + 59), static_cast<SHORT>(full.Top + 17)};
  ASSERT_TRUE(SetConsoleWindowInfo(buffer_, TRUE, &small)) << GetLastError();
  ASSERT_TRUE(SetConsoleScreenBufferSize(buffer_, COORD{60, 18})) << GetLastError();
  FlushConsoleInputBuffer(in_);

  Console c = Make();
  c.Print("Korvane");
  c.Flush();
  EXPECT_EQ(Row(0, 60), L"Gearflip needs a window of 80x24, this one is 60x18");
  EXPECT_EQ(Row(1, 60), L"");

  bool redrawn = false;
  std::thread user([&] {
    Type(L"v");
    SetConsoleScreenBufferSize(buffer_, size);
    SetConsoleWindowInfo(buffer_, TRUE, &full);
    for (int i = 0; i < 1000 && !redrawn; ++i) {
      if (Row(0) == L"Korvanev") redrawn = true;
      Sleep(10);
    }
    Press(VK_RETURN, L'\r');
  });
  const std::u32string line = c.ReadLine("", false, false);
  user.join();
  EXPECT_EQ(line, U"v") << "the key typed under the notice";
  EXPECT_TRUE(redrawn) << "the whole screen, the typed key's echo with it, before Enter came";
  c.Finish();
}

}  // namespace
}  // namespace gearflip
