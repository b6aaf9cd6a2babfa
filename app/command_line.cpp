// SPDX-License-Identifier: MIT
#include "app/command_line.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "app/script_commands.h"
#include "common/errors.h"
#include "common/letter_case.h"
#include "common/utf8.h"
#include "patch/options.h"
#include "platform/command.h"
#include "platform/file_system.h"
#include "platform/signals.h"
#include "platform/standard_output.h"
#include "platform/terminal.h"

namespace gearflip {
namespace {

// Turns the program's arguments into one request and either answers it at once or passes it on.
// ParseArguments sorts the words into folders, one command, settings and flags, and the first
// problem it meets becomes a Refuse request before any folder is entered. AnswerCommandLine drives
// the rest: help, version and refusals are printed from AnswerFor, then the folders are entered,
// then a plain run returns nothing so that the caller starts the menu. Script commands go to
// RunScriptCommand, whose collected text is written here and whose status becomes the exit status.
constexpr std::string_view kUsage =
    "usage: gearflip [-C DIR] [--status | --set KEY=on|off... | --restore | --check] [--json]\n"
    "       gearflip --help | --version\n";

constexpr std::string_view kHelpHead =
    "Usage: gearflip [-C DIR]\n"
    "       gearflip [-C DIR] --status | --set KEY=on|off... | --restore | --check\n"
    "       gearflip --help | --version\n"
    "\n"
    "Switches the hidden features of Korvane DOS Version 1.22p on and off by\n"
    "rewriting single bytes of GAME.NEW in the current directory, which must be\n"
    "exactly 1,215,025 bytes long. Run it from the game's folder, and keep a\n"
    "backup copy of GAME.NEW.\n"
    "\n"
    "At the prompt, type a key and press Enter:\n";

// After the lines of the options' keys, which the option table gives.
constexpr std::string_view kHelpChoices =
    "  D                                  every option back to the game's own\n"
    "  H                                  the help text, in your editor\n"
    "  Q                                  quit\n"
    "  Ctrl+C                             stop, then any key to leave\n"
    "\n"
    "H opens KRV_TZQ.TXT in the current directory; without one, it ";

// In the words of the system the program was built for: Windows has no
// pager for the help text and no manual pages.
#ifdef _WIN32
constexpr std::string_view kHelpInstalled = "opens the\ncopy beside gearflip.exe";
constexpr std::string_view kHelpExample = "  for %d in (lan1 lan2 lan3) do gearflip -C %d --set players=6 L=on\n";
constexpr std::string_view kHelpMore = "More in KRV_TZQ.TXT and README-Windows.txt beside gearflip.exe.\n";
#else
constexpr std::string_view kHelpInstalled = "shows the\ncopy installed with Gearflip";
constexpr std::string_view kHelpExample =
    "  for d in lan1 lan2 lan3; do gearflip -C \"$d\" --set players=6 L=on; done\n";
constexpr std::string_view kHelpMore = "More in gearflip(1) and in README.md.\n";
#endif

constexpr std::string_view kHelpTail =
    "\n"
    "For scripts, without the menu (results on stdout, messages on stderr):\n"
    "  --status             every option: key, enabled/disabled/unknown, text\n"
    "  --set KEY=on|off...  bring options to a state; KEY as on the menu, and\n";

// After the counts of the player-count group.
constexpr std::string_view kHelpCommands =
    " for the LAN player count\n"
    "  --restore            every option back to the game's own, as D does\n"
    "  --check              why GAME.NEW is refused, or which bytes are foreign;\n"
    "                       only the 50 sites are looked at\n"
    "  --json               the result as one JSON object (format 1)\n"
    "  -C DIR               work in DIR instead of the current directory\n"
    "Exit status:\n"
    "  0    done\n"
    "  1    refused or failed: the file, an option, another Gearflip holding the\n"
    "       file, a write, a byte --check does not know, standard output closed\n"
    "       or full\n"
    "  2    usage error\n"
    "  130  stopped by Ctrl+C (--set, --restore)\n"
    "Example:\n";

constexpr std::string_view kHelpEnd =
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n";

// Every count the group takes, in order: "2, 3, 4, 5 or 6".
std::string PlayerCounts(std::string_view between, std::string_view last) {
  std::string counts(PlayerDigits());
  counts += static_cast<char>('0' + kStockPlayers);
  std::sort(counts.begin(), counts.end());
  std::string text;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (i > 0) text += i + 1 == counts.size() ? last : between;
    text += counts[i];
  }
  return text;
}

// The keys, a blank between each two, in the help's column of keys.
std::string KeyColumn(std::string_view keys) {
  std::string column = "  ";
  for (char key : keys) {
    if (column.size() > 2) column += ' ';
    column += key;
  }
  column.resize(37, ' ');
  return column;
}

std::string OptionLetters() {
  std::string letters;
  for (const OptionEntry& entry : kOptions) {
    if (entry.rule != Rule::kPlayerCount) letters += entry.keys;
  }
  return letters;
}

std::string HelpText(std::string_view installed_help) {
  std::string text(kHelpHead);
  text += KeyColumn(OptionLetters()) + "flip that option\n";
  // Narrower than the key column: the line says the whole rule, and must
  // fit 80 columns all the same.
  std::string digits = KeyColumn(PlayerDigits());
  digits.erase(digits.find_last_not_of(' ') + 1);
  const std::string stock = std::to_string(kStockPlayers);
  text += digits + "   LAN player count; when it is not " + stock + ", any of them sets it back to " + stock + "\n";
  text += kHelpChoices;
  text += kHelpInstalled;
  if (installed_help.empty()) {
    text += " (none was found beside this program).\n";
  } else {
    text += ":\n  ";
    text += Printable(installed_help);
    text += '\n';
  }
  text += kHelpTail;
  text += "                       " + std::string(EntryOf(Option::Players).name) + "=" + PlayerCounts("|", "|");
  text += kHelpCommands;
  text += kHelpExample;
  text += kHelpEnd;
  text += kHelpMore;
  return text;
}

// UTF-8 both ways: a path made from a plain std::string is read in the
// system's narrow code page, which on Windows is not UTF-8, and a folder
// named with letters beyond ASCII would not be found.
std::filesystem::path Utf8Path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// The way back from Utf8Path. u8string() gives UTF-8 whatever the system's own path encoding is,
// and the copy is needed because a char8_t string does not convert to std::string.
std::string Utf8Text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The help text as the editor stand-in finds it: at a fixed place relative
// to the helper folder, in the build tree as in any installed prefix.
std::string InstalledHelpPath() {
  const std::string helpers = HelperDirectory();
  // An empty result means no help text was found; HelpText then says so instead of printing a
  // path.
  if (helpers.empty()) return {};
  const std::filesystem::path from_helpers = Utf8Path(GEARFLIP_HELP_FROM_HELPER);
  const std::filesystem::path path =
      (from_helpers.is_absolute() ? from_helpers : Utf8Path(helpers) / from_helpers) / "KRV_TZQ.TXT";
  // With an error_code the test does not throw on a folder that cannot be read; it answers false,
  // which counts as no help text.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return {};
  // Tidied for display by its text alone, without asking the disk: a/b/../c becomes a/c.
  return Utf8Text(path.lexically_normal());
}

bool WriteAll(std::FILE* stream, std::string_view text) { return WriteStandardText(stream, text); }

// Appended piece by piece: g++ 12 at -O3 wrongly warns of an overlapping
// copy in "'" + std::string.
std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  quoted += Printable(text);
  quoted += '\'';
  return quoted;
}

// "F L N ... I and players": the one-letter names, then the others.
std::string OptionNames() {
  std::string letters;
  std::string words;
  for (const OptionEntry& entry : kOptions) {
    std::string& to = entry.name.size() == 1 ? letters : words;
    if (!to.empty()) to += entry.name.size() == 1 ? " " : " and ";
    to += entry.name;
  }
  return letters + " and " + words;
}

// One word of --set, or the reason it is not one.
std::optional<Setting> ParseSetting(std::string_view word, std::string& problem) {
  const std::size_t eq = word.find('=');
  if (eq == std::string_view::npos) {
    problem = Quoted(word) + " is not a setting: settings are KEY=on|off or players=N";
    return std::nullopt;
  }
  const std::string_view key = word.substr(0, eq);
  const std::string_view value = word.substr(eq + 1);
  const std::optional<Option> option = OptionNamed(key);
  Setting s;
  if (option == Option::Players) {
    const bool count = value.size() == 1 && (value[0] - '0' == kStockPlayers ||
                                            PlayerDigits().find(value[0]) != std::string_view::npos);
    if (!count) {
      problem = Quoted(word) + ": the player count is " + PlayerCounts(", ", " or ");
      return std::nullopt;
    }
    s.option = Option::Players;
    s.players = value[0] - '0';
    return s;
  }
  if (!option && key.size() == 1 && OptionOfKey(key[0]) == Option::Players) {
    problem = Quoted(word) + ": the player count is set as " + std::string(EntryOf(Option::Players).name) + "=" +
              std::string(1, key[0]);
    return std::nullopt;
  }
  if (!option) {
    problem = "no option " + Quoted(key) + "; the keys are " + OptionNames();
    return std::nullopt;
  }
  s.option = *option;
  if (SameAnyCase(value, "on")) {
    s.on = true;
  } else if (!SameAnyCase(value, "off")) {
    problem = Quoted(word) + ": an option is set on or off";
    return std::nullopt;
  }
  return s;
}

// --help, and the short forms people type first: -h, and Windows' /? and -?.
bool AsksForHelp(std::string_view word) { return word == "--help" || word == "-h" || word == "/?" || word == "-?"; }

CommandRequest Asking(CommandLineAction action) {
  CommandRequest r;
  r.action = action;
  return r;
}

// Starts from a fresh request, so folders and settings parsed before the mistake do not travel
// with the refusal.
CommandRequest Refused(std::string problem) {
  CommandRequest r;
  r.action = CommandLineAction::Refuse;
  r.problem = std::move(problem);
  return r;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  // Decoded before the test because 0x80 to 0x9f are control characters only as code points; as
  // bytes they also occur inside ordinary UTF-8 letters, which a test byte by byte would spoil.
  for (char32_t ch : DecodeUtf8(text)) {
    if (ch < 0x20 || (ch >= 0x7f && ch < 0xa0)) ch = U'?';
    AppendUtf8(out, ch);
  }
  return out;
}

CommandRequest ParseArguments(std::span<const std::string_view> arguments) {
  if (arguments.empty()) return {};
  // The two questions stand alone, as they always have.
  if (arguments.size() == 1 && AsksForHelp(arguments[0])) return Asking(CommandLineAction::Help);
  if (arguments.size() == 1 && arguments[0] == "--version") return Asking(CommandLineAction::Version);

  CommandRequest request;
  std::vector<std::string_view> words;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view a = arguments[i];
    CommandLineAction command = CommandLineAction::Run;
    if (a == "-C") {
      if (i + 1 == arguments.size() || arguments[i + 1].empty()) return Refused("-C needs a folder");
      request.folders.emplace_back(arguments[++i]);
      continue;
    }
    if (a == "--json") {
      if (request.json) return Refused("--json is given twice");
      request.json = true;
      continue;
    }
    if (a == "--status") command = CommandLineAction::Status;
    if (a == "--set") command = CommandLineAction::Set;
    if (a == "--restore") command = CommandLineAction::Restore;
    if (a == "--check") command = CommandLineAction::Check;
    if (command != CommandLineAction::Run) {
      if (request.action != CommandLineAction::Run) return Refused("one command at a time");
      request.action = command;
      continue;
    }
    if (AsksForHelp(a) || a == "--version") return Refused(std::string(a) + " stands alone");
    if (a.empty()) return Refused("an empty argument");
    if (a[0] == '-') return Refused("unknown option " + Quoted(a));
    words.push_back(a);
  }

  if (request.action == CommandLineAction::Set) {
    if (words.empty()) return Refused("--set needs at least one KEY=on|off or players=N");
    for (std::string_view word : words) {
      std::string problem;
      const std::optional<Setting> s = ParseSetting(word, problem);
      if (!s) return Refused(problem);
      for (const Setting& earlier : request.settings) {
        if (earlier.option == s->option) return Refused(std::string(EntryOf(s->option).name) + " is named twice");
      }
      request.settings.push_back(*s);
    }
  } else if (!words.empty()) {
    return Refused(Quoted(words.front()) + " is no option; settings go after --set");
  }
  if (request.json && request.action == CommandLineAction::Run) {
    return Refused("--json goes with --status, --set, --restore or --check");
  }
  return request;
}

// Only the three actions in the cases have an answer; any other gives an empty text and status 0,
// so callers must sort those out beforehand.
CommandLineAnswer AnswerFor(CommandLineAction action, std::string_view installed_help) {
  switch (action) {
    case CommandLineAction::Help:
      return {false, HelpText(installed_help), 0};
    case CommandLineAction::Version:
      return {false, std::string("gearflip ") + GEARFLIP_VERSION + "\n", 0};
    case CommandLineAction::Refuse:
      return {true, std::string(kUsage), 2};
    default:
      break;
  }
  return {};
}

// Puts the reason on a line above the usage. The overload taking just an action has no reason to
// show and gives the bare usage.
CommandLineAnswer AnswerFor(const CommandRequest& request, std::string_view installed_help) {
  CommandLineAnswer answer = AnswerFor(request.action, installed_help);
  if (request.action == CommandLineAction::Refuse && !request.problem.empty()) {
    answer.text = "gearflip: " + request.problem + "\n" + answer.text;
  }
  return answer;
}

std::optional<int> AnswerCommandLine(int argc, const char* const argv[]) {
  const std::vector<std::string> words = ProgramArguments(argc, argv);
  const std::vector<std::string_view> arguments(words.begin(), words.end());
  const CommandRequest request = ParseArguments(arguments);
  switch (request.action) {
    case CommandLineAction::Help:
    case CommandLineAction::Version:
    case CommandLineAction::Refuse: {
      const CommandLineAnswer answer =
          AnswerFor(request, request.action == CommandLineAction::Help ? InstalledHelpPath() : std::string());
      // A help text that could not be written is a failure, as in any tool
      // whose output goes to a full disk or a closed pipe.
      if (!WriteAll(answer.to_stderr ? stderr : stdout, answer.text) && answer.status == 0) return 1;
      return answer.status;
    }
    default:
      break;
  }

  for (const std::string& folder : request.folders) {
    std::string reason;
    if (!EnterFolder(folder, reason)) {
      WriteAll(stderr, "gearflip: cannot work in " + Quoted(folder) + ": " + Printable(reason) + "\n");
      return 1;
    }
  }
  if (request.action == CommandLineAction::Run) return std::nullopt;

  // A result that cannot be shown is a failure before anything is done: a
  // script must not be told nothing where its settings were made.
  if (StandardOutputWasClosed()) {
    WriteAll(stderr, "gearflip: standard output is closed; nothing was done\n");
    return 1;
  }
  // The handlers were installed first thing in main(): an ending signal
  // waits for an action's writes to be made as a whole, as in the menu, and
  // Ctrl+C is looked at between the settings.
  ScriptOutcome outcome;
  try {
    outcome = RunScriptCommand(request);
  } catch (const BasicError& error) {
    // Each command reports its own failures; this is the net under them.
    outcome = {};
    outcome.err = std::string("gearflip: ") + ErrorMessage(error.code) + "\n";
    outcome.status = 1;
  } catch (const std::bad_alloc&) {
    outcome = {};
    outcome.err = "gearflip: out of memory\n";
    outcome.status = 1;
  }
  const bool out_written = WriteAll(stdout, outcome.out);
  WriteAll(stderr, outcome.err);
  if (!out_written && outcome.status == 0) return 1;
  return outcome.status;
}

}  // namespace gearflip
