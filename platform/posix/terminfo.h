// SPDX-License-Identifier: MIT
// The system's terminfo database, asked once about the terminal TERM names:
// only what decides how the screen is drawn.
#pragma once

namespace gearflip::posix {

struct TerminfoEntry {
  bool found = false;
  int colors = -1;            // -1: the entry has none
  bool bce = false;           // an erase fills with the current background
  bool xenl = false;          // the cursor waits at the last column
  bool direct = false;        // 24-bit colour: the RGB or Tc flag, or colors of 2^24
  bool ecma_hpa_vpa = false;  // hpa and vpa are CSI G and CSI d
};

// The entry for `term` (TERM's value; null or empty finds nothing). Writes
// nothing anywhere, whatever the database holds.
TerminfoEntry ReadTerminfo(const char* term);

}  // namespace gearflip::posix
