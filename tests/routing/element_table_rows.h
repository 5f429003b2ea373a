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

// Columns of a lake's table: level W [m a.s.l.], area A [m²], volume V [m³],
// then volume [m³], depth and rate of each of Qin, Qout, Irrig, QGW, ETR,
// PREC, dV, Abstr, Err and Spill.
enum LakeColumn {
  kLevel = 4, kArea = 5, kVolume = 6, kQin = 7, kQout = 10, kIrrig = 13, kQGW = 16, kETR = 19,
  kPREC = 22, kdV = 25, kAbstr = 28, kErr = 31, kSpill = 34, kLakeColumns = 37
};

}  // namespace routing_test
