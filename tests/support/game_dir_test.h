// SPDX-License-Identifier: MIT
// A fixture for whole-program tests: a fresh temporary directory holding a
// shipped-state GAME.NEW, and the options to start the program there.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/files.h"
#include "support/pty_session.h"

namespace gearflip::test {

// Screen texts the whole-program suites wait for, written out as the user
// sees them rather than taken from the program's own constants.
inline const std::string kPromptStart = "Select Option [F,L,N,2,3,5,6,V,P,M,B,T,C,U,O,E,S,R,A,G,I,D,H,Q]?";
inline const std::string kErrorRow = "ERROR! Korvane DOS Version 1.22p \"GAME.NEW\" file not found!";
inline const std::string kTitle = "Korvane DOS Version 1.22p Gearflip v5.0";

class GameDirTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeGameFile(game_); }
  PtyOptions Options() const {
    PtyOptions o;
    o.cwd = dir_.path();
    return o;
  }

  TempDir dir_;
  std::string game_ = dir_ / "GAME.NEW";
};

}  // namespace gearflip::test
