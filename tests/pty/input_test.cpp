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

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "patch/site_table.h"
#include "patch/status.h"
#include "patch/toggles.h"
#include "support/files.h"
#include "support/game_dir_test.h"
#include "support/pty_session.h"
#include "tools/demo_game.h"

namespace gearflip {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::PtyOptions;
using test::PtySession;
using test::TempDir;

using test::kPromptStart;
using test::kTitle;
const std::string kVRowOff = "Disabled : USE Three Point Turn Logic for Wheeled [Vehicles";
const std::string kVRowOn = "ENABLED  : USE Three Point Turn Logic for Wheeled [Vehicles";
const std::string kFRowOff = "Disabled : ENABLE Capture the [F]lag Mode for Multiplayer Games with AI Players";
const std::string kFRowOn = "ENABLED  : ENABLE Capture the [F]lag Mode for Multiplayer Games with AI Players";
// Every character that is, or is part of, a key of the prompt, and Ctrl+C.
constexpr std::string_view kKeyBytes = "FfLlNn2356VvPpMmBbTtCcUuOoEeSsRrAaGgIiDdHhQq\x03";

bool EndedWell(int status) {
  return (WIFEXITED(status) && WEXITSTATUS(status) == 0) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP);
}

std::uint8_t SiteByte(const std::string& path, const char* id) {
  return test::ReadFileBytes(path)[static_cast<std::size_t>(SiteById(id).position - 1)];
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

// The program with a pipe for input and one for output, both ends ours,
// under a time limit: input written while output is read, so neither side
// can fill its pipe and stall the other.
struct Piped {
  bool finished = false;
  int status = -1;
  std::string output;
};

Piped RunPiped(const std::string& dir, const std::string& input, std::chrono::milliseconds limit = 20s,
               const std::string& comspec = "") {
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!comspec.empty()) setenv("COMSPEC", comspec.c_str(), 1);
    execl(GEARFLIP_BINARY, GEARFLIP_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  Piped r;
  std::size_t sent = 0;
  int writer = in[1];
  if (input.empty()) {
    close(writer);
    writer = -1;
  }
  const auto end = std::chrono::steady_clock::now() + limit;
  bool output_open = true;
  while (output_open && std::chrono::steady_clock::now() < end) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {writer, POLLOUT, 0}};
    if (poll(fds, writer >= 0 ? 2 : 1, 100) < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) {
      char buf[65536];
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n > 0) {
        r.output.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        output_open = false;
      }
    }
    if (writer >= 0 && (fds[1].revents & (POLLOUT | POLLERR)) != 0) {
      const ssize_t n = write(writer, input.data() + sent, std::min<std::size_t>(input.size() - sent, 65536));
      if (n > 0) sent += static_cast<std::size_t>(n);
      if (sent == input.size() || (n < 0 && errno == EPIPE)) {
        close(writer);
        writer = -1;
      }
    }
  }
  if (writer >= 0) close(writer);
  close(out[0]);
  // The program's output closes when it ends; give it the rest of the limit.
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &r.status, WNOHANG) == pid) {
      r.finished = true;
      return r;
    }
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &r.status, 0);
  return r;
}

// What a sequence of selections does to the shipped image, worked out with
// the toggle rules over the bytes the model holds.
class FileModel {
 public:
  FileModel() : image_(MakeDemoGame()) {}
  void Select(char key) {
    const char upper = (key >= 'a' && key <= 'z') ? static_cast<char>(key - 'a' + 'A') : key;
    if (upper == 'H') return;  // the help launch writes nothing
    const WritePlan plan = upper == 'D' ? PlanRestore() : PlanToggle(upper, Board());
    for (std::size_t k = 0; k < plan.count; ++k) {
      const SiteWrite& w = plan.writes[k];
      image_[static_cast<std::size_t>(kSiteTable[w.site].position - 1)] = w.byte;
    }
  }
  StatusBoard Board() const {
    ProbeBytes probes{};
    for (std::size_t k = 0; k < kProbeCount; ++k) {
      probes[k] = image_[static_cast<std::size_t>(kSiteTable[kProbeSites[k]].position - 1)];
    }
    return EvaluateStatus(probes);
  }
  const std::vector<std::uint8_t>& Image() const { return image_; }

 private:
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
  const Piped r = RunPiped(dir_.path(), NoiseWithoutKeys(977, 1 << 20), 30s);
  ASSERT_TRUE(r.finished) << "no end of the program at the end of its input";
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
  EXPECT_TRUE(FileIsShipped());
  EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << "no escape sequence reaches a pipe, not even an echoed one";
}

struct LongLine {
  const char* name;
  std::string typed;
  bool beeps;  // characters refused past the 255th, each with a beep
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
    image[static_cast<std::size_t>(SiteById("L1").position - 1)] = SiteById("L1").default_byte;
    return image;
  }

 private:
  bool on_ = false;
};

TEST_F(Input, LinesOfMoreThan255CharactersKeepTheFirst255) {
  const LongLine cases[] = {
      {"300 letters", std::string(300, 'x'), true, false},
      {"254 blanks, then f", std::string(254, ' ') + "f", false, true},
      {"f, 254 blanks, then more", "f" + std::string(254, ' ') + "zzz", true, true},
      {"255 blanks, then f", std::string(255, ' ') + "f", true, false},
      {"300 letters erased, then f", std::string(300, 'x') + std::string(255, '\x7f') + "f", true, true},
      {"a long quoted f", "\"f\"" + std::string(252, ' ') + "x", true, true},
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
    // Beeps in one frame sound as one, so only whether there was any counts.
    EXPECT_EQ(s.Output().find('\a') != std::string::npos, c.beeps);
    const std::vector<std::uint8_t> now = sentinel.Unsentinelled(test::ReadFileBytes(game_));
    EXPECT_EQ(now[static_cast<std::size_t>(SiteById("F1").position - 1)], f_on ? 0x80 : 0xF6);
    EXPECT_EQ(now[static_cast<std::size_t>(SiteById("F15").position - 1)], f_on ? 0x90 : 0x01);
    EXPECT_EQ(test::DifferingOffsets(shipped_, now).size(), f_on ? 15u : 0u) << "only F's sites";
  }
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
    const std::uint8_t v1 = now[static_cast<std::size_t>(SiteById("V1").position - 1)];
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

TEST_F(Input, BrokenEscapeSequencesAreDroppedAndThePromptRecovers) {
  const std::string broken[] = {
      "\x1b[",
      "\x1b[1;",
      "\x1b[99999999999999999999A",
      "\x1b[" + std::string(5000, '1'),
      "\x1b[1;5",
      "\x1bO",
      "\x1b[[",
      "\x1b]0;window title",
      "\x1b]0;window title\a",
      "\x1b[M !!",
      "\x1b[<0;12;7M",
      "\x1bP1$r",
      "\x1b[200~pasted",
      "\x1b\x1b\x1b",
      "\x1b[?1049h",
      "\xc3",
      "\xe2\x82",
      "\xf0\x9f\x98",
      "\xff\xfe\xc0\xaf",
  };
  PtySession s(Options());
  WaitForPrompt(s);
  bool v_on = false;
  int step = 0;
  for (const std::string& seq : broken) {
    for (const bool pause : {true, false}) {
      SCOPED_TRACE("sequence " + std::to_string(step) + (pause ? ", left to settle" : ", keys right after"));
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
    ++step;
  }
  EXPECT_EQ(test::DifferingOffsets(shipped_, test::ReadFileBytes(game_)).size(), v_on ? 1u : 0u);
  QuitAndExpectZero(s);
}

// The keyboard goes away at each place the program waits.
enum class HangUpAt { kMenu, kHalfLine, kQuitScreen, kErrorScreen, kBreakNotice };

TEST_F(Input, AHangUpAtAnyPromptEndsTheProgramAndLeavesTheFileWhole) {
  const struct {
    const char* name;
    HangUpAt at;
  } cases[] = {
      {"at the menu", HangUpAt::kMenu},
      {"half-way through a line", HangUpAt::kHalfLine},
      {"at the quit screen", HangUpAt::kQuitScreen},
      {"at the error screen", HangUpAt::kErrorScreen},
      {"at the break notice", HangUpAt::kBreakNotice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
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
      EXPECT_TRUE(test::ReadFileBytes(game) == shipped_);
    }
  }
}

struct PipedCase {
  const char* name;
  bool with_file;
  const char* input;
  const char* shows;     // text the output must hold
  const char* v1_and_lan;  // expected bytes of V1, LAN1, LAN2 afterwards
};

TEST_F(Input, PipedInputEndsAtOnceAtEveryPrompt) {
  const PipedCase cases[] = {
      {"nothing at all", true, "", kPromptStart.c_str(), "\x75\x75\x06"},
      {"nothing, no file", false, "", "file not found!", ""},
      {"the quit screen's key never comes", true, "q\n", "Battle control initiated.", "\x75\x75\x06"},
      {"a line without its end is not taken", true, "v\n2", "ENABLED  : USE", "\x3c\x75\x06"},
      {"CR and LF both end lines", true, "v\r3\n", "(Current: 3)", "\x3c\x3c\x03"},
      {"CR LF counts once", true, "2\r\n\r\n3\r\n3\r\n", "(Current: 3)", "\x75\x3c\x03"},
      {"a comma line is refused and asked again", true, "2,3\n5\n", "Redo from start", "\x75\x3c\x05"},
      {"the break key", true, "v\n\x03", "*Break*", "\x3c\x75\x06"},
      {"the break key's notice waits for no one", true, "\x03", "Hit any key to return to system", "\x75\x75\x06"},
      {"help, then the end", true, "h\n", kPromptStart.c_str(), "\x75\x75\x06"},
  };
  for (const PipedCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string game = dir / "GAME.NEW";
    if (c.with_file) test::MakeGameFile(game);
    const Piped r = RunPiped(dir.path(), c.input, 20s, "/bin/true");
    ASSERT_TRUE(r.finished) << "no end at the end of input";
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
    EXPECT_NE(r.output.find(c.shows), std::string::npos) << r.output.substr(0, 4000);
    EXPECT_EQ(r.output.find("DOS RULES"), std::string::npos) << "no key ever came for the show";
    if (!c.with_file) {
      EXPECT_TRUE(fs::is_empty(dir.path()));
      continue;
    }
    const std::vector<std::uint8_t> now = test::ReadFileBytes(game);
    const std::string bytes = c.v1_and_lan;
    EXPECT_EQ(now[static_cast<std::size_t>(SiteById("V1").position - 1)], static_cast<std::uint8_t>(bytes[0]));
    EXPECT_EQ(now[static_cast<std::size_t>(SiteById("LAN1").position - 1)], static_cast<std::uint8_t>(bytes[1]));
    EXPECT_EQ(now[static_cast<std::size_t>(SiteById("LAN2").position - 1)], static_cast<std::uint8_t>(bytes[2]));
    for (const std::int64_t off : test::DifferingOffsets(shipped_, now)) EXPECT_TRUE(test::IsSiteOffset(off)) << off;
  }
}

TEST_F(Input, ABurstOfSelectionsDoesExactlyWhatItsKeysSay) {
  // Typed ahead in one go, help launches among them (an interpreter that
  // does nothing), so several cycles run on keys that were already waiting.
  FileModel model;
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
  EXPECT_FALSE(model.Image() == shipped_) << "the sequence should change something";
}

TEST_F(Input, RandomSelectionsThroughAPipeDoExactlyWhatTheirKeysSay) {
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    test::MakeGameFile(game_);
    FileModel model;
    const std::string lines = RandomSelections(seed, 400, seed == 2 ? "\r\n" : "\n", model);
    const Piped r = RunPiped(dir_.path(), lines, 20s, "/bin/true");
    ASSERT_TRUE(r.finished);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
    const std::vector<std::uint8_t> now = test::ReadFileBytes(game_);
    EXPECT_TRUE(now == model.Image()) << test::DifferingOffsets(model.Image(), now).size() << " bytes differ";
  }
}

}  // namespace
}  // namespace gearflip
