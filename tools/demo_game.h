// SPDX-License-Identifier: MIT
// A synthetic GAME.NEW for demos and test fixtures: the right length, every
// patch site at its shipped byte, and every other byte from a fixed pattern
// so that a stray write anywhere shows up as a difference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gearflip {

std::uint8_t DemoPatternByte(std::int64_t offset);
std::vector<std::uint8_t> MakeDemoGame();
// Writes the image to `path`, replacing what was there. False on failure.
bool WriteDemoGame(const std::string& path);

}  // namespace gearflip
