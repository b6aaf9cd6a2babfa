// SPDX-License-Identifier: MIT
// The in-process screen model read back as text, for tests that draw into a
// Console or a ScreenModel without a terminal.
#pragma once

#include <string>

namespace gearflip {
class ScreenModel;
}

namespace gearflip::test {

// Row text (1-based) as UTF-8, trailing blanks removed.
std::string ModelRow(const ScreenModel& model, int row);

}  // namespace gearflip::test
