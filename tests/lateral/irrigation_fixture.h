#pragma once
// Irrigation on a basin of 3 rows and 4 columns of 100 m cells: subbasin 1
// fills row 1, subbasin 2 row 2, subbasin 3 row 3 but its last cell. The
// registry holds the grids irrigation reads (root zone at 0.2 between 0.1
// and 0.3, root depth 0.5 m, no rain) and an irrigation table whose entries
// a test sets before it builds the model; the control file holds `before`
// and then [irrigation]. Under every cell lies a soil column of four 0.25 m
// layers of loam with its groundwater table in layer 2 and layers 2 to 4
// saturated; "Max_Pumping" is what the soil computes from the columns, and
// the well the model pumps from (linkWell) draws on them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/grid_registry.h"
#include "core/irrigation_table.h"
#include "core/run_files.h"
#include "core/statistics_registry.h"
#include "core/submodel_settings.h"
#include "lateral/irrigation_model.h"
#include "soil/groundwater_grids.h"
#include "soil/soil_column_fixture.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"
#include "support/zone_grids.h"

namespace irrigation_test {

using halvo_test::N;
inline constexpr int kRows = 3;
inline constexpr int kCols = 4;

// An entry with rows (month, day, amount [mm/day]).
inline IrrigationTableEntry scheduleEntry(int origin, std::vector<std::int64_t> months,
                                          std::vector<std::int64_t> days,
                                          std::vector<double> amounts) {
  IrrigationTableEntry e;
  e.method = kIrrigationFixedSchedule;
  e.origin = origin;
  e.tabcnt = static_cast<int>(amounts.size());
  e.month = {0};
  e.day = {0};
  e.amount = {0.0};
  e.month.insert(e.month.end(), months.begin(), months.end());
  e.day.insert(e.day.end(), days.begin(), days.end());
  e.amount.insert(e.amount.end(), amounts.begin(), amounts.end());
  return e;
}

class IrrigationFixture {
 public:
  IrrigationFixture() : cwd(dir.path()) {
    folder = dir.path().string() + "/";
    zoneGrid = halvo_test::gridOfCells(kRows, kCols, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, N});
    zones = halvo_test::rankedZones(zoneGrid.get(), kRows, kCols, 100.0);
    registry[1].fileName = "zones.asc";
    registry[1].internalName = "[zone_grid]";
    registry[1].data = zoneGrid.get();
    add("precipitation", 0.0);
    add("irrigation_codes", 0.0);
    add("Max_Pumping", 0.0);
    add("irrigation_amounts", 0.0);
    add("SB_1_grid", 0.2);
    add("SBLOW_grid", 0.1);
    add("SBHIGH_grid", 0.3);
    add("ETR2ETP", 1.0);
    add("root_depth1", 0.5);
    table.entries.resize(1);
    settings.controlFilePath = dir.file("run.ctl");
    settings.gridRegistry = &registry;
    zones.attachTo(settings);
    settings.ncols = kCols;
    settings.nrows = kRows;
    settings.firstRow = 1;
    settings.lastRow = kRows;
    settings.cellsize = 100.0;
    settings.initialStateDirectory = &folder;
    settings.defaultOutputDirectory = &folder;
    settings.irrigationTable = &table;
    // The routing model receives the run's start in place of the end date.
    settings.endDate.year = 2003;
    settings.endDate.month = 1;
    settings.endDate.day = 1;
    settings.endDate.hour = 1;
    buildSoilColumns();
  }

  // Water content of layer k of the cells' columns, and the water the
  // cells' columns can give a well [mm].
  double theta(int r, int c, int k) const { return thetaStack[r][c][k]; }
  double fieldCapacity() const { return soilColumn.thetaAt(3.45); }
  // Cell (r, c) keeps only `mm` of drainable water: its table lies in the
  // last-but-one layer, just above field capacity. "Max_Pumping" follows.
  void leaveDrainableWater(int r, int c, double mm) {
    groundwaterLevel[r][c] = 3.0;
    for (int k = 1; k <= 3; ++k) thetaStack[r][c][k] = fieldCapacity();
    thetaStack[r][c][3] += mm / 250.0;
    groundwaterDistance[r][c] = -0.75 + mm / 1000.0 / (0.4 - fieldCapacity());  // [m]
    computeMaxPumping(groundwater);
  }
  // The model pumps from the columns; with `tracer` > 0 the soil water
  // carries tracer 1 at that concentration.
  void linkWell(irrigationclass& model, double tracer = 0.0) {
    std::vector<PumpedTracer> tracers;
    if (tracer > 0.0) {
      tracerMasses = OwnedStack(nullptr, kRows, kCols, 4);
      for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c) {
          for (int k = 0; k <= 4; ++k) {
            tracerMasses[r][c][k] = tracer * thetaStack[r][c][k] * 250.0;  // [conc x mm]
          }
        }
      }
      tracers = {PumpedTracer{}, PumpedTracer{tracerMasses.get(), false}};
    }
    well = std::make_unique<GroundwaterPump>(groundwater, std::move(tracers));
    model.linkGroundwaterSource(well.get());
  }

  void addEntry(const IrrigationTableEntry& entry) {
    table.entries.push_back(entry);
    table.entries[0].code = static_cast<int>(table.entries.size()) - 1;
  }
  GridMatrix add(const std::string& name, double value) {
    grids.push_back(
        halvo_test::gridOfCells(kRows, kCols, std::vector<double>(kRows * kCols, value)));
    GridRegistryEntry& entry = registry[nextIndex++];
    entry.fileName = name + ".asc";
    entry.internalName = name;
    entry.data = grids.back().get();
    return entry.data;
  }
  GridMatrix grid(const std::string& name) {
    for (int i = 1; i < MAX_GRIDS; ++i) {
      if (registry[i].internalName && *registry[i].internalName == name) return registry[i].data;
    }
    ADD_FAILURE() << "no grid " << name;
    return nullptr;
  }
  // Gives the cells of `row` irrigation entry `entry`.
  void irrigateRow(int row, int entry) {
    for (int c = 1; c <= kCols; ++c) grid("irrigation_codes")[row][c] = entry;
  }
  // [irrigation] with its two tables (per-step rows of every subbasin).
  static std::string section(int flowControl = 1, double interval = 1440.0) {
    return "[irrigation]\n" + std::to_string(flowControl) + " flow control\n" +
           std::to_string(interval) + " interval\nirrig_gw.sta 4001\nirrig_sw.sta 4001\n";
  }
  std::unique_ptr<irrigationclass> build(int& error, const std::string& before = "",
                                         const std::string& text = section()) {
    halvo_test::writeTextFile(settings.controlFilePath, before + text);
    error = -1;
    return std::make_unique<irrigationclass>(error, diagnostics.get(), &statistics, 200,
                                             "irrigation", settings);
  }
  std::unique_ptr<irrigationclass> build(const std::string& before = "",
                                         const std::string& text = section()) {
    int error = -1;
    auto model = build(error, before, text);
    EXPECT_EQ(error, 0) << diagnostics.text();
    return model;
  }

  halvo_test::TempDir dir;
  halvo_test::WorkingDirectory cwd;
  std::string folder;
  halvo_test::CapturedDiagnostics diagnostics;
  OwnedGrid zoneGrid;
  ZoneTables zones;
  GridRegistry registry;
  StatisticsRegistry statistics{200};
  RunFiles outsideRun;  // the record of what the modules read, which no run asks
  SubmodelSettings settings{outsideRun};
  IrrigationTable table;
  std::vector<OwnedGrid> grids;
  int nextIndex = 3;
  // The soil columns under the cells.
  TestColumn soilColumn{4};
  std::vector<SoilTypeRecord> soilTypes;
  OwnedGrid soilTypeGrid, groundwaterLevel, groundwaterDistance;
  OwnedStack thetaStack, geodeticHeads, tracerMasses;
  GroundwaterGrids groundwater;
  std::unique_ptr<GroundwaterPump> well;

 private:
  void buildSoilColumns() {
    soilTypes = {SoilTypeRecord(), soilColumn.soil};
    soilTypes[0].code = 1;
    soilTypeGrid = halvo_test::gridOfCells(kRows, kCols, std::vector<double>(kRows * kCols, 1.0));
    groundwaterLevel =
        halvo_test::gridOfCells(kRows, kCols, std::vector<double>(kRows * kCols, 2.0));
    // The table at the top of the saturated layer 2 [m].
    groundwaterDistance =
        halvo_test::gridOfCells(kRows, kCols, std::vector<double>(kRows * kCols, -0.25));
    thetaStack = OwnedStack(nullptr, kRows, kCols, 4);
    geodeticHeads = OwnedStack(nullptr, kRows, kCols, 4);
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        for (int k = 0; k <= 4; ++k) {
          thetaStack[r][c][k] = k < 2 ? 0.3 : 0.4;
          geodeticHeads[r][c][k] = -0.25 * k;
        }
      }
    }
    groundwater.lastRow = kRows;
    groundwater.ncols = kCols;
    groundwater.soilTable = soilTypes.data();
    groundwater.zones = zoneGrid.get();
    groundwater.soilTypes = soilTypeGrid.get();
    groundwater.groundwaterLevel = groundwaterLevel.get();
    groundwater.groundwaterDistance = groundwaterDistance.get();
    groundwater.maxPumping = grid("Max_Pumping");
    groundwater.theta = thetaStack.get();
    groundwater.geodeticHeads = geodeticHeads.get();
    computeMaxPumping(groundwater);
  }
};

}  // namespace irrigation_test
