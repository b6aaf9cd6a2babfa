// SPDX-License-Identifier: MIT
#include "app/script_commands.h"

#include <array>

#include "common/errors.h"
#include "common/utf8.h"
#include "patch/game_file_check.h"
#include "patch/options.h"
#include "patch/settings.h"
#include "patch/target_file.h"
#include "patch/toggles.h"
#include "platform/file_system.h"
#include "platform/signals.h"

namespace gearflip {
namespace {

// The name a script passes to --set for the option.
std::string KeyName(Option option) { return std::string(EntryOf(option).name); }

std::string_view StatusWord(OptionStatus status) {
  switch (status) {
    case OptionStatus::kEnabled: return "enabled";
    case OptionStatus::kDisabled: return "disabled";
    case OptionStatus::kUnrecognised: break;
  }
  return "unknown";
}

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

std::string Grouped(std::int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

std::string Bytes(std::int64_t n) { return Grouped(n) + (n == 1 ? " byte" : " bytes"); }

std::string Hex(std::uint8_t byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[byte >> 4] + kDigits[byte & 0xF];
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char32_t ch : DecodeUtf8(text)) {
    if (ch == U'"' || ch == U'\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch < 0x20 || ch == 0x7f) {
      constexpr char kDigits[] = "0123456789abcdef";
      out += "\\u00";
      out += kDigits[(ch >> 4) & 0xF];
      out += kDigits[ch & 0xF];
    } else {
      AppendUtf8(out, ch);
    }
  }
  return out + "\"";
}

// How a refused file is named in a message: the entry the menu would use,
// and, where its letter case differs, that it stands for GAME.NEW.
std::string NameOf(const FileVerdict& v) {
  if (v.entry.empty() || !v.case_variant) return std::string(kGameFileName);
  return Printable(v.entry) + " (the name GAME.NEW in other letter case)";
}

std::string RefusalText(const FileVerdict& v) {
  const std::string name = NameOf(v);
  const std::string folder = Printable(CurrentFolderText());
  const std::string where = " in " + folder;
  std::string text = "gearflip: ";
  switch (v.refusal) {
    case FileRefusal::kFolderUnreadable: text += "the folder " + folder + " cannot be read"; break;
    case FileRefusal::kMissing: text += "no GAME.NEW" + where; break;
    case FileRefusal::kOnlyHidden:
      text += "GAME.NEW" + where + " is marked hidden or system, and so is not looked at";
      break;
    case FileRefusal::kVanished:
      text += name + where + " leads to no file (a link to nowhere, or removed meanwhile)";
      break;
    case FileRefusal::kDirectory: text += name + where + " is a folder, not the game file"; break;
    case FileRefusal::kNotAFile: text += name + where + " is not a plain file"; break;
    case FileRefusal::kReadOnly: text += name + where + " is read-only; it must be writable"; break;
    case FileRefusal::kNoPermission: text += "no permission to write " + name + where; break;
    case FileRefusal::kReadOnlyMedium: text += name + where + " lies on a read-only file system"; break;
    case FileRefusal::kInUse: text += name + where + " is held by another program"; break;
    case FileRefusal::kOpenRefused:
      text += name + where + " cannot be opened for reading and writing: " + Printable(v.detail);
      break;
    case FileRefusal::kWrongLength:
      text += name + where + " is " + Bytes(v.length) + " long, not " + Grouped(kGameFileLength) +
              ": not the game build Gearflip knows";
      break;
    case FileRefusal::kNone: break;
  }
  text += '\n';
  // A file refused at the open may be of the wrong length too: one fix
  // should not uncover the next refusal.
  if (v.refusal != FileRefusal::kWrongLength && v.length >= 0 && v.length != kGameFileLength &&
      v.refusal != FileRefusal::kDirectory) {
    text += "gearflip: it is also " + Bytes(v.length) + " long, not " + Grouped(kGameFileLength) + "\n";
  }
  return text;
}

std::string FailureText(const BasicError& error, std::string_view doing) {
  return "gearflip: " + std::string(doing) + " GAME.NEW failed: " + ErrorMessage(error.code) + "\n";
}

std::string OptionName(Option option) {
  return KeyName(option) + " (" + OptionDescription(option) + ")";
}

// The file opened for a command, or the refusal in `outcome`.
bool Open(TargetFile& file, ScriptOutcome& outcome, FileVerdict* verdict_out = nullptr) {
  const FileVerdict verdict = OpenGameFile(file);
  if (verdict_out != nullptr) *verdict_out = verdict;
  if (verdict.refusal == FileRefusal::kNone) return true;
  outcome.err += RefusalText(verdict);
  outcome.status = 1;
  return false;
}

// What every command but --check ends with: the file opened afresh and read
// back, as the menu's cycle start does after an action.
void ReportStatus(const CommandRequest& request, ScriptOutcome& outcome) {
  TargetFile file;
  FileVerdict verdict;
  if (!Open(file, outcome, &verdict)) return;
  try {
    const StatusBoard board = ReadStatus(file);
    outcome.out += request.json ? StatusJson(board, verdict.entry) : StatusText(board);
  } catch (const BasicError& error) {
    outcome.err += FailureText(error, "reading");
    outcome.status = 1;
  }
}

void RunSet(const CommandRequest& request, ScriptOutcome& outcome) {
  TargetFile file;
  if (!Open(file, outcome)) return;
  try {
    // Every named option is looked at before anything is written: an
    // unknown one refuses the whole request, so that a script gets all of
    // its settings or none.
    const StatusBoard first = ReadStatus(file);
    for (const Setting& s : request.settings) {
      const Option option = s.option;
      if (first[option] != OptionStatus::kUnrecognised) continue;
      outcome.err += "gearflip: option " + OptionName(option) +
                     " holds bytes Gearflip does not know, and is left alone; --restore sets every option"
                     " back to the game's own\n";
      outcome.status = 1;
    }
    if (outcome.status != 0) {
      outcome.err += "gearflip: nothing was written\n";
      return;
    }
    for (std::size_t k = 0; k < request.settings.size(); ++k) {
      const Setting& s = request.settings[k];
      if (signals::BreakPending()) {
        outcome.err += "gearflip: interrupted before " + KeyName(s.option) +
                       "; the settings before it are made\n";
        outcome.status = 130;
        return;
      }
      // Each setting decides from the file as it is now, as each of the
      // menu's actions does from its own cycle: S and R share their bytes.
      const StatusBoard board = ReadStatus(file);
      const SiteBytes sites = ReadAllSites(file);
      const Option option = s.option;
      if (board[option] == OptionStatus::kUnrecognised) {
        outcome.err += "gearflip: option " + OptionName(option) + " changed under us and is left alone\n";
        outcome.status = 1;
        return;
      }
      SiteBuffers buffers{};
      WriteAsAWhole(s.option == Option::Players ? PlanPlayerCount(s.players, board, sites)
                                                : PlanSwitch(s.option, s.on, board, sites),
                    buffers, file);
    }
  } catch (const BasicError& error) {
    outcome.err += FailureText(error, "writing");
    outcome.status = 1;
    return;
  }
  file.Close();
  ReportStatus(request, outcome);
}

void RunRestore(const CommandRequest& request, ScriptOutcome& outcome) {
  TargetFile file;
  if (!Open(file, outcome)) return;
  try {
    SiteBuffers buffers{};
    WriteAsAWhole(PlanRestore(), buffers, file);
  } catch (const BasicError& error) {
    outcome.err += FailureText(error, "writing");
    outcome.status = 1;
    return;
  }
  file.Close();
  ReportStatus(request, outcome);
}

void RunCheck(ScriptOutcome& outcome) {
  TargetFile file;
  FileVerdict verdict;
  if (!Open(file, outcome, &verdict)) return;
  StatusBoard board;
  SiteBytes sites{};
  try {
    board = ReadStatus(file);
    sites = ReadAllSites(file);
  } catch (const BasicError& error) {
    outcome.err += FailureText(error, "reading");
    outcome.status = 1;
    return;
  }
  std::string& out = outcome.out;
  out += Printable(verdict.entry) + ": accepted, " + Grouped(verdict.length) +
         " bytes, open for reading and writing";
  if (verdict.case_variant) out += " (it stands for GAME.NEW, as on the game's own platform)";
  out += "\n";

  std::size_t known = 0;
  for (std::size_t i = 0; i < kSiteCount; ++i) {
    if (IsKnownByte(i, sites[i])) ++known;
  }
  out += std::to_string(known) + " of " + std::to_string(kSiteCount) + " sites hold a byte the menu knows";
  out += known == kSiteCount ? ": the build the menu was made for\n" : "\n";

  for (const OptionEntry& entry : kOptions) {
    const Option option = entry.option;
    if (option == Option::R) continue;  // told with S: the two share their sites
    std::span<const PatchSite> own = SitesOf(option);
    std::string foreign;
    std::size_t on = 0;
    for (const PatchSite& site : own) {
      const auto i = static_cast<std::size_t>(&site - kSiteTable.data());
      if (!IsKnownByte(i, sites[i])) {
        foreign += (foreign.empty() ? "" : ", ") + std::string(site.id) + " holds " + Hex(sites[i]);
      } else if (sites[i] == site.enabled_byte && site.enabled_byte != site.default_byte) {
        ++on;
      }
    }
    const std::string name = option == Option::S ? std::string("S and R") : KeyName(option);
    if (!foreign.empty()) {
      out += name + ": foreign bytes: " + foreign + "\n";
    } else if (board[option] == OptionStatus::kUnrecognised) {
      out += name + ": its bytes are known one by one, but not as a pair the menu writes\n";
    } else if (own.size() > 2 && on != 0 && on != own.size()) {
      out += name + ": " + std::to_string(on) + " of " + std::to_string(own.size()) +
             " sites on, the rest off; --set " + name + "=on or =off makes them one\n";
    }
  }
}

}  // namespace

std::string StatusText(const StatusBoard& board) {
  std::string text;
  for (const OptionEntry& entry : kOptions) {
    const Option option = entry.option;
    text += Padded(KeyName(option), 9) + Padded(std::string(StatusWord(board[option])), 10) +
            OptionDescription(option) + "\n";
  }
  text += "player-count " + (board.current_players.empty() ? std::string("unknown") : board.current_players) + "\n";
  text += "unit-count " + (board.current_units.empty() ? std::string("unknown") : board.current_units) + "\n";
  return text;
}

std::string StatusJson(const StatusBoard& board, std::string_view file) {
  std::string json = "{\n  \"file\": " + JsonString(file) + ",\n  \"options\": [\n";
  for (std::size_t k = 0; k < kOptions.size(); ++k) {
    const Option option = kOptions[k].option;
    json += "    {\"key\": " + JsonString(KeyName(option)) + ", \"status\": " +
            JsonString(StatusWord(board[option])) + ", \"text\": " + JsonString(OptionDescription(option)) + "}";
    json += k + 1 < kOptions.size() ? ",\n" : "\n";
  }
  json += "  ],\n  \"players\": " + (board.current_players.empty() ? std::string("null") : board.current_players);
  json += ",\n  \"units\": " + (board.current_units.empty() ? std::string("null") : board.current_units) + "\n}\n";
  return json;
}

ScriptOutcome RunScriptCommand(const CommandRequest& request) {
  ScriptOutcome outcome;
  switch (request.action) {
    case CommandLineAction::Status: ReportStatus(request, outcome); break;
    case CommandLineAction::Set: RunSet(request, outcome); break;
    case CommandLineAction::Restore: RunRestore(request, outcome); break;
    case CommandLineAction::Check: RunCheck(outcome); break;
    default: break;
  }
  return outcome;
}

}  // namespace gearflip
