// SPDX-License-Identifier: MIT
#include "app/script_commands.h"

#include <array>
#include <filesystem>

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

// Only ever lengthens: a text already at the width or beyond is left whole, with no space added
// after it.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

std::string Grouped(std::int64_t n) {
  // The sign is taken off first so that it is not counted among the digits, and is put back at the
  // end.
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three, but not at the very
    // start. 1215025 has seven digits: i = 1 leaves six and i = 4 leaves three, giving 1,215,025.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

std::string Bytes(std::int64_t n) { return Grouped(n) + (n == 1 ? " byte" : " bytes"); }

std::string Hex(std::uint8_t byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  // High half first, then low: 75 is 4 * 16 + 11 and becomes 0x4B.
  return std::string("0x") + kDigits[byte >> 4] + kDigits[byte & 0xF];
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char32_t ch : DecodeUtf8(text)) {
    // JSON gives the quote and the backslash a meaning inside a string, so both get a backslash in
    // front. Both are ASCII, so the cast to char loses nothing.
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

namespace {

// How a refused file is named in a message: the entry the menu would use,
// and, where its letter case differs, that it stands for GAME.NEW.
std::string NameOf(const FileVerdict& v) {
  // With no entry found there is no other spelling to show, so the plain name is used.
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
      v.refusal != FileRefusal::kDirectory && v.refusal != FileRefusal::kNotAFile) {
    text += "gearflip: it is also " + Bytes(v.length) + " long, not " + Grouped(kGameFileLength) + "\n";
  }
  return text;
}

// The system's own words where it gave any, the error's name otherwise.
std::string ReasonOf(const BasicError& error) {
  return error.reason.empty() ? std::string(ErrorMessage(error.code)) : Printable(error.reason);
}

std::string FailureText(const BasicError& error, std::string_view doing) {
  if (error.where == "LOCK") return "gearflip: GAME.NEW is busy: " + ReasonOf(error) + "; nothing was written\n";
  return "gearflip: " + std::string(doing) + " GAME.NEW failed: " + ReasonOf(error) + "\n";
}

// The folder as given on the command line (each -C from the one before)
// and as the system resolves it.
std::string FolderGiven(const CommandRequest& request) {
  std::filesystem::path given;
  for (const std::string& folder : request.folders) {
    given /= std::filesystem::path(std::u8string(folder.begin(), folder.end()));
  }
  const std::u8string text = given.u8string();
  return text.empty() ? std::string(".") : std::string(text.begin(), text.end());
}

std::string JsonHead(const CommandRequest& request, std::string_view file) {
  return "{\n  \"format\": 1,\n  \"folder\": {\"given\": " + JsonString(FolderGiven(request)) +
         ", \"resolved\": " + JsonString(CurrentFolderText()) + "},\n  \"file\": " + JsonString(file) + ",\n";
}

// The writes a command makes were made to the file still at the name, or
// the command says they went astray.
bool StillTheFile(const TargetFile& file, ScriptOutcome& outcome) {
  if (file.StillAtItsName()) return true;
  outcome.err += "gearflip: the settings went to a file that was replaced or removed meanwhile: GAME.NEW in " +
                 Printable(CurrentFolderText()) + " is not the file written, and does not hold them\n";
  outcome.status = 1;
  return false;
}

std::string OptionName(Option option) {
  return KeyName(option) + " (" + OptionDescription(option) + ")";
}

// The file opened for a command, or the refusal in `outcome`.
bool Open(TargetFile& file, ScriptOutcome& outcome, FileVerdict* verdict_out = nullptr, bool for_writing = true) {
  const FileVerdict verdict = OpenGameFile(file, for_writing);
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
  // Read only: reading needs no right to write, and a writer's action is
  // waited for, so that what is read is whole.
  FileVerdict verdict;
  if (!Open(file, outcome, &verdict, false)) return;
  try {
    file.Lock();
    const StatusBoard board = ReadStatus(file);
    file.Unlock();
    outcome.out += request.json ? JsonHead(request, verdict.entry) + StatusJsonBody(board) : StatusText(board);
  } catch (const BasicError& error) {
    outcome.err += FailureText(error, "reading");
    outcome.status = 1;
  }
}

// Settings as a script wrote them, for a report of what was made.
std::string SettingWord(const Setting& s) {
  if (s.option == Option::Players) return KeyName(s.option) + "=" + std::to_string(s.players);
  return KeyName(s.option) + (s.on ? "=on" : "=off");
}

std::string Words(const std::vector<Setting>& settings, std::size_t from, std::size_t to) {
  std::string words;
  for (std::size_t k = from; k < to; ++k) words += (words.empty() ? "" : " ") + SettingWord(settings[k]);
  return words;
}

// How many sites hold a byte the menu knows.
std::size_t KnownSites(const SiteBytes& sites) {
  std::size_t known = 0;
  for (std::size_t i = 0; i < kSiteCount; ++i) if (IsKnownByte(i, sites[i])) ++known;
  return known;
}

// Whether most sites hold bytes the menu never writes: another build, or
// not the game at all, where a restore would only write into it.
bool LooksLikeAnotherBuild(std::size_t known_sites) { return known_sites * 2 < kSiteCount; }

void RunSet(const CommandRequest& request, ScriptOutcome& outcome) {
  TargetFile file;
  if (!Open(file, outcome)) return;
  const std::vector<Setting>& settings = request.settings;
  std::size_t done = 0;          // settings made as a whole
  std::size_t writes_before = 0; // of the setting under way
  try {
    // The status is read, the plan made and the bytes written under the one
    // lock, so that another Gearflip's action lands before or after this
    // one, never inside it, and each sees the other's result.
    file.Lock();
    // Every named option is looked at before anything is written: an
    // unknown one refuses the whole request, so that a script gets all of
    // its settings or none.
    StatusBoard board = ReadStatus(file);
    SiteBytes sites = ReadAllSites(file);
    const bool foreign_build = LooksLikeAnotherBuild(KnownSites(sites));
    for (const Setting& s : settings) {
      const Option option = s.option;
      if (board[option] != OptionStatus::kUnrecognised) continue;
      outcome.err += "gearflip: option " + OptionName(option) + " holds bytes Gearflip does not know, and is left alone";
      outcome.err += foreign_build ? "\n" : "; --restore sets every option back to the game's own\n";
      outcome.status = 1;
    }
    if (outcome.status != 0) {
      if (foreign_build) {
        outcome.err += "gearflip: warning: GAME.NEW looks like another build: most of its sites hold bytes the menu"
                       " never writes (see --check)\n";
      }
      outcome.err += "gearflip: nothing was written\n";
      return;
    }
    for (; done < settings.size(); ++done) {
      const Setting& s = settings[done];
      if (signals::BreakPending()) {
        outcome.err += "gearflip: interrupted before " + KeyName(s.option) +
                       (done == 0 ? std::string("; nothing was written\n") : "; the settings before it are made\n");
        outcome.status = 130;
        return;
      }
      // Each setting decides from the file as it is now, as each of the
      // menu's actions does from its own cycle: S and R share their bytes.
      // The first finds it as read above, under the same lock.
      if (done > 0) {
        board = ReadStatus(file);
        sites = ReadAllSites(file);
      }
      const Option option = s.option;
      if (board[option] == OptionStatus::kUnrecognised) {
        outcome.err += "gearflip: option " + OptionName(option) + " changed under us and is left alone\n";
        outcome.status = 1;
        return;
      }
      writes_before = file.WritesMade();
      SiteBuffers buffers{};
      WriteAsAWhole(s.option == Option::Players ? PlanPlayerCount(s.players, board, sites)
                                                : PlanSwitch(s.option, s.on, board, sites),
                    buffers, file);
    }
  } catch (const BasicError& error) {
    outcome.err += FailureText(error, "writing");
    outcome.status = 1;
    if (error.where == "LOCK") return;
    if (done > 0) outcome.err += "gearflip: made: " + Words(settings, 0, done) + "\n";
    if (done < settings.size()) {
      const Setting& s = settings[done];
      const std::size_t landed = file.WritesMade() - writes_before;
      if (landed > 0) {
        outcome.err += "gearflip: " + OptionName(s.option) + " is left mixed: " + std::to_string(landed) +
                       (landed == 1 ? " byte" : " bytes") + " of it written; --set " + SettingWord(s) +
                       " or --restore makes it whole\n";
        if (done + 1 < settings.size()) outcome.err += "gearflip: not made: " + Words(settings, done + 1, settings.size()) + "\n";
      } else {
        outcome.err += "gearflip: not made: " + Words(settings, done, settings.size()) + "\n";
      }
    }
    return;
  }
  if (!StillTheFile(file, outcome)) return;
  file.Close();
  ReportStatus(request, outcome);
}

void RunRestore(const CommandRequest& request, ScriptOutcome& outcome) {
  TargetFile file;
  if (!Open(file, outcome)) return;
  try {
    file.Lock();
    if (signals::BreakPending()) {
      outcome.err += "gearflip: interrupted; nothing was written\n";
      outcome.status = 130;
      return;
    }
    SiteBuffers buffers{};
    WriteAsAWhole(PlanRestore(), buffers, file);
  } catch (const BasicError& error) {
    outcome.err += FailureText(error, "writing");
    outcome.status = 1;
    if (error.where != "LOCK" && file.WritesMade() > 0) {
      outcome.err += "gearflip: the restore stopped after " + std::to_string(file.WritesMade()) + " of " +
                     std::to_string(kSiteCount) + " sites; the options of the rest are left as they were, and one"
                     " may be left mixed; --restore again makes every one whole\n";
    }
    return;
  }
  if (!StillTheFile(file, outcome)) return;
  file.Close();
  ReportStatus(request, outcome);
}

// What --check finds of one option's sites.
struct OptionCheck {
  std::string name;           // "F", "players", "S and R"
  std::string key;            // as in JSON: "F", "players", "S/R"
  std::vector<std::pair<std::string, std::uint8_t>> foreign;  // site id and byte
  bool unknown_pair = false;  // bytes known one by one, not as a pair the menu writes
  std::size_t on = 0;         // sites at their enabled byte
  std::size_t sites = 0;
  bool Mixed() const { return foreign.empty() && sites > 2 && on != 0 && on != sites; }
};

std::vector<OptionCheck> CheckOptions(const StatusBoard& board, const SiteBytes& sites) {
  std::vector<OptionCheck> checks;
  for (const OptionEntry& entry : kOptions) {
    const Option option = entry.option;
    if (option == Option::R) continue;  // told with S: the two share their sites
    std::span<const PatchSite> own = SitesOf(option);
    OptionCheck c;
    c.name = option == Option::S ? std::string("S and R") : KeyName(option);
    c.key = option == Option::S ? std::string("S/R") : KeyName(option);
    c.sites = own.size();
    for (const PatchSite& site : own) {
      const auto i = static_cast<std::size_t>(&site - kSiteTable.data());
      if (!IsKnownByte(i, sites[i])) {
        c.foreign.emplace_back(std::string(site.id), sites[i]);
      } else if (sites[i] == site.enabled_byte && site.enabled_byte != site.default_byte) {
        ++c.on;
      }
    }
    c.unknown_pair = c.foreign.empty() && board[option] == OptionStatus::kUnrecognised;
    checks.push_back(std::move(c));
  }
  return checks;
}

void RunCheck(const CommandRequest& request, ScriptOutcome& outcome) {
  TargetFile file;
  FileVerdict verdict;
  std::string& out = outcome.out;
  if (!Open(file, outcome, &verdict)) {
    if (request.json) {
      std::string why = RefusalText(verdict);
      if (why.rfind("gearflip: ", 0) == 0) why.erase(0, 10);
      while (!why.empty() && why.back() == '\n') why.pop_back();
      out += JsonHead(request, verdict.entry.empty() ? std::string(kGameFileName) : verdict.entry) +
             "  \"accepted\": false,\n  \"refusal\": " + JsonString(why) + "\n}\n";
    }
    return;
  }
  StatusBoard board;
  SiteBytes sites{};
  try {
    file.Lock();
    board = ReadStatus(file);
    sites = ReadAllSites(file);
    file.Unlock();
  } catch (const BasicError& error) {
    outcome.err += FailureText(error, "reading");
    outcome.status = 1;
    return;
  }
  const std::size_t known = KnownSites(sites);
  const bool another_build = LooksLikeAnotherBuild(known);
  const std::vector<OptionCheck> checks = CheckOptions(board, sites);
  // Only a byte the menu knows at every site passes: that much is all that
  // is looked at, so it is evidence of the build, never proof.
  outcome.status = known == kSiteCount ? 0 : 1;

  if (request.json) {
    out += JsonHead(request, verdict.entry);
    out += "  \"accepted\": true,\n  \"length\": " + std::to_string(verdict.length) + ",\n";
    out += "  \"sites\": {\"known\": " + std::to_string(known) + ", \"total\": " + std::to_string(kSiteCount) + "},\n";
    out += std::string("  \"another-build\": ") + (another_build ? "true" : "false") + ",\n  \"options\": [\n";
    for (std::size_t k = 0; k < checks.size(); ++k) {
      const OptionCheck& c = checks[k];
      const char* verdict_word = !c.foreign.empty() ? "foreign" : c.unknown_pair ? "unknown-pair" : c.Mixed() ? "mixed" : "whole";
      out += "    {\"key\": " + JsonString(c.key) + ", \"sites\": " + std::to_string(c.sites) +
             ", \"on\": " + std::to_string(c.on) + ", \"verdict\": " + JsonString(verdict_word) + ", \"foreign\": [";
      for (std::size_t f = 0; f < c.foreign.size(); ++f) {
        out += (f == 0 ? "" : ", ") + std::string("{\"site\": ") + JsonString(c.foreign[f].first) +
               ", \"byte\": " + std::to_string(c.foreign[f].second) + "}";
      }
      out += k + 1 < checks.size() ? "]},\n" : "]}\n";
    }
    out += "  ]\n}\n";
    return;
  }

  out += Printable(verdict.entry) + ": accepted, " + Grouped(verdict.length) +
         " bytes, open for reading and writing";
  if (verdict.case_variant) out += " (it stands for GAME.NEW, as on the game's own platform)";
  out += "\n";
  out += std::to_string(known) + " of " + std::to_string(kSiteCount) +
         " sites hold bytes the menu knows; the rest of the file is not checked\n";
  if (another_build) {
    out += "warning: the file looks like another build, or not the game at all: most sites hold bytes the menu"
           " never writes, and setting or restoring options would only write into it\n";
  }
  for (const OptionCheck& c : checks) {
    if (!c.foreign.empty()) {
      std::string list;
      for (const auto& [id, byte] : c.foreign) list += (list.empty() ? "" : ", ") + id + " holds " + Hex(byte);
      out += c.name + ": foreign bytes: " + list + "\n";
    } else if (c.unknown_pair) {
      out += c.name + ": its bytes are known one by one, but not as a pair the menu writes\n";
    } else if (c.Mixed()) {
      out += c.name + ": " + std::to_string(c.on) + " of " + std::to_string(c.sites) + " sites on, the rest off; --set " +
             c.name + "=on or =off makes them one\n";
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

std::string StatusJsonBody(const StatusBoard& board) {
  std::string json = "  \"options\": [\n";
  for (std::size_t k = 0; k < kOptions.size(); ++k) {
    const Option option = kOptions[k].option;
    json += "    {\"key\": " + JsonString(KeyName(option)) + ", \"status\": " +
            JsonString(StatusWord(board[option])) + ", \"text\": " + JsonString(OptionDescription(option)) + "}";
    json += k + 1 < kOptions.size() ? ",\n" : "\n";
  }
  json += "  ],\n  \"counts\": {\"player-count\": " +
          (board.current_players.empty() ? std::string("null") : board.current_players);
  json += ", \"unit-count\": " + (board.current_units.empty() ? std::string("null") : board.current_units) + "}\n}\n";
  return json;
}

ScriptOutcome RunScriptCommand(const CommandRequest& request) {
  ScriptOutcome outcome;
  try {
    switch (request.action) {
      case CommandLineAction::Status: ReportStatus(request, outcome); break;
      case CommandLineAction::Set: RunSet(request, outcome); break;
      case CommandLineAction::Restore: RunRestore(request, outcome); break;
      case CommandLineAction::Check: RunCheck(request, outcome); break;
      default: break;
    }
  } catch (const BreakKey&) {
    // Only the wait for the lock gives way to the break key: what was made
    // before it is reported above.
    outcome.err += "gearflip: interrupted while another Gearflip was changing GAME.NEW\n";
    outcome.status = 130;
  }
  return outcome;
}

}  // namespace gearflip
