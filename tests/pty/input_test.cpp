// SPDX-License-Identifier: MIT
// Whatever arrives on the keyboard or a pipe: a megabyte of noise, lines too
// long, every control character, broken escape sequences, input that stops
// at any prompt. The program must neither crash nor hang, and must write the
// game file only for a line that is a key, exactly as that key says.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"
#include "support/game_dir_test.h"
#include "support/processes.h"
#include "support/program_checks.h"
#include "support/pty_session.h"
#include "support/menu_screen.h"
#include "support/site_facts.h"
#include "tools/demo_game.h"

namespace gearflip {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::kSiteFacts;
using test::PipedRun;
using test::PtyOptions;
using test::RunPiped;
using test::SiteByte;
using test::SiteFact;
using test::PtySession;
using test::TempDir;

using test::kPromptStart;
using test::kTitle;
const std::string kVRowOff = test::MenuRow(test::OptionRow('V'), {"Disabled"});
const std::string kVRowOn = test::MenuRow(test::OptionRow('V'), {"ENABLED "});
const std::string kFRowOff = test::MenuRow(test::OptionRow('F'), {"Disabled"});
const std::string kFRowOn = test::MenuRow(test::OptionRow('F'), {"ENABLED "});
// Every character that is, or is part of, a key of the prompt, and Ctrl+C.
constexpr std::string_view kKeyBytes = "FfLlNn2356VvPpMmBbTtCcUuOoEeSsRrAaGgIiDdHhQq\x03";

bool EndedWell(int status) {
  return (WIFEXITED(status) && WEXITSTATUS(status) == 0) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP);
}

// A fixed-seed megabyte with no key character in it.
std::string NoiseWithoutKeys(std::uint32_t seed, std::size_t size) {
  std::mt19937 rng(seed);
  std::string out;
  out.reserve(size);
  while (out.size() < size) {
    const char c = static_cast<char>(rng() & 0xFF);
    if (kKeyBytes.find(c) == std::string_view::npos) out.push_back(c);
  }
  return out;
}

// What a sequence of selections does to the shipped image, worked out from
// the rules over the literal bytes of the sites, with nothing of the
// program's own tables or planner: an option reads as on or off from its
// first site, and its key writes the other state's bytes to all its sites.
class FileModel {
 public:
  FileModel() : image_(MakeDemoGame()) {}
  void Select(char key) {
    const char upper = (key >= 'a' && key <= 'z') ? static_cast<char>(key - 'a' + 'A') : key;
    switch (upper) {
      case 'H': return;  // the help launch writes nothing
      case 'D':
        for (const SiteFact& f : kSiteFacts) Put(f.id, f.off);
        return;
      case '2': case '3': case '5': case '6': return Players(upper - '0');
      case 'S': case 'R': return ScrollRemix(upper);
      default: break;
    }
    const SiteFact* first = nullptr;
    for (const SiteFact& f : kSiteFacts) {
      if (f.owner == upper && first == nullptr) first = &f;
    }
    ASSERT_NE(first, nullptr) << "no option " << upper;
    const std::uint8_t probe = Get(first->id);
    if (probe != first->on && probe != first->off) return;  // unrecognised: left alone
    const bool turn_on = probe == first->off;
    for (const SiteFact& f : kSiteFacts) {
      if (f.owner == upper) Put(f.id, turn_on ? f.on : f.off);
    }
  }
  const std::vector<std::uint8_t>& Image() const { return image_; }

 private:
  // Off is (117, 6); on is (60, n) for n = 2, 3, 5, 6; any key turns an on
  // group off, and the key's own count turns an off group on.
  void Players(int n) {
    const std::uint8_t lan1 = Get("LAN1");
    const std::uint8_t lan2 = Get("LAN2");
    const bool on = lan1 == 60 && (lan2 == 2 || lan2 == 3 || lan2 == 5 || lan2 == 6);
    const bool off = lan1 == 117 && lan2 == 6;
    if (on) {
      Put("LAN1", 117);
      Put("LAN2", 6);
    } else if (off) {
      Put("LAN1", 60);
      Put("LAN2", static_cast<std::uint8_t>(n));
    }
  }
  // SR1 117 with SR2 8 is both off; with SR1 60, SR2 is 8 for S on plus 2 for
  // R on. A key turns its own option over and keeps the other.
  void ScrollRemix(char key) {
    const std::uint8_t sr1 = Get("SR1");
    const std::uint8_t sr2 = Get("SR2");
    bool s = false;
    bool r = false;
    if (sr1 == 117 && sr2 == 8) {
    } else if (sr1 == 60 && (sr2 == 8 || sr2 == 2 || sr2 == 10)) {
      s = (sr2 & 8) != 0;
      r = (sr2 & 2) != 0;
    } else {
      return;  // unrecognised: left alone
    }
    if (key == 'S') s = !s;
    if (key == 'R') r = !r;
    Put("SR1", s || r ? 60 : 117);
    Put("SR2", static_cast<std::uint8_t>(s || r ? (s ? 8 : 0) + (r ? 2 : 0) : 8));
  }
  std::uint8_t Get(const char* id) const { return image_[static_cast<std::size_t>(test::Fact(id).position - 1)]; }
  void Put(const char* id, std::uint8_t byte) { image_[static_cast<std::size_t>(test::Fact(id).position - 1)] = byte; }

  std::vector<std::uint8_t> image_;
};

// A typed line and the key it amounts to (0: none).
struct Line {
  const char* text;
  char key;
};

// Keys as typed, with the blanks, tabs and quotes that line input strips,
// and lines that are no key at all. Q is left out: it ends the run.
const Line kLines[] = {
    {"F", 'F'}, {"f", 'F'}, {"L", 'L'}, {"l", 'L'}, {"N", 'N'}, {"n", 'N'}, {"2", '2'}, {"3", '3'},
    {"5", '5'}, {"6", '6'}, {"V", 'V'}, {"v", 'V'}, {"P", 'P'}, {"p", 'P'}, {"M", 'M'}, {"m", 'M'},
    {"B", 'B'}, {"b", 'B'}, {"T", 'T'}, {"t", 'T'}, {"C", 'C'}, {"c", 'C'}, {"U", 'U'}, {"u", 'U'},
    {"O", 'O'}, {"o", 'O'}, {"E", 'E'}, {"e", 'E'}, {"S", 'S'}, {"s", 'S'}, {"R", 'R'}, {"r", 'R'},
    {"A", 'A'}, {"a", 'A'}, {"G", 'G'}, {"g", 'G'}, {"I", 'I'}, {"i", 'I'}, {"D", 'D'}, {"d", 'D'},
    {"h", 'H'}, {"  v  ", 'V'}, {"\"s\"", 'S'}, {"\"r", 'R'}, {"\t2", '2'},
    {"x", 0}, {"", 0}, {"FF", 0}, {"ff", 0}, {"4", 0}, {"0", 0}, {"1", 0}, {"7", 0}, {"   ", 0},
    {"?", 0}, {"q q", 0}, {"f,l", 0}, {"\"v\"x", 0}, {"\"\"", 0}, {"d d", 0}, {"\"f ", 0},
};

// A walk that takes each of S and R from each of the pair's four states, and
// the player count through each digit: a random sequence seldom lines those
// up, and the D among its lines would undo what it did. Each line is a run of
// its own with the file compared after it, since a wrong step can be undone
// by a later one.
constexpr const char* kOpeningWalk[] = {"s", "S", "r", "S", "s", "r", "s", "R", "r",
                                        "2", "3", "3", "5", "5", "6", "2", "6"};

void WalkAndCompare(const std::string& dir, const char* line_end, FileModel& model) {
  for (const char* line : kOpeningWalk) {
    SCOPED_TRACE(std::string("opening walk, line ") + line);
    model.Select(line[0]);
    const PipedRun r = RunPiped(dir, std::string(line) + line_end);
    ASSERT_TRUE(r.finished);
    const std::vector<std::uint8_t> now = test::ReadFileBytes(dir + "/GAME.NEW");
    ASSERT_TRUE(now == model.Image()) << "S/R " << int{SiteByte(now, "SR1")} << "," << int{SiteByte(now, "SR2")}
                                      << ", players " << int{SiteByte(now, "LAN1")} << ","
                                      << int{SiteByte(now, "LAN2")};
  }
}

// A fixed-seed sequence of lines, each ended by `line_end`, with the image
// it should leave.
std::string RandomSelections(std::uint32_t seed, int count, const char* line_end, FileModel& model) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kLines) - 1);
  std::string keys;
  for (int i = 0; i < count; ++i) {
    const Line& line = kLines[pick(rng)];
    keys += line.text;
    keys += line_end;
    if (line.key != 0) model.Select(line.key);
  }
  return keys;
}

class Input : public test::GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    shipped_ = MakeDemoGame();
  }
  static void WaitForPrompt(PtySession& s) { ASSERT_TRUE(s.WaitForRow(24, kPromptStart)) << s.Screen().All(); }
  static void QuitAndExpectZero(PtySession& s) {
    s.Send("q\r");
    ASSERT_TRUE(s.WaitForRow(1, "Battle control initiated.")) << s.Screen().All();
    s.Send(" ");
    const auto status = s.WaitExit();
    ASSERT_TRUE(status) << "no end after quitting";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  }
  bool FileIsShipped() const { return test::ReadFileBytes(game_) == shipped_; }

  std::vector<std::uint8_t> shipped_;
};

TEST_F(Input, AMegabyteOfNoiseOnTheKeyboardWritesNothing) {
  const std::string noise = NoiseWithoutKeys(20240611, 1 << 20);
  PtySession s(Options());
  WaitForPrompt(s);
  for (std::size_t at = 0; at < noise.size(); at += 4096) {
    s.Send(noise.substr(at, 4096));
    s.Drain(0ms);
  }
  // End whatever line or sequence the noise left open (a lone CR can be
  // taken as the last byte of one), then come back to a clean prompt.
  s.Send("\x7f\r\r\r");
  s.Drain(300ms);
  s.Send("\r");
  ASSERT_TRUE(s.WaitForRow(24, kPromptStart, 30s)) << s.Screen().All();
  EXPECT_FALSE(s.WaitExit(0ms)) << "the noise ended the program";
  ASSERT_TRUE(s.WaitForRow(1, kTitle));
  QuitAndExpectZero(s);
  EXPECT_TRUE(FileIsShipped()) << test::DifferingOffsets(shipped_, test::ReadFileBytes(game_)).size()
                               << " bytes differ";
}

TEST_F(Input, AMegabyteOfNoiseThroughAPipeWritesNothing) {
  // Piped, every CR and LF ends a line: thousands of unmatched selections.
  const PipedRun r = RunPiped(dir_.path(), NoiseWithoutKeys(977, 1 << 20), 30s);
  ASSERT_TRUE(r.finished) << "no end of the program at the end of its input";
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
  EXPECT_TRUE(FileIsShipped());
  EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << "no escape sequence reaches a pipe, not even an echoed one";
}

struct LongLine {
  const char* name;
  std::string typed;
  std::size_t beeps;  // characters refused past the 255th, each with a beep of its own
  bool toggles_f;
};

// The rows that show L's state: a line "l" after a case is the sign that the
// case's own line has been taken, since lines are taken in order.
const std::string kLRowOff = "Disabled : DISABLE Human Players Check for [L]AN Multiplayer Games";
const std::string kLRowOn = "ENABLED  : DISABLE Human Players Check for [L]AN Multiplayer Games";

class Sentinel {
 public:
  void After(PtySession& s) {
    s.Send("l\r");
    on_ = !on_;
    ASSERT_TRUE(s.WaitForRow(6, on_ ? kLRowOn : kLRowOff)) << s.Screen().All();
    ASSERT_TRUE(s.WaitForRow(24, kPromptStart)) << s.Screen().All();
  }
  // The file's bytes with L's own site left out of the comparison.
  std::vector<std::uint8_t> Unsentinelled(std::vector<std::uint8_t> image) const {
    image[static_cast<std::size_t>(test::Fact("L1").position - 1)] = test::Fact("L1").off;
    return image;
  }

 private:
  bool on_ = false;
};

TEST_F(Input, LinesOfMoreThan255CharactersKeepTheFirst255) {
  const LongLine cases[] = {
      {"300 letters", std::string(300, 'x'), 45, false},
      {"254 blanks, then f", std::string(254, ' ') + "f", 0, true},
      {"f, 254 blanks, then more", "f" + std::string(254, ' ') + "zzz", 3, true},
      {"255 blanks, then f", std::string(255, ' ') + "f", 1, false},
      {"300 letters erased, then f", std::string(300, 'x') + std::string(255, '\x7f') + "f", 45, true},
      {"a long quoted f", "\"f\"" + std::string(252, ' ') + "x", 1, true},
  };
  PtySession s(Options());
  WaitForPrompt(s);
  Sentinel sentinel;
  bool f_on = false;
  for (const LongLine& c : cases) {
    SCOPED_TRACE(c.name);
    s.ClearOutput();
    s.Send(c.typed + "\r");
    sentinel.After(s);
    if (HasFatalFailure()) return;
    if (c.toggles_f) f_on = !f_on;
    EXPECT_EQ(s.Screen().Row(5), f_on ? kFRowOn : kFRowOff);
    EXPECT_EQ(static_cast<std::size_t>(std::count(s.Output().begin(), s.Output().end(), '\a')), c.beeps);
    const std::vector<std::uint8_t> now = sentinel.Unsentinelled(test::ReadFileBytes(game_));
    EXPECT_EQ(SiteByte(now, "F1"), f_on ? 0x80 : 0xF6);
    EXPECT_EQ(SiteByte(now, "F15"), f_on ? 0x90 : 0x01);
    EXPECT_EQ(test::DifferingOffsets(shipped_, now).size(), f_on ? 15u : 0u) << "only F's sites";
  }
  QuitAndExpectZero(s);
}

// How many read and write calls a process has made, as the kernel counts
// them.
struct CallCounts {
  std::uint64_t reads = 0;
  std::uint64_t writes = 0;
};

CallCounts CallsOf(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  CallCounts counts;
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "syscr:") counts.reads = value;
    if (key == "syscw:") counts.writes = value;
  }
  return counts;
}

// A paste into a full line: every key refused, each with its bell, and
// nothing drawn for them, since nothing but the bells changed; the bells
// of each read go out in one write.
TEST_F(Input, RefusedKeysInABurstAreTheirBellsAndNothingElse) {
  PtySession s(Options());
  WaitForPrompt(s);
  s.Send(std::string(256, 'x'));  // the 256th is refused: its bell says the line is full and drawn
  const auto bells = [&s] { return static_cast<std::size_t>(std::count(s.Output().begin(), s.Output().end(), '\a')); };
  while (bells() == 0 && s.Pump(20000)) {
  }
  ASSERT_EQ(bells(), 1u) << s.Screen().All();
  const std::string full = s.Screen().All();
  s.ClearOutput();
  const CallCounts before = CallsOf(s.Pid());
  ASSERT_GT(before.reads, 0u) << "no call counts for the program";
  const std::size_t refused = 50000;
  for (std::size_t sent = 0; sent < refused; sent += 5000) {
    s.Send(std::string(5000, 'y'));
    s.Drain(0ms);
  }
  while (bells() < refused && s.Pump(20000)) {
  }
  EXPECT_EQ(bells(), refused) << "one bell per refused key";
  EXPECT_EQ(s.Output(), std::string(bells(), '\a')) << "and nothing else";
  const CallCounts after = CallsOf(s.Pid());
  const std::uint64_t reads = after.reads - before.reads;
  const std::uint64_t writes = after.writes - before.writes;
  EXPECT_GT(reads, 0u);
  EXPECT_LE(writes, reads) << "at most one write for the keys of each read";
  EXPECT_EQ(s.Screen().All(), full);
  s.Send("\r");  // no selection: the menu again
  ASSERT_TRUE(s.WaitForRow(24, kPromptStart)) << s.Screen().All();
  QuitAndExpectZero(s);
}

TEST_F(Input, EveryControlCharacterAtThePromptLeavesAWorkingPrompt) {
  PtySession s(Options());
  WaitForPrompt(s);
  Sentinel sentinel;
  bool v_on = false;
  std::vector<int> codes;
  for (int c = 0x00; c <= 0x1F; ++c) codes.push_back(c);
  codes.push_back(0x7F);
  for (const int code : codes) {
    if (code == 0x03 || code == 0x0D) continue;  // the break key and Enter have their own tests
    SCOPED_TRACE("control character " + std::to_string(code));
    s.Send(std::string("v") + static_cast<char>(code));
    s.Drain(50ms);
    // Whatever the character does to the line, it does nothing to the screen
    // around it: no control sequence reaches the terminal.
    EXPECT_EQ(s.Screen().Row(1), kTitle);
    EXPECT_EQ(s.Screen().Row(9), v_on ? kVRowOn : kVRowOff);
    EXPECT_EQ(s.Screen().Row(24).rfind(kPromptStart, 0), 0u) << s.Screen().Row(24);
    s.Send("\r");
    sentinel.After(s);
    if (HasFatalFailure()) return;
    // Backspace, Delete and Esc take the v back; line feed is ignored, so
    // "v" stands. Other control keys may insert or ignore, but the menu and
    // the file must agree on what happened.
    const bool erased = code == 0x08 || code == 0x7F || code == 0x1B;
    const std::vector<std::uint8_t> now = sentinel.Unsentinelled(test::ReadFileBytes(game_));
    const std::uint8_t v1 = SiteByte(now, "V1");
    const bool toggled = (v1 == 0x3C) != v_on;
    if (erased) {
      EXPECT_FALSE(toggled);
    }
    if (code == 0x0A) {
      EXPECT_TRUE(toggled);
    }
    v_on = v1 == 0x3C;
    EXPECT_EQ(s.Screen().Row(9), v_on ? kVRowOn : kVRowOff) << "the menu shows what the file holds";
    EXPECT_EQ(test::DifferingOffsets(shipped_, now).size(), v_on ? 1u : 0u) << "only V1 may change";
  }
  s.Send("v\r");
  ASSERT_TRUE(s.WaitForRow(9, v_on ? kVRowOff : kVRowOn)) << "the prompt still takes keys";
  QuitAndExpectZero(s);
}

struct BrokenSequence {
  const char* name;
  std::string bytes;
};

class BrokenEscape : public Input, public ::testing::WithParamInterface<BrokenSequence> {};

TEST_P(BrokenEscape, IsDroppedAndThePromptRecovers) {
  const std::string& seq = GetParam().bytes;
  PtySession s(Options());
  WaitForPrompt(s);
  bool v_on = false;
  for (const bool pause : {true, false}) {
    SCOPED_TRACE(pause ? "left to settle" : "keys right after");
    s.Send(seq);
    if (pause) s.Drain(200ms);  // well past the wait for the rest of a sequence
    // Deletes clear whatever the sequence left on the line, and take no
    // time to decide: then a plain "v" must be understood.
    s.Send(std::string(300, '\x7f') + "v\r");
    v_on = !v_on;
    ASSERT_TRUE(s.WaitForRow(9, v_on ? kVRowOn : kVRowOff)) << s.Screen().All();
    WaitForPrompt(s);
    if (HasFatalFailure()) return;
    EXPECT_EQ(SiteByte(game_, "V1"), v_on ? 0x3C : 0x75);
  }
  EXPECT_TRUE(FileIsShipped()) << "V on and off again, and nothing else";
  QuitAndExpectZero(s);
}

INSTANTIATE_TEST_SUITE_P(
    Input, BrokenEscape,
    ::testing::Values(BrokenSequence{"csi_alone", "\x1b["}, BrokenSequence{"csi_half_a_parameter", "\x1b[1;"},
                      BrokenSequence{"a_count_past_any_integer", "\x1b[99999999999999999999A"},
                      BrokenSequence{"five_thousand_digits", "\x1b[" + std::string(5000, '1')},
                      BrokenSequence{"a_modifier_without_its_key", "\x1b[1;5"}, BrokenSequence{"ss3_alone", "\x1bO"},
                      BrokenSequence{"linux_function_key_cut_short", "\x1b[["},
                      BrokenSequence{"a_title_never_ended", "\x1b]0;window title"},
                      BrokenSequence{"a_title_ended_by_a_bell", "\x1b]0;window title\a"},
                      BrokenSequence{"an_old_mouse_report", "\x1b[M !!"},
                      BrokenSequence{"an_sgr_mouse_report", "\x1b[<0;12;7M"},
                      BrokenSequence{"a_device_control_string", "\x1bP1$r"},
                      BrokenSequence{"a_paste_never_ended", "\x1b[200~pasted"},
                      BrokenSequence{"three_escapes", "\x1b\x1b\x1b"},
                      BrokenSequence{"a_mode_switch", "\x1b[?1049h"},
                      BrokenSequence{"utf8_lead_of_two", "\xc3"}, BrokenSequence{"utf8_lead_of_three", "\xe2\x82"},
                      BrokenSequence{"utf8_lead_of_four", "\xf0\x9f\x98"},
                      BrokenSequence{"bytes_that_are_never_utf8", "\xff\xfe\xc0\xaf"}),
    [](const ::testing::TestParamInfo<BrokenSequence>& p) { return std::string(p.param.name); });

// The keyboard goes away at each place the program waits.
enum class HangUpAt { kMenu, kHalfLine, kQuitScreen, kErrorScreen, kBreakNotice };

struct HangUpCase {
  const char* name;
  HangUpAt at;
};

class HangUp : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(HangUp, EndsTheProgramAndLeavesTheFileWhole) {
  const HangUpCase& c = GetParam();
  TempDir dir;
  const std::string game = dir / "GAME.NEW";
  if (c.at != HangUpAt::kErrorScreen) test::MakeGameFile(game);
  PtyOptions o;
  o.cwd = dir.path();
  auto s = std::make_unique<PtySession>(o);
  switch (c.at) {
    case HangUpAt::kMenu: ASSERT_TRUE(s->WaitForRow(24, kPromptStart)); break;
    case HangUpAt::kHalfLine:
      ASSERT_TRUE(s->WaitForRow(24, kPromptStart));
      s->Send("v");
      ASSERT_TRUE(s->WaitForRow(24, kPromptStart + " v"));
      break;
    case HangUpAt::kQuitScreen:
      ASSERT_TRUE(s->WaitForRow(24, kPromptStart));
      s->Send("q\r");
      ASSERT_TRUE(s->WaitForRow(3, "Press any key to exit..."));
      break;
    case HangUpAt::kErrorScreen: ASSERT_TRUE(s->WaitForRow(3, "Press any key to exit...")); break;
    case HangUpAt::kBreakNotice:
      ASSERT_TRUE(s->WaitForRow(24, kPromptStart));
      s->Send("\x03");
      ASSERT_TRUE(s->WaitForText("Hit any key to return to system"));
      break;
  }
  // Close our end of the terminal: in its place an idle pipe, so the
  // session object still owns a descriptor that simply never speaks.
  int idle[2];
  ASSERT_EQ(pipe2(idle, O_CLOEXEC), 0);
  ASSERT_EQ(dup2(idle[0], s->Master()), s->Master());
  close(idle[0]);
  const auto status = s->WaitExit(10s);
  ASSERT_TRUE(status) << "no end after the hang-up";
  EXPECT_TRUE(EndedWell(*status)) << "wait status " << *status;
  s.reset();
  close(idle[1]);
  if (c.at == HangUpAt::kErrorScreen) {
    EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing created";
  } else {
    EXPECT_TRUE(test::ReadFileBytes(game) == MakeDemoGame());
  }
}

INSTANTIATE_TEST_SUITE_P(Input, HangUp,
                         ::testing::Values(HangUpCase{"at_the_menu", HangUpAt::kMenu},
                                           HangUpCase{"half_way_through_a_line", HangUpAt::kHalfLine},
                                           HangUpCase{"at_the_quit_screen", HangUpAt::kQuitScreen},
                                           HangUpCase{"at_the_error_screen", HangUpAt::kErrorScreen},
                                           HangUpCase{"at_the_break_notice", HangUpAt::kBreakNotice}),
                         [](const ::testing::TestParamInfo<HangUpCase>& p) { return std::string(p.param.name); });

struct PipedCase {
  const char* name;
  bool with_file;
  const char* input;
  std::string shows;       // text the output must hold
  const char* v1_and_lan;  // expected bytes of V1, LAN1, LAN2 afterwards
};

class PipedInput : public ::testing::TestWithParam<PipedCase> {};

TEST_P(PipedInput, EndsAtOnceAtEveryPrompt) {
  const PipedCase& c = GetParam();
  TempDir dir;
  const std::string game = dir / "GAME.NEW";
  if (c.with_file) test::MakeGameFile(game);
  const PipedRun r = RunPiped(dir.path(), c.input, 20s, {{"COMSPEC", "/bin/true"}});
  ASSERT_TRUE(r.finished) << "no end at the end of input";
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
  EXPECT_NE(r.output.find(c.shows), std::string::npos) << r.output.substr(0, 4000);
  EXPECT_EQ(r.output.find("DOS RULES"), std::string::npos) << "no key ever came for the show";
  if (!c.with_file) {
    EXPECT_TRUE(fs::is_empty(dir.path()));
    return;
  }
  const std::vector<std::uint8_t> now = test::ReadFileBytes(game);
  const std::string bytes = c.v1_and_lan;
  EXPECT_EQ(SiteByte(now, "V1"), static_cast<std::uint8_t>(bytes[0]));
  EXPECT_EQ(SiteByte(now, "LAN1"), static_cast<std::uint8_t>(bytes[1]));
  EXPECT_EQ(SiteByte(now, "LAN2"), static_cast<std::uint8_t>(bytes[2]));
  test::ExpectOnlySitesDiffer(MakeDemoGame(), now);
}

INSTANTIATE_TEST_SUITE_P(
    Input, PipedInput,
    ::testing::Values(
        PipedCase{"nothing_at_all", true, "", kPromptStart, "\x75\x75\x06"},
        PipedCase{"nothing_no_file", false, "", "file not found!", ""},
        PipedCase{"the_quit_screens_key_never_comes", true, "q\n", "Battle control initiated.", "\x75\x75\x06"},
        PipedCase{"a_line_without_its_end_is_not_taken", true, "v\n2", "ENABLED  : USE", "\x3c\x75\x06"},
        PipedCase{"CR_and_LF_both_end_lines", true, "v\r3\n", "(Current: 3)", "\x3c\x3c\x03"},
        PipedCase{"CR_LF_counts_once", true, "2\r\n\r\n3\r\n3\r\n", "(Current: 3)", "\x75\x3c\x03"},
        PipedCase{"a_comma_line_is_refused_and_asked_again", true, "2,3\n5\n", "Redo from start", "\x75\x3c\x05"},
        PipedCase{"the_break_key", true, "v\n\x03", "*Break*", "\x3c\x75\x06"},
        PipedCase{"the_break_keys_notice_waits_for_no_one", true, "\x03", "Hit any key to return to system",
                  "\x75\x75\x06"},
        PipedCase{"help_then_the_end", true, "h\n", kPromptStart, "\x75\x75\x06"}),
    [](const ::testing::TestParamInfo<PipedCase>& p) { return std::string(p.param.name); });

TEST_F(Input, ABurstOfSelectionsDoesExactlyWhatItsKeysSay) {
  FileModel model;
  WalkAndCompare(dir_.path(), "\n", model);
  if (HasFatalFailure()) return;
  // Typed ahead in one go, help launches among them (an interpreter that
  // does nothing), so several cycles run on keys that were already waiting.
  const std::vector<std::uint8_t> walked = model.Image();
  const std::string burst = RandomSelections(31337, 300, "\r", model);
  ASSERT_LT(burst.size(), 4000u) << "the terminal holds it all at once";
  PtyOptions o = Options();
  o.env["COMSPEC"] = "/bin/true";
  PtySession s(o);
  WaitForPrompt(s);
  s.Send(burst + "q\r\r");
  const auto status = s.WaitExit(30s);
  ASSERT_TRUE(status) << "the burst did not reach its q";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  const std::vector<std::uint8_t> now = test::ReadFileBytes(game_);
  EXPECT_TRUE(now == model.Image()) << test::DifferingOffsets(model.Image(), now).size() << " bytes differ";
  EXPECT_FALSE(model.Image() == walked) << "the sequence should change something";
}

TEST_F(Input, RandomSelectionsThroughAPipeDoExactlyWhatTheirKeysSay) {
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const char* line_end = seed == 2 ? "\r\n" : "\n";
    test::MakeGameFile(game_);
    FileModel model;
    WalkAndCompare(dir_.path(), line_end, model);
    if (HasFatalFailure()) return;
    const std::string lines = RandomSelections(seed, 400, line_end, model);
    const PipedRun r = RunPiped(dir_.path(), lines, 20s, {{"COMSPEC", "/bin/true"}});
    ASSERT_TRUE(r.finished);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
    const std::vector<std::uint8_t> now = test::ReadFileBytes(game_);
    EXPECT_TRUE(now == model.Image()) << test::DifferingOffsets(model.Image(), now).size() << " bytes differ";
  }
}

}  // namespace
}  // namespace gearflip
