// Set-up of the unsaturated zone on a 500 x 500 basin of the example's loam
// (12 layers): reading its section, creating its 30 grids and 3 stacks and
// computing the start state of every soil column. With one thread and with
// every core.
// Run: build/bench/soil_start_state_bench
#include <benchmark/benchmark.h>
#include <omp.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/grid_registry.h"
#include "core/model_object.h"
#include "core/run_files.h"
#include "core/statistics_registry.h"
#include "core/zone_ranking.h"
#include "soil/unsaturated_zone_model.h"

namespace {

// Builds one basin on first use and then times how long a model takes to set itself up from it.
// The Basin constructor writes the control file, reads the loam, fills the grids, ranks the zones
// and ties all this together in settings. The benchmark loop constructs a model from those
// settings, finishes it and lets it go out of scope, so whatever the settings point to has to
// outlive the loop.
constexpr int kSize = 500;
constexpr double kCellSize = 100.0;  // [m]

// One value per horizon in each list; the 2 + 4 + 6 layers make up the 12 layers of the column.
const char* const kLoam =
    "1 loam { method = MultipleHorizons; layers = 2 4 6; ksat = 5e-6 3e-6 1e-6; "
    "theta_sat = 0.45 0.42 0.4; theta_res = 0.06 0.05 0.05; alpha = 1.2 1.0 0.9; "
    "Par_n = 1.4 1.35 1.3; thickness = 0.05 0.1 0.2; }";

// The lines carry no keys, so only their order tells a reader which value is which.
std::string section() {
  std::string t = "[unsatzon_model]\n1\n1440\n2\n0\n0\n0\n0\n1e-9\n1\n";
  for (int i = 0; i < 16; ++i) t += "none.sta 0\n";
  for (int i = 0; i < 24; ++i) t += "none.asc\n0\n";
  t += "0 0\n";
  for (int i = 0; i < 6; ++i) t += "none.txt\n";
  t += "1 2\n2 2\n40 40\n1 1\n500 500\n1 1\n0.5 0.5\n0\nstorage.txt\n";
  return t;
}

struct Basin {
  Basin() : folder(std::filesystem::temp_directory_path() / "halvo_soil_start_bench") {
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    controlFile = (folder / "bench.ctl").string();
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // reader opens the file.
    std::ofstream(controlFile) << section();
    diagnostics = std::make_unique<DiagnosticsStream>(console, (folder / "diag.xml").string(),
                                                      kLevelFatal);
    modelobject reader(diagnostics.get(), controlFile, outsideRun);
    // Entry 0 is a filler that puts the loam at index 1, the code the soil_types grid holds in its
    // cells.
    soils.emplace_back(1);
    soils.emplace_back(1).readMultipleHorizonsEntry(reader, kLoam);

    // Returns a raw pointer while grids keeps the ownership, so grids has to live as long as the
    // registry and settings are used. Rows and columns count from 1.
    auto grid = [&](double (*value)(int, int)) {
      OwnedGrid& g = grids.emplace_back(diagnostics.get(), kSize, kSize);
      for (int r = 1; r <= kSize; ++r) {
        for (int c = 1; c <= kSize; ++c) g[r][c] = value(r, c);
      }
      return g.get();
    };
    // Two zones of equal size: rows 1 to 250 are zone 1, rows 251 to 500 zone 2.
    GridMatrix zone = grid([](int r, int) { return r <= kSize / 2 ? 1.0 : 2.0; });
    registry[1] = {};
    registry[1].internalName = "[zone_grid]";
    registry[1].fileName = "zone";
    registry[1].data = zone;
    registry[2].internalName = "[elevation_model]";
    registry[2].fileName = "dem";
    registry[2].data = grid([](int r, int c) { return 400.0 + r + 0.5 * c; });
    // Paired with data by index; the four land in entries 3 to 6, behind the zone grid and the
    // elevation model.
    const char* names[] = {"zonegrid_soilmodel", "slope_angle", "soil_types", "precipitation"};
    GridMatrix data[] = {zone, grid([](int, int) { return 5.0; }),
                         grid([](int, int) { return 1.0; }), grid([](int, int) { return 0.0; })};
    for (int i = 0; i < 4; ++i) {
      registry[3 + i].internalName = names[i];
      registry[3 + i].fileName = names[i];
      registry[3 + i].data = data[i];
    }
    ZoneGridInput input;
    input.zoneGrid = zone;
    input.nrows = kSize;
    input.ncols = kSize;
    input.cellsize = kCellSize;
    zones = rankZones(diagnostics.get(), input);

    settings.controlFilePath = controlFile;
    settings.gridRegistry = &registry;
    settings.ncols = kSize;
    settings.nrows = kSize;
    settings.firstRow = 1;
    settings.lastRow = kSize;
    settings.cellsize = kCellSize;
    zones.attachTo(settings);
    settings.soilTable = soils.data();
  }

  std::filesystem::path folder;
  std::string controlFile;
  std::ostringstream console;
  std::unique_ptr<DiagnosticsStream> diagnostics;
  GridRegistry registry;
  StatisticsRegistry statistics;
  std::vector<OwnedGrid> grids;
  std::vector<SoilTypeRecord> soils;
  ZoneTables zones;
  RunFiles outsideRun;  // the record of what the modules read, which no run asks
  // Has to stay below outsideRun, because members are initialised in the order of their
  // declaration.
  SubmodelSettings settings{outsideRun};
};

void UnsaturatedZoneSetUp(benchmark::State& state) {
  // Static, so both thread counts share one basin and its construction stays outside the timed
  // loop.
  static Basin basin;
  const int threads = state.range(0) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(0));
  omp_set_num_threads(threads);
  for (auto _ : state) {
    int error = 0;
    unsatzonmodellklasse model(error, basin.diagnostics.get(), &basin.statistics,
                               basin.statistics.size(), "unsatzon_model", basin.settings,
                               nullptr);
    if (error != 0) state.SkipWithError("set-up failed");
    benchmark::DoNotOptimize(model.maxSoilLayers);
    model.finishRun(false);
  }
  state.counters["cells"] = kSize * kSize;
}

}  // namespace

// Argument: threads, 0 = every core.
BENCHMARK(UnsaturatedZoneSetUp)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
