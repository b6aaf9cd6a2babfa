// SPDX-License-Identifier: MIT
#include "platform/standard_output.h"

namespace gearflip {

// The page starts the program with no arguments, so only a failure before
// the menu says anything here; it goes to the browser's console.
bool WriteStandardText(std::FILE* stream, std::string_view utf8) {
  const bool written = std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
  return std::fflush(stream) == 0 && written;
}

// The page stays when the program ends: nothing closes.
void KeepOwnWindowForReading() {}

}  // namespace gearflip
