// One hourly step of the snow model with the snow-surface energy balance
// (method 5) over 1000 x 1000 cells holding snow, in every state the balance
// meets (melting, cold with the surface-temperature search, wet snow
// refreezing), with one thread and with every core.
// Run: build/bench/snow_step_bench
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
#include "snow/snow_model.h"

namespace {

// Times the snow model's step on a basin whose cells differ in air temperature, humidity and
// wetness of the snow, so that one step meets many states at once. SnowBasin fills the grids,
// ranks the zones and builds the model; energyBalanceStep then writes the snow straight into the
// model's own grids before each step, with the clock stopped. Without this, each iteration would
// go on from the snow the last one left, and the timings would depend on the number of iterations.
constexpr int kRows = 1000;
constexpr int kCols = 1000;

// The values carry no names, only their order, so a line added or dropped shifts the meaning of
// those after it. The 5 after the 1 and the 60 selects the method.
const char* const kSection =
    "[snow_model]\n1\n60\n5\n1.0\n0.5\n0.0\n0.1\n0.8\n2.5\n0.25\n0.1\n0.01\n1.5\n3.5\n0.45\n0.9\n"
    "rain.asc\n0\np_rain.sta 0\nsnow.asc\n0\np_snow.sta 0\ndays.asc\n0\ndays.sta 0\n"
    "age.asc\n0\nage.sta 0\nalbedo.sta 0\noutflow.asc\n0\noutflow.sta 0\nmelt.asc\n0\n"
    "melt.sta 0\nsolid.asc\n0\nliquid.asc\n0\nstorage.sta 0\ntotal.asc\n0\n0\n"
    "snowtemp.asc pack\n0\nsnowtemp.sta 0\nsurftemp.asc\n0\nsurftemp.sta 0\ninput.asc\n0\n"
    "input.sta 0\nmobile.asc\n0\nmobile.sta 0\ndeposition.asc\n0\ndeposition.sta 0\n55\n1\n30\n"
    "0.01\n1\n1\n1.0\n[end]\n";

struct SnowBasin : BenchBasin {
  SnowBasin() : BenchBasin("halvo_snow_step_bench", kSection, kRows, kCols) {
    GridMatrix zone = grid("[zone_grid]", 1.0, 1);
    GridMatrix elevation = grid("[elevation_model]", 0.0, 2);
    grid("zonegrid_soilmodel", 1.0);
    grid("albedo", 0.2);
    grid("landuse1", 1.0);
    GridMatrix temperature = grid("temperature", 0.0);
    grid("precipitation", 0.5);
    grid("wind_speed", 2.0);
    GridMatrix humidity = grid("air_humidity", 0.8);
    grid("AspectCorrectedGlobalRadiation", 250.0);
    grid("cloudiness", 0.5);
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        // Four zones of 250 rows each, set before rankZones gets the grid.
        zone[r][c] = 1 + (r - 1) / 250;
        elevation[r][c] = 500.0 + r;
        // Warm and cold bands, dry and humid air.
        temperature[r][c] = -8.0 + 12.0 * ((r + c) % 7) / 6.0;
        // Humidity takes 0.4, 0.65 and 0.9 by column, while temperature takes seven values from -8
        // to 4 in steps of 2 along r + c. The cycles of 3 and 7 share no factor, so all 21 pairs
        // occur.
        humidity[r][c] = 0.4 + 0.5 * (c % 3) / 2.0;
      }
    }
    ZoneGridInput in;
    in.zoneGrid = zone;
    in.nrows = kRows;
    in.ncols = kCols;
    in.cellsize = 100.0;
    in.fileName = "zones.asc";
    zones = rankZones(nullptr, in);

    settings.controlFilePath = (folder / "run.ctl").string();
    settings.gridRegistry = &registry;
    zones.attachTo(settings);
    settings.ncols = kCols;
    settings.nrows = kRows;
    settings.firstRow = 1;
    settings.lastRow = kRows;
    settings.cellsize = 100.0;
    // The settings keep the address of this string, so the basin must not be moved while the model
    // lives.
    settings.initialStateDirectory = &folderText;
    settings.defaultOutputDirectory = &folderText;
    int error = 0;
    model = std::make_unique<schneemodellklasse>(error, diagnostics.get(), &statistics, 200,
                                                 "snow_model", settings);
    if (error != 0) throw error;
  }
  ~SnowBasin() {
    // The model is shut down and freed while its folder, registry and diagnostics still exist.
    model->deleteModule();
    model.reset();
    std::filesystem::remove_all(folder);
  }
  // Snow in every cell: dry in some, wet in others, pack and surface
  // temperatures of an earlier step.
  void resetSnow() {
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        model->solidStorage.data[r][c] = 80.0;
        // Odd rows hold 4 of liquid water, even rows none. Being tied to the row alone, both cases
        // meet each pair of temperature and humidity.
        model->liquidStorage.data[r][c] = (r % 2) * 4.0;
        // Has to remain the sum of the two storages above: 84 in odd rows, 80 in even ones.
        model->totalStorage.data[r][c] = 80.0 + (r % 2) * 4.0;
        // Pack and surface both start below the melting point of 273.15 K, the surface 2 K colder,
        // so the liquid water in the odd rows can refreeze.
        model->snowTemperature.data[r][c] = 270.0;
        model->surfaceTemperature.data[r][c] = 268.0;
      }
    }
  }

  ZoneTables zones;
  RunFiles outsideRun;  // the record of what the modules read, which no run asks
  SubmodelSettings settings{outsideRun};
  std::unique_ptr<schneemodellklasse> model;
};

void energyBalanceStep(benchmark::State& state, int threads) {
  SnowBasin basin;
  // Set after the basin is built and still in force when the function returns, so each benchmark
  // sets its own count.
  omp_set_num_threads(threads);
  for (auto _ : state) {
    state.PauseTiming();
    basin.resetSnow();
    state.ResumeTiming();
    basin.model->runTimeStep(12, 15, 3, 2003);
    // Reading one cell of the stepped storage keeps the compiler from treating the result as
    // unused.
    benchmark::DoNotOptimize(basin.model->solidStorage.data[kRows / 2][kCols / 2]);
  }
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
  state.counters["threads"] = threads;
}

void BM_SnowEnergyBalanceStepOneThread(benchmark::State& state) { energyBalanceStep(state, 1); }
void BM_SnowEnergyBalanceStepAllThreads(benchmark::State& state) {
  energyBalanceStep(state, omp_get_num_procs());
}

// Real time, since the CPU time of the main thread would hide what the other threads do.
BENCHMARK(BM_SnowEnergyBalanceStepOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SnowEnergyBalanceStepAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
