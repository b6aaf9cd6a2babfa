// SPDX-License-Identifier: MIT
// The menu screen as the user must read it, from tests/support/menu_screen.txt:
// the one fixture that the C++ and the shell suites share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gearflip::test {

// What fills a row's blanks: the status text of its option, and the current
// value for rows 8 and 22.
struct RowFill {
  std::string_view status = "Disabled";
  std::string_view current = "";
};

// Row 1-24 as the user reads it (no colours); rows 8 and 22 with the
// shipped file's values when `fill` says nothing of them.
std::string MenuRow(int row, RowFill fill = {});
// The shipped file's menu, rows 1-23, and the prompt on row 24.
std::string ShippedMenuRow(int row);
// The row's own colour, and the columns (1-based) of `MenuRow(row, fill)`
// that show in colour 14.
int MenuRowColour(int row);
std::vector<int> YellowColumns(int row, RowFill fill = {});
// The row of an option key (a letter in either case, or a player digit).
int OptionRow(char key);

}  // namespace gearflip::test
