// One iteration of the soil-column solver's water part (heads, layer fluxes
// with interflow and flux limits, storage limits, new water contents) over a
// grid of 200 x 200 columns of 20 layers, the rows in parallel through the
// row loop; with one thread and with all processors.
// Run: build/bench/soil_column_fluxes_bench
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

#include "core/parallel_rows.h"
#include "soil/layer_fluxes.h"
#include "tables/soil_type_record.h"

namespace {

constexpr int kRows = 200;
constexpr int kCols = 200;
constexpr int kLayers = 20;
constexpr double kDt = 3600.0;  // [s]

struct Basin {
  Basin() : soil(1) {
    soil.layerCount = kLayers;
    const std::size_t size = kLayers + 1;
    soil.alpha.assign(size, 1.2);
    soil.Par_n.assign(size, 1.4);
    soil.Par_m.assign(size, 1.0 - 1.0 / 1.4);
    soil.Par_tau.assign(size, 0.5);
    soil.theta_sat.assign(size, 0.45);
    soil.theta_res.assign(size, 0.06);
    soil.thickness.assign(size, 0.1);
    soil.ksat.assign(size, 0.0);
    for (int k = 0; k <= kLayers; ++k) soil.ksat[k] = 2e-5 / (1.0 + 0.2 * k);  // [m/s]
    soil.maxratio = 1000.0;
    soil.buildLayerTables();
    p.soil = &soil;
    p.nsoil = kLayers;
    p.cellsize = 100.0;
    std::mt19937 random(5);
    // Per cell a water content between dry and wet, varying a little from
    // layer to layer.
    std::uniform_real_distribution<double> theta(0.15, 0.4);
    std::uniform_real_distribution<double> noise(-0.01, 0.01);
    std::uniform_int_distribution<int> level(8, kLayers);
    start.resize(static_cast<std::size_t>(kRows * kCols) * kLayers);
    for (std::size_t cell = 0; cell < static_cast<std::size_t>(kRows * kCols); ++cell) {
      const double base = theta(random);
      for (std::size_t k = 0; k < kLayers; ++k) start[cell * kLayers + k] = base + noise(random);
    }
    cells.resize(static_cast<std::size_t>(kRows * kCols));
    for (ColumnCell& cell : cells) {
      cell.gwLayer = level(random);
      cell.groundwaterDistance = -0.1 * cell.gwLayer + 0.05;
      cell.channelDensity = 0.005;
      cell.tangensBeta = 0.1;
    }
  }
  SoilTypeRecord soil;
  ColumnParameters p;
  std::vector<double> start;  // [m3/m3] per cell and layer
  std::vector<ColumnCell> cells;
};

const Basin& basin() {
  static const Basin b;
  return b;
}

// Loads a cell's start state into the row's column.
void loadColumn(const Basin& b, int cellIndex, SoilColumn& c) {
  const double* theta = &b.start[static_cast<std::size_t>(cellIndex) * kLayers];
  for (int k = 1; k <= kLayers; ++k) {
    c.thickness[k] = 0.1;
    c.geodeticHead[k] = -0.1 * k;
    c.thetaSat[k] = 0.45;
    c.thetaRes[k] = 0.06;
    c.thetaStart[k] = c.thetaIterate[k] = c.theta[k] = theta[k - 1];
    c.flux[k] = 0.0;
    c.lateralFlux[k] = 0.0;
  }
  c.waterInput = 1e-6;
}

void ColumnIteration(benchmark::State& state) {
  omp_set_num_threads(static_cast<int>(state.range(0)));
  const Basin& b = basin();
  std::vector<double> rowChange(kRows + 1, 0.0);
  for (auto _ : state) {
    forEachRow(1, kRows, [&](int row) {
      SoilColumn c(kLayers, 0);
      LayerValues balance(0, kLayers + 1);
      double largest = 0.0;
      for (int col = 1; col <= kCols; ++col) {
        const int cell = (row - 1) * kCols + (col - 1);
        loadColumn(b, cell, c);
        const ColumnCell& grid = b.cells[static_cast<std::size_t>(cell)];
        int averaging = 0;
        updateHydraulicHeads(b.p, grid, c, 0);
        computeLayerFluxes(b.p, grid, c, kDt);
        enforceStorageLimitsBuffered(b.p, grid, c, 10, kDt, balance);
        largest = std::max(largest, iterateWaterContents(b.p, grid, c, 1, kDt, averaging));
      }
      rowChange[static_cast<std::size_t>(row)] = largest;
    });
    benchmark::DoNotOptimize(rowChange.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
}

BENCHMARK(ColumnIteration)
    ->Arg(1)
    ->Arg(omp_get_num_procs())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
