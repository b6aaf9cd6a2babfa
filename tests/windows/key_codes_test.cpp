// SPDX-License-Identifier: MIT
// The key decoder knows the console's virtual-key codes and modifier bits as
// plain numbers, so that it builds on any system: here they must be the
// numbers the system's own header gives them.
#include <gtest/gtest.h>

#include <windows.h>

#include "console/console_keys.h"

namespace gearflip {
namespace {

// Lists the decoder's constants in one table beside the macros of windows.h and expects each pair
// to hold the same number. Virtual-key codes and the modifier bits of a key event share the table,
// since both are compared as plain unsigned values. A constant is checked only if it has a row
// here, so one added to the decoder needs a row as well.
TEST(KeyCodes, AreTheSystemsOwn) {
  struct Case {
    // The macro's spelling, printed when a row fails: the two numbers alone would not tell which
    // key is meant.
    const char* name;
    unsigned ours;
    unsigned system;
  };
  // The macros are integer constants, so the braces take them as unsigned without a cast.
  const Case cases[] = {
      {"VK_CANCEL", vk::kCancel, VK_CANCEL},      {"VK_BACK", vk::kBack, VK_BACK},
      {"VK_TAB", vk::kTab, VK_TAB},               {"VK_RETURN", vk::kReturn, VK_RETURN},
      {"VK_SHIFT", vk::kShift, VK_SHIFT},         {"VK_CONTROL", vk::kControl, VK_CONTROL},
      {"VK_MENU", vk::kMenu, VK_MENU},            {"VK_CAPITAL", vk::kCapital, VK_CAPITAL},
      {"VK_ESCAPE", vk::kEscape, VK_ESCAPE},      {"VK_PRIOR", vk::kPrior, VK_PRIOR},
      {"VK_NEXT", vk::kNext, VK_NEXT},            {"VK_END", vk::kEnd, VK_END},
      {"VK_HOME", vk::kHome, VK_HOME},            {"VK_LEFT", vk::kLeft, VK_LEFT},
      {"VK_UP", vk::kUp, VK_UP},                  {"VK_RIGHT", vk::kRight, VK_RIGHT},
      {"VK_DOWN", vk::kDown, VK_DOWN},            {"VK_INSERT", vk::kInsert, VK_INSERT},
      {"VK_DELETE", vk::kDelete, VK_DELETE},      {"VK_LWIN", vk::kLeftWin, VK_LWIN},
      {"VK_RWIN", vk::kRightWin, VK_RWIN},        {"VK_F1", vk::kF1, VK_F1},
      {"VK_F10", vk::kF10, VK_F10},               {"VK_F11", vk::kF11, VK_F11},
      {"VK_F12", vk::kF12, VK_F12},               {"VK_NUMLOCK", vk::kNumLock, VK_NUMLOCK},
      {"VK_SCROLL", vk::kScroll, VK_SCROLL},      {"VK_LSHIFT", vk::kLeftShift, VK_LSHIFT},
      {"VK_RSHIFT", vk::kRightShift, VK_RSHIFT},  {"VK_LCONTROL", vk::kLeftControl, VK_LCONTROL},
      {"VK_RCONTROL", vk::kRightControl, VK_RCONTROL}, {"VK_LMENU", vk::kLeftMenu, VK_LMENU},
      {"VK_RMENU", vk::kRightMenu, VK_RMENU},
      {"RIGHT_ALT_PRESSED", vk::kRightAltPressed, RIGHT_ALT_PRESSED},
      {"LEFT_ALT_PRESSED", vk::kLeftAltPressed, LEFT_ALT_PRESSED},
      {"RIGHT_CTRL_PRESSED", vk::kRightCtrlPressed, RIGHT_CTRL_PRESSED},
      {"LEFT_CTRL_PRESSED", vk::kLeftCtrlPressed, LEFT_CTRL_PRESSED},
      {"SHIFT_PRESSED", vk::kShiftPressed, SHIFT_PRESSED},
  };
  // EXPECT rather than ASSERT lets the loop go on, so one run names every row that differs.
  for (const Case& c : cases) EXPECT_EQ(c.ours, c.system) << c.name;
}

}  // namespace
}  // namespace gearflip
