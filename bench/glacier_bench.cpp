// Glaciers in the snow model over 1000 x 1000 cells, every cell glacierized
// (400 glaciers of 50 x 50 cells, partly covered cells at their edges):
// one daily step melting snow, firn and ice (one thread and every core),
// and the yearly glacier update with its volume-area scaling (on the
// calling thread, as it runs).
// Run: build/bench/glacier_bench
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

constexpr int kRows = 1000;
constexpr int kCols = 1000;

const char* const kSection =
    "[snow_model]\n1\n1440\n1\n1.0\n0.5\n0.0\n0.1\n0.8\n2.5\n0.25\n0.1\n0.01\n1.5\n3.5\n0.45\n0.9\n"
    "rain.asc\n0\np_rain.sta 0\nsnow.asc\n0\np_snow.sta 0\ndays.asc\n0\ndays.sta 0\n"
    "age.asc\n0\nage.sta 0\nalbedo.sta 0\noutflow.asc\n0\noutflow.sta 0\nmelt.asc\n0\n"
    "melt.sta 0\nsolid.asc\n0\nliquid.asc\n0\nstorage.sta 0\ntotal.asc\n0\n0\n"
    "[ice_firn]\n11\n3\n2.5\n2.5\n2\n0.1\n0.2\n0.05\n0.1\n10\n20\n5\n0\n0\n0\n"
    "firnmelt.asc\n0\nqfirn.sta 0\nicemelt.asc\n0\nqice.sta 0\nqglac.sta 0\nqsnow.sta 0\n0\n"
    "4 600 0.5\n30 9\n28.5 1.36 3 1\nfirnstack.stk\n0\nfirn.sta 0\nmb.asc\n0\noldmb.asc\n0\n"
    "mb1.sta 0\nmb2.sta 0\n1.0\nsnowonglac.sta 0\n"
    "g1.asc\n0\ng2.asc\n0\ng3.asc\n0\ng4.asc\n0\ng5.asc\n0\ng6.asc\n0\ng7.asc\n0\n"
    "1000 0.25\n[end]\n";

struct SnowBasin : BenchBasin {
  SnowBasin() : BenchBasin("halvo_glacier_bench", kSection, kRows, kCols) {
    GridMatrix zone = grid("[zone_grid]", 1.0, 1);
    GridMatrix elevation = grid("[elevation_model]", 0.0, 2);
    GridMatrix subbasin = grid("zonegrid_soilmodel", 1.0);
    grid("albedo", 0.2);
    grid("landuse1", 1.0);
    GridMatrix temperature = grid("temperature", 0.0);
    grid("precipitation", 0.5);
    grid("temperature_night", -2.0);
    GridMatrix fraction = grid("GlacierizedCells", 1.0);
    GridMatrix codes = grid("GlacierCodes", 1.0);
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        zone[r][c] = 1 + (r - 1) / 250;
        subbasin[r][c] = zone[r][c];
        elevation[r][c] = 500.0 + r + 0.1 * c;
        // Warm and cold bands.
        temperature[r][c] = -4.0 + 12.0 * ((r + c) % 7) / 6.0;
        codes[r][c] = 1 + ((r - 1) / 50) * 20 + (c - 1) / 50;
        const bool edge = (r - 1) % 50 == 0 || (c - 1) % 50 == 0;
        fraction[r][c] = edge ? 0.6 : 1.0;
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
    settings.initialStateDirectory = &folderText;
    settings.defaultOutputDirectory = &folderText;
    int error = 0;
    model = std::make_unique<schneemodellklasse>(error, diagnostics.get(), &statistics, 200,
                                                 "snow_model", settings);
    if (error != 0) throw error;
  }
  ~SnowBasin() {
    model->deleteModule();
    model.reset();
    std::filesystem::remove_all(folder);
  }
  // Snow on the glaciers of some cells, firn on others, bare ice on the rest.
  void resetSnow() {
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        model->glacierSolidStorage.data[r][c] = (c % 3 == 0) ? 5.0 : 0.0;
        model->glacierTotalStorage.data[r][c] = model->glacierSolidStorage.data[r][c];
        for (int l = 0; l <= model->firn_levels; ++l) {
          model->firnLevels[r][c][l] = (c % 3 == 1) ? 10.0 : 0.0;
        }
        model->firnTotal.data[r][c] = model->firnLevels[r][c][0];
      }
    }
  }
  // A year's balance on every glacier cell, losing at low, gaining at high rows.
  void setBalance() {
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        model->glacierMassBalance.data[r][c] = -1500.0 + 3.0 * ((r - 1) % 50) * 20.0;
        model->oldGlacierMassBalance.data[r][c] = 0.0;
      }
    }
  }

  ZoneTables zones;
  RunFiles outsideRun;  // the record of what the modules read, which no run asks
  SubmodelSettings settings{outsideRun};
  std::unique_ptr<schneemodellklasse> model;
};

void glacierStep(benchmark::State& state, int threads) {
  SnowBasin basin;
  omp_set_num_threads(threads);
  for (auto _ : state) {
    state.PauseTiming();
    basin.resetSnow();
    state.ResumeTiming();
    basin.model->runTimeStep(24, 15, 7, 2003);
    benchmark::DoNotOptimize(basin.model->iceMelt.data[kRows / 2][kCols / 2]);
  }
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
  state.counters["threads"] = threads;
}

void BM_GlacierStepOneThread(benchmark::State& state) { glacierStep(state, 1); }
void BM_GlacierStepAllThreads(benchmark::State& state) { glacierStep(state, omp_get_num_procs()); }

// The glaciers change with every iteration; each iteration is one more
// year of the same balance.
void BM_YearlyGlacierUpdate(benchmark::State& state) {
  SnowBasin basin;
  omp_set_num_threads(1);
  for (auto _ : state) {
    state.PauseTiming();
    basin.setBalance();
    state.ResumeTiming();
    basin.model->updateGlaciers();
    benchmark::DoNotOptimize(basin.model->glacierizedFraction[kRows / 2][kCols / 2]);
  }
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
}

BENCHMARK(BM_GlacierStepOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GlacierStepAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_YearlyGlacierUpdate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
