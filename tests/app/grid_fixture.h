#pragma once
// Small grids for the set-up tests: text grids written from a list of values,
// read back from files, and the default basin every set-up test starts from.

#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/test_support.h"

namespace halvo_test {

inline constexpr double kTestNodata = -9999.0;

// Geometry of a text grid.
struct GridGeometry {
  int ncols = 4;
  int nrows = 3;
  double xllcorner = 1000.0;
  double yllcorner = 2000.0;
  double cellsize = 100.0;
  double nodata = kTestNodata;
};

// A text grid of `values`, row by row from the northern row.
inline std::string asciiGrid(const std::vector<double>& values, const GridGeometry& g = {}) {
  std::ostringstream text;
  text.precision(17);
  text << "ncols " << g.ncols << "\nnrows " << g.nrows << "\nxllcorner " << g.xllcorner
       << "\nyllcorner " << g.yllcorner << "\ncellsize " << g.cellsize << "\nnodata_value "
       << g.nodata << "\n";
  for (int r = 0; r < g.nrows; ++r) {
    for (int c = 0; c < g.ncols; ++c) {
      text << values.at(static_cast<std::size_t>(r * g.ncols + c)) << (c + 1 < g.ncols ? " " : "\n");
    }
  }
  return text.str();
}

// Values of a text grid file (after its six header lines), row by row.
inline std::vector<double> asciiGridValues(const std::string& path) {
  std::istringstream in(readTextFile(path));
  std::string word;
  double number = 0.0;
  for (int i = 0; i < 6; ++i) in >> word >> number;
  std::vector<double> values;
  while (in >> number) values.push_back(number);
  return values;
}

// The default basin, 4 columns by 3 rows of 100 m: two zones, the corners
// outside the basin; the elevation rises by 1 m a cell to the east.
inline const std::vector<double> kBasinZones = {
    kTestNodata, 1, 1, kTestNodata,  //
    1,           1, 2, 2,            //
    kTestNodata, 2, 2, kTestNodata};
inline const std::vector<double> kBasinElevation = {
    100, 101, 102, 103,  //
    100, 101, 102, 103,  //
    100, 101, 102, 103};

inline void writeBasinGrids(const std::filesystem::path& folder) {
  writeTextFile((folder / "zone.asc").string(), asciiGrid(kBasinZones));
  writeTextFile((folder / "dem.asc").string(), asciiGrid(kBasinElevation));
}

// Makes `folder` the working directory for the lifetime of the object, so
// that the relative names of a control file are found there and the grids a
// run writes land there.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& folder)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace halvo_test
