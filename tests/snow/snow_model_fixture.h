#pragma once
// The snow model on a basin of 3 rows and 4 columns: cell (3,4) lies outside
// (zone code nodata), zone 1 fills rows 1 and 2, zone 2 row 3. The registry
// holds the zone grid (entry 1), the elevation model (entry 2) and the grids
// a run gives the snow model ("zonegrid_soilmodel", "albedo", "landuse1",
// the meteorological inputs); a test adds or leaves out others. Output goes
// to a temporary folder; the control file holds [snow_model] as written by
// `section`.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/grid_registry.h"
#include "core/run_files.h"
#include "core/statistics_registry.h"
#include "snow/snow_model.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"
#include "support/zone_grids.h"

namespace snow_test {

using halvo_test::N;
constexpr int kRows = 3;
constexpr int kCols = 4;

// Lines of [snow_model] after the section head, item by item; the slide
// and long-wave part (items 27 to 40) only for methods 5 to 14.
struct SnowSection {
  int flowControl = 1;
  double interval = 1440.0;
  std::vector<std::string> lines;

  explicit SnowSection(int method) {
    lines = {std::to_string(method) + " method", "1.0 transzone", "0.5 T0R", "0.0 T0", "0.1 CWH",
             "0.8 CRFR", "2.5 C0", "0.25 C1", "0.1 C2", "0.01 z0", "1.0 RMFMIN", "3.0 RMFMAX",
             "0.45 ALBsnow_min", "0.9 ALBsnow_max",
             // items 15 to 26
             "rain.asc", "0", "p_rain.sta 0", "snow.asc", "0", "p_snow.sta 0", "days.asc", "0",
             "days.sta 0", "age.asc", "0", "age.sta 0", "albedo.sta 0", "outflow.asc", "0",
             "outflow.sta 2001", "melt.asc", "0", "melt.sta 0", "solid.asc", "3", "liquid.asc", "0",
             "storage.sta 0", "total.asc", "0", "0 readgrid"};
    if (method >= 5) {
      const std::vector<std::string> more = {"snowtemp.asc pack temperature",
                                             "0",
                                             "snowtemp.sta 0",
                                             "surftemp.asc",
                                             "0",
                                             "surftemp.sta 0",
                                             "input.asc",
                                             "0",
                                             "input.sta 0",
                                             "mobile.asc",
                                             "0",
                                             "mobile.sta 0",
                                             "deposition.asc",
                                             "0",
                                             "deposition.sta 0",
                                             "55 maxDepositionSlope",
                                             "1 maxDepositionFactor",
                                             "30 minSlideSlope",
                                             "0.01 slideMassFrac",
                                             "1 LWINcorr",
                                             "1 LWOUTcorr",
                                             "1.0 EnBalScaling"};
      lines.insert(lines.end(), more.begin(), more.end());
    }
  }
  // Line of item `item` (1-based as the items are numbered: 1 method ... 26
  // readgrid; 27 pack temperature line ... 40 EnBalScaling).
  std::string& item(int number) {
    static const int lineOfItem[] = {0,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                     13, 14, 17, 20, 23, 26, 27, 30, 33, 35, 37, 38, 40, 41,
                                     42, 43, 44, 47, 50, 53, 56, 57, 58, 59, 60, 61, 62};
    return lines[static_cast<std::size_t>(lineOfItem[number])];
  }
  std::string text() const {
    std::string t = "[other]\n1\n1440\n[snow_model]\n" + std::to_string(flowControl) +
                    " flow control\n" + std::to_string(interval) + " time interval\n";
    for (const std::string& line : lines) t += line + "\n";
    return t + "[after_snow]\n1\n";
  }
};

class SnowModelTest : public ::testing::Test {
 protected:
  SnowModelTest() {
    folder = dir.path().string() + "/";
    zoneGrid = halvo_test::gridOfCells(kRows, kCols,
                                       {1, 1, 1, 1,  //
                                        1, 1, 1, 1,  //
                                        2, 2, 2, N});
    zones = halvo_test::rankedZones(zoneGrid.get(), kRows, kCols, 100.0);
    registry[1].fileName = "zones.asc";
    registry[1].internalName = "[zone_grid]";
    registry[1].data = zoneGrid.get();
    addGrid("[elevation_model]",
            {900, 950, 800, 700,  //
             600, 800, 650, 500,  //
             400, 450, 420, N},
            2);
    addGrid("zonegrid_soilmodel", {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, N});
    addGrid("albedo", 0.2);
    addGrid("landuse1", 1.0);
    addGrid("precipitation", 3.0);
    addGrid("temperature", 1.0);
    addGrid("wind_speed", 2.0);
    addGrid("vapor_pressure", 6.0);
    addGrid("temperature_night", -1.0);

    settings.controlFilePath = dir.file("run.ctl");
    settings.gridRegistry = &registry;
    zones.attachTo(settings);
    settings.ncols = kCols;
    settings.nrows = kRows;
    settings.firstRow = 1;
    settings.lastRow = kRows;
    settings.cellsize = 100.0;
    settings.writeAsciiGrids = true;
    settings.initialStateDirectory = &folder;
    settings.defaultOutputDirectory = &folder;
  }

  // Registers a grid of the given cells (or one value in every cell) in the
  // next free entry, or in `index`.
  GridMatrix addGrid(const std::string& name, const std::vector<double>& cells, int index = 0) {
    grids.push_back(halvo_test::gridOfCells(kRows, kCols, cells));
    GridRegistryEntry& entry = registry[index > 0 ? index : nextIndex++];
    entry.fileName = name + ".asc";
    entry.internalName = name;
    entry.data = grids.back().get();
    return entry.data;
  }
  GridMatrix addGrid(const std::string& name, double value) {
    return addGrid(name, std::vector<double>(kRows * kCols, value));
  }
  // The inputs of the slide methods: the slopes of the cells and a quarter
  // of a slide towards each neighbour.
  void addSlideInputs(const std::vector<double>& slopes) {
    addGrid("slope_angle", slopes);
    for (const char* name :
         {"slidefraction1", "slidefraction2", "slidefraction3", "slidefraction4"}) {
      addGrid(name, 0.25);
    }
  }
  StackMatrix addStack(const std::string& name) {
    stacks.emplace_back(nullptr, kRows, kCols, 2);
    GridRegistryEntry& entry = registry[nextIndex++];
    entry.fileName = name;
    entry.internalName = name;
    entry.stack = stacks.back().get();
    return entry.stack;
  }

  // The snow model built from `section`; `error` receives its code.
  std::unique_ptr<schneemodellklasse> build(const SnowSection& section, int& error) {
    halvo_test::writeTextFile(settings.controlFilePath, section.text());
    error = -1;
    return std::make_unique<schneemodellklasse>(error, diagnostics.get(), &statistics, 200,
                                                "snow_model", settings);
  }
  std::unique_ptr<schneemodellklasse> build(const SnowSection& section) {
    int error = -1;
    auto model = build(section, error);
    EXPECT_EQ(error, 0) << diagnostics.text();
    return model;
  }

  // Registry index of `name`, 0 when absent.
  int indexOf(const std::string& name) const {
    for (int i = 1; i < MAX_GRIDS; ++i) {
      if (registry[i].internalName && *registry[i].internalName == name) return i;
    }
    return 0;
  }
  std::vector<double> cells(GridMatrix grid) const {
    std::vector<double> values;
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) values.push_back(grid[r][c]);
    }
    return values;
  }

  halvo_test::TempDir dir;
  std::string folder;
  halvo_test::CapturedDiagnostics diagnostics;
  OwnedGrid zoneGrid;
  ZoneTables zones;
  std::vector<OwnedGrid> grids;
  std::vector<OwnedStack> stacks;
  GridRegistry registry;
  int nextIndex = 3;
  StatisticsRegistry statistics{200};
  RunFiles outsideRun;  // the record of what the modules read, which no run asks
  SubmodelSettings settings{outsideRun};
};

}  // namespace snow_test
