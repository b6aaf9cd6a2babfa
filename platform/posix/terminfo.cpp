// SPDX-License-Identifier: MIT
// libtinfo does the reading: it knows every place an entry may live
// (TERMINFO, ~/.terminfo, TERMINFO_DIRS, the system's folders), both of its
// file formats and the extended names, and every Debian system has it.
#include "platform/posix/terminfo.h"

#include <term.h>

#include <cstring>

namespace gearflip::posix {
namespace {

// term.h's functions take names as char*, though they do not write them.
bool Flag(const char* name) { return tigetflag(const_cast<char*>(name)) > 0; }

bool StringIs(const char* name, const char* want) {
  const char* s = tigetstr(const_cast<char*>(name));
  return s != nullptr && s != reinterpret_cast<char*>(-1) && std::strcmp(s, want) == 0;
}

}  // namespace

TerminalFacts ReadTerminfo(const char* term) {
  TerminalFacts facts;
  if (term == nullptr || *term == '\0') return facts;
  // Given somewhere to put its verdict, setupterm prints nothing; -1 as
  // the descriptor keeps it from asking any terminal for its size.
  int status = 0;
  TERMINAL* const before = cur_term;
  if (setupterm(term, -1, &status) != 0 || status != 1) {
    if (cur_term != before) {
      del_curterm(cur_term);
      set_curterm(before);
    }
    return facts;
  }
  facts.described = true;
  facts.colours = tigetnum(const_cast<char*>("colors"));
  if (facts.colours < 0) facts.colours = -1;
  facts.erase_fills_background = Flag("bce");
  facts.pending_wrap = Flag("xenl");
  facts.direct_colour = Flag("RGB") || Flag("Tc") || facts.colours >= (1 << 24);
  facts.line_and_column_moves = StringIs("hpa", "\x1b[%i%p1%dG") && StringIs("vpa", "\x1b[%i%p1%dd");
  // The entry has been read; libtinfo need not keep it.
  TERMINAL* const ours = cur_term;
  set_curterm(before);
  del_curterm(ours);
  return facts;
}

}  // namespace gearflip::posix
