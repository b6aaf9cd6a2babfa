// SPDX-License-Identifier: MIT
#include "app/command_line.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/command.h"
#include "console/screen.h"

namespace gearflip {
namespace {

constexpr std::string_view kUsage = "usage: gearflip [--help | --version]\n";

constexpr std::string_view kHelpHead =
    "Usage: gearflip [--help | --version]\n"
    "\n"
    "Switches the hidden features of Korvane DOS Version 1.22p on and off by\n"
    "rewriting single bytes of GAME.NEW in the current directory, which must be\n"
    "exactly 1,215,025 bytes long. Run it from the game's folder, and keep a\n"
    "backup copy of GAME.NEW.\n"
    "\n"
    "At the prompt, type a key and press Enter:\n"
    "  F L N V P M B T C U O E S R A G I  flip that option\n"
    "  2 3 5 6                            LAN player count (again: back to 4)\n"
    "  D                                  every option back to the game's own\n"
    "  H                                  the help text, in your editor\n"
    "  Q                                  quit\n"
    "  Ctrl+C                             stop at once\n"
    "\n"
    "H opens KRV_TZQ.TXT in the current directory; without one, it shows the\n";

constexpr std::string_view kHelpTail =
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "More in gearflip(1) and in README.md.\n";

// A path is outside text: no folder name may reach the terminal as a
// control sequence. Malformed UTF-8 already decodes to U+FFFD.
std::string Printable(std::string_view text) {
  std::string out;
  for (char32_t ch : DecodeUtf8(text)) {
    if (ch < 0x20 || (ch >= 0x7f && ch < 0xa0)) ch = U'?';
    AppendUtf8(out, ch);
  }
  return out;
}

std::string HelpText(std::string_view installed_help) {
  std::string text(kHelpHead);
  if (installed_help.empty()) {
    text += "copy installed with Gearflip (none was found beside this program).\n";
  } else {
    text += "copy installed with Gearflip:\n  ";
    text += Printable(installed_help);
    text += '\n';
  }
  text += kHelpTail;
  return text;
}

// The help text as the editor stand-in finds it: at a fixed place relative
// to the helper folder, in the build tree as in any installed prefix.
std::string InstalledHelpPath() {
  const std::string helpers = HelperDirectory();
  if (helpers.empty()) return {};
  const std::filesystem::path from_helpers = GEARFLIP_HELP_FROM_HELPER;
  const std::filesystem::path path =
      (from_helpers.is_absolute() ? from_helpers : std::filesystem::path(helpers) / from_helpers) / "KRV_TZQ.TXT";
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return {};
  return path.lexically_normal().string();
}

bool WriteAll(std::FILE* stream, std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  return std::fflush(stream) == 0 && written;
}

}  // namespace

CommandLineAction ParseCommandLine(std::span<const std::string_view> arguments) {
  if (arguments.empty()) return CommandLineAction::Run;
  if (arguments.size() == 1 && arguments[0] == "--help") return CommandLineAction::Help;
  if (arguments.size() == 1 && arguments[0] == "--version") return CommandLineAction::Version;
  return CommandLineAction::Refuse;
}

CommandLineAnswer AnswerFor(CommandLineAction action, std::string_view installed_help) {
  switch (action) {
    case CommandLineAction::Help:
      return {false, HelpText(installed_help), 0};
    case CommandLineAction::Version:
      return {false, std::string("gearflip ") + GEARFLIP_VERSION + "\n", 0};
    case CommandLineAction::Refuse:
      return {true, std::string(kUsage), 2};
    case CommandLineAction::Run:
      break;
  }
  return {};
}

std::optional<int> AnswerCommandLine(int argc, const char* const argv[]) {
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  const CommandLineAction action = ParseCommandLine(arguments);
  if (action == CommandLineAction::Run) return std::nullopt;
  const CommandLineAnswer answer =
      AnswerFor(action, action == CommandLineAction::Help ? InstalledHelpPath() : std::string());
  // A help text that could not be written is a failure, as in any tool
  // whose output goes to a full disk or a closed pipe.
  if (!WriteAll(answer.to_stderr ? stderr : stdout, answer.text) && answer.status == 0) return 1;
  return answer.status;
}

}  // namespace gearflip
