// SPDX-License-Identifier: MIT
// The commands for scripts, run as the real binary with no terminal at all:
// stdin from /dev/null, stdout and stderr to files. Every case compares the
// exit status, both outputs and the whole game file byte for byte with what
// the patch sites' independent record says it must hold.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/site_facts.h"
#include "tools/demo_game.h"

// Starts the built program as a child process for each request and compares what it leaves behind
// with game images computed here. Tests build tables of byte changes, lay them over the shipped
// image, put the result in the fixture's folder, run a command there and read the file back.
// Expected images come from the same small helpers applied to the target state, so start and goal
// differ only in the bytes named. Tests that need a folder without the fixture's GAME.NEW make
// their own and call the runner directly.
extern char** environ;

namespace gearflip {
namespace {

namespace fs = std::filesystem;
using test::Fact;
using test::kSiteFacts;
using test::SiteFact;
using test::TempDir;

using Image = std::vector<std::uint8_t>;
using Bytes = std::vector<std::pair<std::string, std::uint8_t>>;

// Keeps its initial values when the child could not be started, so a failed spawn shows up as
// status -1 with both texts empty.
struct Outcome {
  int status = -1;  // the exit status; -1 when it did not exit normally
  std::string out, err;
};

// Runs `argv` (a program's path first) with no shell between, so that no
// path needs quoting, whatever folder the build tree lies in.
Outcome RunProgram(const TempDir& scratch, std::vector<std::string> argv_text) {
  const std::string out = scratch / ".out", err = scratch / ".err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  Outcome run;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  run.out = test::ReadFileText(out);
  run.err = test::ReadFileText(err);
  fs::remove(out);
  fs::remove(err);
  return run;
}

Outcome Gearflip(const TempDir& scratch, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {GEARFLIP_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(scratch, argv);
}

// The shipped game as the record has it: every site at its shipped byte.
Image Shipped() {
  // Positions in the record count from 1 and the image from 0, so position 1 is image[0]. Writing
  // each site's off byte makes the record, not the generator, decide what the sites hold.
  Image image = MakeDemoGame();
  for (const SiteFact& f : kSiteFacts) image[static_cast<std::size_t>(f.position - 1)] = f.off;
  return image;
}

// Works on its own copy of the image, so one base can serve for both start and goal. Changes are
// applied in order: if an id appears twice, the last byte stands.
Image With(Image image, const Bytes& bytes) {
  for (const auto& [id, byte] : bytes) image[static_cast<std::size_t>(Fact(id).position - 1)] = byte;
  return image;
}

// An option's sites at their shipped or enabled bytes.
Bytes OptionAt(char owner, bool on) {
  // The result keeps the record's order, which the half-written option test relies on. An owner
  // without sites gives an empty list, and With then returns the image unchanged.
  Bytes bytes;
  for (const SiteFact& f : kSiteFacts) {
    if (f.owner == owner) bytes.emplace_back(f.id, on ? f.on : f.off);
  }
  return bytes;
}

// The two shared pairs, as the game build reads them.
Bytes PlayersAt(int count) {
  // Four players is the shipped state and has a first byte of its own; the other counts share 60
  // and carry the number in LAN2. So 3 gives (60, 3), and (60, 4) is a pair this never produces.
  if (count == 4) return {{"LAN1", 117}, {"LAN2", 6}};
  return {{"LAN1", 60}, {"LAN2", static_cast<std::uint8_t>(count)}};
}
// One pair of sites holds both options. With 60 in SR1, SR2 is a sum: 8 for S, 2 for R, 10 for
// both. With neither on the pair is (117, 8), so an 8 in SR2 means S only when SR1 is 60.
Bytes ScrollRemixAt(bool s, bool r) {
  if (!s && !r) return {{"SR1", 117}, {"SR2", 8}};
  return {{"SR1", 60}, {"SR2", static_cast<std::uint8_t>((s ? 8 : 0) + (r ? 2 : 0))}};
}

// Appends b after a, so b wins in With if both name the same site.
Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Options whose sites belong to them alone. players, S and R are left out because their state lies
// in a pair of bytes and needs the helpers above. Loops wrap this in std::string so that the
// terminating zero isn't taken for a key.
constexpr char kSingleOptions[] = "FLNVPMBTCUOEAGI";

// What --status prints for the shipped game, written out from the menu's
// texts.
const std::vector<std::pair<std::string, std::string>> kRows = {
    {"F", "ENABLE Capture the Flag Mode for Multiplayer Games with AI Players"},
    {"L", "DISABLE Human Players Check for LAN Multiplayer Games"},
    {"N", "SHOW True Civilian and Civilian Object Names"},
    {"players", "ALLOW 2/3/5/6 Player LAN Multiplayer Games"},
    {"V", "USE Three Point Turn Logic for Wheeled Vehicles"},
    {"P", "ALLOW Separate Helipad Purchase Without Helicopter"},
    {"M", "ALLOW Undeploy of Construction Yard Back to MCV"},
    {"B", "DISABLE Building Bib Pieces for Buildings"},
    {"T", "ALLOW Normal Targeting of Trees"},
    {"C", "Combat (Note: Effect Currently Unknown)"},
    {"U", "EMPLOY Smarter Self-Defense Logic for Units"},
    {"O", "DISABLE Tiberium Spawning and Overrun"},
    {"E", "USE Beta Version Sound Effects"},
    {"S", "DISABLE Mouse Map Scrolling Over \"Options\" and \"Sidebar\" Tabs"},
    {"R", "USE Alternate Remix Music Scores"},
    {"A", "DISABLE AI Players Alliance for Multiplayer Games"},
    {"G", "DISABLE Music Muting for Multiplayer Games"},
    {"I", "INCREASE Multiplayer Games Max Unit Count With Bases"},
};

// The --status text for the given statuses (every other option disabled).
std::string StatusText(const std::map<std::string, std::string>& statuses, const std::string& players,
                       const std::string& units) {
  std::string text;
  for (const auto& [key, description] : kRows) {
    const auto it = statuses.find(key);
    // An option not named in the map counts as disabled, so an empty map describes the shipped
    // game.
    std::string k = key, s = it == statuses.end() ? "disabled" : it->second;
    // Pads to fixed columns: "players" gets two spaces to reach 9, "disabled" two to reach 10,
    // "unknown" three.
    k.resize(9, ' ');
    s.resize(10, ' ');
    text += k + s + description + "\n";
  }
  return text + "player-count " + players + "\nunit-count " + units + "\n";
}

// Each test starts with a shipped GAME.NEW in dir_. Loops that change the file must call Put again
// before the next case, since SetUp runs once per test and not once per case.
class ScriptCommands : public ::testing::Test {
 protected:
  void SetUp() override { Put(Shipped()); }
  void Put(const Image& image) { test::WriteFileBytes(game_, image); }
  Image Held() const { return test::ReadFileBytes(game_); }
  Outcome Do(std::vector<std::string> args) {
    // The folder option goes in front, so that the settings after --set stay the last arguments.
    args.insert(args.begin(), {"-C", dir_.path()});
    return Gearflip(scratch_, args);
  }

  // The captured outputs go to scratch_, which keeps them out of the game's folder. dir_ must be
  // declared before game_, whose initializer uses its path.
  TempDir dir_, scratch_;
  std::string game_ = dir_ / "GAME.NEW";
};

TEST_F(ScriptCommands, StatusOfTheShippedGameWritesNothing) {
  const Outcome run = Do({"--status"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, StatusText({}, "4", "12"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Held(), Shipped());
}

// Every state each option can be in, as --status reads it.
TEST_F(ScriptCommands, StatusReadsEveryStateOfEveryOption) {
  // The last two fields default to the shipped counts, so cases that touch neither count leave
  // them out.
  struct Case {
    std::string name;
    Bytes bytes;
    std::map<std::string, std::string> statuses;
    std::string players = "4", units = "12";
  };
  std::vector<Case> cases;
  for (char key : std::string(kSingleOptions)) {
    const std::string k(1, key);
    cases.push_back({k + " on", OptionAt(key, true), {{k, "enabled"}}, "4", key == 'I' ? "50" : "12"});
    // The first site alone decides; a foreign byte there is unknown.
    cases.push_back({k + " first site only", {{k + "1", Fact(k + "1").on}}, {{k, "enabled"}}, "4",
                     key == 'I' ? "50" : "12"});
    // 0x3D serves as the foreign byte for every letter, so it must be neither the shipped nor the
    // enabled byte of any option's first site.
    cases.push_back({k + " foreign", {{k + "1", 0x3D}}, {{k, "unknown"}}, "4", key == 'I' ? "unknown" : "12"});
  }
  // 4 is missing here because it is the shipped count and reads as disabled.
  for (int n : {2, 3, 5, 6}) {
    cases.push_back({"players " + std::to_string(n), PlayersAt(n), {{"players", "enabled"}}, std::to_string(n)});
  }
  // Both mixed pairs borrow a byte from each valid form: 4 goes with 117 and never with 60, and
  // 117 goes with 6 and never with 2. Neither half may be trusted alone.
  cases.push_back({"players (60, 4)", {{"LAN1", 60}, {"LAN2", 4}}, {{"players", "unknown"}}, "unknown"});
  cases.push_back({"players (117, 2)", {{"LAN1", 117}, {"LAN2", 2}}, {{"players", "unknown"}}, "unknown"});
  cases.push_back({"S on", ScrollRemixAt(true, false), {{"S", "enabled"}}});
  cases.push_back({"R on", ScrollRemixAt(false, true), {{"R", "enabled"}}});
  cases.push_back({"S and R on", ScrollRemixAt(true, true), {{"S", "enabled"}, {"R", "enabled"}}});
  // A pair that fits no combination makes S and R unknown together, since neither can be read
  // without the other.
  for (const Bytes& pair : {Bytes{{"SR1", 60}, {"SR2", 0}}, Bytes{{"SR1", 117}, {"SR2", 2}}}) {
    cases.push_back({"S/R unknown", pair, {{"S", "unknown"}, {"R", "unknown"}}});
  }
  for (const Case& c : cases) {
    const Image image = With(Shipped(), c.bytes);
    Put(image);
    const Outcome run = Do({"--status"});
    // An unknown option is a finding and not a failure: the exit status stays 0.
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(run.out, StatusText(c.statuses, c.players, c.units)) << c.name;
    EXPECT_EQ(Held(), image) << c.name;
  }
}

// From every state of every option to each asked state: the file must hold
// exactly the asked bytes at that option's sites and nothing else changed.
TEST_F(ScriptCommands, SetBringsEachOptionToTheAskedStateFromEveryState) {
  struct Case {
    std::string name;
    Bytes from, to;
    std::string setting;
  };
  std::vector<Case> cases;
  for (char key : std::string(kSingleOptions)) {
    const std::string k(1, key);
    for (bool was : {false, true}) {
      for (bool want : {false, true}) {
        // The spelling varies on purpose: L is asked for as "l" and off is written "OFF", so
        // letter case is covered by the same table.
        cases.push_back({k + (was ? " on" : " off") + " -> " + (want ? "on" : "off"), OptionAt(key, was),
                         OptionAt(key, want), (key == 'L' ? std::string("l") : k) + (want ? "=on" : "=OFF")});
      }
    }
  }
  // Equal counts are included: asking for the present state must succeed and leave the bytes
  // alone.
  for (int was : {2, 3, 4, 5, 6}) {
    for (int want : {2, 3, 4, 5, 6}) {
      cases.push_back({"players " + std::to_string(was) + " -> " + std::to_string(want), PlayersAt(was),
                       PlayersAt(want), "players=" + std::to_string(want)});
    }
  }
  for (int state = 0; state < 4; ++state) {
    // Bit 0 is S and bit 1 is R. State 2 is R alone, (60, 2): S=on must make it (60, 10), and
    // S=off must leave it. From state 1, S=off must go back to (117, 8) and not to (60, 0).
    const bool s = (state & 1) != 0, r = (state & 2) != 0;
    for (bool want : {false, true}) {
      cases.push_back({"S of (" + std::to_string(s) + std::to_string(r) + ") -> " + std::to_string(want),
                       ScrollRemixAt(s, r), ScrollRemixAt(want, r), std::string("S=") + (want ? "on" : "off")});
      cases.push_back({"R of (" + std::to_string(s) + std::to_string(r) + ") -> " + std::to_string(want),
                       ScrollRemixAt(s, r), ScrollRemixAt(s, want), std::string("r=") + (want ? "on" : "off")});
    }
  }
  for (const Case& c : cases) {
    // Starts again from the shipped image, so no case inherits bytes from the one before.
    Put(With(Shipped(), c.from));
    const Outcome run = Do({"--set", c.setting});
    const Image expected = With(Shipped(), c.to);
    EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
    EXPECT_EQ(run.err, "") << c.name;
    EXPECT_EQ(Held(), expected) << c.name;
    // What it prints is what --status now reads.
    EXPECT_EQ(run.out, Do({"--status"}).out) << c.name;
  }
}

TEST_F(ScriptCommands, SeveralSettingsAreMadeInTurnAndThePairsKeepTheirPartner) {
  // The same list as below with a second S at the end, so the repeated option is the only thing
  // that can cause the refusal.
  const Outcome run = Do({"--set", "players=6", "L=on", "S=on", "R=on", "F=on", "I=on", "S=off"});
  // S twice is refused as a usage error before anything is opened.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(Held(), Shipped());

  const Outcome set = Do({"--set", "players=6", "L=on", "S=on", "R=on", "F=on", "I=on"});
  EXPECT_EQ(set.status, 0) << set.err;
  // S and R are set one after the other on the same pair, so the second must build on the first:
  // (117, 8), then (60, 8), then (60, 10). Working from the old pair would end at (60, 2) and lose
  // S.
  const Image expected = With(Shipped(), Join(Join(Join(PlayersAt(6), OptionAt('L', true)), ScrollRemixAt(true, true)),
                                              Join(OptionAt('F', true), OptionAt('I', true))));
  EXPECT_EQ(Held(), expected);
  EXPECT_EQ(set.out, StatusText({{"players", "enabled"}, {"L", "enabled"}, {"S", "enabled"}, {"R", "enabled"},
                                 {"F", "enabled"}, {"I", "enabled"}},
                                "6", "50"));
}

// An unknown option refuses the whole request: nothing is written, not even
// the settings that could have been made.
TEST_F(ScriptCommands, AnUnknownOptionIsNamedAndNothingIsWritten) {
  struct Case {
    std::string name;
    Bytes bytes;
    std::vector<std::string> args;
    std::string named;
  };
  // Where two settings are given, the valid one comes first, so writing as it goes would already
  // have changed the file. The others ask for the default state, which --set refuses too when the
  // present bytes are unknown.
  const std::vector<Case> cases = {
      {"I foreign", {{"I1", 13}}, {"--set", "L=on", "I=on"}, "option I "},
      {"players (60, 4)", {{"LAN1", 60}, {"LAN2", 4}}, {"--set", "players=4"}, "option players "},
      {"S/R (60, 0)", {{"SR1", 60}, {"SR2", 0}}, {"--set", "V=on", "R=off"}, "option R "},
      {"G foreign", {{"G1", 0}}, {"--set", "g=off"}, "option G "},
  };
  for (const Case& c : cases) {
    const Image image = With(Shipped(), c.bytes);
    Put(image);
    const Outcome run = Do(c.args);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    // The space after the letter in the expected text keeps "option I " from matching a longer
    // word.
    EXPECT_NE(run.err.find(c.named), std::string::npos) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find("nothing was written"), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(Held(), image) << c.name;
  }
}

// F, A and G are read back at their first site only; a setting still makes
// every one of their sites agree, and one that has them all leaves them.
TEST_F(ScriptCommands, AnOptionWrittenOnlyInPartIsMadeWhole) {
  for (char key : std::string("FAG")) {
    const std::string k(1, key);
    // A has 7 sites, so 7 / 2 keeps three entries: A1 to A3 are on and the other four shipped. The
    // first site then reads as enabled, and a program that stopped there would leave A=on half
    // done.
    Bytes half = OptionAt(key, true);
    half.resize(half.size() / 2);  // the first sites on, the rest shipped
    for (bool want : {true, false}) {
      // Needed in the inner loop because the run before has made the option whole.
      Put(With(Shipped(), half));
      const Outcome run = Do({"--set", k + (want ? "=on" : "=off")});
      EXPECT_EQ(run.status, 0) << k;
      EXPECT_EQ(Held(), With(Shipped(), OptionAt(key, want))) << k << " " << want;
    }
  }
}

TEST_F(ScriptCommands, RestoreWritesEveryDefaultWhateverTheFileHolds) {
  Bytes foreign;
  // XOR with a nonzero value never gives the same byte back, so every site really differs from its
  // default: 117 becomes 47. The cast is needed because the XOR yields an int.
  for (const SiteFact& f : kSiteFacts) foreign.emplace_back(f.id, static_cast<std::uint8_t>(f.off ^ 0x5A));
  Put(With(Shipped(), foreign));
  const Outcome run = Do({"--restore"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, StatusText({}, "4", "12"));
  EXPECT_EQ(Held(), Shipped());
}

TEST_F(ScriptCommands, CheckCountsTheKnownSitesAndNamesTheOptionsWithForeignBytes) {
  Outcome run = Do({"--check"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "GAME.NEW: accepted, 1,215,025 bytes, open for reading and writing\n"
            "50 of 50 sites hold bytes the menu knows; the rest of the file is not checked\n");

  // One foreign byte is enough to fail.
  Put(With(Shipped(), {{"V1", 0x61}}));
  run = Do({"--check"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("49 of 50 sites hold bytes the menu knows; the rest of the file is not checked\n"
                         "V: foreign bytes: V1 holds 0x61\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("another build"), std::string::npos) << run.out;

  const Image image = With(Shipped(), {{"F7", 0x00}, {"I1", 13}, {"LAN2", 4}, {"A2", 144}});
  Put(image);
  run = Do({"--check"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "GAME.NEW: accepted, 1,215,025 bytes, open for reading and writing\n"
            "47 of 50 sites hold bytes the menu knows; the rest of the file is not checked\n"
            "F: foreign bytes: F7 holds 0x00\n"
            "players: foreign bytes: LAN2 holds 0x04\n"
            "A: 1 of 7 sites on, the rest off; --set A=on or =off makes them one\n"
            "I: foreign bytes: I1 holds 0x0D\n");
  EXPECT_EQ(Held(), image);

  Put(With(Shipped(), {{"SR1", 117}, {"SR2", 2}}));
  run = Do({"--check"});
  EXPECT_NE(run.out.find("50 of 50"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("S and R: its bytes are known one by one, but not as a pair"), std::string::npos) << run.out;
}

// A file of the right length but of other bytes: most sites foreign. It is
// called what it looks like, and nothing advises writing into it.
TEST_F(ScriptCommands, AFileOfOtherBytesLooksLikeAnotherBuildAndIsNotWrittenInto) {
  Image noise(Shipped().size());
  std::uint32_t x = 2463534242u;  // xorshift: the same noise on every run
  for (std::uint8_t& b : noise) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  // Noise that by chance holds a known byte at a site is still noise.
  Put(noise);
  Outcome run = Do({"--check"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("warning: the file looks like another build"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("--restore"), std::string::npos) << run.out;
  run = Do({"--set", "V=on"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("looks like another build"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("--restore"), std::string::npos) << run.err;
  EXPECT_EQ(Held(), noise);
}

// Each refused file: the real reason, status 1, and the file (or its
// absence) exactly as it was, for every command.
TEST_F(ScriptCommands, ARefusedFileGetsItsRealReasonAndStaysAsItWas) {
  struct Case {
    std::string name;
    std::string reason;  // a part of the message
  };
  const std::string in = " in " + dir_.path();
  const std::vector<std::pair<Case, void (*)(const std::string&, const std::string&)>> cases = {
      {{"missing", "no GAME.NEW" + in + "\n"}, [](const std::string&, const std::string&) {}},
      {{"a folder", "GAME.NEW" + in + " is a folder"},
       [](const std::string& dir, const std::string&) { fs::create_directory(dir + "/GAME.NEW"); }},
      {{"one byte short", "GAME.NEW" + in + " is 1,215,024 bytes long, not 1,215,025"},
       [](const std::string& dir, const std::string& image) {
         test::WriteFileText(dir + "/GAME.NEW", image.substr(0, image.size() - 1));
       }},
      {{"one byte long", "is 1,215,026 bytes long, not 1,215,025"},
       [](const std::string& dir, const std::string& image) { test::WriteFileText(dir + "/GAME.NEW", image + "x"); }},
      {{"read-only", "GAME.NEW" + in + " is read-only"},
       [](const std::string& dir, const std::string& image) { test::WriteFileText(dir + "/GAME.NEW", image, 0444); }},
      {{"read-only and short", "gearflip: it is also 3 bytes long, not 1,215,025\n"},
       [](const std::string& dir, const std::string&) { test::WriteFileText(dir + "/GAME.NEW", "abc", 0444); }},
      {{"a case variant, short", "game.new (the name GAME.NEW in other letter case)" + in + " is 1 byte long"},
       [](const std::string& dir, const std::string&) { test::WriteFileText(dir + "/game.new", "x"); }},
      {{"a link to nowhere", "GAME.NEW" + in + " leads to no file"},
       [](const std::string& dir, const std::string&) { fs::create_symlink("nowhere", dir + "/GAME.NEW"); }},
  };
  const Image shipped = Shipped();
  const std::string image(shipped.begin(), shipped.end());
  for (const auto& [c, make] : cases) {
    TempDir dir;
    make(dir.path(), image);
    std::map<std::string, std::string> before;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      before[e.path().filename()] = fs::is_regular_file(e.path()) ? test::ReadFileText(e.path()) : "";
    }
    const std::string reason = [&] {
      std::string r = c.reason;
      const std::size_t at = r.find(dir_.path());
      if (at != std::string::npos) r.replace(at, dir_.path().size(), dir.path());
      return r;
    }();
    for (const char* command : {"--status", "--check", "--restore", "--set"}) {
      std::vector<std::string> args = {"-C", dir.path(), command};
      if (std::string(command) == "--set") args.push_back("L=on");
      const Outcome run = Gearflip(scratch_, args);
      // Reading needs no right to write.
      if (std::string(command) == "--status" && c.name == "read-only") {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, StatusText({}, "4", "12"));
        continue;
      }
      if (std::string(command) == "--status" && c.name == "read-only and short") {
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("is 3 bytes long, not 1,215,025"), std::string::npos) << run.err;
        continue;
      }
      EXPECT_EQ(run.status, 1) << c.name << " " << command;
      EXPECT_EQ(run.out, "") << c.name << " " << command;
      EXPECT_EQ(run.err.rfind("gearflip: ", 0), 0u) << c.name << " " << command << ": " << run.err;
      EXPECT_NE(run.err.find(reason), std::string::npos) << c.name << " " << command << ": " << run.err;
      std::map<std::string, std::string> after;
      for (const auto& e : fs::directory_iterator(dir.path())) {
        after[e.path().filename()] = fs::is_regular_file(e.path()) ? test::ReadFileText(e.path()) : "";
      }
      EXPECT_EQ(after, before) << c.name << " " << command << ": the folder changed";
    }
  }
}

// The menu takes a case variant when GAME.NEW itself is not there, and so
// do the commands; GAME.NEW wins where both are.
TEST_F(ScriptCommands, ACaseVariantIsUsedAsTheMenuUsesIt) {
  // The fixture's folder already holds GAME.NEW, which would win over any variant.
  TempDir dir;
  const std::string variant = dir / "Game.New";
  test::WriteFileBytes(variant, Shipped());
  Outcome run = Gearflip(scratch_, {"-C", dir.path(), "--set", "V=on"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(test::ReadFileBytes(variant), With(Shipped(), OptionAt('V', true)));
  run = Gearflip(scratch_, {"-C", dir.path(), "--check"});
  EXPECT_EQ(run.out.rfind("Game.New: accepted", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("stands for GAME.NEW"), std::string::npos) << run.out;

  test::WriteFileBytes(dir / "GAME.NEW", Shipped());
  // The two files now differ in V: off in GAME.NEW, on in the variant. Choosing the wrong one
  // would switch the variant off, which the last check would catch.
  run = Gearflip(scratch_, {"-C", dir.path(), "--set", "V=off"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(test::ReadFileBytes(dir / "GAME.NEW"), Shipped()) << "V was off there already";
  EXPECT_EQ(test::ReadFileBytes(variant), With(Shipped(), OptionAt('V', true))) << "the variant was touched";
}

// Without permission to write, as another user than the file's owner: only
// root can arrange that here, by running the program as nobody.
TEST_F(ScriptCommands, NoPermissionToWriteIsToldApartFromReadOnly) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(scratch_.path(), fs::perms::all);
  test::WriteFileBytes(dir / "GAME.NEW", Shipped());
  fs::permissions(dir / "GAME.NEW", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  // setpriv runs the program as nobody; its arguments follow.
  const Outcome run = RunProgram(scratch_, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                            GEARFLIP_BINARY, "-C", dir.path(), "--check"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "gearflip: no permission to write GAME.NEW in " + dir.path() + "\n");
  EXPECT_EQ(test::ReadFileBytes(dir / "GAME.NEW"), Shipped());
}

}  // namespace
}  // namespace gearflip
