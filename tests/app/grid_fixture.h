#pragma once
// Small grids for the set-up tests: text grids written from a list of values
// (read back with asciiGridValues from support/test_support.h) and the default
// basin every set-up test starts from.

#include <filesystem>
#include <sstream>
#include <string>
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

}  // namespace halvo_test
