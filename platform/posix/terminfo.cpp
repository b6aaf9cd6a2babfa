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

TerminfoEntry ReadTerminfo(const char* term) {
  TerminfoEntry entry;
  if (term == nullptr || *term == '\0') return entry;
  // Given somewhere to put its verdict, setupterm prints nothing; -1 as
  // the descriptor keeps it from asking any terminal for its size.
  int status = 0;
  TERMINAL* const before = cur_term;
  if (setupterm(term, -1, &status) != 0 || status != 1) {
    if (cur_term != before) {
      del_curterm(cur_term);
      set_curterm(before);
    }
    return entry;
  }
  entry.found = true;
  entry.colors = tigetnum(const_cast<char*>("colors"));
  if (entry.colors < 0) entry.colors = -1;
  entry.bce = Flag("bce");
  entry.xenl = Flag("xenl");
  entry.direct = Flag("RGB") || Flag("Tc") || entry.colors >= (1 << 24);
  entry.ecma_hpa_vpa = StringIs("hpa", "\x1b[%i%p1%dG") && StringIs("vpa", "\x1b[%i%p1%dd");
  // The entry has been read; libtinfo need not keep it.
  TERMINAL* const ours = cur_term;
  set_curterm(before);
  del_curterm(ours);
  return entry;
}

}  // namespace gearflip::posix
