// SPDX-License-Identifier: MIT
// The terminal oracle of support/vterm_screen.h (the one the fuzzers use) as
// GoogleTest assertions.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "console/screen.h"
#include "support/vterm_screen.h"

namespace gearflip::test {

// What a terminal (libvterm) shows, held against the cell model the way a
// user sees a screen; see ModelMismatch.
inline ::testing::AssertionResult ShowsModel(const ScreenModel& m, const VtScreen& vt,
                                             ColourMode mode = ColourMode::kPalette,
                                             int colours = 16) {
  const std::string mismatch = ModelMismatch(m, vt, mode, colours);
  if (mismatch.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << mismatch;
}

}  // namespace gearflip::test
