#pragma once
// What every sub-model benchmark sets itself up in: a scratch folder holding
// the control file, a diagnostics stream, a grid registry of grids of
// rows x cols cells that the benchmark fills, and a statistics registry.

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/grid_registry.h"
#include "core/memory_handling.h"
#include "core/statistics_registry.h"
#include "core/submodel_settings.h"
#include "core/zone_ranking.h"

struct BenchBasin {
  // Writes `controlText` to "run.ctl" in the folder `folderName` under the
  // system's temporary directory; diagnostics of `level` and above go to
  // "diag.xml" there.
  BenchBasin(const std::string& folderName, const std::string& controlText, int rows, int cols,
             int level = kLevelFatal)
      : rows(rows), cols(cols) {
    folder = std::filesystem::temp_directory_path() / folderName;
    std::filesystem::create_directories(folder);
    folderText = folder.string() + "/";
    std::ofstream(folder / "run.ctl") << controlText;
    diagnostics = std::make_unique<DiagnosticsStream>(console, (folder / "diag.xml").string(), level);
  }

  // A grid of the basin's size filled with `value`, registered as `name`
  // (file name "<name>.asc") at entry `index`, or the next entry when
  // `index` is 0.
  GridMatrix grid(const std::string& name, double value, int index = 0) {
    grids.emplace_back(nullptr, rows, cols);
    grids.back().fill(value);
    GridRegistryEntry& entry = registry[index > 0 ? index : next++];
    entry.fileName = name + ".asc";
    entry.internalName = name;
    entry.data = grids.back().get();
    return entry.data;
  }

  // Ranks the zone grid `zone` (cells of `cellsize` m) into `zones` and
  // fills what every sub-model reads of `settings`: the control file, the
  // grid registry, the grid's size and this folder for states and outputs.
  void attachBasin(SubmodelSettings& settings, ZoneTables& zones, GridMatrix zone,
                   double cellsize) {
    ZoneGridInput in;
    in.zoneGrid = zone;
    in.nrows = rows;
    in.ncols = cols;
    in.cellsize = cellsize;
    in.fileName = "zones.asc";
    zones = rankZones(nullptr, in);
    settings.controlFilePath = (folder / "run.ctl").string();
    settings.gridRegistry = &registry;
    zones.attachTo(settings);
    settings.ncols = cols;
    settings.nrows = rows;
    settings.firstRow = 1;
    settings.lastRow = rows;
    settings.cellsize = cellsize;
    settings.initialStateDirectory = &folderText;
    settings.defaultOutputDirectory = &folderText;
  }

  int rows = 0;
  int cols = 0;
  std::filesystem::path folder;
  std::string folderText;  // the folder with a trailing "/"
  std::ostringstream console;
  std::unique_ptr<DiagnosticsStream> diagnostics;
  std::vector<OwnedGrid> grids;
  GridRegistry registry;
  int next = 3;  // entries 1 and 2 hold the zone grid and the elevation model
  StatisticsRegistry statistics{200};
};
