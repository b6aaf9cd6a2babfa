// SPDX-License-Identifier: MIT
// The benchmark's one table: sections of rows, each figure beside its
// reference, and notes under it; and the records by which a part of the
// benchmark (a program of its own) adds to it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace gearflip::bench {

// Figures as the table prints them.
std::string Fixed(double v, int decimals);
std::string Percent(double measured, double reference);  // "+1.2%"
double Median(std::vector<double> v);
std::string Spread(const std::vector<double>& v, int decimals);  // "min a, max b, n=c"

struct Row {
  std::string what, measured, reference, unit;
  bool section = false;  // a heading: `what` alone
};

class Table {
 public:
  void Add(std::string what, std::string measured, std::string reference, std::string unit);
  void Section(std::string title);
  void Note(std::string text);

  // A part's standard output, one record per line, tab-separated:
  //   section<TAB>TITLE
  //   row<TAB>WHAT<TAB>MEASURED<TAB>REFERENCE<TAB>UNIT   (the last two may be empty)
  //   note<TAB>TEXT
  // Other lines are not records and are left out. `failure`, when not empty,
  // says how the part failed, and is reported in the table after whatever
  // records it printed.
  void AddPart(const std::string& name, const std::string& output, const std::string& failure);

  void Print() const;

 private:
  std::vector<Row> rows_;
  std::vector<std::string> notes_;
};

}  // namespace gearflip::bench
