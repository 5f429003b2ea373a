#pragma once
// Groundwater flow on a small aquifer built in memory: `rows` x `cols` cells
// of 100 m in one zone (code 1), one soil type whose total depth becomes
// the thickness of layer 1, and per layer the aquifer grids; the test sets
// the cells of the grids before it builds the model. The control file holds
// [groundwater_flow] as `GroundwaterSection` writes it.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/grid_registry.h"
#include "core/run_files.h"
#include "core/statistics_registry.h"
#include "core/submodel_settings.h"
#include "lateral/groundwater_flow_model.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"
#include "support/zone_grids.h"
#include "tables/soil_type_record.h"

namespace groundwater_test {

using halvo_test::N;

struct GroundwaterSection {
  int flowControl = 1;
  double interval = 1440.0;  // [min]
  int method = 1;
  int maxIterations = 100000;
  double maxError = 1e-10;
  double alpha = 1.0;
  double sor = 1.0;
  int layers = 1;
  std::string controlCell = "0 0";
  std::string pondFlag = "0 no ponds";  // empty: no flag line
  std::string extra;                    // sections after [groundwater_flow]
  std::string text() const {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g maxerror\n", maxError);
    std::string t = "[groundwater_flow]\n" + std::to_string(flowControl) + " flow control\n" +
        std::to_string(interval) + " interval\n" + std::to_string(method) + " method\n" +
        std::to_string(maxIterations) + " maxiter\n" + buffer + std::to_string(alpha) +
        " alpha\n" + std::to_string(sor) + " sor\n0 grid read\n" + std::to_string(layers) +
        " layers\n" + controlCell + " control cell\ncontrol_point.txt\n";
    if (!pondFlag.empty()) t += pondFlag + "\n";
    for (int k = 1; k <= layers; ++k) {
      const std::string n = std::to_string(k);
      t += "head" + n + ".asc\n0\nflowx" + n + ".asc\n0\nflowy" + n + ".asc\n0\nbalance" + n +
           ".asc\n0\n";
    }
    return t + "\n" + extra;
  }
};

class GroundwaterTest : public ::testing::Test {
 protected:
  // An aquifer of `rows` x `cols` cells; soilDepth [m] is the thickness of layer 1.
  // A model built before must be gone.
  void makeAquifer(int rows, int cols, int layerCount, double soilDepth) {
    for (GridRegistryEntry& entry : registry.entries) entry = GridRegistryEntry{};
    grids.clear();
    nextIndex = 3;
    nrows = rows;
    ncols = cols;
    folder = dir.path().string() + "/";
    zoneGrid = halvo_test::gridOfCells(rows, cols, std::vector<double>(cells(), 1.0));
    zones = halvo_test::rankedZones(zoneGrid.get(), rows, cols, 100.0);
    registry[1].fileName = "zones.asc";
    registry[1].internalName = "[zone_grid]";
    registry[1].data = zoneGrid.get();
    add("[elevation_model]", 0.0, 2);
    add("groundwater_recharge", 0.0);
    add("groundwater_distance", 0.0);
    add("soil_types", 1.0);
    add("baseflow", 0.0);
    add("MPIRegions", 0.0);
    for (int k = 1; k <= layerCount; ++k) {
      const std::string n = std::to_string(k);
      add("aquifer_thickness_" + n, 10.0);
      add("gw_k_x_" + n, 1e-4);
      add("gw_k_y_" + n, 1e-4);
      add("gw_storage_coeff_" + n, 0.1);
      add("gw_boundary_fix_h_" + n, N);
      add("gw_boundary_fix_q_" + n, N);
      if (k < layerCount) add("gw_kolmation_" + n, 0.0);
    }
    soilTable.assign(2, SoilTypeRecord());
    soilTable[0].code = 1;
    soilTable[1].totalDepth = soilDepth;

    settings.controlFilePath = dir.file("run.ctl");
    settings.gridRegistry = &registry;
    zones.attachTo(settings);
    settings.ncols = cols;
    settings.nrows = rows;
    settings.firstRow = 1;
    settings.lastRow = rows;
    settings.cellsize = 100.0;
    settings.writeAsciiGrids = true;
    settings.initialStateDirectory = &folder;
    settings.defaultOutputDirectory = &folder;
    settings.soilTable = soilTable.data();
  }

  int cells() const { return nrows * ncols; }

  // Registers a grid of one value in every cell, in entry `index` or the next one.
  GridMatrix add(const std::string& name, double value, int index = 0) {
    grids.push_back(halvo_test::gridOfCells(nrows, ncols, std::vector<double>(cells(), value)));
    GridRegistryEntry& entry = registry[index > 0 ? index : nextIndex++];
    entry.fileName = name + ".asc";
    entry.internalName = name;
    entry.data = grids.back().get();
    return entry.data;
  }
  // The registered grid `name`.
  GridMatrix grid(const std::string& name) {
    for (int i = 1; i < MAX_GRIDS; ++i) {
      if (registry[i].internalName && *registry[i].internalName == name) return registry[i].data;
    }
    ADD_FAILURE() << "no grid " << name;
    return nullptr;
  }
  void set(const std::string& name, int r, int c, double value) { grid(name)[r][c] = value; }
  void fill(const std::string& name, double value) {
    GridMatrix g = grid(name);
    for (int r = 1; r <= nrows; ++r) {
      for (int c = 1; c <= ncols; ++c) g[r][c] = value;
    }
  }

  std::unique_ptr<gwflowclass> build(const GroundwaterSection& section, int& error,
                                     int substeps = 1) {
    halvo_test::writeTextFile(settings.controlFilePath, section.text());
    settings.substepCount = substeps;
    error = 0;
    auto model = std::make_unique<gwflowclass>(error, diagnostics.get(), &statistics, 200,
                                               "groundwater_flow", settings);
    return model;
  }
  std::unique_ptr<gwflowclass> buildOk(const GroundwaterSection& section, int substeps = 1) {
    int error = 0;
    auto model = build(section, error, substeps);
    EXPECT_EQ(error, 0) << diagnostics.text();
    return model;
  }
  // One sub-step; afterwards the unsaturated zone's table follows layer 1,
  // as it does in a coupled run.
  void step(gwflowclass& model) {
    model.runTimeStep(0, 1, 1, 2003);
    GridMatrix distance = grid("groundwater_distance");
    GridMatrix elevation = grid("[elevation_model]");
    for (int r = 1; r <= nrows; ++r) {
      for (int c = 1; c <= ncols; ++c) {
        distance[r][c] = model.layers[1].head[r][c] - elevation[r][c];
      }
    }
  }

  int nrows = 0;
  int ncols = 0;
  halvo_test::TempDir dir;
  std::string folder;
  halvo_test::CapturedDiagnostics diagnostics;
  GridRegistry registry;
  StatisticsRegistry statistics;
  int nextIndex = 3;
  OwnedGrid zoneGrid;
  ZoneTables zones;
  std::vector<OwnedGrid> grids;
  std::vector<SoilTypeRecord> soilTable;
  RunFiles outsideRun;  // the record of what the modules read, which no run asks
  SubmodelSettings settings{outsideRun};
};

}  // namespace groundwater_test
