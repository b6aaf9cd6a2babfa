// SPDX-License-Identifier: MIT
// gearflip-mkdemo [PATH]: writes a synthetic GAME.NEW (default ./GAME.NEW)
// in the shipped state, for trying Gearflip without the game.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/demo_game.h"

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0))) {
    std::fprintf(stderr, "usage: gearflip-mkdemo [PATH]   (default: GAME.NEW)\n");
    return 2;
  }
  const std::string path = argc == 2 ? argv[1] : "GAME.NEW";
  if (!gearflip::WriteDemoGame(path)) {
    std::perror(path.c_str());
    return 1;
  }
  return 0;
}
