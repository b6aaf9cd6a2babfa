// SPDX-License-Identifier: MIT
// Bringing an option to a named state: only the sites that do not hold the
// state's bytes yet are written, and a shared pair is written in the order
// that keeps it readable in between. Bytes and positions come from the
// independent record of the game build.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "patch/settings.h"
#include "support/site_facts.h"

namespace gearflip {
namespace {

using test::kSiteFacts;

constexpr OptionStatus kOn = OptionStatus::kEnabled;
constexpr OptionStatus kOff = OptionStatus::kDisabled;
constexpr OptionStatus kUnknown = OptionStatus::kUnrecognised;

using Write = std::pair<std::string, int>;  // site id, byte
using Writes = std::vector<Write>;

const test::SiteFact& FactAt(std::int32_t position) {
  for (const test::SiteFact& f : kSiteFacts) {
    if (f.position == position) return f;
  }
  throw std::out_of_range("the program writes a position the game build has no site at");
}

// The 50 sites as the shipped file has them, changed at `changed`, laid out
// in the program's table order through each site's position.
SiteBytes Sites(const std::map<std::string, int>& changed = {}) {
  SiteBytes bytes{};
  for (std::size_t i = 0; i < kSiteCount; ++i) {
    const test::SiteFact& f = FactAt(kSiteTable[i].position);
    const auto c = changed.find(f.id);
    bytes[i] = static_cast<std::uint8_t>(c == changed.end() ? f.off : c->second);
  }
  return bytes;
}

Writes WritesOf(const WritePlan& plan) {
  Writes out;
  for (std::size_t k = 0; k < plan.count; ++k) {
    out.emplace_back(FactAt(kSiteTable[plan.writes[k].site].position).id, plan.writes[k].byte);
  }
  return out;
}

StatusBoard Board(OptionStatus all, std::map<Option, OptionStatus> differing = {}) {
  StatusBoard b;
  b.status.fill(all);
  for (const auto& [option, status] : differing) b[option] = status;
  return b;
}

TEST(PlanSwitch, WritesOnlyWhatIsNotThereYet) {
  struct Case {
    const char* name;
    Option option;
    bool on;
    std::map<std::string, int> file;
    std::map<Option, OptionStatus> board;  // the rest Disabled
    Writes want;
  };
  const Case cases[] = {
      {"V on from the shipped file", Option::V, true, {}, {}, {{"V1", 60}}},
      {"V on where it is on", Option::V, true, {{"V1", 60}}, {{Option::V, kOn}}, {}},
      {"V off where it is off", Option::V, false, {}, {}, {}},
      {"I on", Option::I, true, {}, {}, {{"I1", 50}}},
      // F1 decides the status; the other sites are put right whichever way.
      {"F on with only F1 to F3 on",
       Option::F,
       true,
       {{"F1", 128}, {"F2", 13}, {"F3", 235}},
       {{Option::F, kOn}},
       {{"F4", 235}, {"F5", 9}, {"F6", 54}, {"F7", 235}, {"F8", 9}, {"F9", 235}, {"F10", 52}, {"F11", 144},
        {"F12", 144}, {"F13", 144}, {"F14", 144}, {"F15", 144}}},
      {"F off with only F1 to F3 on", Option::F, false, {{"F1", 128}, {"F2", 13}, {"F3", 235}}, {{Option::F, kOn}},
       {{"F1", 246}, {"F2", 5}, {"F3", 116}}},
      {"A off with A1 off and A7 on", Option::A, false, {{"A7", 144}}, {}, {{"A7", 255}}},
      {"an unknown option is left alone", Option::V, true, {{"V1", 7}}, {{Option::V, kUnknown}}, {}},
      // S and R: one pair of bytes; the other option keeps its state.
      {"S on, both off", Option::S, true, {}, {}, {{"SR1", 60}}},
      {"S on where it is on", Option::S, true, {{"SR1", 60}}, {{Option::S, kOn}}, {}},
      {"R on with S on", Option::R, true, {{"SR1", 60}}, {{Option::S, kOn}}, {{"SR2", 10}}},
      {"S off with both on", Option::S, false, {{"SR1", 60}, {"SR2", 10}}, {{Option::S, kOn}, {Option::R, kOn}},
       {{"SR2", 2}}},
      {"S off, R off", Option::S, false, {{"SR1", 60}}, {{Option::S, kOn}}, {{"SR1", 117}}},
      {"R on, both off: the switch byte first", Option::R, true, {}, {}, {{"SR1", 60}, {"SR2", 2}}},
      {"R off, S off: the mode byte first", Option::R, false, {{"SR1", 60}, {"SR2", 2}}, {{Option::R, kOn}},
       {{"SR2", 8}, {"SR1", 117}}},
      {"S with R unknown", Option::S, true, {{"SR1", 60}, {"SR2", 0}},
       {{Option::S, kUnknown}, {Option::R, kUnknown}}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WritesOf(PlanSwitch(c.option, c.on, Board(kOff, c.board), Sites(c.file))), c.want) << c.name;
  }
}

// The pair is never left unreadable by a write cut short: going on, the
// switch byte first (the count it meets is the shipped 6, six players);
// going back to four, the count first (the switch still on reads it).
TEST(PlanPlayerCount, WritesThePairOfTheCountInTheOrderThatStaysReadable) {
  struct Case {
    int lan1, lan2;
    OptionStatus players;
    int count;
    Writes want;
  };
  const Case cases[] = {
      {117, 6, kOff, 3, {{"LAN1", 60}, {"LAN2", 3}}},
      {117, 6, kOff, 6, {{"LAN1", 60}}},
      {117, 6, kOff, 4, {}},
      {60, 3, kOn, 4, {{"LAN2", 6}, {"LAN1", 117}}},
      {60, 6, kOn, 4, {{"LAN1", 117}}},
      {60, 3, kOn, 5, {{"LAN2", 5}}},
      {60, 2, kOn, 2, {}},
      {60, 4, kUnknown, 3, {}},
      {117, 2, kUnknown, 4, {}},
  };
  for (const Case& c : cases) {
    const SiteBytes sites = Sites({{"LAN1", c.lan1}, {"LAN2", c.lan2}});
    EXPECT_EQ(WritesOf(PlanPlayerCount(c.count, Board(kOff, {{Option::Players, c.players}}), sites)), c.want)
        << "from " << c.lan1 << "," << c.lan2 << " to " << c.count;
  }
}

}  // namespace
}  // namespace gearflip
