// SPDX-License-Identifier: MIT
// The whole program in a real pseudo-terminal: the order of the cycle, the
// ways out, the help launch and the break key.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/game_dir_test.h"
#include "support/processes.h"
#include "support/pty_session.h"

namespace gearflip {
namespace {

using namespace std::chrono_literals;
using test::PtyOptions;
using test::SiteByte;
using test::TerminalIsCooked;
using test::PtySession;
using test::TempDir;

using test::kErrorRow;
// The trailing space belongs to the prompt, but the emulator's rows are compared without trailing
// blanks. That is why waits on row 24 drop the last character, while text typed after the prompt
// is matched against the full string.
const std::string kPrompt = test::kPromptStart + " ";

// Mode 0755 and the sh line let the program under test start the script directly, as it would any
// executable.
void WriteScript(const std::string& path, const std::string& body) {
  test::WriteFileText(path, "#!/bin/sh\n" + body, 0755);
}

using Program = test::GameDirTest;

TEST_F(Program, EveryActionRereadsTheFileAndAnUnknownLineRedrawsWithoutReading) {
  PtySession s(Options());
  ASSERT_TRUE(s.WaitForRow(24, kPrompt.substr(0, kPrompt.size() - 1)));
  // The listing is soon painted over by the menu, so the finished screen cannot prove it was
  // there. The check goes through the recorded output instead.
  EXPECT_TRUE(test::TranscriptShowed(s.Output(), dir_.path())) << "the existence listing flashed";
  EXPECT_EQ(s.Screen().Row(9), "Disabled : USE Three Point Turn Logic for Wheeled [Vehicles");

  // Taken before the key is sent, so the search further down covers only what this action draws
  // and cannot match the listing from startup.
  std::size_t mark = s.Output().size();
  s.Send("v\r");
  ASSERT_TRUE(s.WaitForRow(9, "ENABLED  : USE Three Point Turn Logic for Wheeled [Vehicles"));
  EXPECT_TRUE(test::TranscriptShowed(s.Output(), dir_.path(), 25, 80, mark)) << "the cycle started over";
  EXPECT_EQ(SiteByte(game_, "V1"), 0x3C);

  // Behind the menu's back: the redraw point does not look at the file.
  test::PokeSites(game_, {{"V1", 0x75}});
  mark = s.Output().size();
  // No action answers to x, so this line takes the redraw path and leaves the poked byte
  // unnoticed.
  s.Send("x\r");
  ASSERT_TRUE(s.WaitForRow(24, kPrompt.substr(0, kPrompt.size() - 1)));
  // The wait above can be met by a prompt that was already on the screen. Draining a little longer
  // gives a wrongly drawn listing time to arrive before its absence is checked.
  s.Drain(200ms);
  EXPECT_FALSE(test::TranscriptShowed(s.Output(), dir_.path(), 25, 80, mark)) << "no listing on a redraw";
  EXPECT_EQ(s.Screen().Row(9).substr(0, 8), "ENABLED ");

  // The toggle acts on the status its cycle read: V was Enabled, so it
  // writes the default byte again, and the next cycle shows what is there.
  s.Send("v\r");
  // The file already holds 0x75 here. A toggle that looked at the file first would write 0x3C and
  // row 9 would stay ENABLED; one that trusts the status it read writes 0x75 over 0x75 and shows
  // Disabled.
  ASSERT_TRUE(s.WaitForRow(9, "Disabled : USE Three Point Turn Logic for Wheeled [Vehicles"));
  EXPECT_EQ(SiteByte(game_, "V1"), 0x75);
  // The first Enter completes the quit line and the second answers the key wait that follows it.
  s.Send("q\r\r");
  const auto status = s.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST_F(Program, TheBreakKeyAtThePromptEndsWithTheNoticeAndStatusZero) {
  PtySession s(Options());
  ASSERT_TRUE(s.WaitForText(kPrompt.substr(0, 20)));
  // Byte 0x03 is what Ctrl-C sends in raw mode. No Enter comes before it, so the break arrives in
  // the middle of a half-typed line and the typed "ab" stays visible in front of the notice.
  s.Send("ab\x03");
  ASSERT_TRUE(s.WaitForText("Hit any key to return to system"));
  // The notice's line end on row 24 scrolls the prompt row up one.
  EXPECT_EQ(s.Screen().Row(23), kPrompt + "ab*Break*") << s.Screen().All();
  EXPECT_EQ(s.Screen().Row(24), "Hit any key to return to system");
  s.Send("k");
  const auto status = s.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(s.Output().find("DOS RULES"), std::string::npos) << "no show after the break key";
  EXPECT_TRUE(TerminalIsCooked(s.Master()));
}

TEST_F(Program, CtrlBreakDuringTheKeyWaitSkipsTheShow) {
  PtySession s(Options());
  ASSERT_TRUE(s.WaitForText(kPrompt.substr(0, 20)));
  s.Send("q\r");
  ASSERT_TRUE(s.WaitForText("Battle control initiated."));
  // Sent as a signal rather than as an input byte, so this covers the other way a break can
  // arrive, at a moment when no line is being typed.
  s.Signal(SIGINT);
  ASSERT_TRUE(s.WaitForText("Hit any key to return to system"));
  // Row 4 is where the cursor rests during the key wait, below the message, a blank row and the
  // "Press any key" line.
  EXPECT_EQ(s.Screen().Row(4), "*Break*");
  s.Send(" ");
  const auto status = s.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(s.Output().find("DOS RULES"), std::string::npos);
}

// The screen the show leaves, whichever screen came before it.
void ExpectFinalShowScreen(const PtySession& s) {
  const int colours[23] = {8, 9, 10, 11, 12, 13, 14, 15, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int r = 1; r <= 23; ++r) {
    ASSERT_EQ(s.Screen().Row(r), "DOS RULES!!!") << "row " << r;
    EXPECT_EQ(s.Screen().Cell(r, 1).fg, test::kCubeIndexOfPc[colours[r - 1]]) << "row " << r;
    EXPECT_EQ(s.Screen().Cell(r, 1).bg, test::kCubeIndexOfPc[0]) << "row " << r;
  }
  EXPECT_EQ(s.Screen().Row(24), "");
  EXPECT_EQ(s.Screen().Row(25), "");
  EXPECT_EQ(s.Screen().CursorRow(), 24);
  EXPECT_EQ(s.Screen().CursorCol(), 1);
}

TEST_F(Program, QuitAndErrorScreensBothEndWithTheSameShowAndStatusZero) {
  struct Case {
    const char* name;
    bool remove_file;
    // Empty when the program reaches its key wait without showing a prompt first.
    std::string keys;
    std::string screen_row1;
  };
  // The order matters: the second case deletes the game file and nothing puts it back, so the case
  // that needs the file has to run first.
  const Case cases[] = {
      {"quit", false, "q\r", "Battle control initiated."},
      {"missing file", true, "", kErrorRow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.remove_file) std::filesystem::remove(game_);
    PtySession s(Options());
    if (!c.keys.empty()) {
      ASSERT_TRUE(s.WaitForText(kPrompt.substr(0, 20)));
      s.Send(c.keys);
    }
    ASSERT_TRUE(s.WaitForRow(3, "Press any key to exit..."));
    EXPECT_EQ(s.Screen().Row(1), c.screen_row1);
    EXPECT_EQ(s.Screen().Row(2), "");
    EXPECT_EQ(s.Screen().CursorRow(), 4);
    EXPECT_EQ(s.Screen().CursorCol(), 1);
    s.Send("\x1b[A");  // an extended key ends the wait like any other
    const auto status = s.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    ExpectFinalShowScreen(s);
    EXPECT_TRUE(TerminalIsCooked(s.Master()));
    EXPECT_EQ(std::filesystem::exists(game_), !c.remove_file) << "nothing created";
  }
}

// The wrong length leaves the cycle start by its return, not by a throw:
// the listing that found the file still goes out before the error screen.
TEST_F(Program, AFileOfTheWrongLengthFlashesTheListingBeforeTheErrorScreen) {
  std::filesystem::resize_file(game_, 1215024);
  PtySession s(Options());
  ASSERT_TRUE(s.WaitForRow(3, "Press any key to exit..."));
  EXPECT_EQ(s.Screen().Row(1), kErrorRow);
  EXPECT_TRUE(test::TranscriptShowed(s.Output(), "GAME    .NEW")) << "the existence listing flashed";
  EXPECT_TRUE(test::TranscriptShowed(s.Output(), "Bytes free"));
  s.Send("x");
  ASSERT_TRUE(s.WaitExit());
  EXPECT_EQ(std::filesystem::file_size(game_), 1215024u) << "nothing written";
}

TEST_F(Program, TheErrorScreenIsBlinkingRedThenLightRedThenGrey) {
  std::filesystem::remove(game_);
  PtySession s(Options());
  ASSERT_TRUE(s.WaitForRow(3, "Press any key to exit..."));
  const test::VtCell error = s.Screen().Cell(1, 1);
  EXPECT_TRUE(error.blink);
  EXPECT_EQ(error.fg, test::kCubeIndexOfPc[12]);
  const test::VtCell rest = s.Screen().Cell(1, 8);
  EXPECT_FALSE(rest.blink);
  EXPECT_EQ(rest.fg, test::kCubeIndexOfPc[12]);
  EXPECT_EQ(s.Screen().Cell(3, 1).fg, test::kCubeIndexOfPc[7]);
}

TEST_F(Program, AKeyTypedAheadEndsTheKeyWaitAtOnce) {
  PtySession s(Options());
  ASSERT_TRUE(s.WaitForText(kPrompt.substr(0, 20)));
  // Both Enters go out in one write, before the key wait has begun. The second must survive the
  // reading of the command line; if it were discarded, the program would sit waiting and no exit
  // status would come.
  s.Send("q\r\r");
  const auto status = s.WaitExit();
  ASSERT_TRUE(status) << "the second Enter was taken by the key wait";
  ExpectFinalShowScreen(s);
}

TEST_F(Program, HelpRunsTheEditorThroughTheInterpreterAndRereadsTheFile) {
  // A recording interpreter: its arguments, the terminal's mode while it
  // runs, its open files; and it changes the game file, as a program started
  // from the editor might.
  const std::string recorder = dir_ / "recorder.sh";
  // The relative names show that the child runs in the game directory. $$ is the script's own
  // process, so the listing holds the descriptors it inherited. Octal 074 is 0x3C, the enabled
  // byte, and notrunc keeps the rest of the game file. The exit status 3 must not stop the menu
  // from coming back.
  WriteScript(recorder,
              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\n"
              "stty -a > stty.txt\n"
              "ls -l /proc/$$/fd > fds.txt\n"
              "printf '\\074' | dd of=GAME.NEW bs=1 seek=615606 conv=notrunc 2>/dev/null\n"
              "exit 3\n");
  PtyOptions o = Options();
  o.env["COMSPEC"] = recorder;
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText(kPrompt.substr(0, 20)));
  EXPECT_EQ(s.Screen().Row(9).substr(0, 8), "Disabled");
  s.Send("h\r");
  ASSERT_TRUE(s.WaitForRow(9, "ENABLED  : USE Three Point Turn Logic for Wheeled [Vehicles"))
      << "after the child the cycle starts over and reads the file again";
  // Each argument is printed on a line of its own, so the interpreter gets exactly two: the
  // switch, and the whole command with its space as one string.
  EXPECT_EQ(test::ReadFileText(dir_ / "args.txt"), "/C\nEDIT.COM KRV_TZQ.TXT\n");
  const std::string stty = test::ReadFileText(dir_ / "stty.txt");
  // stty prints a mode that is off with a leading minus, as in "-icanon". The space in front
  // therefore matches only the enabled form, and the space after echo keeps echoe and its like
  // from matching.
  EXPECT_NE(stty.find(" icanon"), std::string::npos) << "the child gets the terminal in its normal mode";
  EXPECT_NE(stty.find(" echo "), std::string::npos);
  // The long listing shows what each descriptor links to, so an inherited handle would appear
  // under the file's name.
  EXPECT_EQ(test::ReadFileText(dir_ / "fds.txt").find("GAME.NEW"), std::string::npos)
      << "the game file's handle is not inherited";
  EXPECT_FALSE(TerminalIsCooked(s.Master())) << "raw again after the child";
  s.Send("q\r\r");
  EXPECT_TRUE(s.WaitExit());
}

TEST_F(Program, AnInterpreterThatCannotStartEndsOnTheErrorScreen) {
  PtyOptions o = Options();
  o.env["COMSPEC"] = dir_ / "no-such-interpreter";
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText(kPrompt.substr(0, 20)));
  s.Send("h\r");
  ASSERT_TRUE(s.WaitForRow(1, kErrorRow));
  // The failed start leads to the same key wait as other errors, and the exit status is still
  // zero.
  s.Send(" ");
  const auto status = s.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST_F(Program, TheEditorStandInIsFoundWithoutAnySettingAndOpensTheHelpFile) {
  const std::string editor = dir_ / "editor.sh";
  WriteScript(editor, "printf '%s\\n' \"$@\" > edited.txt\necho \"$PATH\" > path.txt\n");
  test::WriteFileText(dir_ / "KRV_TZQ.TXT", "help\n");
  PtyOptions o = Options();
  o.env["VISUAL"] = test::ShellWord(editor);  // a command line, so quoted
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText(kPrompt.substr(0, 20)));
  s.ClearOutput();
  s.Send("H\r");
  ASSERT_TRUE(s.WaitForText(kPrompt.substr(0, 20)));
  s.Drain(200ms);
  EXPECT_EQ(test::ReadFileText(dir_ / "edited.txt"), "KRV_TZQ.TXT\n");
  const std::string path = test::ReadFileText(dir_ / "path.txt");
  EXPECT_EQ(path.rfind("/usr/local/bin:/usr/bin:/bin:", 0), 0u) << "the user's PATH comes first: " << path;
  EXPECT_NE(path.find("libexec/gearflip"), std::string::npos) << path;
  s.Send("q\r\r");
  EXPECT_TRUE(s.WaitExit());
}

TEST_F(Program, AResizedTerminalIsRepaintedWhole) {
  PtySession s(Options());
  ASSERT_TRUE(s.WaitForRow(24, kPrompt.substr(0, kPrompt.size() - 1)));
  // A frame ends with the cursor's move: once it stands after the prompt,
  // nothing of the first frame is still to come.
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!(s.Screen().CursorRow() == 24 && s.Screen().CursorCol() == 66)) {
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "the first frame never ended";
    s.Pump(100);
  }
  winsize ws{};
  ws.ws_row = 30;
  ws.ws_col = 100;
  ioctl(s.Master(), TIOCSWINSZ, &ws);  // the kernel sends SIGWINCH to the foreground group
  // Repainted whole: what came after the resize draws the menu by itself, to
  // the prompt and the cursor after it.
  test::VtScreen resized(30, 100);
  ASSERT_TRUE(test::WaitForFreshScreen(s, resized, 24, test::kPromptStart, 24, 66))
      << "no whole repaint after the resize:\n" << resized.All();
  EXPECT_EQ(resized.Row(1), test::kTitle);
  EXPECT_EQ(resized.Row(9), "Disabled : USE Three Point Turn Logic for Wheeled [Vehicles");
  EXPECT_EQ(resized.Row(24), kPrompt.substr(0, kPrompt.size() - 1));
  s.Send("q\r\r");
  EXPECT_TRUE(s.WaitExit());
}

// Too small for the screens: one line in their place, the keys typed
// meanwhile acted on, and every screen whole once it fits.
TEST_F(Program, ASmallTerminalShowsTheSizeNeededUntilItFits) {
  PtyOptions o = Options();
  o.rows = 18;
  o.cols = 60;
  PtySession s(o);
  ASSERT_TRUE(s.WaitForRow(1, "Gearflip needs a window of 80x24, this one is 60x18")) << s.Screen().All();
  s.Send("v\r");
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (SiteByte(game_, "V1") != 0x3C) {
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "the key typed under the notice was not acted on";
    s.Pump(50);
  }
  s.Drain(200ms);
  EXPECT_EQ(s.Screen().Row(1), "Gearflip needs a window of 80x24, this one is 60x18") << s.Screen().All();
  for (int row = 2; row <= 18; ++row) EXPECT_EQ(s.Screen().Row(row), "") << "row " << row << ":\n" << s.Screen().All();

  struct Step {
    int rows;
    int cols;
    const char* notice;  // nullptr: the menu
  };
  for (const Step& step : {Step{24, 79, "Gearflip needs a window of 80x24, this one is 79x24"}, Step{5, 20, "80x24 needed"},
                           Step{24, 80, nullptr}, Step{23, 120, "Gearflip needs a window of 80x24, this one is 120x23"},
                           Step{30, 100, nullptr}}) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(step.rows);
    ws.ws_col = static_cast<unsigned short>(step.cols);
    ioctl(s.Master(), TIOCSWINSZ, &ws);
    // Each size drawn whole from what came after it: the notice, alone on
    // its row, or the menu to its prompt and the cursor after it.
    test::VtScreen shown(step.rows, step.cols);
    if (step.notice) {
      ASSERT_TRUE(test::WaitForFreshScreen(s, shown, 1, step.notice)) << step.cols << "x" << step.rows << ":\n" << shown.All();
      EXPECT_EQ(shown.Row(1), step.notice);
    } else {
      ASSERT_TRUE(test::WaitForFreshScreen(s, shown, 24, test::kPromptStart, 24, 66))
          << step.cols << "x" << step.rows << ":\n" << shown.All();
      EXPECT_EQ(shown.Row(1), test::kTitle);
      EXPECT_EQ(shown.Row(9), "ENABLED  : USE Three Point Turn Logic for Wheeled [Vehicles");
    }
  }
  s.Send("q\r\r");
  EXPECT_TRUE(s.WaitExit());
}

TEST_F(Program, On24RowsTheMenuAndThePromptFit) {
  PtyOptions o = Options();
  // One row fewer than the 25 used elsewhere, which makes the prompt's row the last one, with the
  // menu's last line directly above it.
  o.rows = 24;
  PtySession s(o);
  ASSERT_TRUE(s.WaitForRow(24, kPrompt.substr(0, kPrompt.size() - 1)));
  EXPECT_EQ(s.Screen().Row(1), "Korvane DOS Version 1.22p Gearflip v5.0");
  EXPECT_EQ(s.Screen().Row(23).rfind("Restore All Hidden Options", 0), 0u);
  s.Send("q\r\r");
  EXPECT_TRUE(s.WaitExit());
}

// Input and output that are not a terminal: a script drives it.
TEST_F(Program, APipeDrivesItLikeAScriptAndGetsPlainText) {
  // The lines are, in order, the toggle, the quit and an empty line that answers the key wait,
  // which is why the closing show appears in the output.
  const test::PipedRun r = test::RunPiped(dir_.path(), "v\nq\n\n");
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
  EXPECT_EQ(SiteByte(game_, "V1"), 0x3C);
  EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << "no escape sequences in plain output";
  EXPECT_NE(r.output.find("ENABLED  : USE Three Point Turn Logic"), std::string::npos);
  EXPECT_NE(r.output.find("Battle control initiated."), std::string::npos);
  EXPECT_NE(r.output.find("DOS RULES!!!"), std::string::npos);
}

TEST_F(Program, TheEndOfPipedInputEndsAtOnce) {
  struct Case {
    const char* input;
    std::uint8_t v1;
  };
  // Only a line that was ended takes effect: "v" alone leaves 0x75, while "v\n" writes 0x3C. A
  // carriage return before the line feed does no harm. In the last case the input runs out at the
  // key wait after q, so even a proper quit brings no show.
  for (const Case& c : {Case{"v\n", 0x3C}, Case{"", 0x75}, Case{"v", 0x75}, Case{"v\r\nq\n", 0x3C}}) {
    // A fresh file for each case; otherwise the 0x3C written by the first would still be there
    // when the empty input expects 0x75.
    test::MakeGameFile(game_);
    const test::PipedRun r = test::RunPiped(dir_.path(), c.input);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << c.input;
    EXPECT_EQ(SiteByte(game_, "V1"), c.v1) << c.input;
    EXPECT_EQ(r.output.find("DOS RULES"), std::string::npos) << c.input;
  }
}

}  // namespace
}  // namespace gearflip
