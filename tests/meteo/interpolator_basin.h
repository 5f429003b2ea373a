#pragma once
// A small basin for the tests of the meteorological input class: a grid of
// 3 x 4 cells of 1000 m with its lower left corner at (0, 0), two zones and
// one cell outside the model, the set-up grids an interpolator reads from the
// registry, two stations and a control-file section that the tests vary.
//
//   zone grid            cell centres (x, y) [m]
//   1  1  2  2           row 1: y = 2500, row 2: y = 1500, row 3: y = 500
//   1  1  2  2           column c: x = (c - 0.5) * 1000
//   -  1  2  2
//
// Station A stands at the centre of cell (1, 1), station B at the centre of
// cell (3, 4). The nearest station of each model cell:
//   A  A  A  B
//   A  A  B  B
//   -  B  B  B

#include <memory>
#include <string>
#include <vector>

#include "core/grid_registry.h"
#include "core/memory_handling.h"
#include "core/run_files.h"
#include "core/submodel_settings.h"
#include "core/zone_ranking.h"
#include "meteo/meteo_interpolator.h"
#include "meteo_test_support.h"

namespace meteo_test {

inline constexpr int kBasinRows = 3;
inline constexpr int kBasinCols = 4;
inline constexpr double kBasinCellSize = 1000.0;

// Three days of stations A and B: A reads 10, 0 and (missing) -9999; B reads
// 20, 5 and 7.
inline const std::string kTwoStationRecords =
    "2000 1 1 24 10 20\n2000 1 2 24 0 5\n2000 1 3 24 -9999 7\n";

// The station file heading of stations A and B (altitudes 600 and 1300 m).
inline const std::string kTwoStationHeading =
    "test stations\n"
    "YY MM DD HH 600 1300\n"
    "YY MM DD HH 500 3500\n"
    "YY MM DD HH 2500 500\n"
    "YY MM DD HH A B\n";

// The lines of one interpolator section; each field is the line's text
// (value first). A test changes the fields it is about.
struct SectionSpec {
  std::string name = "temperature";
  std::string method = "4";
  std::vector<std::string> inputLines = {"stations.dat"};  // relative names: in the basin folder
  std::string regressionLine = "none";  // written for methods outside 9..12
  std::string methodLine;               // written for methods 9..12
  std::string resultGrid = "temperature.grd";
  std::string writeCode = "0";
  std::string scaling = "1.0";
  std::string statistics = "temperature.stat 2001";
  std::string nodataValue = "999";
  std::string idwWeight = "2";
  std::string idwFraction = "0.5";
  std::string maxDistance = "50000";
  std::string anisotropySlope = "0";
  std::string anisotropyRatio = "1";
  std::string lowerLimit = "-100";
  std::string lowerReplacement = "-100";
  std::string upperLimit = "100";
  std::string upperReplacement = "100";
  std::string scenario = "0";  // SzenUse and the lines that follow it

  std::string text(const std::string& folder) const;
};

class InterpolatorBasin {
 public:
  InterpolatorBasin();

  // The control file of the run: the given sections.
  void writeControlFile(const std::vector<SectionSpec>& sections);
  void writeFile(const std::string& name, const std::string& content) const;
  std::string file(const std::string& name) const { return folder_.file(name); }
  std::string readFile(const std::string& name) const;

  // Builds the interpolator `name` with its result grid at registry entry
  // `index`; `error` receives the constructor's code.
  std::unique_ptr<meteointerpol> build(const std::string& name, int& error, int index = 10);

  // Registers a grid of the basin's geometry under `internalName` at the
  // first free entry from 20 on and returns its index.
  int addGrid(const std::string& internalName, const std::vector<std::vector<double>>& rows);
  // Takes a set-up grid out of the registry.
  void removeGrid(const std::string& internalName);

  // Rows 1..3 of a grid, columns 1..4.
  static std::vector<std::vector<double>> values(GridMatrix grid);

  Diagnostics diagnostics;
  GridRegistry registry;
  RunFiles outsideRun;  // the record of what the modules read, which no run asks
  SubmodelSettings settings{outsideRun};

 private:
  halvo_test::TempDir folder_;
  std::string outputDirectory_;
  OwnedGrid zone_, elevation_, coordX_, coordY_, relCellArea_;
  std::vector<OwnedGrid> extraGrids_;
  ZoneTables zones_;
};

// Dates: hour 24 of the given day, as the station files of the tests.
inline ModelDate dayEnd(std::int64_t year, std::int64_t month, std::int64_t day) {
  return ModelDate{24, day, month, year};
}

}  // namespace meteo_test
