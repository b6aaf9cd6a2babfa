// SPDX-License-Identifier: MIT
// The 50 patch sites as the game build has them, written out here from the
// game's own layout rather than taken from the program, so that tests can
// hold the program's reads and writes against an independent record.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace gearflip::test {

// The length the game build's program file has.
inline constexpr std::int64_t kGameFileBytes = 1'215'025;

struct SiteFact {
  const char* id;
  char owner;  // the option key; '#' for the player-count group, '&' for the S/R pair
  std::int32_t position;  // 1-based
  std::uint8_t off;       // the shipped byte
  std::uint8_t on;        // the enabled byte; 0 where the group decides (LAN2, SR2)
  bool probe;             // read back on every cycle
};

inline constexpr SiteFact kSiteFacts[] = {
    {"F1", 'F', 561238, 246, 128, true},
    {"F2", 'F', 561239, 5, 13, false},
    {"F3", 'F', 561245, 116, 235, false},
    {"F4", 'F', 563669, 117, 235, false},
    {"F5", 'F', 563670, 56, 9, false},
    {"F6", 'F', 563681, 45, 54, false},
    {"F7", 'F', 563692, 136, 235, false},
    {"F8", 'F', 563693, 249, 9, false},
    {"F9", 'F', 563744, 128, 235, false},
    {"F10", 'F', 563745, 13, 52, false},
    {"F11", 'F', 563746, 53, 144, false},
    {"F12", 'F', 563747, 118, 144, false},
    {"F13", 'F', 563748, 1, 144, false},
    {"F14", 'F', 563749, 0, 144, false},
    {"F15", 'F', 563750, 1, 144, false},
    {"L1", 'L', 563899, 117, 235, true},
    {"N1", 'N', 615474, 117, 60, true},
    {"LAN1", '#', 615539, 117, 60, true},
    {"LAN2", '#', 615547, 6, 0, true},
    {"V1", 'V', 615607, 117, 60, true},
    {"P1", 'P', 615672, 117, 60, true},
    {"M1", 'M', 615737, 117, 60, true},
    {"B1", 'B', 615802, 117, 60, true},
    {"T1", 'T', 615867, 117, 60, true},
    {"C1", 'C', 615932, 117, 60, true},
    {"U1", 'U', 615997, 117, 60, true},
    {"O1", 'O', 616065, 117, 60, true},
    {"E1", 'E', 616130, 117, 60, true},
    {"SR1", '&', 616195, 117, 60, true},
    {"SR2", '&', 616203, 8, 0, true},
    {"A1", 'A', 921854, 80, 144, true},
    {"A2", 'A', 921855, 87, 144, false},
    {"A3", 'A', 921856, 232, 144, false},
    {"A4", 'A', 921857, 104, 144, false},
    {"A5", 'A', 921858, 42, 144, false},
    {"A6", 'A', 921859, 249, 144, false},
    {"A7", 'A', 921860, 255, 144, false},
    {"G1", 'G', 928531, 136, 144, true},
    {"G2", 'G', 928532, 37, 144, false},
    {"G3", 'G', 928533, 42, 144, false},
    {"G4", 'G', 928534, 112, 144, false},
    {"G5", 'G', 928535, 1, 144, false},
    {"G6", 'G', 928536, 0, 144, false},
    {"G7", 'G', 928562, 136, 144, false},
    {"G8", 'G', 928563, 61, 144, false},
    {"G9", 'G', 928564, 42, 144, false},
    {"G10", 'G', 928565, 112, 144, false},
    {"G11", 'G', 928566, 1, 144, false},
    {"G12", 'G', 928567, 0, 144, false},
    {"I1", 'I', 1166605, 12, 50, true},
};

inline constexpr const SiteFact& Fact(std::string_view id) {
  for (const SiteFact& f : kSiteFacts) {
    if (id == f.id) return f;
  }
  throw std::out_of_range("no such site");
}

}  // namespace gearflip::test
