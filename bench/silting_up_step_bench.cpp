// One hourly step of the silting-up model over 1000 x 1000 cells of tilled
// arable land in rain, with the built-in formulas (method 1) and with user
// expressions evaluated per cell (method 3), with one thread and with every
// core.
// Run: build/bench/silting_up_step_bench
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
#include "soil/silting_up_model.h"
#include "tables/landuse_record.h"
#include "tables/soil_type_record.h"

namespace {

// Times the silting-up model's step on a synthetic basin. SiltingBasin assembles the control text
// for the chosen method, fills the grids, ranks the zones, describes one tilled land use and only
// then builds the model, since the settings passed to it refer to these. Before each step
// siltingStep restores the rain with the clock stopped, so the iterations start from the same rain
// whatever the last step left in the grid.
constexpr int kRows = 1000;
constexpr int kCols = 1000;

// Ends where the method number belongs; the constructor puts the number between this text and
// kSectionRest.
const char* const kSectionStart = "[SiltingUpModel]\n1\n60\n";
const char* const kSectionRest =
    "sdisp.sta 0\nqdsu.sta 0\ndisp.asc\n0\npause.asc\n0\nekin.asc\n0\ntsbb.asc\n0\n"
    "qdsu.asc\n0\n1 4\n2 2\n0\n";
// Comparisons count as 1 or 0 and stand in for branches. With O = 0 the base becomes 1 instead of
// 0 raised to a negative power, and the factor (O > 0) then makes Z 0. With P = 0 the logarithm
// gets 1 instead of 0, and the factor (P > 0.05) drops the term.
const char* const kExpressions =
    "SiltingUpExpressions\n{\n"
    "  Iinf = 12.2 * K^0.52 * (100*L)^-0.64;\n"
    "  Z = 0.013 * (100*L)^-1.03 * K^0.7 * (O + (O = 0))^-0.19 * (O > 0);\n"
    "  W = (P >= 76.2) * 28.33\n"
    "      + (P > 0.05) * (P < 76.2) * (11.89 + 8.73 * log10(P + (P <= 0.05)));\n"
    "  V = (Iinf + (65 - Iinf) * exp(-Z * Q)) * R / 60;\n"
    "}\n";

struct SiltingBasin : BenchBasin {
  explicit SiltingBasin(int method)
      : BenchBasin("halvo_silting_up_step_bench",
                   std::string(kSectionStart) + std::to_string(method) + "\n" + kSectionRest +
                       (method == 3 ? kExpressions : ""),
                   kRows, kCols) {
    GridMatrix zone = grid("[zone_grid]", 1.0, 1);
    grid("[elevation_model]", 300.0, 2);
    grid("zonegrid_soilmodel", 1.0);
    grid("landuse1", 1.0);
    grid("vegetation_coverage_degree1", 0.2);
    grid("soil_types", 1.0);
    grid("SurfStorSiltingUp", 0.0);
    precipitation = grid("precipitation", 0.0);
    for (int r = 1; r <= kRows; ++r) {
      // Integer division makes four zones of 250 rows: row 250 gives 1, row 251 gives 2, row 1000
      // gives 4. This must be done before rankZones gets the grid.
      for (int c = 1; c <= kCols; ++c) zone[r][c] = 1 + (r - 1) / 250;
    }
    ZoneGridInput in;
    in.zoneGrid = zone;
    in.nrows = kRows;
    in.ncols = kCols;
    in.cellsize = 100.0;
    in.fileName = "zones.asc";
    zones = rankZones(nullptr, in);

    soils.resize(2);
    soils[0].code = 1;
    landuses.resize(2);
    landuses[0].code = 1;
    // The reference and the data() pointer taken below stay valid only as long as the vector is
    // not resized again.
    LanduseRecord& arable = landuses[1];
    arable.code = 1;
    arable.method = kLanduseVariableDayCount;
    arable.fixpointCount = 2;
    arable.JulDays = {-1, 1, 365};
    arable.shiftedDays = arable.JulDays;
    // The same value at both fixpoints, so a value interpolated between them is 0.1 too.
    arable.SR_ResidCovrg = {0.1, 0.1, 0.1};
    arable.AltDep = {0.0, 0.0, 0.0};
    arable.nFactor = {kNotGivenNFactor, kNotGivenNFactor, kNotGivenNFactor};
    arable.soilTillageCount = 2;
    // Entry 0 is the year's last tillage, day 280, moved back into the year before (-86), and is
    // not in the count of 2. The step's date, 20 April, is day 110, ten days after the tillage on
    // day 100; day 50 would be 136 days after entry 0.
    arable.SoilTillage = {280 - 366, 100, 280};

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
    settings.soilTable = soils.data();
    settings.landuseTable = landuses.data();
    int error = 0;
    model = std::make_unique<siltingupclass>(error, diagnostics.get(), &statistics, 200,
                                             "SiltingUpModel", settings);
    if (error != 0) throw error;
    model->selectWaterInputGrid(false);
  }
  ~SiltingBasin() {
    // The model goes before the folder and before the base class, whose registry and diagnostics
    // it was given.
    model->deleteModule();
    model.reset();
    std::filesystem::remove_all(folder);
  }
  // Rain from light to torrential across the grid.
  void rain() {
    for (int r = 1; r <= kRows; ++r) {
      // Values rise from 0 to 79.5 in steps of 0.5 and then start again, so a few cells stay dry:
      // r + c = 159 gives 79.5, r + c = 160 gives 0.
      for (int c = 1; c <= kCols; ++c) precipitation[r][c] = 0.5 * ((r + c) % 160);
    }
  }

  ZoneTables zones;
  std::vector<SoilTypeRecord> soils;
  std::vector<LanduseRecord> landuses;
  RunFiles outsideRun;  // the record of what the modules read, which no run asks
  SubmodelSettings settings{outsideRun};
  GridMatrix precipitation = nullptr;
  std::unique_ptr<siltingupclass> model;
};

void siltingStep(benchmark::State& state, int method, int threads) {
  // The library may call this function several times while it looks for an iteration count. Each
  // call builds its own basin, outside the timed loop.
  SiltingBasin basin(method);
  omp_set_num_threads(threads);
  for (auto _ : state) {
    state.PauseTiming();
    basin.rain();
    state.ResumeTiming();
    basin.model->runTimeStep(12, 20, 4, 2003);
    benchmark::DoNotOptimize(basin.precipitation[kRows / 2][kCols / 2]);
  }
  // iterations() comes first, so the whole product is computed in 64 bits.
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
  state.counters["threads"] = threads;
}

void BM_SiltingUpBuiltInOneThread(benchmark::State& state) { siltingStep(state, 1, 1); }
void BM_SiltingUpBuiltInAllThreads(benchmark::State& state) {
  siltingStep(state, 1, omp_get_num_procs());
}
void BM_SiltingUpExpressionsOneThread(benchmark::State& state) { siltingStep(state, 3, 1); }
void BM_SiltingUpExpressionsAllThreads(benchmark::State& state) {
  siltingStep(state, 3, omp_get_num_procs());
}

// Measured in real time, so that work shared among threads shows as a shorter step.
BENCHMARK(BM_SiltingUpBuiltInOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SiltingUpBuiltInAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SiltingUpExpressionsOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SiltingUpExpressionsAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
