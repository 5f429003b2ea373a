#pragma once
// Reading the data rows of a reservoir or abstraction table in tests.

#include <sstream>
#include <string>
#include <vector>

namespace routing_test {

// The numbers of every row after the table's three header lines.
inline std::vector<std::vector<double>> elementTableRows(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(text);
  std::string line;
  for (int header = 0; header < 3 && std::getline(in, line); ++header) {
  }
  while (std::getline(in, line)) {
    std::istringstream values(line);
    std::vector<double> row;
    for (double v = 0.0; values >> v;) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace routing_test
