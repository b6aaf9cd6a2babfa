// SPDX-License-Identifier: MIT
#include "app/endings.h"

#include "app/cycle.h"
#include "console/console.h"
#include "common/errors.h"
#include "platform/signals.h"
#include "sound/tone_generator.h"

namespace gearflip {
namespace {

// The key wait: one key taken and dropped.
void KeyWait(Console& console) { console.WaitKey(); }

// The screen is up and the program is about to wait for a key: a good
// moment for the sound to get ready, so the show starts on time.
void ReadyTheSound(Session& s) {
  s.console.Flush();
  s.tones.Prepare();
}

void PlayTone(Session& s, int frequency_hz, float duration_ticks) {
  s.console.CheckBreak();
  s.console.Flush();  // what the show printed is on the screen before it sounds
  s.tones.PlayTone(frequency_hz, duration_ticks);
}

void EndOfProgramNotice(Console& console) {
  console.PrintLine("");
  console.Print("Hit any key to return to system");
  console.DiscardTypeahead();
  try {
    console.WaitKey();
  } catch (const InputEnded&) {
    return;  // no one to wait for
  } catch (const BreakKey&) {
    return;
  }
  console.PrintLine("");
}

}  // namespace

const std::vector<ShowTone>& ExitShowTones() {
  static const std::vector<ShowTone> tones = [] {
    std::vector<ShowTone> out;
    for (int start = 100; start <= 1000; start += 100) {
      const int top = start + 200;
      for (int f = start; f <= top; f += 10) out.push_back({f, 0.06f});
    }
    for (int pass = 1; pass <= 12; ++pass) {
      for (int f = 4000; f >= 10; f -= 200) out.push_back({f, 0.05f});
    }
    return out;
  }();
  return tones;
}

void ShowErrorScreen(Session& s) {
  Console& c = s.console;
  c.ClearScreen();
  c.SetColour(28, 0);
  c.Print("ERROR!");
  c.SetColour(12, 0);
  c.Print(" Korvane DOS Version 1.22p ");
  c.Print("\"");
  c.Print("GAME.NEW");
  c.Print("\"");
  c.PrintLine(" file not found!");
  c.SetColour(7, 0);
  c.PrintLine("");
  c.PrintLine("Press any key to exit...");
  ReadyTheSound(s);
  KeyWait(c);
  RunExitShow(s);
}

void ShowQuitScreen(Session& s) {
  Console& c = s.console;
  c.ClearScreen();
  c.PrintLine("Battle control initiated.");
  c.PrintLine("");
  c.PrintLine("Press any key to exit...");
  ReadyTheSound(s);
  KeyWait(c);
  RunExitShow(s);
}

void RunExitShow(Session& s) {
  Console& c = s.console;
  for (int pass = 1; pass <= 2; ++pass) {
    for (int colour = 1; colour <= 15; ++colour) {
      c.CheckBreak();
      c.SetColour(colour);
      c.PrintLine("DOS RULES!!!");
    }
  }
  for (const ShowTone& t : ExitShowTones()) PlayTone(s, t.frequency_hz, t.duration_ticks);
  c.SetColour(7, 0);
  throw ProgramEnd{};
}

void ReportBreak(Console& console) {
  console.DiscardTypeahead();
  console.Print("*Break*");
  signals::ClearBreak();
  EndOfProgramNotice(console);
}

void ReportFatalError(Console& console, const BasicError& error) {
  signals::ClearBreak();
  console.PrintLine("");
  console.PrintLine(std::string(ErrorMessage(error.code)) + " in " + error.where);
  EndOfProgramNotice(console);
}

}  // namespace gearflip
