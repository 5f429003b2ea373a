// One interception step over 1000 x 1000 cells with statistics of every
// layer, with one thread and with every core: method 12 (one vegetation
// layer) and method 21 (snow held in the crowns before the liquid store, on
// a cold day with snow, rain and melt across the grid).
// Run: build/bench/interception_step_bench
#include <benchmark/benchmark.h>
#include <omp.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/bench_basin.h"
#include "core/diagnostics_stream.h"
#include "core/grid_registry.h"
#include "core/run_files.h"
#include "core/statistics_registry.h"
#include "core/submodel_settings.h"
#include "core/zone_ranking.h"
#include "evaporation/interception_model.h"
#include "tables/landuse_record.h"

namespace {

// Times runTimeStep of the interception module for methods 12 and 21, which share one basin and
// differ in the control text that section builds. InterceptionBasin makes the grids for both
// methods, ranks the zones and constructs the module. Before each timed step resetWeather rewrites
// precipitation, temperature and potential transpiration, while the other grids and the module's
// own state carry on from the step before.
constexpr int kRows = 1000;
constexpr int kCols = 1000;

// Builds the control text in pieces, since methods above 20 need further entries between the
// common part and the end mark; method 12 skips them.
std::string section(int method) {
  std::string text = "[interception_model]\n1\n60\n" + std::to_string(method) +
                     "\ntf.asc\n0\ntf.sta 2001\nei.asc\n0\nei.sta 2001\n"
                     "is.asc\n0\nis.sta 2001\n0.3\n0\n";
  if (method > 20) {
    // The canopy snow grids, the load, sublimation and unload with tables.
    for (int g = 1; g <= 10; ++g) {
      const std::string n = std::to_string(g);
      // True for 5, 8, 9 and 10, so scn5.sta is followed by 2001 but scn6.sta and scn7.sta by 0.
      const bool table = g == 5 || g >= 8;
      text += "scn" + n + ".asc\n0\nscn" + n + ".sta " + (table ? "2001" : "0") + "\n";
    }
    text += "1.0\n0.5\n1.0\n";
  }
  return text + "[end]\n";
}

struct InterceptionBasin : BenchBasin {
  explicit InterceptionBasin(int method)
      : BenchBasin("halvo_interception_bench", section(method), kRows, kCols) {
    GridMatrix zone = grid("[zone_grid]", 1.0, 1);
    grid("[elevation_model]", 400.0, 2);
    precipitation = grid("precipitation", 0.0);
    temperature = grid("temperature", 0.0);
    grid("AspectCorrectedGlobalRadiation", 150.0);
    grid("wind_speed", 2.0);
    grid("air_humidity", 0.8);
    grid("cloudiness", 0.6);
    grid("landuse1", 1.0);
    GridMatrix lai = grid("leaf_area_index1", 3.0);
    grid("vegetation_coverage_degree1", 0.8);
    for (const char* name :
         {"RoughnessLength1", "SurfaceCanopyResistance1", "SurfaceIntercepResistance1"}) {
      grid(name, 1.0);
    }
    // Index 0 and index 1 each get a set of grids. The order of the pushes matters, because
    // resetWeather relies on potential[k] being the grid whose name ends in k.
    for (int k = 0; k <= 1; ++k) {
      potential.push_back(grid("pot_transpiration" + std::to_string(k), 0.0));
      grid("potential_InterceptionEvap" + std::to_string(k), 0.3);
      grid("real_transpiration" + std::to_string(k), 0.0);
    }
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        zone[r][c] = 1 + (r - 1) / 250;
        // Four leaf area values, 0.5, 2.17, 3.83 and 5.5, repeat down the rows, so thin and dense
        // canopies occur in every zone.
        lai[r][c] = 0.5 + 5.0 * (r % 4) / 3.0;
      }
    }
    ZoneGridInput in;
    in.zoneGrid = zone;
    in.nrows = kRows;
    in.ncols = kCols;
    in.cellsize = 100.0;
    in.fileName = "zones.asc";
    zones = rankZones(nullptr, in);
    // Index 1 matches the 1.0 that fills the landuse1 grid; both records keep their default
    // values.
    landuse.assign(2, LanduseRecord{});

    settings.controlFilePath = (folder / "run.ctl").string();
    settings.gridRegistry = &registry;
    zones.attachTo(settings);
    settings.ncols = kCols;
    settings.nrows = kRows;
    settings.firstRow = 1;
    settings.lastRow = kRows;
    settings.cellsize = 100.0;
    // Points into the vector's storage, so landuse has to keep its size from here on.
    settings.landuseTable = landuse.data();
    settings.defaultOutputDirectory = &folderText;
    int error = 0;
    model = std::make_unique<interzeptionsmodellklasse>(error, diagnostics.get(), &statistics,
                                                        200, "interception_model", settings);
    if (error != 0) throw error;
  }
  ~InterceptionBasin() {
    // The module goes before the folder and before the members whose addresses it was given
    // through the settings.
    model->deleteModule();
    model.reset();
    std::filesystem::remove_all(folder);
  }
  // Showers of 0 to 4 mm and 0.1 to 0.5 mm of potential transpiration.
  void resetWeather() {
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        // Takes the values 0, 1, 2, 3 and 4 by diagonal. As the temperature depends on the column
        // alone, five successive rows bring each temperature together with all five amounts, the
        // dry case included.
        precipitation[r][c] = 4.0 * ((r + c) % 5) / 4.0;
        potential[1][r][c] = 0.1 + 0.4 * (c % 3) / 2.0;
        // With a single vegetation layer, index 0 carries the same 0.1, 0.3 or 0.5 as layer 1.
        potential[0][r][c] = potential[1][r][c];
        // Four of every seven columns lie below zero (-6, -4.33, -2.67 and -1) and three above
        // (0.67, 2.33 and 4).
        temperature[r][c] = -6.0 + 10.0 * (c % 7) / 6.0;  // [deg C] -6 to 4
      }
    }
  }

  ZoneTables zones;
  RunFiles outsideRun;  // the record of what the modules read, which no run asks
  // Takes outsideRun on initialization and so has to be declared after it.
  SubmodelSettings settings{outsideRun};
  std::vector<LanduseRecord> landuse;
  GridMatrix precipitation = nullptr;
  GridMatrix temperature = nullptr;
  std::vector<GridMatrix> potential;
  std::unique_ptr<interzeptionsmodellklasse> model;
};

void interceptionStep(benchmark::State& state, int method, int threads) {
  InterceptionBasin basin(method);
  omp_set_num_threads(threads);
  for (auto _ : state) {
    // Filling three or four million cells would weigh on the result, so the clock stands still
    // during the reset.
    state.PauseTiming();
    basin.resetWeather();
    state.ResumeTiming();
    // Noon on 21 June; the cold of the canopy snow case comes from the temperature grid and not
    // from the date.
    basin.model->runTimeStep(12, 21, 6, 2003);
    benchmark::DoNotOptimize(basin.model->throughfall[0][kRows / 2][kCols / 2]);
  }
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
  state.counters["threads"] = threads;
}

void BM_InterceptionStepOneThread(benchmark::State& state) { interceptionStep(state, 12, 1); }
void BM_InterceptionStepAllThreads(benchmark::State& state) {
  interceptionStep(state, 12, omp_get_num_procs());
}
void BM_CanopySnowInterceptionStepOneThread(benchmark::State& state) {
  interceptionStep(state, 21, 1);
}
void BM_CanopySnowInterceptionStepAllThreads(benchmark::State& state) {
  interceptionStep(state, 21, omp_get_num_procs());
}

// Measured in real time, as the CPU time of the calling thread would leave out what the other
// threads do.
BENCHMARK(BM_InterceptionStepOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InterceptionStepAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CanopySnowInterceptionStepOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CanopySnowInterceptionStepAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
