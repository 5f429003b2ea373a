#pragma once
// The TOPMODEL soil model on a basin of 3 rows and 4 columns at a 60-minute
// step:
//   row 1: subbasin 1 (four cells, topographic indices 6, 8, 10, 8)
//   row 2: subbasin 3 (three cells), cell (2,4) outside the basin
//   row 3: subbasins 5 and 8 (two cells each)
// The registry holds the zone grid (entry 1), the elevation model (entry 2)
// and the grids a run gives the soil model; a test changes cells or adds
// grids before `build`. The control file holds [soil_model] as `section`
// writes it; output and the storage content file go to a temporary folder.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/grid_registry.h"
#include "core/run_files.h"
#include "core/statistics_registry.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"
#include "support/zone_grids.h"
#include "tables/soil_type_record.h"
#include "topmodel/topmodel_soil_model.h"

namespace topmodel_test {

using halvo_test::N;
constexpr int kRows = 3;
constexpr int kCols = 4;

// [soil_model] after its head: the items, the parameter table and the two
// closing items. Parameter rows are lists of values, one per column of the
// code row.
struct SoilSection {
  int flowControl = 1;
  int interval = 60;
  int method = 2;
  std::string codeRow = "1 3 5 8";
  // m, Tkorr, Kkorr, k_ELS_QD, SHmax, k_ELS_QI, k_ELS_QBB, alpha, QBBini,
  // SUZini, SDini, Pgrenz, Rrueck, QDsnow
  std::vector<std::string> rows = {"0.02 0.02 0.02 0.02", "1e-4 1e-4 1e-4 1e-4",
                                   "1 1 1 1",             "2 2 2 2",
                                   "10 10 10 10",         "5 5 5 5",
                                   "50 50 50 50",         "0.01 0.01 0.01 0.01",
                                   "0.1 0.1 0.1 0.1",     "2 2 2 2",
                                   "0.5 0.5 0.5 0.5",     "5 5 5 5",
                                   "1 1 1 1",             "0.5 0.5 0.5 0.5"};
  int readControl = 0;
  std::string lakeSection;  // "[lake_model]" and its lines, or empty

  std::string text() const {
    std::string t = "[other]\n1\n60\n[soil_model]\n" + std::to_string(flowControl) +
                    " flow control\n" + std::to_string(interval) + " interval\n" +
                    std::to_string(method) + " method\n";
    for (const char* grid : {"sd", "suz", "sif", "sbia", "nfkia", "ssp", "qd", "qi"}) {
      t += std::string(grid) + ".asc\n0\n";
    }
    t += "peak.asc\n";
    for (const char* table : {"qd", "qi", "qb", "qbb", "qg", "sb", "suz", "sif", "sd"}) {
      t += std::string(table) + ".sta 0\n";
    }
    t += codeRow + " codes\n";
    for (const std::string& row : rows) t += row + " values\n";
    t += std::to_string(readControl) + " read control\nstorage.txt storage content file\n";
    return t + lakeSection + "[end]\n";
  }
};

// One basin with its registry; a test that needs a second, independent
// basin (two runs to compare) makes another.
class TopmodelBasin {
 public:
  TopmodelBasin() {
    folder = dir.path().string() + "/";
    soilTypes.resize(2);
    soilTypes[0].code = 1;
    soilTypes[1].code = 1;
    soilTypes[1].mSBMinusFCap = 0.1;  // drainable porosity [-]
  }

  // Registers a grid of the given cells in the next free entry (or `index`).
  GridMatrix addGrid(const std::string& name, const std::vector<double>& cells, int index = 0) {
    grids.push_back(halvo_test::gridOfCells(kRows, kCols, cells));
    GridRegistryEntry& entry = registry[index > 0 ? index : nextIndex++];
    entry.fileName = name + ".asc";
    entry.internalName = name;
    entry.data = grids.back().get();
    return entry.data;
  }
  // Registers the zone grids and the standard inputs (unless a test
  // registered its own beforehand) and writes the control file.
  void prepare() {
    if (prepared) return;
    prepared = true;
    zoneGrid = halvo_test::gridOfCells(kRows, kCols, zoneCells);
    zones = halvo_test::rankedZones(zoneGrid.get(), kRows, kCols, 100.0);
    registry[1].fileName = "zones.asc";
    registry[1].internalName = "[zone_grid]";
    registry[1].data = zoneGrid.get();
    addGrid("[elevation_model]", masked(500.0), 2);
    addGrid("zonegrid_soilmodel", zoneCells);
    auto standard = [&](const std::string& name, const std::vector<double>& cells) {
      if (indexOf(name) == 0) addGrid(name, cells);
    };
    standard("hydraulic_conductivity", masked(1e-6));
    standard("topographic_faktor", {6, 8, 10, 8, 7, 8, 9, N, 8, 8, 8, 8});
    standard("soil_storage", masked(0.5));
    standard("available_soil_moisture", masked(100.0));
    standard("root_depth1", masked(0.5));
    standard("soil_types", masked(1.0));
    standard("precipitation", masked(0.0));
  }

  // Builds `Model` (the soil model or the infiltration model built on it)
  // under `moduleName`; `extraSections` follow [soil_model] in the file.
  template <class Model = bodenmodellklasse>
  std::unique_ptr<Model> build(const SoilSection& section, int& error,
                               const std::string& moduleName = "soil_model",
                               const std::string& extraSections = "") {
    settings.controlFilePath = dir.file("run.ctl");
    prepare();
    halvo_test::writeTextFile(settings.controlFilePath, section.text() + extraSections);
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
    settings.soilTable = soilTypes.data();
    error = -1;
    halvo_test::WorkingDirectory here(dir.path());
    return std::make_unique<Model>(error, diagnostics.get(), &statistics, 200, moduleName,
                                   settings);
  }
  std::unique_ptr<bodenmodellklasse> build(const SoilSection& section) {
    int error = -1;
    auto model = build(section, error);
    EXPECT_EQ(error, 0) << diagnostics.text();
    if (error == 0) model->selectWaterInputGrid(false);
    return model;
  }
  void step(bodenmodellklasse& model, int hour = 1) {
    halvo_test::WorkingDirectory here(dir.path());
    model.runTimeStep(hour, 1, 6, 2020);
  }

  std::vector<double> masked(double value) const {
    std::vector<double> cells(kRows * kCols, value);
    for (std::size_t i = 0; i < cells.size(); ++i)
      if (zoneCells[i] == N) cells[i] = N;
    return cells;
  }
  int indexOf(const std::string& name) const {
    for (int i = 1; i < MAX_GRIDS; ++i) {
      if (registry[i].internalName && *registry[i].internalName == name) return i;
    }
    return 0;
  }
  GridMatrix grid(const std::string& name) const { return registry[indexOf(name)].data; }
  std::vector<double> cells(GridMatrix g) const {
    std::vector<double> values;
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) values.push_back(g[r][c]);
    return values;
  }

  std::vector<double> zoneCells = {1, 1, 1, 1, 3, 3, 3, N, 5, 5, 8, 8};
  bool prepared = false;
  halvo_test::TempDir dir;
  std::string folder;
  halvo_test::CapturedDiagnostics diagnostics;
  OwnedGrid zoneGrid;
  ZoneTables zones;
  std::vector<OwnedGrid> grids;
  GridRegistry registry;
  int nextIndex = 3;
  StatisticsRegistry statistics{200};
  RunFiles outsideRun;  // the record of what the modules read, which no run asks
  SubmodelSettings settings{outsideRun};
  std::vector<SoilTypeRecord> soilTypes;
};

class TopmodelTest : public ::testing::Test, public TopmodelBasin {};

}  // namespace topmodel_test
