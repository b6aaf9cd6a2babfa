// SPDX-License-Identifier: MIT
// The help action: the help text opened in the system's text editor.
#pragma once

#include <string_view>

namespace gearflip {

class Console;
class ToneGenerator;

inline constexpr std::string_view kHelpCommand = "EDIT.COM KRV_TZQ.TXT";

// Runs the editor through the command interpreter and waits for it.
void LaunchHelp(Console& console, ToneGenerator& tones);

}  // namespace gearflip
