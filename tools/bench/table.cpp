// SPDX-License-Identifier: MIT
#include "table.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <utility>

namespace gearflip::bench {

// Formats benchmark figures as text and prints them as an aligned table. Rows, section titles and
// notes gather in a Table, either directly or through AddPart, which parses a part's tab-separated
// output. Print then measures the columns in one pass and writes in a second, with the notes last.
std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// The sign is always written: 110 against 100 gives "+10.0%".
std::string Percent(double measured, double reference) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%+.1f%%", (measured / reference - 1.0) * 100.0);
  return buf;
}

// Sorts its own copy; an even count averages the middle two, so 4, 1, 3, 2 gives 2.5, and no
// samples give 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Spread(const std::vector<double>& v, int decimals) {
  if (v.empty()) return "no samples";
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  return "min " + Fixed(*lo, decimals) + ", max " + Fixed(*hi, decimals) + ", n=" + std::to_string(v.size());
}
namespace {

std::size_t Width(const std::string& s) {
  std::size_t n = 0;
  // Continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter counts as one
  // column.
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;  // UTF-8 lead bytes
  return n;
}

// The width must be at least Width(s), since the subtraction is unsigned; Print ensures this by
// taking each column's maximum first.
std::string Pad(const std::string& s, std::size_t width) { return s + std::string(width - Width(s), ' '); }

// A row with no blanks after its last field, so that a copy of the table
// in a document carries none.
void Line(const Row& r, const std::size_t* w) {
  std::string line = Pad(r.what, w[0]) + "  " + Pad(r.measured, w[1]) + "  " + Pad(r.reference, w[2]) + "  " + r.unit;
  // For a line of blanks the search gives npos, and adding 1 wraps to 0, so the whole line is
  // erased.
  line.erase(line.find_last_not_of(' ') + 1);
  std::printf("%s\n", line.c_str());
}

// Keeps empty fields and returns at least one, even for an empty line, which is why AddPart can
// read f[0] unchecked.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

}  // namespace

void Table::Add(std::string what, std::string measured, std::string reference, std::string unit) {
  rows_.push_back({std::move(what), std::move(measured), std::move(reference), std::move(unit), false});
}

void Table::Section(std::string title) { rows_.push_back({std::move(title), "", "", "", true}); }

void Table::Note(std::string text) { notes_.push_back(std::move(text)); }

void Table::AddPart(const std::string& name, const std::string& output, const std::string& failure) {
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    // getline removes only the line feed, so a carriage return before it would otherwise stick to
    // the last field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> f = Fields(line);
    // Lines with another first field, or too few fields, are dropped; a row may omit its reference
    // and unit.
    if (f[0] == "section" && f.size() >= 2) {
      Section(f[1]);
    } else if (f[0] == "row" && f.size() >= 3) {
      Add(f[1], f[2], f.size() > 3 ? f[3] : "", f.size() > 4 ? f[4] : "");
    } else if (f[0] == "note" && f.size() >= 2) {
      Note(f[1]);
    }
  }
  // Added after the parsed rows, so whatever the part reported before failing is kept.
  if (!failure.empty()) Add("part " + name + " failed", failure, "", "");
}

void Table::Print() const {
  // The starting widths are the lengths of the four headings.
  std::size_t w[4] = {4, 8, 9, 4};
  for (const Row& r : rows_) {
    // Titles are printed unpadded, so a long one must not widen the first column.
    if (r.section) continue;
    w[0] = std::max(w[0], Width(r.what));
    w[1] = std::max(w[1], Width(r.measured));
    w[2] = std::max(w[2], Width(r.reference));
    w[3] = std::max(w[3], Width(r.unit));
  }
  // The 6 is the three two-space gaps that Line puts between columns.
  const std::size_t total = w[0] + w[1] + w[2] + w[3] + 6;
  Line({"what", "measured", "reference", "unit", false}, w);
  std::printf("%s\n", std::string(total, '-').c_str());
  for (const Row& r : rows_) {
    if (r.section) {
      std::printf("%s\n", r.what.c_str());
      continue;
    }
    Line(r, w);
  }
  std::printf("%s\n", std::string(total, '-').c_str());
  for (const std::string& n : notes_) std::printf("%s\n", n.c_str());
}

}  // namespace gearflip::bench
