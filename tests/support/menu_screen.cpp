// SPDX-License-Identifier: MIT
#include "support/menu_screen.h"

#include <array>
#include <cctype>
#include <fstream>
#include <stdexcept>

namespace gearflip::test {
namespace {

// Rebuilds the expected menu rows from a text fixture, so tests can compare them with the real
// screen. Fixture loads each row's colour and markup once, and Expand turns the markup into plain
// text, filling the blanks and noting which columns are yellow. MenuRow and YellowColumns both go
// through Expand, so text and columns agree for the same fill. OptionRow searches the raw markup
// instead.
struct FixtureRow {
  int colour = 0;
  std::string markup;
};

const std::array<FixtureRow, 25>& Fixture() {
  static const std::array<FixtureRow, 25> rows = [] {
    std::array<FixtureRow, 25> out{};
    std::ifstream in(std::string(GEARFLIP_SOURCE_DIR) + "/tests/support/menu_screen.txt");
    if (!in) throw std::runtime_error("tests/support/menu_screen.txt is missing");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      const std::size_t a = line.find('\t');
      const std::size_t b = line.find('\t', a + 1);
      const int row = std::stoi(line.substr(0, a));
      // Fields are row, colour and markup, split at the first two tabs; a row number above 24
      // makes at() throw, and rows not listed keep colour 0 and empty markup.
      out.at(static_cast<std::size_t>(row)) = {std::stoi(line.substr(a + 1, b - a - 1)), line.substr(b + 1)};
    }
    return out;
  }();
  return rows;
}

std::string_view CurrentFor(int row, RowFill fill) {
  if (!fill.current.empty() || fill.status.empty()) return fill.current;
  if (row == 8) return fill.status == "Disabled" ? "4" : "";
  // The match is exact, including the trailing space in "ENABLED ": row 22 shows 12 when disabled,
  // 50 when enabled, and nothing for another status.
  if (row == 22) return fill.status == "Disabled" ? "12" : (fill.status == "ENABLED " ? "50" : "");
  return "";
}

// The row's text, and which of its characters are yellow.
std::string Expand(int row, RowFill fill, std::vector<int>* yellow) {
  const std::string& markup = Fixture().at(static_cast<std::size_t>(row)).markup;
  std::string text;
  auto put = [&](std::string_view s, bool hot) {
    for (char ch : s) {
      text += ch;
      // Taken after the append, so the size is the 1-based column: "[^F]" becomes "[F]" with
      // column 2 yellow.
      if (hot && yellow != nullptr) yellow->push_back(static_cast<int>(text.size()));
    }
  };
  for (std::size_t i = 0; i < markup.size(); ++i) {
    if (markup[i] == '^') {
      put(markup.substr(++i, 1), true);
    } else if (markup.compare(i, 8, "{status}") == 0) {
      put(fill.status, false);
      // Skips seven characters, and the loop's own step takes the eighth of "{status}".
      i += 7;
    } else if (markup.compare(i, 9, "{players}") == 0 || markup.compare(i, 7, "{units}") == 0) {
      put(CurrentFor(row, fill), true);
      i = markup.find('}', i);
    } else {
      put(markup.substr(i, 1), false);
    }
  }
  return text;
}

}  // namespace

std::string MenuRow(int row, RowFill fill) { return Expand(row, fill, nullptr); }

std::string ShippedMenuRow(int row) { return MenuRow(row); }

int MenuRowColour(int row) { return Fixture().at(static_cast<std::size_t>(row)).colour; }

std::vector<int> YellowColumns(int row, RowFill fill) {
  std::vector<int> yellow;
  Expand(row, fill, &yellow);
  return yellow;
}

int OptionRow(char key) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(key)));
  // toupper leaves digits alone, so 'f' looks for "[^F" and '2' for "[^2".
  const std::string hot = std::string("[^") + upper;
  for (int row = 5; row <= 22; ++row) {
    if (Fixture().at(static_cast<std::size_t>(row)).markup.find(hot) != std::string::npos) return row;
  }
  throw std::out_of_range("no such option key");
}

}  // namespace gearflip::test
