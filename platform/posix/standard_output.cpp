// SPDX-License-Identifier: MIT
#include "platform/standard_output.h"

namespace gearflip {

bool WriteStandardText(std::FILE* stream, std::string_view utf8) {
  const bool written = std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
  return std::fflush(stream) == 0 && written;
}

// A terminal's window belongs to the shell or the terminal program, which
// outlives us.
void KeepOwnWindowForReading() {}

}  // namespace gearflip
