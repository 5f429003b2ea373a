// The canopy snow formulas per call, as the interception model's cell loop
// calls them for every forest cell and step: the canopy snow update and the
// canopy temperature search (a root in the bracket, and none). They are
// pure per-call functions without shared state, so one thread measures
// them; a cell loop multiplies the cost by its cells per thread.
// Run: build/bench/canopy_snow_bench
#include <benchmark/benchmark.h>

#include <vector>

#include "snow/canopy_snow.h"

namespace {

// Varied cells of one step: temperatures around freezing, loads and
// snowfall of a winter day, some sun and wind.
std::vector<CanopySnowState> winterCells() {
  std::vector<CanopySnowState> cells(64);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    CanopySnowState& s = cells[i];
    const double k = static_cast<double>(i);
    s.airTemperature = 268.16 + 0.15 * k;
    s.dailyMeanTemperature = s.airTemperature - 1.0;
    s.relativeHumidity = 70.0 + 0.4 * k;
    s.precipitation = (i % 3 == 0) ? 2.0 : 0.0;
    s.snowfall = s.precipitation;
    s.shortwaveRadiation = 5.0 * k;
    s.windSpeed = 0.1 * k;
    s.cloudiness = (i % 5) * 0.2;
    s.leafAreaIndex = 2.0 + 0.05 * k;
    s.snowLoadPrevious = 0.2 * k;
    s.snowAlbedo = 0.5;
    s.snowAge = 1.0;
  }
  return cells;
}

void BM_UpdateCanopySnow(benchmark::State& state) {
  const std::vector<CanopySnowState> cells = winterCells();
  std::size_t i = 0;
  for (auto _ : state) {
    CanopySnowState cell = cells[i++ % cells.size()];
    cell.updateCanopySnow();
    benchmark::DoNotOptimize(cell.snowLoad);
  }
}
BENCHMARK(BM_UpdateCanopySnow);

// Cells after their update, ready for the energy balance.
std::vector<CanopySnowState> balanceCells(double previousCanopyTemperature, double stepSeconds) {
  std::vector<CanopySnowState> cells = winterCells();
  for (CanopySnowState& s : cells) {
    s.updateCanopySnow();
    s.groundSurfaceTemperature = 271.0;
    s.snowAlbedoStart = 0.5;
    s.shortwaveAboveCanopy = 200.0;
    s.canopyTemperature = s.airTemperature + 0.5;
    s.canopyTemperaturePrevious = previousCanopyTemperature;
    s.timeStepSeconds = stepSeconds;
  }
  return cells;
}

void BM_SolveCanopyTemperature(benchmark::State& state) {
  const std::vector<CanopySnowState> cells = balanceCells(272.0, 3600.0);
  std::size_t i = 0;
  for (auto _ : state) {
    CanopySnowState cell = cells[i++ % cells.size()];
    cell.solveCanopyTemperature();
    benchmark::DoNotOptimize(cell.canopyTemperature);
  }
}
BENCHMARK(BM_SolveCanopyTemperature);

void BM_SolveCanopyTemperatureWithoutRoot(benchmark::State& state) {
  const std::vector<CanopySnowState> cells = balanceCells(400.0, 1.0);
  std::size_t i = 0;
  for (auto _ : state) {
    CanopySnowState cell = cells[i++ % cells.size()];
    cell.solveCanopyTemperature();
    benchmark::DoNotOptimize(cell.energyBalanceResidual);
  }
}
BENCHMARK(BM_SolveCanopyTemperatureWithoutRoot);

}  // namespace

BENCHMARK_MAIN();
