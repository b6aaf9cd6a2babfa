// SPDX-License-Identifier: MIT
#include "support/screen_rows.h"

#include "console/screen.h"
#include "common/utf8.h"

namespace gearflip::test {

// Walks the model's columns from 1 to kScreenCols and strips trailing spaces, so expected texts
// need no padding.
std::string ModelRow(const ScreenModel& model, int row) {
  std::string out;
  for (int col = 1; col <= kScreenCols; ++col) AppendUtf8(out, model.At(row, col).ch);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace gearflip::test
