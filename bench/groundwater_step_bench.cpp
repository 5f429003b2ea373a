// One sub-step of groundwater flow over 1000 x 1000 cells in two layers with
// leakage, boundary inflow and fixed heads: the point iteration (10 sweeps
// per layer) and the row-wise tridiagonal solve, each with one thread and
// with every core.
// Run: build/bench/groundwater_step_bench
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
#include "lateral/groundwater_flow_model.h"
#include "tables/soil_type_record.h"

namespace {

// Times single runTimeStep calls of the groundwater module for two solvers, chosen by the method
// number that section writes into the control text. Aquifer fills the grids of both layers, ranks
// the zones, supplies a small soil table and constructs the module; groundwaterStep then runs the
// loop with the wanted thread count. Nothing is put back between iterations, so each step starts
// from whatever state the one before it left.
constexpr int kRows = 1000;
constexpr int kCols = 1000;

// The method number follows the 1440 line, where 1 stands for the point iteration and 2 for the
// row solver; the rest of the text is the same for both.
std::string section(int method) {
  // The point iteration stops after 10 sweeps: a fixed amount of work.
  return "[groundwater_flow]\n1\n1440\n" + std::to_string(method) +
         "\n10\n1e-12\n1.0\n1.0\n0\n2\n0 0\ncp.txt\n0\n"
         "h1.asc\n0\nx1.asc\n0\ny1.asc\n0\nb1.asc\n0\n"
         "h2.asc\n0\nx2.asc\n0\ny2.asc\n0\nb2.asc\n0\n[end]\n";
}

struct Aquifer : BenchBasin {
  explicit Aquifer(int method)
      : BenchBasin("halvo_groundwater_step_bench", section(method), kRows, kCols) {
    GridMatrix zone = grid("[zone_grid]", 1.0, 1);
    GridMatrix elevation = grid("[elevation_model]", 0.0, 2);
    distance = grid("groundwater_distance", -1.0);
    grid("groundwater_recharge", 0.0);
    grid("soil_types", 1.0);
    grid("baseflow", 0.0);
    grid("MPIRegions", 0.0);
    GridMatrix kx = grid("gw_k_x_1", 1e-4);
    grid("gw_k_y_1", 1e-4);
    grid("aquifer_thickness_1", 1.0);
    grid("gw_storage_coeff_1", 0.1);
    // Starts as kNodata everywhere and gets values in column 1 only, so the fixed heads form one
    // edge of the upper layer.
    GridMatrix fixedHead = grid("gw_boundary_fix_h_1", kNodata);
    GridMatrix inflow = grid("gw_boundary_fix_q_1", kNodata);
    grid("gw_kolmation_1", 1e-6);
    grid("aquifer_thickness_2", 20.0);
    grid("gw_k_x_2", 1e-4);
    grid("gw_k_y_2", 2e-4);
    grid("gw_storage_coeff_2", 0.05);
    grid("gw_boundary_fix_h_2", kNodata);
    grid("gw_boundary_fix_q_2", kNodata);
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        zone[r][c] = 1 + (r - 1) / 250;
        elevation[r][c] = 500.0 + 0.5 * r + 0.2 * c;
        // Gives five values from -1.0 down to -3.0; row 1, column 1 has (3 + 1) % 5 = 4 and so
        // -3.0.
        distance[r][c] = -1.0 - 0.5 * ((r * 3 + c) % 5);
        // Varies between 1e-4, 2e-4 and 3e-4 along the diagonals, while gw_k_y_1 stays uniform, so
        // most cells conduct differently in x and y.
        kx[r][c] = 1e-4 * (1 + (r + c) % 3);
        // Every ninth diagonal gets an inflow, for example row 4, column 5; the other cells keep
        // kNodata.
        if ((r + c) % 9 == 0) inflow[r][c] = 1e-8;
      }
      // Comes after the column loop because it needs the elevation set there; row 1 gives 500.7 -
      // 2.0 = 498.7.
      fixedHead[r][1] = elevation[r][1] - 2.0;
    }
    ZoneGridInput in;
    in.zoneGrid = zone;
    in.nrows = kRows;
    in.ncols = kCols;
    in.cellsize = 100.0;
    in.fileName = "zones.asc";
    zones = rankZones(nullptr, in);
    // Record 1 belongs to code 1 of the soil_types grid. Record 0 describes no soil here; its code
    // holds the number of records that follow.
    soilTable.assign(2, SoilTypeRecord());
    soilTable[0].code = 1;
    soilTable[1].totalDepth = 5.0;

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
    // A bare pointer into the vector, so soilTable must not be resized while the module is in use.
    settings.soilTable = soilTable.data();
    int error = 0;
    model = std::make_unique<gwflowclass>(error, diagnostics.get(), &statistics, 200,
                                          "groundwater_flow", settings);
    if (error != 0) throw error;
  }
  ~Aquifer() {
    model->deleteModule();
    model.reset();
    std::filesystem::remove_all(folder);
  }

  ZoneTables zones;
  std::vector<SoilTypeRecord> soilTable;
  RunFiles outsideRun;  // the record of what the modules read, which no run asks
  SubmodelSettings settings{outsideRun};
  GridMatrix distance = nullptr;
  std::unique_ptr<gwflowclass> model;
};

void groundwaterStep(benchmark::State& state, int method, int threads) {
  Aquifer aquifer(method);
  omp_set_num_threads(threads);
  for (auto _ : state) {
    aquifer.model->runTimeStep(0, 1, 1, 2003);
    // Layers count from 1, so this reads the head of the lower one.
    benchmark::DoNotOptimize(aquifer.model->layers[2].head[kRows / 2][kCols / 2]);
  }
  // Counts cells, so the reported rate is cells per second and a step with 10 sweeps still counts
  // each cell once.
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
  state.counters["threads"] = threads;
}

void BM_GroundwaterPointIterationOneThread(benchmark::State& state) {
  groundwaterStep(state, 1, 1);
}
void BM_GroundwaterPointIterationAllThreads(benchmark::State& state) {
  groundwaterStep(state, 1, omp_get_num_procs());
}
void BM_GroundwaterRowSolverOneThread(benchmark::State& state) { groundwaterStep(state, 2, 1); }
void BM_GroundwaterRowSolverAllThreads(benchmark::State& state) {
  groundwaterStep(state, 2, omp_get_num_procs());
}

BENCHMARK(BM_GroundwaterPointIterationOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GroundwaterPointIterationAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GroundwaterRowSolverOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GroundwaterRowSolverAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
