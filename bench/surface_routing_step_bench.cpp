// One hourly step of surface routing over 1000 x 1000 cells: two tilted
// planes draining to a channel, 5 mm of surface water on every cell, the
// kinematic method 1 (split flow) with sub-steps of 60 to 600 s, with one
// thread and with every core.
// Run: build/bench/surface_routing_step_bench
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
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
#include "lateral/surface_routing_model.h"
#include "tables/landuse_record.h"

namespace {

// Builds a valley basin with its routing model, then times single steps of that model. Each
// benchmark run owns a fresh SurfaceBasin, whose constructor fills the grids before the model is
// created from the settings that point to them. Before a step the surface water is put back to 5
// mm with the clock stopped, so every step receives the same water. The destructor drops the model
// and its folder.
constexpr int kRows = 1000;
constexpr int kCols = 1000;

std::string section() {
  return "[SurfaceRoutingModel]\n1\n60\n1\nqd.sta 0\nqi.sta 0\nqb.sta 0\nqg.sta 0\nvel.asc\n0\n"
         "flux.asc\n0\n0.001\n10\n1e-4\n20\n60\n600\n0.01\n1.0\n0\n[end]\n";
}

// The base class is constructed first, so the control file and the diagnostics exist before the
// model is created in the body below.
struct SurfaceBasin : BenchBasin {
  SurfaceBasin() : BenchBasin("halvo_surface_routing_bench", section(), kRows, kCols, kLevelDebug) {
    // Entries 1 and 2 are given explicitly; the grids without an index take entry 3 onwards in the
    // order of these calls.
    GridMatrix zone = grid("[zone_grid]", 1.0, 1);
    GridMatrix z = grid("[elevation_model]", 500.0, 2);
    grid("landuse1", 0.0);
    grid("vegetation_coverage_degree1", 1.0);
    grid("soil_types", 1.0);
    directflow = grid("directflow", 0.0);
    grid("interflow", 0.0);
    GridMatrix depth = grid("river_depth", 0.0);
    GridMatrix width = grid("river_width", 0.0);
    grid("river_links", 0.0);
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        // Integer division: columns 1 to 500 give zone 1, columns 501 to 1000 zone 2.
        zone[r][c] = 1 + (c - 1) / 500;
        // Falls 2 m per column towards column 500 and 0.5 m per row towards the last row. The last
        // term adds 0 to 1.2 m of roughness, less than the 2 m, so the planes keep falling to the
        // channel. Cell (1, 1) gets 500 + 998 + 499.5 + 0.9 = 1998.4 m.
        z[r][c] = 500.0 + 2.0 * std::abs(c - 500) + 0.5 * (kRows - r) + 0.3 * ((r * 7 + c) % 5);
        if (c == 500) depth[r][c] = width[r][c] = 1.0;
      }
    }
    ZoneGridInput in;
    in.zoneGrid = zone;
    in.nrows = kRows;
    in.ncols = kCols;
    in.cellsize = 100.0;
    in.fileName = "zones.asc";
    zones = rankZones(nullptr, in);
    // A single record at index 0 is enough, as the landuse1 grid is 0 everywhere.
    landuse.resize(1);
    landuse[0].SR_K_ST = 10.0;
    landuse[0].SR_cultivation = 3;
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
    settings.landuseTable = landuse.data();
    // Lets the bare file names of the control section resolve inside the scratch folder.
    std::filesystem::current_path(folder);
    int error = 0;
    model = std::make_unique<surfaceroutingclass>(error, diagnostics.get(), &statistics, 200,
                                                  "SurfaceRoutingModel", settings);
    if (error == 0) model->createTracerGrids(error, 0, nullptr, &statistics, 200);
    if (error != 0) {
      // Throwing from the constructor means the destructor below does not run, so the folder and
      // this error text remain for inspection.
      std::ofstream(folder / "error.txt") << error << "\n" << console.str();
      throw error;
    }
  }
  ~SurfaceBasin() {
    // The members would be destroyed only after this body, so the model is released by hand before
    // its folder goes.
    model.reset();
    std::filesystem::remove_all(folder);
  }
  void wet() {
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) directflow[r][c] = 5.0;
  }

  ZoneTables zones;
  std::vector<LanduseRecord> landuse;
  RunFiles outsideRun;  // the record of what the modules read, which no run asks
  SubmodelSettings settings{outsideRun};
  std::unique_ptr<surfaceroutingclass> model;
  GridMatrix directflow = nullptr;
};

void surfaceStep(benchmark::State& state, int threads) {
  SurfaceBasin basin;
  omp_set_num_threads(threads);
  int step = 0;
  for (auto _ : state) {
    state.PauseTiming();
    basin.wet();
    state.ResumeTiming();
    // The first argument runs 1, 2, ... 23 and then wraps to 0.
    basin.model->runTimeStep(++step % 24, 15, 3, 2003);
    benchmark::DoNotOptimize(basin.model->siltingUpStorageGrid[1][1]);
  }
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
  state.counters["threads"] = threads;
  // Read after the loop, so it tells the sub-steps of the last step only.
  state.counters["substeps"] = basin.model->lastSubstepCount;
}

void BM_SurfaceRoutingStepOneThread(benchmark::State& state) { surfaceStep(state, 1); }
void BM_SurfaceRoutingStepAllThreads(benchmark::State& state) {
  surfaceStep(state, omp_get_num_procs());
}

BENCHMARK(BM_SurfaceRoutingStepOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_SurfaceRoutingStepAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
