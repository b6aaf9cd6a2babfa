// A fixture for whole-program tests: a fresh temporary directory holding a
// shipped-state GAME.NEW, and the options to start the program there.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/files.h"
#include "support/pty_session.h"

namespace gearflip::test {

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
