// One hourly potential-evapotranspiration step after Penman-Monteith over
// 1000 x 1000 cells (one vegetation layer, only global radiation, so every
// cell forms its clear-sky sum over the sun positions of the step), with one
// thread and with every core.
// Run: build/bench/evapotranspiration_step_bench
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
#include "evaporation/evapotranspiration_model.h"

namespace {

// Times computePotentialET of the evapotranspiration module on a synthetic basin. EtBasin hands
// over the control section, makes the named input grids, ranks the zones and constructs the
// module; potentialStep then rewrites temperature and radiation outside the clock before each
// timed call. The order of the setup matters: the grids are filled before the zones are ranked,
// and the settings are filled before the module is constructed from them.
constexpr int kRows = 1000;
constexpr int kCols = 1000;

const char* const kSection =
    "[evapotranspiration]\n1\n60\n1\n1 1 1 1 1 1 1 1 1 1 1 1\n"
    "0.22 0.22 0.22 0.29 0.29 0.28 0.26 0.25 0.23 0.22 0.22 0.22\n1.0\n"
    "etp.asc\n0\netp.sta 2001\netr.asc\n0\netr.sta 0\nevap.asc\n0\nevap.sta 2001\n"
    "evar.asc\n0\nevar.sta 0\nevrs.asc\n0\nevrs.sta 0\neip.asc\n0\neip.sta 2001\nrgex.sta 2001\n"
    "0.23 0.43 0.34 0.0\n0.072 -0.808 1.749 -0.239\n0.7 0.05\n3000\n"
    "5 6 8 9 10 10 11 10 9 8 6 5\n0.5 0.0\ncloudiness.sta 2001\n[end]\n";

// The constructor body runs after the base and the members below are initialized, so the grid
// pointers it stores are not overwritten by their nullptr defaults.
struct EtBasin : BenchBasin {
  EtBasin() : BenchBasin("halvo_et_step_bench", kSection, kRows, kCols) {
    GridMatrix zone = grid("[zone_grid]", 1.0, 1);
    GridMatrix elevation = grid("[elevation_model]", 0.0, 2);
    temperature = grid("temperature", 0.0);
    GridMatrix vapour = grid("vapor_pressure", 10.0);
    grid("wind_speed", 2.0);
    radiation = grid("global_radiation", 0.0);
    grid("air_pressure", 950.0);
    grid("albedo", 0.2);
    grid("SurfaceEvaporationResistance", 200.0);
    grid("landuse1", 1.0);
    GridMatrix lai = grid("leaf_area_index1", 3.0);
    grid("root_depth1", 1.0);
    grid("vegetation_coverage_degree1", 0.9);
    grid("SurfaceCanopyResistance1", 60.0);
    grid("SurfaceIntercepResistance1", 20.0);
    grid("RoughnessLength1", 0.1);
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        // Integer division cuts the grid into four bands of 250 rows: row 250 is in zone 1, row
        // 251 in zone 2 and row 1000 in zone 4.
        zone[r][c] = 1 + (r - 1) / 250;
        elevation[r][c] = 300.0 + r;
        vapour[r][c] = 6.0 + 8.0 * (c % 5) / 4.0;
        // Rows cycle through 0.5, 2.17, 3.83 and 5.5; row 5 gives 0.5 + 5.0 * 1 / 3.0 = 2.17.
        lai[r][c] = 0.5 + 5.0 * (r % 4) / 3.0;
      }
    }
    ZoneGridInput in;
    in.zoneGrid = zone;
    in.nrows = kRows;
    in.ncols = kCols;
    in.cellsize = 100.0;
    in.fileName = "zones.asc";
    // Ranked only after the loop, because until then the zone grid holds 1.0 throughout and would
    // pass for a single zone.
    zones = rankZones(nullptr, in);

    settings.controlFilePath = (folder / "run.ctl").string();
    settings.gridRegistry = &registry;
    zones.attachTo(settings);
    settings.ncols = kCols;
    settings.nrows = kRows;
    settings.firstRow = 1;
    settings.lastRow = kRows;
    settings.cellsize = 100.0;
    settings.latitude = 48.5;
    settings.longitude = 9.5;
    settings.referenceMeridian = 15.0;
    settings.defaultOutputDirectory = &folderText;
    int error = 0;
    model = std::make_unique<verdunstungsmodellklasse>(error, diagnostics.get(), &statistics, 200,
                                                       "evapotranspiration", settings);
    if (error != 0) throw error;
  }
  ~EtBasin() {
    // The module is shut down while it still exists, and the folder goes last because the settings
    // name it for the control file and the output.
    model->deleteModule();
    model.reset();
    std::filesystem::remove_all(folder);
  }
  // Midday weather of a June day: warm, sunny and cloudy cells.
  void resetWeather() {
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        // Seven temperatures along the diagonals meet four radiation values (200, 400, 600 and
        // 800) along the columns, so neighbouring cells differ in both.
        temperature[r][c] = 12.0 + 10.0 * ((r + c) % 7) / 6.0;
        radiation[r][c] = 200.0 + 600.0 * (c % 4) / 3.0;
      }
    }
  }

  ZoneTables zones;
  RunFiles outsideRun;  // the record of what the modules read, which no run asks
  // Must stay declared after outsideRun, which it is initialized from: members are initialized in
  // the order of their declaration.
  SubmodelSettings settings{outsideRun};
  GridMatrix temperature = nullptr;
  GridMatrix radiation = nullptr;
  std::unique_ptr<verdunstungsmodellklasse> model;
};

void potentialStep(benchmark::State& state, int threads) {
  EtBasin basin;
  omp_set_num_threads(threads);
  for (auto _ : state) {
    state.PauseTiming();
    basin.resetWeather();
    state.ResumeTiming();
    basin.model->computePotentialET(12, 21, 6, 2003);
    // Marks a result cell in the middle of the grid as used, so that the compiler cannot drop the
    // work behind it.
    benchmark::DoNotOptimize(basin.model->potTranspiration[0][kRows / 2][kCols / 2]);
  }
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
  state.counters["threads"] = threads;
}

void BM_PotentialEvapotranspirationStepOneThread(benchmark::State& state) {
  potentialStep(state, 1);
}
void BM_PotentialEvapotranspirationStepAllThreads(benchmark::State& state) {
  potentialStep(state, omp_get_num_procs());
}

// Real time, because the default CPU time covers the calling thread only and would miss the work
// of the other OpenMP threads.
BENCHMARK(BM_PotentialEvapotranspirationStepOneThread)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PotentialEvapotranspirationStepAllThreads)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
