// SPDX-License-Identifier: MIT
// Which folder entry is the game file, judged over listings written out here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patch/game_file_finder.h"

namespace gearflip {
namespace {

// Feeds FindGameFile hand-written folder listings and checks which entries it keeps, which one it
// chooses and what fate it gives the others. Three small builders set the folder and hidden flags
// of an entry, and one test runs each listing through the same checks, so a new situation needs
// only a new row. No real folder is read.
FolderEntry File(std::string name) { return {std::move(name), false, false}; }
FolderEntry Hidden(std::string name) { return {std::move(name), false, true}; }
FolderEntry Folder(std::string name) { return {std::move(name), true, false}; }

TEST(FindGameFile, TheExactNameWinsInAnyOrderAndHiddenEntriesAreNeverChosen) {
  struct Case {
    const char* name;
    std::vector<FolderEntry> listing;
    std::vector<std::string> found;  // the entries kept, in folder order
    const char* chosen;              // nullptr: none
    bool only_hidden;
  };
  // In the row with a hidden exact name both entries are kept in found, but game.new is chosen:
  // being visible counts before exact spelling.
  const Case cases[] = {
      {"nothing there", {}, {}, nullptr, false},
      {"other names only", {File("GAME.OLD"), File("GAME.NE"), File("GAME.NEW.BAK"), File("XGAME.NEW")}, {}, nullptr,
       false},
      {"the plain file", {File("A.TXT"), File("GAME.NEW"), File("B")}, {"GAME.NEW"}, "GAME.NEW", false},
      {"a case variant alone", {File("game.New")}, {"game.New"}, "game.New", false},
      {"exact after a variant", {File("game.new"), File("GAME.NEW")}, {"game.new", "GAME.NEW"}, "GAME.NEW", false},
      {"exact before a variant", {File("GAME.NEW"), File("Game.New")}, {"GAME.NEW", "Game.New"}, "GAME.NEW", false},
      {"two variants: the first", {File("Game.New"), File("game.new")}, {"Game.New", "game.new"}, "Game.New", false},
      {"a folder is an entry too", {Folder("GAME.NEW")}, {"GAME.NEW"}, "GAME.NEW", false},
      {"hidden exact, visible variant", {Hidden("GAME.NEW"), File("game.new")}, {"GAME.NEW", "game.new"}, "game.new",
       false},
      {"only hidden", {Hidden("GAME.NEW"), Hidden("game.new"), File("GAME.OLD")}, {"GAME.NEW", "game.new"}, nullptr,
       true},
      {"letters beyond ASCII are not folded", {File("GAME.NE\xC3\x9F"), File("G\xC3\x84ME.NEW")}, {}, nullptr, false},
  };
  for (const Case& c : cases) {
    const GameFileFinding f = FindGameFile(c.listing);
    std::vector<std::string> names;
    for (const FoundEntry& e : f.entries) names.push_back(e.entry.name);
    EXPECT_EQ(names, c.found) << c.name;
    // A fatal check, because the code below reads the chosen name and needs one to exist.
    ASSERT_EQ(f.Found(), c.chosen != nullptr) << c.name;
    EXPECT_EQ(f.OnlyHidden(), c.only_hidden) << c.name;
    if (c.chosen == nullptr) continue;
    EXPECT_EQ(f.ChosenName(), c.chosen) << c.name;
    // Why each of the others was passed over.
    for (const FoundEntry& e : f.entries) {
      // Hidden is tested before spelling, so a hidden GAME.NEW expects kHidden while a visible
      // game.new beside GAME.NEW expects kCaseVariant. Comparing by name is enough as long as no
      // listing holds the same name twice.
      const EntryFate want = e.entry.name == c.chosen ? EntryFate::kChosen
                             : e.entry.hidden_or_system ? EntryFate::kHidden
                                                        : EntryFate::kCaseVariant;
      EXPECT_EQ(e.fate, want) << c.name << ": " << e.entry.name;
    }
  }
}

}  // namespace
}  // namespace gearflip
