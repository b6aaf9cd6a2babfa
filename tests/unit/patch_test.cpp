// SPDX-License-Identifier: MIT
// The site table, status evaluation and the write plans, as pure functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <stdexcept>
#include <vector>
#include <set>
#include <string>

#include "patch/site_table.h"
#include "patch/status.h"
#include "patch/toggles.h"
#include "support/site_facts.h"

namespace gearflip {
namespace {

// Checks the program's site table, status evaluation and write plans against kSiteFacts, entirely
// in memory. Two byte images are used: ProbeBytes holds one byte per probe site in probe order and
// is what EvaluateStatus takes, while SiteBytes holds one byte per site in the record's order and
// is what Apply changes. A toggle test evaluates the image, asks PlanToggle for a plan, applies it
// and evaluates again. The lookup helpers throw on a site they cannot find, so a mismatch fails
// the test.
constexpr OptionStatus kOn = OptionStatus::kEnabled;
constexpr OptionStatus kOff = OptionStatus::kDisabled;
constexpr OptionStatus kUnknown = OptionStatus::kUnrecognised;

// Everything a test expects of the sites comes from the independent record
// of the game build, never from the program's own table.
using test::kSiteFacts;
using test::SiteFact;

// The record's own count, kept apart from kSiteCount so that the first test can compare the two
// tables' sizes.
constexpr std::size_t kFactCount = std::size(kSiteFacts);

// A linear search by id. It throws on a mistyped id, so a test cannot quietly go on with the wrong
// site.
std::size_t FactIndex(std::string_view id) {
  for (std::size_t i = 0; i < kFactCount; ++i) {
    if (id == kSiteFacts[i].id) return i;
  }
  throw std::out_of_range("no such site in the record");
}

// The way back from a position to the record's index. Apply sends each write through it, so a
// position the record does not know stops the test instead of changing some other byte.
std::size_t FactAtPosition(std::int32_t position) {
  for (std::size_t i = 0; i < kFactCount; ++i) {
    if (kSiteFacts[i].position == position) return i;
  }
  throw std::out_of_range("the program writes a position the game build has no site at");
}

// The record's probe sites in its table order, which is the probe order.
std::vector<std::size_t> ProbeFacts() {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < kFactCount; ++i) {
    if (kSiteFacts[i].probe) out.push_back(i);
  }
  return out;
}

// Sets each probe to its site's off byte. It relies on the record having kProbeCount probe sites,
// which the first SiteTable test checks.
ProbeBytes ShippedProbes() {
  ProbeBytes p{};
  const std::vector<std::size_t> probes = ProbeFacts();
  for (std::size_t k = 0; k < kProbeCount; ++k) p[k] = kSiteFacts[probes[k]].off;
  return p;
}

// "A" + std::to_string(k) draws a false -Wrestrict from g++ 12 at -O3.
std::string SiteId(char letter, int number) {
  std::string id(1, letter);
  id += std::to_string(number);
  return id;
}

// Goes from the id to the record's index and from there to the place among the probes: LAN2 is the
// fifth probe, so its byte is p[4]. An id that exists but is no probe, such as F2, throws as well.
void SetProbe(ProbeBytes& p, std::string_view id, std::uint8_t byte) {
  const std::vector<std::size_t> probes = ProbeFacts();
  const auto place = std::find(probes.begin(), probes.end(), FactIndex(id));
  if (place == probes.end()) throw std::out_of_range("not a probe site");
  p[static_cast<std::size_t>(place - probes.begin())] = byte;
}

// A byte image of the 50 sites in the record's order, for applying plans
// without a file. A plan names the program's sites; each write lands where
// the record says that site's position is.
using SiteBytes = std::array<std::uint8_t, kFactCount>;
SiteBytes ShippedSites() {
  SiteBytes b{};
  for (std::size_t i = 0; i < kFactCount; ++i) b[i] = kSiteFacts[i].off;
  return b;
}
std::int32_t PositionOf(const SiteWrite& w) { return kSiteTable[w.site].position; }
// Applies the writes in plan order. Each goes from the program's index to its position and on to
// the record's index, so the two tables need not be in the same order for this to work.
void Apply(const WritePlan& plan, SiteBytes& b) {
  for (std::size_t k = 0; k < plan.count; ++k) b[FactAtPosition(PositionOf(plan.writes[k]))] = plan.writes[k].byte;
}
// Picks only the probe sites out of the full image, so the other bytes cannot influence the
// status; tests that care about those compare the image itself.
StatusBoard Evaluate(const SiteBytes& b) {
  ProbeBytes p{};
  const std::vector<std::size_t> probes = ProbeFacts();
  for (std::size_t k = 0; k < kProbeCount; ++k) p[k] = b[probes[k]];
  return EvaluateStatus(p);
}
std::size_t SiteIndex(std::string_view id) { return FactIndex(id); }

// The program's table against the record, entry by entry: a slip on either
// side shows here, in the fast suite.
TEST(SiteTable, MatchesTheGameBuildsRecordEntryByEntry) {
  // Fatal, because the loop below indexes both tables with the same i.
  ASSERT_EQ(kSiteTable.size(), kFactCount);
  int place = 0;
  for (std::size_t i = 0; i < kFactCount; ++i) {
    const PatchSite& site = kSiteTable[i];
    const SiteFact& fact = kSiteFacts[i];
    EXPECT_EQ(site.id, fact.id) << "entry " << i;
    EXPECT_EQ(site.owner, fact.owner) << fact.id;
    EXPECT_EQ(site.position, fact.position) << fact.id;
    EXPECT_EQ(site.default_byte, fact.off) << fact.id;
    // Where the record's on byte is 0, the enabled byte is left out of the comparison.
    if (fact.on != 0) {
      EXPECT_EQ(site.enabled_byte, fact.on) << fact.id;
    }
    // Probe sites are numbered from 1 in table order and the others carry 0. place ends as the
    // number of probes, which is checked after the loop.
    EXPECT_EQ(site.probe_place, fact.probe ? ++place : 0) << fact.id;
  }
  EXPECT_EQ(place, static_cast<int>(kProbeCount));
}

TEST(SiteTable, ViewsGiveTheSitesOfEachKeyInTableOrder) {
  // Keys that share sites see the same ones: 2 and 6 both start at LAN1, S and R both at SR1.
  std::map<char, std::string> expect = {{'F', "F1"}, {'L', "L1"}, {'2', "LAN1"}, {'6', "LAN1"},
                                        {'S', "SR1"}, {'R', "SR1"}, {'A', "A1"},  {'G', "G1"}, {'I', "I1"}};
  for (const auto& [key, first] : expect) EXPECT_EQ(SitesOfKey(key).front().id, first) << key;
  EXPECT_EQ(SitesOfKey('F').size(), 15u);
  EXPECT_EQ(SitesOfKey('F').back().id, "F15");
  EXPECT_EQ(SitesOfKey('A').size(), 7u);
  EXPECT_EQ(SitesOfKey('G').size(), 12u);
  EXPECT_EQ(SitesOfKey('3').size(), 2u);
  EXPECT_EQ(SitesOfKey('R').back().id, "SR2");
  EXPECT_TRUE(SitesOfKey('D').empty());
  std::size_t total = 0;
  // One key per group of sites: 2 stands for all the digits and S for R as well. Adding 3, 5, 6 or
  // R would count shared sites twice and overshoot the total.
  for (char key : std::string("FLN2VPMBTCUOESAGI")) total += SitesOfKey(key).size();
  EXPECT_EQ(total, kSiteCount) << "every site has exactly one owner";
}

TEST(SiteTable, ProbeOrderAndTheRunsOfConsecutivePositions) {
  const char* order[] = {"F1", "L1", "N1", "LAN1", "LAN2", "V1", "P1", "M1", "B1", "T1",
                         "C1", "U1", "O1", "E1", "SR1", "SR2", "A1", "G1", "I1"};
  for (std::size_t k = 0; k < kProbeCount; ++k) EXPECT_EQ(kSiteTable[kProbeSites[k]].id, order[k]);
  EXPECT_EQ(SiteById("F1").position - 1, 0x89055);
  EXPECT_EQ(SiteById("I1").position - 1, 0x11CD0C);
  // A1 to A7 sit at 921854 to 921860 without a gap. The G sites form two such runs of six, G1 to
  // G6 from 928531 and G7 to G12 from 928562.
  for (int k = 1; k <= 7; ++k) EXPECT_EQ(SiteById(SiteId('A', k)).position, 921853 + k);
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(SiteById(SiteId('G', k)).position, 928530 + k);
    EXPECT_EQ(SiteById(SiteId('G', k + 6)).position, 928561 + k);
  }
}

TEST(EvaluateStatus, TheShippedFileIsDisabledEverywhereWithFourPlayersAndTwelveUnits) {
  const StatusBoard b = EvaluateStatus(ShippedProbes());
  for (OptionStatus s : b.status) EXPECT_EQ(s, kOff);
  EXPECT_EQ(b.current_players, "4");
  EXPECT_EQ(b.current_units, "12");
}

TEST(EvaluateStatus, SingleSiteOptionsReadTheirFirstSiteOnly) {
  struct Case {
    const char* site;
    std::uint8_t byte;
    Option option;
    OptionStatus want;
  };
  // Rows with an unrecognised result use a byte that is neither the shipped nor the enabled one,
  // for example 0x81 beside the enabled 0x80 of F1.
  const Case cases[] = {
      {"F1", 0x80, Option::F, kOn}, {"F1", 0x81, Option::F, kUnknown}, {"L1", 0xEB, Option::L, kOn},
      {"L1", 0x3C, Option::L, kUnknown}, {"N1", 0x3C, Option::N, kOn}, {"V1", 0x3C, Option::V, kOn},
      {"V1", 0x00, Option::V, kUnknown}, {"E1", 0x3C, Option::E, kOn}, {"A1", 0x90, Option::A, kOn},
      {"G1", 0x90, Option::G, kOn},    {"G1", 0x50, Option::G, kUnknown}, {"I1", 0x32, Option::I, kOn},
      {"I1", 13, Option::I, kUnknown},
  };
  for (const Case& c : cases) {
    ProbeBytes p = ShippedProbes();
    SetProbe(p, c.site, c.byte);
    const StatusBoard b = EvaluateStatus(p);
    EXPECT_EQ(b[c.option], c.want) << c.site << "=" << int(c.byte);
    // Only one probe differs from the shipped bytes, so each other option has to read disabled
    // still.
    for (std::size_t o = 0; o < kOptionCount; ++o) {
      if (static_cast<Option>(o) != c.option) {
        EXPECT_EQ(b.status[o], kOff) << "only " << c.site << "'s option moves";
      }
    }
  }
  ProbeBytes p = ShippedProbes();
  // The byte at I1 is the unit limit itself: 0x32 is 50, hence the text "50". 13 is neither 12 nor
  // 50, so the option is unrecognised and the text is empty, not "13".
  SetProbe(p, "I1", 0x32);
  EXPECT_EQ(EvaluateStatus(p).current_units, "50");
  SetProbe(p, "I1", 13);
  EXPECT_EQ(EvaluateStatus(p).current_units, "");
}

TEST(EvaluateStatus, PlayerCountPairs) {
  struct Case {
    std::uint8_t lan1, lan2;
    OptionStatus want;
    const char* count;
  };
  // With LAN1 at 60 the byte at LAN2 is the player count, and 2, 3, 5 and 6 are accepted. Four
  // players is the shipped state and is known only as 117,6, so 60,4 is unrecognised although its
  // count looks plausible.
  const Case cases[] = {
      {60, 2, kOn, "2"},       {60, 3, kOn, "3"},       {117, 6, kOff, "4"},     {60, 5, kOn, "5"},
      {60, 6, kOn, "6"},       {60, 4, kUnknown, ""},   {117, 2, kUnknown, ""},  {117, 4, kUnknown, ""},
      {60, 0, kUnknown, ""},   {0, 6, kUnknown, ""},    {117, 5, kUnknown, ""},
  };
  for (const Case& c : cases) {
    ProbeBytes p = ShippedProbes();
    SetProbe(p, "LAN1", c.lan1);
    SetProbe(p, "LAN2", c.lan2);
    const StatusBoard b = EvaluateStatus(p);
    EXPECT_EQ(b[Option::Players], c.want) << int(c.lan1) << "," << int(c.lan2);
    EXPECT_EQ(b.current_players, c.count) << int(c.lan1) << "," << int(c.lan2);
  }
}

TEST(EvaluateStatus, ScrollRemixPairs) {
  struct Case {
    std::uint8_t sr1, sr2;
    OptionStatus s, r;
  };
  // S and R are read from the same two bytes. 60,10 means both, 60,8 only S, 60,2 only R and 117,8
  // neither. Any other pair listed here makes both options unrecognised together, since neither
  // can be read without the other.
  const Case cases[] = {
      {60, 10, kOn, kOn},          {117, 8, kOff, kOff},        {60, 8, kOn, kOff},
      {60, 2, kOff, kOn},          {117, 2, kUnknown, kUnknown}, {117, 10, kUnknown, kUnknown},
      {60, 0, kUnknown, kUnknown}, {0, 8, kUnknown, kUnknown},
  };
  for (const Case& c : cases) {
    ProbeBytes p = ShippedProbes();
    SetProbe(p, "SR1", c.sr1);
    SetProbe(p, "SR2", c.sr2);
    const StatusBoard b = EvaluateStatus(p);
    EXPECT_EQ(b[Option::S], c.s) << int(c.sr1) << "," << int(c.sr2);
    EXPECT_EQ(b[Option::R], c.r) << int(c.sr1) << "," << int(c.sr2);
  }
}

// Every key, from Disabled and from Enabled, lands in its flipped and
// recognised state, and moves no other option.
TEST(Toggles, EveryKeyFlipsItsOptionAndNothingElse) {
  for (char key : std::string("FLN2356VPMBTCUOESRAGI")) {
    // Each key starts from fresh shipped bytes, so a failure for one key does not spill over into
    // the next.
    SiteBytes bytes = ShippedSites();
    const Option option = *OptionOfKey(key);
    // The plan depends on the board it is given, so the board has to be evaluated from the same
    // bytes the plan is then applied to.
    Apply(PlanToggle(key, Evaluate(bytes)), bytes);
    StatusBoard on = Evaluate(bytes);
    EXPECT_EQ(on[option], kOn) << key;
    for (std::size_t o = 0; o < kOptionCount; ++o) {
      if (static_cast<Option>(o) != option) {
        EXPECT_EQ(on.status[o], kOff) << key << " moved option " << o;
      }
    }
    Apply(PlanToggle(key, on), bytes);
    EXPECT_EQ(Evaluate(bytes)[option], kOff) << key;
    // Stronger than reading disabled, because it covers the non-probe sites too. For key 2 it
    // means LAN2 returns from 2 to 6 as LAN1 returns to 117.
    EXPECT_EQ(bytes, ShippedSites()) << key << " on then off is the shipped bytes again";
  }
}

TEST(Toggles, MultiSiteOptionsWriteEverySiteInTableOrder) {
  const WritePlan f = PlanToggle('F', EvaluateStatus(ShippedProbes()));
  ASSERT_EQ(f.count, 15u);
  // The enabled bytes of F1 to F15, written out here rather than taken from the record: on[0] is
  // F1's 128, which is 0x80, and on[14] is F15's 144.
  const std::uint8_t on[15] = {128, 13, 235, 235, 9, 54, 235, 9, 235, 52, 144, 144, 144, 144, 144};
  for (std::size_t k = 0; k < 15; ++k) {
    EXPECT_EQ(PositionOf(f.writes[k]), test::Fact(SiteId('F', static_cast<int>(k) + 1)).position);
    EXPECT_EQ(f.writes[k].byte, on[k]);
  }
  // F1 at 128 with the rest still shipped counts as on, and F writes all 15 defaults.
  SiteBytes bytes = ShippedSites();
  bytes[SiteIndex("F1")] = 128;
  Apply(PlanToggle('F', Evaluate(bytes)), bytes);
  EXPECT_EQ(bytes, ShippedSites());
  EXPECT_EQ(PlanToggle('G', EvaluateStatus(ShippedProbes())).count, 12u);
  EXPECT_EQ(PlanToggle('A', EvaluateStatus(ShippedProbes())).count, 7u);
}

// Each option of the general rule, from the shipped state and back: the
// record's enabled bytes, then its shipped bytes, at the record's positions
// of that option's sites and in their order.
TEST(Toggles, EachOptionWritesTheRecordsBytesAtTheRecordsPositions) {
  // The digits, S and R are left out: the bytes they write depend on the current pair, not on one
  // fixed on and off byte per site. They have tests of their own below.
  for (char key : std::string("FLNVPMBTCUOEAGI")) {
    std::vector<const SiteFact*> sites;
    for (const SiteFact& f : kSiteFacts) {
      if (f.owner == key) sites.push_back(&f);
    }
    SiteBytes bytes = ShippedSites();
    // The order matters. The first pass starts from the shipped bytes and turns the option on; the
    // Apply at its end is what makes the second plan a turning off.
    for (const bool turning_on : {true, false}) {
      const WritePlan plan = PlanToggle(key, Evaluate(bytes));
      ASSERT_EQ(plan.count, sites.size()) << key;
      for (std::size_t k = 0; k < plan.count; ++k) {
        EXPECT_EQ(PositionOf(plan.writes[k]), sites[k]->position) << key << " write " << k;
        EXPECT_EQ(plan.writes[k].byte, turning_on ? sites[k]->on : sites[k]->off) << sites[k]->id;
      }
      Apply(plan, bytes);
    }
  }
}

TEST(Toggles, PlayerCountWalk) {
  SiteBytes b = ShippedSites();
  // Captures b by reference, so each call reads the bytes as the last Apply left them. The walk
  // shows that going from two players to three takes two presses of 3: 60,2 to 117,6 to 60,3.
  auto pair = [&] { return std::pair<int, int>(b[SiteIndex("LAN1")], b[SiteIndex("LAN2")]); };
  Apply(PlanToggle('6', Evaluate(b)), b);
  EXPECT_EQ(pair(), (std::pair<int, int>(60, 6))) << "stock to six: only LAN1 changes";
  EXPECT_EQ(Evaluate(b).current_players, "6");
  Apply(PlanToggle('6', Evaluate(b)), b);
  EXPECT_EQ(pair(), (std::pair<int, int>(117, 6))) << "the current count's digit turns the group off";
  Apply(PlanToggle('2', Evaluate(b)), b);
  EXPECT_EQ(pair(), (std::pair<int, int>(60, 2)));
  Apply(PlanToggle('3', Evaluate(b)), b);
  EXPECT_EQ(pair(), (std::pair<int, int>(117, 6))) << "another count first goes back to four";
  EXPECT_EQ(Evaluate(b).current_players, "4");
  Apply(PlanToggle('3', Evaluate(b)), b);
  EXPECT_EQ(pair(), (std::pair<int, int>(60, 3)));
  EXPECT_EQ(Evaluate(b).current_players, "3");
}

TEST(Toggles, ScrollRemixChainsKeepTheOtherOption) {
  struct Case {
    std::uint8_t sr1, sr2;
    char key;
    std::uint8_t want1, want2;
  };
  // SR1 goes back to 117 only when the last of the two options is turned off, as in 60,8 with S.
  // Taking S away while R is on changes SR2 alone, 60,10 to 60,2, and turning R on beside S goes
  // from 60,8 to 60,10.
  const Case cases[] = {
      {60, 10, 'S', 60, 2},  {60, 8, 'S', 117, 8}, {117, 8, 'S', 60, 8},  {60, 2, 'S', 60, 10},
      {60, 10, 'R', 60, 8},  {60, 8, 'R', 60, 10}, {117, 8, 'R', 60, 2},  {60, 2, 'R', 117, 8},
  };
  for (const Case& c : cases) {
    SiteBytes b = ShippedSites();
    b[SiteIndex("SR1")] = c.sr1;
    b[SiteIndex("SR2")] = c.sr2;
    const StatusBoard before = Evaluate(b);
    Apply(PlanToggle(c.key, before), b);
    EXPECT_EQ(b[SiteIndex("SR1")], c.want1) << c.key << " from " << int(c.sr1) << "," << int(c.sr2);
    EXPECT_EQ(b[SiteIndex("SR2")], c.want2) << c.key << " from " << int(c.sr1) << "," << int(c.sr2);
    const StatusBoard after = Evaluate(b);
    // Both options live in the same two bytes, so a toggle of one is also checked for leaving the
    // other's status as it was.
    const Option turned = c.key == 'S' ? Option::S : Option::R;
    const Option kept = c.key == 'S' ? Option::R : Option::S;
    EXPECT_NE(after[turned], before[turned]);
    EXPECT_NE(after[turned], kUnknown);
    EXPECT_EQ(after[kept], before[kept]);
  }
}

TEST(Toggles, AnUnrecognisedOptionWritesNothing) {
  struct Case {
    const char* site;
    std::uint8_t byte;
    const char* keys;
  };
  const Case cases[] = {{"V1", 0x00, "V"}, {"LAN2", 4, "2356"}, {"SR1", 0x00, "SR"}, {"F1", 0x81, "F"}};
  for (const Case& c : cases) {
    ProbeBytes p = ShippedProbes();
    SetProbe(p, c.site, c.byte);
    // Makes the pair 60,4: an active group with a count that is not accepted. With LAN1 left at
    // 117 the case would be a different unrecognised pair.
    if (std::string(c.site) == "LAN2") SetProbe(p, "LAN1", 60);
    // Goes through the keys one character at a time, because keys that share sites must all
    // refuse: a zero count means there is nothing to write.
    for (const char* k = c.keys; *k; ++k) EXPECT_EQ(PlanToggle(*k, EvaluateStatus(p)).count, 0u) << *k;
  }
}

TEST(Restore, WritesAll50DefaultsInTableOrderWhateverTheStatus) {
  // The plan takes no board, so a restore still works from states in which the toggles write
  // nothing.
  const WritePlan plan = PlanRestore();
  ASSERT_EQ(plan.count, kSiteCount);
  for (std::size_t i = 0; i < kFactCount; ++i) {
    EXPECT_EQ(PositionOf(plan.writes[i]), kSiteFacts[i].position) << "write " << i;
    EXPECT_EQ(plan.writes[i].byte, kSiteFacts[i].off) << kSiteFacts[i].id;
  }
  SiteBytes b{};
  // Covers the non-probe sites as well, so a site the plan left out would keep 0x42 and show in
  // the final comparison with the shipped bytes.
  b.fill(0x42);  // every option unrecognised
  for (OptionStatus s : Evaluate(b).status) EXPECT_EQ(s, kUnknown);
  Apply(plan, b);
  EXPECT_EQ(b, ShippedSites());
}

}  // namespace
}  // namespace gearflip
