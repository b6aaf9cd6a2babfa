// SPDX-License-Identifier: MIT
// The command line as a pure function: what each argument list asks for,
// and what is printed for it.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"

namespace gearflip {
namespace {

// For tests that need the action alone. The vector by value lets a call be written as a braced
// list, the empty one included.
CommandLineAction Parse(std::vector<std::string_view> arguments) { return ParseArguments(arguments).action; }

TEST(CommandLine, TheTwoQuestionsStandAloneAndAnythingUnknownIsRefused) {
  EXPECT_EQ(Parse({}), CommandLineAction::Run);
  EXPECT_EQ(Parse({"--help"}), CommandLineAction::Help);
  EXPECT_EQ(Parse({"--version"}), CommandLineAction::Version);
  // The short forms count as the long one, and like it only when they stand alone.
  for (std::string_view help : {"-h", "/?", "-?"}) EXPECT_EQ(Parse({help}), CommandLineAction::Help) << help;
  // The words are matched exactly, so another case, a cut-off word or a trailing space is refused.
  // Help and version accept no company at all, not even a second copy of themselves or a -C folder
  // that the script commands would take.
  const std::vector<std::vector<std::string_view>> refused = {
      {""},          {"-H"},       {"-V"},         {"--HELP"},           {"--hel"},
      {"--help="},   {"--help "},  {"--"},         {"-"},                {"GAME.NEW"},
      {"--help", ""}, {"--help", "--help"}, {"--help", "--version"}, {"--version", "x"},
      {"--", "--help"}, {"--status", "--help"}, {"-C", "x", "--version"},
      {"-h", "--status"}, {"/?", "/?"}, {"-C", "x", "-?"}, {"/h"}, {"?"},
  };
  for (const auto& arguments : refused) {
    std::string shown;
    // The brackets make empty arguments and stray spaces visible in a failure: --help followed by
    // an empty argument reads [--help][].
    for (std::string_view a : arguments) shown.append("[").append(a).append("]");
    EXPECT_EQ(Parse(arguments), CommandLineAction::Refuse) << shown;
  }
}

TEST(CommandLine, ScriptCommandsTakeTheirSettingsFoldersAndJson) {
  struct Case {
    std::vector<std::string_view> arguments;
    CommandLineAction action;
    bool json;
    std::vector<std::string> folders;
  };
  // Two rules are less obvious here. The order of --json, -C and the command is free, and -C takes
  // the next argument whatever it looks like: in the row with --check, the final --set is a folder
  // name and not a second command. A folder without a command still means Run.
  const std::vector<Case> cases = {
      {{"--status"}, CommandLineAction::Status, false, {}},
      {{"--json", "--status"}, CommandLineAction::Status, true, {}},
      {{"--restore", "--json"}, CommandLineAction::Restore, true, {}},
      {{"--check"}, CommandLineAction::Check, false, {}},
      {{"-C", "a b", "--check", "-C", "--set"}, CommandLineAction::Check, false, {"a b", "--set"}},
      {{"-C", "game"}, CommandLineAction::Run, false, {"game"}},
      {{"--set", "L=on", "-C", "x", "--json"}, CommandLineAction::Set, true, {"x"}},
  };
  for (const Case& c : cases) {
    const CommandRequest r = ParseArguments(c.arguments);
    // Reading arguments[0] needs every row to have at least one argument. The problem text is
    // shown because a row that was refused by mistake explains itself there.
    EXPECT_EQ(r.action, c.action) << c.arguments[0] << " " << r.problem;
    EXPECT_EQ(r.json, c.json) << c.arguments[0];
    EXPECT_EQ(r.folders, c.folders) << c.arguments[0];
  }
}

TEST(CommandLine, SettingsAreKeysAsOnTheMenuInEitherCase) {
  // The settings come back in the order typed, and neither the key nor the value depends on case.
  const CommandRequest r = ParseArguments(std::vector<std::string_view>{
      "--set", "l=on", "F=OFF", "s=On", "Players=6", "i=off"});
  ASSERT_EQ(r.action, CommandLineAction::Set) << r.problem;
  // Has to be an ASSERT, as the lines below index up to 4.
  ASSERT_EQ(r.settings.size(), 5u);
  EXPECT_EQ(r.settings[0].option, Option::L);
  EXPECT_TRUE(r.settings[0].on);
  EXPECT_EQ(r.settings[1].option, Option::F);
  EXPECT_FALSE(r.settings[1].on);
  EXPECT_EQ(r.settings[2].option, Option::S);
  EXPECT_TRUE(r.settings[2].on);
  EXPECT_EQ(r.settings[3].option, Option::Players);
  // The player count travels in its own field; the other options use the on flag.
  EXPECT_EQ(r.settings[3].players, 6);
  EXPECT_EQ(r.settings[4].option, Option::I);
  for (int n = 2; n <= 6; ++n) {
    // The argument list holds only a view of this string, so it needs a name that outlives the
    // parse.
    const std::string word = "players=" + std::to_string(n);
    const CommandRequest p = ParseArguments(std::vector<std::string_view>{"--set", word});
    ASSERT_EQ(p.action, CommandLineAction::Set) << word;
    EXPECT_EQ(p.settings.at(0).players, n);
  }
}

// Each usage error says what is wrong, in terms of what was typed, and
// carries nothing of it to the terminal as a control sequence.
TEST(CommandLine, AUsageErrorSaysWhatIsWrong) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string said;
  };
  // Some rows look alike but hold different rules. D is a key of the prompt and still no option to
  // set. The count is compared as a whole, so 66 fails although 6 is allowed. Repeats are found
  // after case is folded, which makes L=on and l=off the same option named twice. In the last row
  // the escape character comes back as a question mark.
  const std::vector<Case> cases = {
      {{"--set"}, "--set needs at least one"},
      {{"--set", "X=on"}, "no option 'X'"},
      {{"--set", "D=on"}, "no option 'D'"},
      {{"--set", "LL=on"}, "no option 'LL'"},
      {{"--set", "L=yes"}, "'L=yes': an option is set on or off"},
      {{"--set", "L"}, "'L' is not a setting"},
      {{"--set", "=on"}, "no option ''"},
      {{"--set", "players=1"}, "the player count is 2, 3, 4, 5 or 6"},
      {{"--set", "players=7"}, "the player count is 2, 3, 4, 5 or 6"},
      {{"--set", "players=66"}, "the player count is 2, 3, 4, 5 or 6"},
      {{"--set", "5=on"}, "set as players=5"},
      {{"--set", "L=on", "l=off"}, "L is named twice"},
      {{"--set", "players=2", "PLAYERS=3"}, "players is named twice"},
      {{"--status", "L=on"}, "'L=on' is no option; settings go after --set"},
      {{"--status", "--check"}, "one command at a time"},
      {{"--json"}, "--json goes with"},
      {{"--status", "--json", "--json"}, "--json is given twice"},
      {{"-C"}, "-C needs a folder"},
      {{"-C", "", "--status"}, "-C needs a folder"},
      {{"--status", "-x"}, "unknown option '-x'"},
      {{"--set", "\x1b[2J=on"}, "no option '?[2J'"},
  };
  for (const Case& c : cases) {
    const CommandRequest r = ParseArguments(c.arguments);
    EXPECT_EQ(r.action, CommandLineAction::Refuse) << c.said;
    // The whole request is passed here, since it carries the problem found. The answer for a bare
    // Refuse, tested further down, has the usage lines alone.
    const CommandLineAnswer a = AnswerFor(r, "");
    EXPECT_EQ(a.status, 2);
    EXPECT_TRUE(a.to_stderr);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with the prefix.
    EXPECT_EQ(a.text.rfind("gearflip: ", 0), 0u) << a.text;
    EXPECT_NE(a.text.find(c.said), std::string::npos) << a.text;
    EXPECT_EQ(a.text.find('\x1b'), std::string::npos) << a.text;
    EXPECT_NE(a.text.find("\nusage: gearflip "), std::string::npos) << a.text;
  }
}

TEST(CommandLine, HelpGoesToStdoutWithStatusZeroAndSaysWhatAndWhere) {
  const CommandLineAnswer a = AnswerFor(CommandLineAction::Help, "/opt/gearflip/share/gearflip/KRV_TZQ.TXT");
  EXPECT_FALSE(a.to_stderr);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.text.rfind("Usage: gearflip", 0), 0u) << a.text;
  for (const char* needed : {"GAME.NEW", "current directory", "KRV_TZQ.TXT", "Enter", "--version", "--status",
                             "--set KEY=on|off", "players=2|3|4|5|6", "--restore", "--check", "--json", "-C DIR",
                             "Exit status:\n  0    done\n", "\n  2    usage error\n",
                             "\n  130  stopped by Ctrl+C (--set, --restore)\n",
                             "\n  2 3 5 6   LAN player count; when it is not 4, any of them sets it back to 4\n",
                             "\n  /opt/gearflip/share/gearflip/KRV_TZQ.TXT\n"}) {
    // The needles with a line end on both sides hold a whole line, so its wording and its spacing
    // are fixed too.
    EXPECT_NE(a.text.find(needed), std::string::npos) << needed;
  }
  // Every key of the prompt is named.
  for (char key : std::string("FLNVPMBTCUOESRAGI2356DHQ")) {
    // The key must stand in the key column: after a line end and two spaces come any number of
    // words, each followed by one space, then the key. For 5 in the line "2 3 5 6   LAN", the
    // group takes "2 3 " and the key follows. The wider gap before the description stops the
    // match, so a letter in the description does not count.
    EXPECT_TRUE(std::regex_search(a.text, std::regex(std::string("\n  (\\S+ )*") + key + "[ \n]"))) << key;
  }
  // It fits an 80-column terminal and ends with a line end.
  std::size_t start = 0;
  // Each turn measures one line without its line end, so 79 bytes is the most that passes.
  for (std::size_t end; (end = a.text.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LT(end - start, 80u) << a.text.substr(start, end - start);
  }
  // After the loop start is just past the last line end; any text left behind it would make the
  // two differ.
  EXPECT_EQ(start, a.text.size());
}

TEST(CommandLine, HelpWithoutAnInstalledCopySaysSoInsteadOfAPath) {
  const CommandLineAnswer a = AnswerFor(CommandLineAction::Help, "");
  EXPECT_NE(a.text.find("none was found"), std::string::npos) << a.text;
  // A path is printed on its own line after two spaces, so this pattern would show one.
  EXPECT_EQ(a.text.find("\n  /"), std::string::npos) << a.text;
}

// A folder name is outside text: it reaches the terminal as glyphs only.
TEST(CommandLine, TheHelpPathCannotCarryControlSequences) {
  // The path holds a title sequence, a screen clear, a carriage return, DEL, a C1 control both in
  // UTF-8 and as a bare byte, and the line separator U+2028, with an ordinary ü near the end. The
  // literal is split after each \x9b because a hex escape runs on through all hex digits: the 6 of
  // "6n" would otherwise become part of it.
  const std::string hostile = "/tmp/x\x1b]0;pwned\x07\x1b[2J\r\x7f\xc2\x9b" "6n\x9b" "1m\xe2\x80\xa8/\xc3\xbc/KRV_TZQ.TXT";
  const std::string text = AnswerFor(CommandLineAction::Help, hostile).text;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The line end is the one control byte allowed, as the help text is made of lines.
    EXPECT_TRUE(byte >= 0x20 || byte == '\n') << "control byte " << int{byte} << " at " << i;
    EXPECT_NE(byte, 0x7f) << i;
    if (byte == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      EXPECT_FALSE(next >= 0x80 && next <= 0x9f) << "C1 control at " << i;
    }
  }
  // Printable characters, the non-ASCII ones included, stay as they are.
  EXPECT_NE(text.find("pwned"), std::string::npos);
  // The ü is the pair 0xC3 0xBC, whose second byte lies above 0x7F and must not be mistaken for a
  // control. The file name still ends its line.
  EXPECT_NE(text.find("/\xc3\xbc/KRV_TZQ.TXT\n"), std::string::npos) << text;
}

TEST(CommandLine, VersionIsOneLineOnStdout) {
  const CommandLineAnswer a = AnswerFor(CommandLineAction::Version, "/unused");
  EXPECT_FALSE(a.to_stderr);
  EXPECT_EQ(a.status, 0);
  // regex_match has to cover the whole text, so a second line or a missing line end fails. The
  // pattern fixes the form of the number and not its value.
  EXPECT_TRUE(std::regex_match(a.text, std::regex("gearflip [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << a.text;
}

TEST(CommandLine, ARefusedArgumentGetsOneUsageLineOnStderrAndStatusTwo) {
  const CommandLineAnswer a = AnswerFor(CommandLineAction::Refuse, "/unused");
  EXPECT_TRUE(a.to_stderr);
  EXPECT_EQ(a.status, 2);
  // Again the whole text is matched: two lines and nothing before them, so neither a problem
  // message nor the path given can appear. The [^\n]* parts keep --status on the first line.
  EXPECT_TRUE(std::regex_match(a.text, std::regex("usage: gearflip [^\n]*--status[^\n]*\n +gearflip --help \\| --version\n")))
      << a.text;
}

}  // namespace
}  // namespace gearflip
