// One hourly soil step over 10^6 cells of 10 layers: every column is loaded
// from flat state arrays, solved (surface water, transpiration, baseflow, the
// iteration, groundwater table, runoff split) and stored back, the rows in
// parallel through the row loop; with one thread and with all processors.
// BM_SoilStepHeat runs the same step with heat transfer (implicit scheme,
// freezing soil under -5 degC air, frozen layers slowing the water);
// BM_SoilStepTracers with two tracers (one non-evaporating and radioactive,
// one evaporating) moving with the water.
// Reports the time per cell-step.
// Run: build/bench/soil_step_bench
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <random>
#include <vector>

#include "core/parallel_rows.h"
#include "soil/column_solver.h"
#include "tables/soil_type_record.h"

namespace {

// Advances a whole basin by one step per iteration, one solveOneRow call per row. Each call loads
// a cell's slice of the flat arrays into its own work column, solves it and writes the result back
// to the same slice, so rows can run in parallel without sharing anything they write. The basin is
// static and keeps its state, so a step starts from where the step before ended, also across the
// benchmarks.
constexpr int kRows = 1000;
constexpr int kCols = 1000;
constexpr int kLayers = 10;
constexpr std::size_t kCells = static_cast<std::size_t>(kRows) * kCols;
// Slot 0 lies above the layers 1 to 10, so a cell takes 11 values. An array over all cells holds
// 11 million doubles, or 88 MB.
constexpr std::size_t kLevels = kLayers + 1;

struct Basin {
  Basin() : soil(1) {
    soil.layerCount = kLayers;
    soil.alpha.assign(kLevels, 3.6);
    soil.Par_n.assign(kLevels, 1.56);
    // Tied to Par_n by m = 1 - 1/n, here about 0.359; a change to one needs the same change in the
    // other.
    soil.Par_m.assign(kLevels, 1.0 - 1.0 / 1.56);
    soil.Par_tau.assign(kLevels, 0.5);
    soil.theta_sat.assign(kLevels, 0.43);
    soil.theta_res.assign(kLevels, 0.078);
    soil.thickness.assign(kLevels, 0.2);
    soil.ksat.assign(kLevels, 2.89e-6);
    soil.maxratio = 1000.0;
    soil.buildLayerTables();
    soil.DryDensity.assign(kLevels, 1500.0);
    soil.DryHeatCapacity.assign(kLevels, 800.0);
    soil.DryThermalConduct.assign(kLevels, 2.5);
    soil.KMinFrozenSoil = 1e-10;
    // The natural logarithm of the value above, about -23.03; the two have to be changed together.
    soil.lnKMinFrozenSoil = std::log(1e-10);
    for (int k = 1; k <= kLayers; ++k) soil.buildFreezingCurve(k, 1.22);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> wetness(0.2, 0.4);
    theta.resize(kCells * kLevels);
    temperature.resize(kCells * kLevels);
    SE.assign(kCells * kLevels, 1.0);
    heads.resize(kCells * kLevels);
    z.resize(kCells * kLevels);
    rain.resize(kCells);
    level.assign(kCells, kLayers - 1);
    // -0.2 * 9 - 0.1 = -1.9 m, the middle of the bottom layer, which reaches from -1.8 to -2.0 m.
    distance.assign(kCells, -0.2 * (kLayers - 1) - 0.1);
    thetaAtLevel.assign(kCells, 0.4);
    for (std::size_t cell = 0; cell < kCells; ++cell) {
      const double base = wetness(random);
      rain[cell] = cell % 3 == 0 ? 1.5 : 0.0;  // [mm/h] rain on a third of the cells
      for (std::size_t k = 0; k <= kLayers; ++k) {
        const std::size_t i = cell * kLevels + k;
        z[i] = -0.2 * static_cast<double>(k);
        theta[i] = k == 0 ? 0.0 : base;
        temperature[i] = 0.5 * static_cast<double>(k);  // [degC] warmer with depth
        // z is the lower edge of a layer 0.2 m thick, so half a thickness up is its centre: -0.2 +
        // 0.1 = -0.1 m for layer 1.
        const double centre = z[i] + 0.1;
        // Head is height minus suction. Asking for layer 1 serves every layer, since all have the
        // same parameters.
        heads[i] = k == 0 ? 0.0 : centre - soil.getSuctionForTheta(1, base);
      }
      // Replaces the head of the bottom layer by the groundwater table, -1.9 m. This equals the
      // height of that layer's centre, so the layer starts without suction.
      heads[cell * kLevels + kLayers] = distance[cell];
    }
  }
  SoilTypeRecord soil;
  // theta, heads, z, temperature and SE are indexed by cell * kLevels + k; rain, distance and
  // thetaAtLevel, like level below, by cell alone.
  std::vector<double> theta, heads, z, rain, distance, thetaAtLevel, temperature, SE;
  std::vector<double> level;
};

// Not const, because solving a row writes the new state back into it.
Basin& basin() {
  static Basin b;
  return b;
}

// Solves the cells of one row, counted from 0. The work column, the cell state and the fluxes are
// reused from cell to cell, so whatever differs between cells has to be set again inside the loop.
void solveOneRow(Basin& b, int row, bool heatOn, bool tracersOn) {
  ColumnParameters p;
  p.soil = &b.soil;
  p.nsoil = kLayers;
  p.cellsize = 100.0;
  ColumnWork w(kLayers, 0, 1, heatOn);
  if (tracersOn) {
    ColumnTracerKind mass;
    mass.maxConc = 100.0;
    mass.radioactive = true;
    mass.halfLife = 30.0;
    ColumnTracerKind concentration;
    concentration.evaporating = true;
    concentration.maxConc = 100.0;
    // The empty kind at index 0 is a filler; the two tracers have the indices 1 and 2, which the
    // loading of C below relies on.
    w.tracers = std::make_unique<ColumnTracers>(
        kLayers, std::vector<ColumnTracerKind>{{}, mass, concentration});
  }
  SoilColumn& c = w.column;
  c.top = 0;
  ColumnSolverSettings settings;
  settings.intervalMinutes = 60.0;
  ColumnHeatSettings heat;
  heat.stepSeconds = 3600.0;
  // Points at a local object, which has to stay alive until the last solveColumn call of this row.
  if (heatOn) settings.heat = &heat;
  ColumnCellState s;
  // Index 0 is a filler and the single vegetation layer sits at 1; potentialTranspiration has the
  // same length to match.
  s.vegetation.assign(2, ColumnVegetationLayer{});
  s.vegetation[1].present = true;
  s.vegetation[1].vegetation.rootDepth = 0.6;
  s.vegetation[1].vegetation.cover = 0.8;
  s.vegetation[1].vegetation.hReduDry = 3.45;
  s.vegetation[1].vegetation.tReduWet = 0.95;
  s.vegetation[1].vegetation.limitReduWet = 0.5;
  s.potentialTranspiration.assign(2, 0.15);
  s.qbReduction = 0.05;
  s.kelsqlatInverse = 0.5;
  s.heat.airTemperature = -5.0;
  s.heat.upperTemperature = -5.0;
  s.heat.lowerTemperature = 6.0;
  ColumnFluxes f;
  for (int col = 0; col < kCols; ++col) {
    // Row 2, column 3 gives cell 2003, whose slice starts at 2003 * 11 = 22033.
    const std::size_t at = static_cast<std::size_t>(row) * kCols + static_cast<std::size_t>(col);
    double* theta = &b.theta[at * kLevels];
    double* heads = &b.heads[at * kLevels];
    const double* z = &b.z[at * kLevels];
    for (int k = 0; k <= kLayers; ++k) {
      const auto i = static_cast<std::size_t>(k);
      c.thickness[k] = k == 0 ? 0.0 : 0.2;
      c.thetaSat[k] = 0.43;
      c.thetaRes[k] = 0.078;
      c.theta[k] = theta[i];
      c.hydraulicHead[k] = heads[i];
      c.geodeticHead[k] = z[i];
      if (heatOn) {
        w.heat.temperature[k] = b.temperature[at * kLevels + i];
        w.heat.SE[k] = b.SE[at * kLevels + i];
      }
    }
    ColumnCell cell;
    cell.groundwaterDistance = b.distance[at];
    cell.channelDensity = 0.002;
    cell.tangensBeta = 0.1;
    s.waterInput = b.rain[at];
    s.soilEvaporationDemand = 0.05;
    s.groundwaterLevel = b.level[at];
    s.thetaInGwLevel = b.thetaAtLevel[at];
    // Cleared for each cell, so that no value left in s by the previous cell carries over.
    s.baseflow = 0.0;
    if (tracersOn) {
      for (int k = 0; k <= kLayers; ++k) {
        // Tracer 1 is loaded as an amount that follows the water: theta 0.3 in a layer of 200 mm
        // is 60 mm of water, times 2.0 gives 120. Tracer 2 gets the same value at every level.
        // Neither is stored back, so tracers start afresh in each step while the water content
        // moves on.
        w.tracers->C[1][k] = k == 0 ? 0.0 : 2.0 * theta[static_cast<std::size_t>(k)] * 200.0;
        w.tracers->C[2][k] = 1.5;
      }
    }
    solveColumn(p, cell, w, s, settings, f);
    // Starts at 1, so slot 0 keeps the values it was given in the Basin constructor.
    for (int k = 1; k <= kLayers; ++k) {
      theta[static_cast<std::size_t>(k)] = c.theta[k];
      heads[static_cast<std::size_t>(k)] = c.hydraulicHead[k];
      if (heatOn) {
        b.temperature[at * kLevels + static_cast<std::size_t>(k)] = w.heat.temperature[k];
        b.SE[at * kLevels + static_cast<std::size_t>(k)] = w.heat.SE[k];
      }
    }
    // The groundwater state goes back together with the heads; otherwise the next step would
    // combine new heads with an old table.
    b.level[at] = s.groundwaterLevel;
    b.distance[at] = cell.groundwaterDistance;
    b.thetaAtLevel[at] = s.thetaInGwLevel;
  }
}

void runSoilStep(benchmark::State& state, bool heatOn, bool tracersOn = false) {
  Basin& b = basin();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Both bounds are inclusive, hence kRows - 1 for rows counted from 0.
    forEachRow(0, kRows - 1, [&](int row) { solveOneRow(b, row, heatOn, tracersOn); });
    benchmark::ClobberMemory();
  }
  // The rate is value * iterations / seconds, and kInvert turns it over. With the value 10^6 *
  // 1e-6 = 1, three steps in 6 s give 3 / 6 = 0.5, inverted 2 microseconds per cell-step.
  state.counters["us_per_cell_step"] = benchmark::Counter(
      static_cast<double>(kCells) * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                              benchmark::Counter::kInvert);
  state.counters["threads"] = static_cast<double>(state.range(0));
}

void BM_SoilStep(benchmark::State& state) { runSoilStep(state, false); }
void BM_SoilStepHeat(benchmark::State& state) { runSoilStep(state, true); }
void BM_SoilStepTracers(benchmark::State& state) { runSoilStep(state, false, true); }

// The fixed count keeps the runs short and makes both thread counts advance the shared state by
// the same three steps.
BENCHMARK(BM_SoilStep)
    ->Arg(1)
    ->Arg(omp_get_num_procs())
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_SoilStepHeat)
    ->Arg(1)
    ->Arg(omp_get_num_procs())
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_SoilStepTracers)
    ->Arg(1)
    ->Arg(omp_get_num_procs())
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
