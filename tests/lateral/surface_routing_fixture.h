#pragma once
// Surface routing on a small basin built in memory: a registry with the zone
// grid (entry 1), the elevation model (entry 2) and the grids a run gives the
// module, one land use of Strickler coefficient 10, a control file holding
// [SurfaceRoutingModel] as `SurfaceSection` writes it. A test sets the
// zones, elevations and river cells before `build`; `step` runs one model
// step of one driver sub-step, and `rain` hands the surface water back as
// the unsaturated zone would (storage left on the surface plus new rain).
// With `tracers` (element 0 unused) the run carries those tracers, and the
// soil's concentration grids of direct flow and interflow are registered.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/grid_registry.h"
#include "core/run_files.h"
#include "core/statistics_registry.h"
#include "core/tracer_definition.h"
#include "core/zone_ranking.h"
#include "lateral/surface_routing_model.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"
#include "support/zone_grids.h"
#include "tables/landuse_record.h"

namespace surface_routing_test {

using halvo_test::N;

struct SurfaceSection {
  int flowControl = 1;
  int interval = 60;
  int method = 1;
  double minSubstep = 10.0;
  double maxSubstep = 600.0;
  double velocityError = 1e-6;
  int velocityIterations = 50;
  double concentrationFactor = 1.0;
  std::string storageTable = "storage.sta 0";  // last line; empty: none
  int readControl = 0;  // 1: the velocities of "vel.asc" are read at set-up
  int runoffTableCode = 0;  // statistics code of qdsr.sta, qisr.sta, qbsr.sta, qgsr.sta

  std::string text() const {
    const std::string code = " " + std::to_string(runoffTableCode) + "\n";
    std::string t = "[SurfaceRoutingModel]\n" + std::to_string(flowControl) + " flow control\n" +
                    std::to_string(interval) + " interval\n" + std::to_string(method) +
                    " method\nqdsr.sta" + code + "qisr.sta" + code + "qbsr.sta" + code +
                    "qgsr.sta" + code + "vel.asc\n0\nflux.asc\n0\n0.001 A_NL\n10 A_NL\n";
    auto num = [](double v) {
      std::ostringstream s;
      s.precision(17);
      s << v;
      return s.str();
    };
    t += num(velocityError) + " velocity error\n" + std::to_string(velocityIterations) +
         " iterations\n" + num(minSubstep) + " min\n" + num(maxSubstep) +
         " max\n0.01 crop depth\n" + num(concentrationFactor) + " concentration\n" +
         std::to_string(readControl) + " read control\n";
    if (!storageTable.empty()) t += storageTable + "\n";
    return t + "[end]\n1\n";
  }
};

class SurfaceBasin {
 public:
  SurfaceBasin(int rows, int cols, double cellsize = 100.0)
      : rows_(rows), cols_(cols), cellsize_(cellsize) {
    folder = dir.path().string() + "/";
    zoneCells.assign(static_cast<std::size_t>(rows * cols), 1.0);
    elevation.assign(zoneCells.size(), 100.0);
    river.assign(zoneCells.size(), 0.0);
    landuse.resize(2);
    landuse[0].SR_K_ST = 10.0;
    landuse[0].SR_cultivation = 3;
  }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  std::size_t at(int r, int c) const { return static_cast<std::size_t>((r - 1) * cols_ + c - 1); }

  GridMatrix addGrid(const std::string& name, const std::vector<double>& cells, int index = 0) {
    grids.push_back(halvo_test::gridOfCells(rows_, cols_, cells));
    GridRegistryEntry& entry = registry[index > 0 ? index : nextIndex++];
    entry.fileName = name + ".asc";
    entry.internalName = name;
    entry.data = grids.back().get();
    return entry.data;
  }
  std::vector<double> masked(double value) const {
    std::vector<double> cells(zoneCells.size(), value);
    for (std::size_t i = 0; i < cells.size(); ++i)
      if (zoneCells[i] == N) cells[i] = N;
    return cells;
  }
  // The land use of every cell: the entry of a [landuse_table] of one land
  // use whose keys (between the braces) are `keys`, read by the land-use
  // table reader.
  void landuseFromTable(const std::string& keys) {
    const std::string path = dir.file("landuse.ctl");
    halvo_test::writeTextFile(path, "[landuse_table]\n1\n1 crop { method = VariableDayCount;\n" +
                                        keys + "\n}\n");
    modelobject reader(diagnostics.get(), path, outsideRun);
    reader.moduleName = "defaultini";
    reader.openControlFile();
    const std::vector<LanduseRecord> table = readLanduseTableSection(reader, 2);
    ASSERT_EQ(table.size(), 2u);
    landuse[0] = table[1];
  }
  // Registers the grids (once) and builds the module; `error` gets its code.
  std::unique_ptr<surfaceroutingclass> build(const SurfaceSection& section, int& error) {
    if (!prepared) {
      prepared = true;
      zoneGrid = halvo_test::gridOfCells(rows_, cols_, zoneCells);
      zones = halvo_test::rankedZones(zoneGrid.get(), rows_, cols_, cellsize_);
      registry[1].fileName = "zones.asc";
      registry[1].internalName = "[zone_grid]";
      registry[1].data = zoneGrid.get();
      addGrid("[elevation_model]", elevation, 2);
      addGrid("landuse1", masked(0.0));
      addGrid("vegetation_coverage_degree1", masked(1.0));
      addGrid("soil_types", masked(1.0));
      directflow = addGrid("directflow", masked(0.0));
      interflow = addGrid("interflow", masked(0.0));
      std::vector<double> depth = masked(0.0);
      for (std::size_t i = 0; i < depth.size(); ++i)
        if (river[i] > 0.0) depth[i] = 1.0;
      addGrid("river_depth", depth);
      addGrid("river_width", depth);
      addGrid("river_links", masked(0.0));
      for (const auto& extra : extraGrids) addGrid(extra.first, extra.second);
      concQD.assign(tracers.size(), nullptr);
      for (std::size_t t = 1; t < tracers.size(); ++t) {
        concQD[t] = addGrid("_CONC_QD_" + std::to_string(t) + "_", masked(0.0));
        addGrid("_CONC_QI_" + std::to_string(t) + "_", masked(0.0));
      }
    }
    halvo_test::writeTextFile(dir.file("run.ctl"), section.text());
    settings.controlFilePath = dir.file("run.ctl");
    settings.gridRegistry = &registry;
    zones.attachTo(settings);
    settings.ncols = cols_;
    settings.nrows = rows_;
    settings.firstRow = 1;
    settings.lastRow = rows_;
    settings.cellsize = cellsize_;
    settings.initialStateDirectory = &folder;
    settings.defaultOutputDirectory = &folder;
    settings.landuseTable = landuse.data();
    settings.substepCount = 1;
    error = -1;
    halvo_test::WorkingDirectory here(dir.path());
    auto model = std::make_unique<surfaceroutingclass>(error, diagnostics.get(), &statistics, 200,
                                                       "SurfaceRoutingModel", settings);
    if (error == 0) {
      const int count = tracers.empty() ? 0 : static_cast<int>(tracers.size()) - 1;
      model->createTracerGrids(error, count, count > 0 ? tracers.data() : nullptr, &statistics,
                               200);
      model->setInitialised(1);
    }
    return model;
  }
  std::unique_ptr<surfaceroutingclass> build(const SurfaceSection& section) {
    int error = -1;
    auto model = build(section, error);
    EXPECT_EQ(error, 0) << diagnostics.text();
    return model;
  }
  void step(surfaceroutingclass& model, int hour) {
    halvo_test::WorkingDirectory here(dir.path());
    model.beginTimeStep(hour, 1, 6, 2020);
    model.runTimeStep(hour, 1, 6, 2020);
    model.routeSubbasinStorages(hour, 1, 6, 2020);
  }
  // Water the river cells received in the last step [mm summed over cells].
  double riverOutflow(const surfaceroutingclass& model) const {
    double sum = 0.0;
    for (int r = 1; r <= rows_; ++r)
      for (int c = 1; c <= cols_; ++c)
        if (model.isValidCell(r, c) && model.isRiverCell(r, c)) sum += directflow[r][c];
    return sum;
  }
  // Water on the surface [mm summed over cells].
  double surfaceWater(const surfaceroutingclass& model) const {
    double sum = 0.0;
    for (int r = 1; r <= rows_; ++r)
      for (int c = 1; c <= cols_; ++c)
        if (model.isValidCell(r, c)) sum += model.siltingUpStorageGrid[r][c];
    return sum;
  }
  // The next step's surface water: what stayed on the surface plus `mm`.
  void rain(const surfaceroutingclass& model, double mm) {
    for (int r = 1; r <= rows_; ++r)
      for (int c = 1; c <= cols_; ++c)
        if (model.isValidCell(r, c)) {
          directflow[r][c] =
              (model.isRiverCell(r, c) ? 0.0 : model.siltingUpStorageGrid[r][c]) + mm;
        }
  }

  std::vector<double> zoneCells, elevation, river;
  std::vector<std::pair<std::string, std::vector<double>>> extraGrids;
  std::vector<LanduseRecord> landuse;
  std::vector<TracerDefinition> tracers;
  std::vector<GridMatrix> concQD;  // "_CONC_QD_<t>_" per tracer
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
  GridMatrix directflow = nullptr;
  GridMatrix interflow = nullptr;

 private:
  int rows_, cols_;
  double cellsize_;
};

// A bumpy closed basin without river cells.
inline void bumpy(SurfaceBasin& b) {
  for (int r = 1; r <= b.rows(); ++r)
    for (int c = 1; c <= b.cols(); ++c)
      b.elevation[b.at(r, c)] = 100.0 + 3.0 * std::sin(0.9 * r) * std::cos(0.7 * c) + 0.2 * c;
}

}  // namespace surface_routing_test
