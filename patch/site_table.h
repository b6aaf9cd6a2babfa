// SPDX-License-Identifier: MIT
// Everything Gearflip knows about the game file's contents: the 50 one-byte
// patch sites of "Korvane DOS Version 1.22p", each with the option that owns
// it, its byte as shipped and its byte while the option is on.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace gearflip {

constexpr std::int64_t kGameFileLength = 1'215'025;

struct PatchSite {
  std::string_view id;     // F1 .. F15, L1, N1, LAN1, LAN2, ...
  char owner;              // option key; '#' for the player-count group, '&' for the S/R pair
  std::int32_t position;   // 1-based: the byte at offset position - 1
  std::uint8_t default_byte;
  std::uint8_t enabled_byte;  // LAN2 and SR2: the group decides, see the toggles
  int probe_place;            // 1..19 in probe order, 0 when never read
};

// Owners of the two shared groups.
constexpr char kPlayersOwner = '#';
constexpr char kScrollRemixOwner = '&';

// Table order is ascending position order.
inline constexpr std::array<PatchSite, 50> kSiteTable = {{
    {"F1", 'F', 561238, 0xF6, 0x80, 1},
    {"F2", 'F', 561239, 0x05, 0x0D, 0},
    {"F3", 'F', 561245, 0x74, 0xEB, 0},
    {"F4", 'F', 563669, 0x75, 0xEB, 0},
    {"F5", 'F', 563670, 0x38, 0x09, 0},  // the new jump distance for F4
    {"F6", 'F', 563681, 0x2D, 0x36, 0},
    {"F7", 'F', 563692, 0x88, 0xEB, 0},
    {"F8", 'F', 563693, 0xF9, 0x09, 0},  // the jump distance for F7
    {"F9", 'F', 563744, 0x80, 0xEB, 0},
    {"F10", 'F', 563745, 0x0D, 0x34, 0},  // the jump distance for F9
    {"F11", 'F', 563746, 0x35, 0x90, 0},  // F11..F15: the rest of the jumped-over
    {"F12", 'F', 563747, 0x76, 0x90, 0},  // seven-byte instruction becomes no-ops
    {"F13", 'F', 563748, 0x01, 0x90, 0},
    {"F14", 'F', 563749, 0x00, 0x90, 0},
    {"F15", 'F', 563750, 0x01, 0x90, 0},
    {"L1", 'L', 563899, 0x75, 0xEB, 2},
    {"N1", 'N', 615474, 0x75, 0x3C, 3},
    {"LAN1", kPlayersOwner, 615539, 0x75, 0x3C, 4},
    {"LAN2", kPlayersOwner, 615547, 0x06, 0x06, 5},  // the player count itself
    {"V1", 'V', 615607, 0x75, 0x3C, 6},
    {"P1", 'P', 615672, 0x75, 0x3C, 7},
    {"M1", 'M', 615737, 0x75, 0x3C, 8},
    {"B1", 'B', 615802, 0x75, 0x3C, 9},
    {"T1", 'T', 615867, 0x75, 0x3C, 10},
    {"C1", 'C', 615932, 0x75, 0x3C, 11},
    {"U1", 'U', 615997, 0x75, 0x3C, 12},
    {"O1", 'O', 616065, 0x75, 0x3C, 13},
    {"E1", 'E', 616130, 0x75, 0x3C, 14},
    {"SR1", kScrollRemixOwner, 616195, 0x75, 0x3C, 15},
    {"SR2", kScrollRemixOwner, 616203, 0x08, 0x08, 16},  // 8 for S on plus 2 for R on
    {"A1", 'A', 921854, 0x50, 0x90, 17},  // A1..A7: two pushes and a call, as no-ops
    {"A2", 'A', 921855, 0x57, 0x90, 0},
    {"A3", 'A', 921856, 0xE8, 0x90, 0},
    {"A4", 'A', 921857, 0x68, 0x90, 0},
    {"A5", 'A', 921858, 0x2A, 0x90, 0},
    {"A6", 'A', 921859, 0xF9, 0x90, 0},
    {"A7", 'A', 921860, 0xFF, 0x90, 0},
    {"G1", 'G', 928531, 0x88, 0x90, 18},  // G1..G6 and G7..G12: two six-byte
    {"G2", 'G', 928532, 0x25, 0x90, 0},   // stores that mute the music, as no-ops
    {"G3", 'G', 928533, 0x2A, 0x90, 0},
    {"G4", 'G', 928534, 0x70, 0x90, 0},
    {"G5", 'G', 928535, 0x01, 0x90, 0},
    {"G6", 'G', 928536, 0x00, 0x90, 0},
    {"G7", 'G', 928562, 0x88, 0x90, 0},
    {"G8", 'G', 928563, 0x3D, 0x90, 0},
    {"G9", 'G', 928564, 0x2A, 0x90, 0},
    {"G10", 'G', 928565, 0x70, 0x90, 0},
    {"G11", 'G', 928566, 0x01, 0x90, 0},
    {"G12", 'G', 928567, 0x00, 0x90, 0},
    {"I1", 'I', 1166605, 0x0C, 0x32, 19},  // the unit limit: 12, or 50
}};

constexpr std::size_t kSiteCount = kSiteTable.size();
constexpr std::size_t kProbeCount = 19;

// Index of the site with `id` in table order.
constexpr std::size_t SiteIndex(std::string_view id) {
  for (std::size_t i = 0; i < kSiteCount; ++i) {
    if (kSiteTable[i].id == id) return i;
  }
  throw "no such patch site";  // a compile-time error wherever this is constexpr
}

constexpr const PatchSite& SiteById(std::string_view id) { return kSiteTable[SiteIndex(id)]; }

// The sites of one owner, in table order: a contiguous run, since each
// owner's sites sit together in the table. Empty for an owner of no site.
std::span<const PatchSite> SitesOfOwner(char owner);

// Table indices of the 19 probe sites, in probe order.
inline constexpr std::array<std::size_t, kProbeCount> kProbeSites = [] {
  std::array<std::size_t, kProbeCount> out{};
  for (std::size_t i = 0; i < kSiteCount; ++i) {
    if (kSiteTable[i].probe_place > 0) out[static_cast<std::size_t>(kSiteTable[i].probe_place - 1)] = i;
  }
  return out;
}();

namespace site_table_checks {
constexpr bool AscendingInsideFile() {
  for (std::size_t i = 0; i < kSiteCount; ++i) {
    if (kSiteTable[i].position < 1 || kSiteTable[i].position > kGameFileLength) return false;
    if (i > 0 && kSiteTable[i - 1].position >= kSiteTable[i].position) return false;
  }
  return true;
}
constexpr bool DefaultsDifferFromEnabled() {
  for (const PatchSite& s : kSiteTable) {
    const bool shared = s.id == "LAN2" || s.id == "SR2";
    if (!shared && s.default_byte == s.enabled_byte) return false;
  }
  return true;
}
constexpr bool ProbesInTableOrder() {
  int expected = 1;
  for (const PatchSite& s : kSiteTable) {
    if (s.probe_place != 0 && s.probe_place != expected++) return false;
  }
  return expected == static_cast<int>(kProbeCount) + 1;
}
static_assert(AscendingInsideFile(), "positions must be distinct, ascending and inside the file");
static_assert(DefaultsDifferFromEnabled(), "only LAN2 and SR2 may share a byte between states");
static_assert(ProbesInTableOrder(), "the 19 probe places follow table order");
static_assert(SiteById("F1").position == 561238 && SiteById("I1").position == 1166605);
}  // namespace site_table_checks

}  // namespace gearflip
