// One interpolation step of a 1000 x 1000 grid from 50 stations, by inverse
// distance and by a regression file's parameters, with one thread and with
// every core. Run: build/bench/meteo_interpolation_bench
#include <benchmark/benchmark.h>
#include <omp.h>

#include <random>
#include <vector>

#include "core/memory_handling.h"
#include "meteo/station_interpolation.h"

namespace {

// Times interpolateRows on one synthetic basin that the benchmarks share. Basin fills its grids,
// station table and regression record once; runStep then sets the thread count, points an
// InterpolationStep at them and lets each iteration overwrite the same result grid. The benchmark
// functions differ only in the method and the power they pass on, so their timings can be compared
// directly.
constexpr int kRows = 1000;
constexpr int kCols = 1000;
constexpr int kStations = 50;
constexpr double kCellSize = 100.0;  // [m]

struct Basin {
  Basin()
      : zone(nullptr, kRows, kCols),
        elevation(nullptr, kRows, kCols),
        coordX(nullptr, kRows, kCols),
        coordY(nullptr, kRows, kCols),
        result(nullptr, kRows, kCols) {
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        zone[r][c] = 1;
        // Heights run from 200 m in the first cell to 2200 m in the last, so cells fall below,
        // between and above the regression's bounds of 600 and 1500.
        elevation[r][c] = 200.0 + 0.002 * r * c;
        coordX[r][c] = (c - 0.5) * kCellSize;
        // Row 1 is the northernmost: its cell centres lie at y = (1000 - 1 + 0.5) * 100 = 99950,
        // those of row 1000 at 50.
        coordY[r][c] = (kRows - r + 0.5) * kCellSize;
      }
    }
    grid.nrows = kRows;
    grid.ncols = kCols;
    grid.firstRow = 1;
    grid.lastRow = kRows;
    grid.zoneGrid = zone.get();
    grid.elevation = elevation.get();
    grid.coordX = coordX.get();
    grid.coordY = coordY.get();

    // The fixed seed gives the same stations on each run; changing the order of the draws below
    // would move them.
    std::mt19937 random(11);
    // One range serves both x and y because the grid is square.
    std::uniform_real_distribution<double> position(0.0, kCols * kCellSize);
    std::uniform_real_distribution<double> value(-5.0, 25.0);
    stations.count = kStations;
    // Stations count from 1, as rows and columns do, so element 0 is only a filler.
    stations.x.assign(kStations + 1, 0.0);
    stations.y.assign(kStations + 1, 0.0);
    stations.altitude.assign(kStations + 1, 500.0);
    stations.value.assign(kStations + 1, 0.0);
    for (int s = 1; s <= kStations; ++s) {
      stations.x[s] = position(random);
      stations.y[s] = position(random);
      stations.value[s] = value(random);
    }
    regression.intercept1 = 12.0;
    regression.gradient1 = -0.004;
    regression.lowerElevation = 600.0;
    regression.intercept2 = 14.0;
    regression.gradient2 = -0.0065;
    regression.upperElevation = 1500.0;
    regression.intercept3 = 9.0;
    regression.gradient3 = -0.003;
    regression.trendConstant = 12.0;
    regression.trendX = 1e-6;
    regression.trendY = -2e-6;
  }
  OwnedGrid zone, elevation, coordX, coordY, result;
  InterpolationGrid grid;
  StationTable stations;
  RegressionRecord regression;
};

Basin& basin() {
  // Built on the first call, which runStep makes before its timed loop.
  static Basin b;
  return b;
}

void runStep(benchmark::State& state, int method, double power) {
  Basin& b = basin();
  const int threads = state.range(0) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(0));
  omp_set_num_threads(threads);
  InterpolationStep step;
  step.method = method;
  step.stations = &b.stations;
  step.regression = &b.regression;
  step.nodataValue = 9999.0;
  step.idw = {power, 30000.0};
  step.adjustment.lowerLimit = -60.0;
  step.adjustment.lowerReplacement = -60.0;
  for (auto _ : state) {
    interpolateRows(step, b.grid, b.result.get());
    benchmark::DoNotOptimize(b.result[kRows / 2][kCols / 2]);
  }
  state.counters["threads"] = threads;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kRows) * kCols);
}

// Argument: threads, 0 = every core.
void InverseDistancePower2(benchmark::State& state) { runStep(state, kMethodIdw, 2.0); }
void InverseDistancePower1_5(benchmark::State& state) { runStep(state, kMethodIdw, 1.5); }
void RegressionFile(benchmark::State& state) { runStep(state, kMethodRegression, 2.0); }

// Wall-clock time, because the main thread's CPU time leaves out the work of the other OpenMP
// threads.
BENCHMARK(InverseDistancePower2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(InverseDistancePower1_5)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RegressionFile)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
