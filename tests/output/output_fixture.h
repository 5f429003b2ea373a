#pragma once
// A small model grid for special output and data assimilation: 3 rows x 4
// columns of 100 m with the lower left corner at (1000, 2000), one zone,
// "MPIRegions" 0 in every cell, and the grids the tests name. The control
// file holds what the test writes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/grid_registry.h"
#include "core/run_files.h"
#include "core/statistics_registry.h"
#include "core/submodel_settings.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"
#include "support/zone_grids.h"

namespace output_test {

inline constexpr int kRows = 3;
inline constexpr int kCols = 4;

class OutputGridTest : public ::testing::Test {
 protected:
  OutputGridTest() {
    folder = dir.path().string() + "/";
    zoneGrid = halvo_test::gridOfCells(kRows, kCols, std::vector<double>(kRows * kCols, 1.0));
    zones = halvo_test::rankedZones(zoneGrid.get(), kRows, kCols, 100.0);
    registry[1].fileName = "zones.asc";
    registry[1].internalName = "[zone_grid]";
    registry[1].data = zoneGrid.get();
    add("MPIRegions", 0.0);
    settings.controlFilePath = dir.file("run.ctl");
    settings.gridRegistry = &registry;
    zones.attachTo(settings);
    settings.ncols = kCols;
    settings.nrows = kRows;
    settings.firstRow = 1;
    settings.lastRow = kRows;
    settings.xllcorner = 1000.0;
    settings.yllcorner = 2000.0;
    settings.cellsize = 100.0;
    settings.initialStateDirectory = &folder;
    settings.defaultOutputDirectory = &folder;
    settings.startDate = ModelDate{0, 1, 1, 2003};
    settings.endDate = ModelDate{0, 31, 12, 2003};
    settings.minToIntEnd = 1440.0;
  }

  // Registers a grid of one value in every cell; returns its rows.
  GridMatrix add(const std::string& name, double value) {
    grids.push_back(
        halvo_test::gridOfCells(kRows, kCols, std::vector<double>(kRows * kCols, value)));
    GridRegistryEntry& entry = registry[nextIndex++];
    entry.fileName = name + ".asc";
    entry.internalName = name;
    entry.data = grids.back().get();
    return entry.data;
  }

  void writeControl(const std::string& text) {
    halvo_test::writeTextFile(settings.controlFilePath, text);
  }

  // An ASCII grid file of the model's geometry with one value everywhere.
  std::string writeGrid(const std::string& name, double value) {
    std::string text = "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 100\n"
                       "NODATA_value -9999\n";
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kCols; ++c) text += std::to_string(value) + (c + 1 < kCols ? " " : "\n");
    }
    halvo_test::writeTextFile(dir.file(name), text);
    return dir.file(name);
  }

  halvo_test::TempDir dir;
  std::string folder;
  halvo_test::CapturedDiagnostics diagnostics;
  GridRegistry registry;
  StatisticsRegistry statistics;
  int nextIndex = 3;
  OwnedGrid zoneGrid;
  ZoneTables zones;
  std::vector<OwnedGrid> grids;
  RunFiles outsideRun;  // the record of what the modules read, which no run asks
  SubmodelSettings settings{outsideRun};
};

}  // namespace output_test
