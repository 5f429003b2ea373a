// One hourly step of the TOPMODEL soil model over 1000 x 1000 cells in four
// subbasins with flow times of one to four steps, rain in bands (dry cells,
// soil-storage filling, saturation excess), the slow baseflow on, with one
// thread and with every core.
// Run: build/bench/topmodel_step_bench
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
#include "tables/soil_type_record.h"
#include "topmodel/topmodel_soil_model.h"

namespace {

// Times the soil model's step on a basin built in code. TopmodelBasin hands the text of section()
// to its base, fills the input grids, ranks the zones, points the settings at these and constructs
// the model from them. soilStep then alternates an untimed refill of the rain grid with a timed
// runTimeStep on that one model, so each iteration starts from the state the last one left. The
// two benchmark functions differ only in the thread count they pass.
constexpr int kRows = 1000;
constexpr int kCols = 1000;

std::string section() {
  std::string t = "[soil_model]\n1\n60\n2\n";
  for (const char* grid : {"sd", "suz", "sif", "sbia", "nfkia", "ssp", "qd", "qi"}) {
    t += std::string(grid) + ".asc\n0\n";
  }
  t += "peak.asc\n";
  for (const char* table : {"qd", "qi", "qb", "qbb", "qg", "sb", "suz", "sif", "sd"}) {
    t += std::string(table) + ".sta 0\n";
  }
  // Codes 1 and 4: two columns, one for subbasins 1 to 3 and one for 4.
  t += "1 4\n";
  for (const char* value : {"0.02", "1e-4", "1", "2", "10", "5", "50", "0.01", "0.1", "2", "0.5",
                            "5", "1", "0.5"}) {
    // Both columns get the same value, so the two groups of subbasins run with equal parameters.
    t += std::string(value) + " " + value + "\n";
  }
  return t + "0\nstorage.txt\n[end]\n";
}

struct TopmodelBasin : BenchBasin {
  TopmodelBasin() : BenchBasin("halvo_topmodel_step_bench", section(), kRows, kCols, kLevelDebug) {
    GridMatrix zone = grid("[zone_grid]", 1.0, 1);
    grid("[elevation_model]", 500.0, 2);
    GridMatrix subbasins = grid("zonegrid_soilmodel", 1.0);
    grid("hydraulic_conductivity", 1e-6);
    GridMatrix index = grid("topographic_faktor", 8.0);
    grid("soil_storage", 0.5);
    grid("available_soil_moisture", 100.0);
    grid("root_depth1", 0.5);
    grid("soil_types", 1.0);
    GridMatrix flowTimes = grid("flow_times", 3600.0);
    rain = grid("precipitation", 0.0);
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        // Integer division cuts the grid into four quadrants: row 501, column 1 gives 1 + 1 * 2 +
        // 0 = 3, and row 501, column 501 gives 4. The 500 is half of kRows and kCols and must
        // change with them, as row 1001 would already give code 5.
        zone[r][c] = subbasins[r][c] = 1 + (r - 1) / 500 * 2 + (c - 1) / 500;
        // The remainder runs from 0 to 10, so the index spans 5 to 11 and differs between
        // neighbouring cells; row 1, column 1 gives 10 and thus 11.0.
        index[r][c] = 5.0 + 6.0 * ((r * 7 + c * 3) % 11) / 10.0;
        flowTimes[r][c] = 3600.0 * (1 + (r + c) % 4);
      }
    }
    ZoneGridInput in;
    in.zoneGrid = zone;
    in.nrows = kRows;
    in.ncols = kCols;
    in.cellsize = 100.0;
    in.fileName = "zones.asc";
    // The ranking takes the zone grid, so it has to follow the loop that writes the codes.
    zones = rankZones(nullptr, in);
    soilTypes.resize(2);
    soilTypes[0].code = 1;
    soilTypes[1].mSBMinusFCap = 0.1;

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
    // The settings hold bare addresses here, so soilTypes must not be resized while the model is
    // in use.
    settings.soilTable = soilTypes.data();
    std::filesystem::current_path(folder);
    int error = 0;
    model = std::make_unique<bodenmodellklasse>(error, diagnostics.get(), &statistics, 200,
                                                "soil_model", settings);
    // A throw from the constructor skips ~TopmodelBasin, so its remove_all does not delete the
    // error.txt written here.
    if (error != 0) {
      std::ofstream(folder / "error.txt") << error << "\n" << console.str();
      throw error;
    }
    model->selectWaterInputGrid(false);
  }
  ~TopmodelBasin() {
    model->deleteModule();
    model.reset();
    std::filesystem::remove_all(folder);
  }
  // Rain in bands: dry, light, heavy.
  void setRain(int step) {
    for (int r = 1; r <= kRows; ++r) {
      // A cell gets 0, 15 or 30 along diagonal bands that move with the step: row 1, column 1 gets
      // 30, 0 and 15 in steps 0, 1 and 2.
      for (int c = 1; c <= kCols; ++c) rain[r][c] = 15.0 * ((r + c + step) % 3);
    }
  }

  ZoneTables zones;
  std::vector<SoilTypeRecord> soilTypes;
  RunFiles outsideRun;  // the record of what the modules read, which no run asks
  SubmodelSettings settings{outsideRun};
  std::unique_ptr<bodenmodellklasse> model;
  GridMatrix rain = nullptr;
};

void soilStep(benchmark::State& state, int threads) {
  TopmodelBasin basin;
  omp_set_num_threads(threads);
  int step = 0;
  for (auto _ : state) {
    state.PauseTiming();
    basin.setRain(step++);
    state.ResumeTiming();
    // setRain has already advanced step, so the first call passes 1 and the 24th passes 0.
    basin.model->runTimeStep(step % 24, 15, 3, 2003);
    benchmark::DoNotOptimize(basin.model->Qg[0][1]);
  }
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
  state.counters["threads"] = threads;
}

void BM_TopmodelSoilStepOneThread(benchmark::State& state) { soilStep(state, 1); }
void BM_TopmodelSoilStepAllThreads(benchmark::State& state) {
  // The processor count is used because the maximum thread count would still be 1 after the
  // one-thread benchmark called omp_set_num_threads.
  soilStep(state, omp_get_num_procs());
}

// Wall-clock time is needed because the default CPU time covers the main thread and misses the
// OpenMP workers.
BENCHMARK(BM_TopmodelSoilStepOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TopmodelSoilStepAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
