// SPDX-License-Identifier: MIT
#include "platform/text_width.h"

#include <locale.h>
#include <wchar.h>

namespace gearflip {

int TerminalCellWidth(char32_t ch) {
  // wcwidth follows the thread's locale; ask a UTF-8 one, whatever the
  // user's LANG says, since we always send UTF-8.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) return ch < 0x300 ? 1 : -1;
  locale_t old = uselocale(utf8);
  const int w = wcwidth(static_cast<wchar_t>(ch));
  uselocale(old);
  return w;
}

}  // namespace gearflip
