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

CommandLineAction Parse(std::vector<std::string_view> arguments) { return ParseCommandLine(arguments); }

TEST(CommandLine, OnlyNothingOrExactlyOneOfTheTwoOptionsIsAccepted) {
  EXPECT_EQ(Parse({}), CommandLineAction::Run);
  EXPECT_EQ(Parse({"--help"}), CommandLineAction::Help);
  EXPECT_EQ(Parse({"--version"}), CommandLineAction::Version);
  const std::vector<std::vector<std::string_view>> refused = {
      {""},          {"-h"},       {"-V"},         {"--HELP"},           {"--hel"},
      {"--help="},   {"--help "},  {"--"},         {"-"},                {"GAME.NEW"},
      {"--help", ""}, {"--help", "--help"}, {"--help", "--version"}, {"--version", "x"},
      {"--", "--help"},
  };
  for (const auto& arguments : refused) {
    std::string shown;
    for (std::string_view a : arguments) shown.append("[").append(a).append("]");
    EXPECT_EQ(Parse(arguments), CommandLineAction::Refuse) << shown;
  }
}

TEST(CommandLine, HelpGoesToStdoutWithStatusZeroAndSaysWhatAndWhere) {
  const CommandLineAnswer a = AnswerFor(CommandLineAction::Help, "/opt/gearflip/share/gearflip/KRV_TZQ.TXT");
  EXPECT_FALSE(a.to_stderr);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.text.rfind("Usage: gearflip", 0), 0u) << a.text;
  for (const char* needed : {"GAME.NEW", "current directory", "KRV_TZQ.TXT", "Enter", "--version",
                             "\n  /opt/gearflip/share/gearflip/KRV_TZQ.TXT\n"}) {
    EXPECT_NE(a.text.find(needed), std::string::npos) << needed;
  }
  // Every key of the prompt is named.
  for (char key : std::string("FLNVPMBTCUOESRAGI2356DHQ")) {
    EXPECT_TRUE(std::regex_search(a.text, std::regex(std::string("\n  (\\S+ )*") + key + "[ \n]"))) << key;
  }
  // It fits an 80-column terminal and ends with a line end.
  std::size_t start = 0;
  for (std::size_t end; (end = a.text.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LT(end - start, 80u) << a.text.substr(start, end - start);
  }
  EXPECT_EQ(start, a.text.size());
}

TEST(CommandLine, HelpWithoutAnInstalledCopySaysSoInsteadOfAPath) {
  const CommandLineAnswer a = AnswerFor(CommandLineAction::Help, "");
  EXPECT_NE(a.text.find("none was found"), std::string::npos) << a.text;
  EXPECT_EQ(a.text.find("\n  /"), std::string::npos) << a.text;
}

// A folder name is outside text: it reaches the terminal as glyphs only.
TEST(CommandLine, TheHelpPathCannotCarryControlSequences) {
  const std::string hostile = "/tmp/x\x1b]0;pwned\x07\x1b[2J\r\x7f\xc2\x9b" "6n\x9b" "1m\xe2\x80\xa8/\xc3\xbc/KRV_TZQ.TXT";
  const std::string text = AnswerFor(CommandLineAction::Help, hostile).text;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    EXPECT_TRUE(byte >= 0x20 || byte == '\n') << "control byte " << int{byte} << " at " << i;
    EXPECT_NE(byte, 0x7f) << i;
    if (byte == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      EXPECT_FALSE(next >= 0x80 && next <= 0x9f) << "C1 control at " << i;
    }
  }
  // Printable characters, the non-ASCII ones included, stay as they are.
  EXPECT_NE(text.find("pwned"), std::string::npos);
  EXPECT_NE(text.find("/\xc3\xbc/KRV_TZQ.TXT\n"), std::string::npos) << text;
}

TEST(CommandLine, VersionIsOneLineOnStdout) {
  const CommandLineAnswer a = AnswerFor(CommandLineAction::Version, "/unused");
  EXPECT_FALSE(a.to_stderr);
  EXPECT_EQ(a.status, 0);
  EXPECT_TRUE(std::regex_match(a.text, std::regex("gearflip [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << a.text;
}

TEST(CommandLine, ARefusedArgumentGetsOneUsageLineOnStderrAndStatusTwo) {
  const CommandLineAnswer a = AnswerFor(CommandLineAction::Refuse, "/unused");
  EXPECT_TRUE(a.to_stderr);
  EXPECT_EQ(a.status, 2);
  EXPECT_TRUE(std::regex_match(a.text, std::regex("usage: gearflip [^\n]*--help[^\n]*--version[^\n]*\n"))) << a.text;
}

}  // namespace
}  // namespace gearflip
