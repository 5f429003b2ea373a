// The daily update of the vegetation parameter grids over a 1000 x 1000 grid
// of three land uses (two with fixed fixpoints, a deciduous forest whose
// stage follows the dynamic phenology), with one thread and with every core:
// the phenology and then every parameter of every cell.
// Run: build/bench/vegetation_update_bench
#include <benchmark/benchmark.h>
#include <omp.h>

#include <vector>

#include "core/memory_handling.h"
#include "tables/vegetation_grids.h"

namespace {

// Times one day's chain of vegetation calls on grids built in code. Basin makes the land use table
// with entry(), allocates the grids and ties both together in g, the one structure that every
// timed call works on. dailyUpdate keeps a single Basin for all its runs, so grid contents carry
// over between iterations and thread counts, while the day starts again at 100.
constexpr int kRows = 1000;
constexpr int kCols = 1000;

// Puts a copy of the last value in front, so that the fixpoints count from 1 and element 0 stands
// for the last one of the year before. The list must not be empty.
std::vector<double> row(std::vector<double> values) {
  values.insert(values.begin(), values.back());
  return values;
}

LanduseRecord entry(int method, std::vector<int> days, const std::vector<double>& lai) {
  LanduseRecord e;
  e.method = method;
  e.fixpointCount = static_cast<int>(days.size());
  // The count above is taken before this insertion and so leaves out element 0. Days {1, 90, 140,
  // 250, 320} become {-46, 1, 90, 140, 250, 320}.
  days.insert(days.begin(), days.back() - 366);
  e.JulDays = days;
  e.shiftedDays = days;
  const std::size_t n = lai.size();
  e.LAI = row(lai);
  for (auto* r : {&e.rsc, &e.rs_interception, &e.rs_evaporation, &e.Albedo, &e.Z0, &e.VCF,
                  &e.RootDepth}) {
    *r = row(std::vector<double>(n, 0.5));
  }
  e.AltDep = row(std::vector<double>(n, 0.01));
  e.StartVegetationPeriodForBalance = 2;
  e.StopVegetationPeriodForBalance = 4;
  // Finds the first negative day, which marks the fixpoint set by the phenology. The search starts
  // at 1 because element 0 is negative too: {-46, 1, -1, 40, 280, 320} gives 2. Without a negative
  // day stageFixpoint keeps its default.
  for (int i = 1; i < e.fixpointCount; ++i) {
    if (e.JulDays[static_cast<std::size_t>(i)] < 0) {
      e.stageFixpoint = i;
      break;
    }
  }
  e.FStar = 120.0;
  e.DP1_t1_dorm = 32;
  e.JDReset_TStart = 330;
  return e;
}

struct Basin {
  Basin() {
    // Element 0 is a filler, so that the land use codes 1 to 3 index the table directly;
    // tableCount leaves it out.
    table = {LanduseRecord(), entry(kLanduseVariableDayCount, {1, 90, 140, 250, 320}, {1, 1.5, 4.5, 3.5, 1}),
             entry(kLanduseVariableDayCount, {1, 100, 165, 200, 225}, {0.2, 0.3, 5, 3.5, 0.2}),
             entry(kLanduseDynamicPhenology1, {1, -1, 40, 280, 320}, {1.5, 1.5, 6, 5.5, 1.5})};
    // grids owns what this returns, while g and its layer keep only the handles.
    const auto grid = [&](double value) {
      grids.emplace_back(nullptr, kRows, kCols);
      grids.back().fill(value);
      return grids.back().get();
    };
    g.firstRow = 1;
    g.lastRow = kRows;
    g.ncols = kCols;
    g.zone = grid(1.0);
    g.elevation = grid(0.0);
    g.table = table.data();
    g.tableCount = 3;
    g.layers.resize(2);
    VegetationLayer& l = g.layers[1];
    l.landuse = grid(0.0);
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        g.elevation[r][c] = 400.0 + 0.0005 * r * c;
        // 3 * c adds nothing to the remainder, so a whole row shares one land use: row 1 has code
        // 2, row 2 code 3 and row 3 code 1.
        l.landuse[r][c] = 1 + (r + 3 * c) % 3;
      }
    }
    for (GridMatrix* p : {&l.rootDepth, &l.vegetationCoverage, &l.leafAreaIndex,
                          &l.canopyResistance, &l.interceptionResistance, &l.roughnessLength,
                          &l.vegetationStart, &l.vegetationStop, &l.vegetationDuration,
                          &l.forcingSum, &l.chillingSum, &l.requiredForcing}) {
      *p = grid(0.0);
    }
    l.stageStart = grid(-1.0);
    g.albedo = grid(0.0);
    g.evaporationResistance = grid(0.0);
    g.temperature = grid(12.0);
    g.dailyMeanTemperature = grid(12.0);
    g.movingMeanTemperature = grid(12.0);
    g.leafFallStart = grid(0.0);
    history = OwnedStack(nullptr, kRows, kCols, kMovingMeanDays);
    g.movingMeanHistory = history.get();
    g.dynamicPhenology = true;
    // stage is indexed by layer like g.layers and copies the handle, so stageStart must be set
    // before this.
    stage[1] = l.stageStart;
    table[3].setCellStageStart(stage);
  }
  std::vector<LanduseRecord> table;
  std::vector<OwnedGrid> grids;
  OwnedStack history;
  GridMatrix stage[2] = {nullptr, nullptr};
  VegetationGrids g;
};

void dailyUpdate(benchmark::State& state) {
  static Basin basin;
  omp_set_num_threads(static_cast<int>(state.range(0)));
  int day = 100;
  for (auto _ : state) {
    accumulateDailyTemperature(basin.g, 1440);
    advanceMovingMeanTemperature(basin.g);
    updateDynamicPhenology(basin.g, day);
    // The fifth of these values, 4 + day % 6, runs from 4 to 9 and changes with every iteration;
    // day 100 gives 8.
    evaluateDailyParameters(basin.g, nullptr, 10, 4 + day % 6, 2003);
    resetDailyTemperature(basin.g);
    countVegetationDuration(basin.g);
    // Days 100 to 300 repeat, a span in which all three land uses pass fixpoints.
    day = day < 300 ? day + 1 : 100;
  }
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
}

}  // namespace

BENCHMARK(dailyUpdate)->Arg(1)->Arg(omp_get_num_procs())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
