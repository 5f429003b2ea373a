// One irrigation step over 1000 x 1000 cells in four subbasins: half of the
// cells irrigated by the soil-moisture trigger from groundwater (pumped from
// soil columns of four 0.5 m layers, refilled between the steps), the other
// half by a dated schedule from the rivers (which offer half of the
// request, so the surface-water cells are reduced), with one thread and with
// every core; also with two tracers (the irrigation water's concentration
// by its source, mixed with the rain's).
// Run: build/bench/irrigation_step_bench
#include <benchmark/benchmark.h>
#include <omp.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_basin.h"
#include "core/irrigation_table.h"
#include "core/run_files.h"
#include "core/submodel_settings.h"
#include "core/tracer_definition.h"
#include "core/zone_ranking.h"
#include "lateral/irrigation_model.h"
#include "soil/groundwater_grids.h"

namespace {

// Times the irrigation module's runTimeStep with its water sources attached, with or without
// tracers. IrrigatedBasin builds the grids, the irrigation table and the module, then the soil
// columns and the pump that serve as groundwater source, and links these and the river, reservoir
// and routing data to the module. In each iteration refillColumns restores the columns outside the
// clock, and step restores the river's offer and runs the module.
constexpr int kRows = 1000;
constexpr int kCols = 1000;
constexpr int kSubbasins = 4;

struct IrrigatedBasin : BenchBasin {
  // Takes at most two tracers, because tracers, riverRows and reservoirRows have three places each
  // and place 0 is the water.
  explicit IrrigatedBasin(int tracerCount)
      : BenchBasin("halvo_irrigation_step_bench",
                   "[irrigation]\n1\n1440\ngw.sta 0\nsw.sta 0\n[end]\n", kRows, kCols) {
    GridMatrix zone = grid("[zone_grid]", 1.0, 1);
    grid("precipitation", 0.0);
    GridMatrix codes = grid("irrigation_codes", 0.0);
    GridMatrix maxPumping = grid("Max_Pumping", 0.0);
    grid("irrigation_amounts", 0.0);
    GridMatrix content = grid("SB_1_grid", 0.2);
    grid("SBLOW_grid", 0.15);
    grid("SBHIGH_grid", 0.3);
    grid("ETR2ETP", 1.0);
    grid("root_depth1", 0.8);
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        zone[r][c] = 1 + (r - 1) / (kRows / kSubbasins);
        // A checkerboard: cells with an even r + c take table entry 1 (groundwater), the others
        // entry 2 (rivers).
        codes[r][c] = (r + c) % 2 == 0 ? 1 : 2;
        // Gives 0.1, 0.15, 0.2 or 0.25. The pattern shares its parity with the codes, so
        // groundwater cells get only 0.1 or 0.2, and half of them lie below the 0.15 of
        // SBLOW_grid: row 1, column 1 has 0.1 and row 1, column 3 has 0.2.
        content[r][c] = 0.1 + 0.05 * ((r * 7 + c) % 4);
      }
    }
    IrrigationTableEntry bySuction;
    bySuction.method = kIrrigationBySuction;
    bySuction.origin = kIrrigationFromGroundwater;
    IrrigationTableEntry scheduled;
    scheduled.method = kIrrigationFixedSchedule;
    scheduled.origin = kIrrigationFromSurfaceWater;
    // One date, held at index 1 behind a filler at index 0: 10 mm on 1 July, the day that step
    // runs. On another date this half of the cells would have no scheduled amount.
    scheduled.tabcnt = 1;
    scheduled.month = {0, 7};
    scheduled.day = {0, 1};
    scheduled.amount = {0.0, 10.0};
    // The position in the list is the code used in the grid, so the order must not change. Entry 0
    // is a filler whose code is set to the number of entries after it.
    table.entries = {IrrigationTableEntry{}, bySuction, scheduled};
    table.entries[0].code = 2;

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
    settings.irrigationTable = &table;
    int error = 0;
    model = std::make_unique<irrigationclass>(error, diagnostics.get(), &statistics, 200,
                                              "irrigation", settings);
    if (error != 0) throw error;
    // Subbasins 1 to 3 drain into 4. The list holds 1, 2, 3 from index 1 on with zeros behind
    // them, and block[4] = 1 is the index at which these tributaries of subbasin 4 start.
    targets.tributaryList.assign(2 * kSubbasins + 1, 0);
    targets.target.assign(kSubbasins + 1, 0);
    targets.block.assign(kSubbasins + 1, 0);
    for (int k = 1; k < kSubbasins; ++k) {
      targets.tributaryList[static_cast<std::size_t>(k)] = k;
      targets.target[static_cast<std::size_t>(k)] = kSubbasins;
    }
    targets.block[kSubbasins] = 1;
    buildSoilColumns(zone, maxPumping);
    // Place 0 stays empty so that the index equals the tracer number.
    std::vector<PumpedTracer> pumped(static_cast<std::size_t>(tracerCount) + 1);
    for (int t = 1; t <= tracerCount; ++t) {
      const std::string number = std::to_string(t);
      // The concentration in the rain equals the tracer's number, which differs from the 3.0 of
      // the rivers and the 2 or 4 of the soil, so the sources mix to a new value.
      grid("concflux_tracer_" + number + "_input", 1.0 * t);
      tracerStacks.emplace_back(nullptr, kRows, kCols, kLayers);
      pumped[static_cast<std::size_t>(t)].stack = tracerStacks.back().get();
      tracers[static_cast<std::size_t>(t)].name = "tr" + number;
      tracers[static_cast<std::size_t>(t)].path = folderText;
    }
    // Has to follow the loop above, because it fills only the tracer stacks that exist by then.
    refillColumns();
    // The pump works on the grids set in buildSoilColumns, which therefore has to come first.
    well = std::make_unique<GroundwaterPump>(groundwater, std::move(pumped));
    if (tracerCount > 0) {
      model->createTracerGrids(error, tracerCount, tracers.data(), &statistics, 200);
      if (error != 0) throw error;
    }
    model->linkGroundwaterSource(well.get());
    model->linkMaxIrrigation(riverRows, reservoirRows);
    model->linkRoutingTarget(&targets);
    model->linkAbfrel(abfrel.data());
  }
  ~IrrigatedBasin() {
    // Runs for a basin without tracers too, and before deleteModule. The pump and the linked
    // arrays are members, so they outlive the module.
    model->releaseTracerGrids();
    model->deleteModule();
    model.reset();
    std::filesystem::remove_all(folder);
  }
  // One soil type of four 0.5 m loam layers under every cell, the table in
  // layer 2; "Max_Pumping" as the soil computes it.
  void buildSoilColumns(GridMatrix zone, GridMatrix maxPumping) {
    SoilTypeRecord loam(1);
    loam.layerCount = kLayers;
    // One more than the layer count, as layers are numbered from 1.
    const auto size = static_cast<std::size_t>(kLayers) + 1;
    loam.alpha.assign(size, 1.0);
    loam.Par_n.assign(size, 2.0);
    loam.Par_m.assign(size, 0.5);
    loam.Par_tau.assign(size, 0.5);
    loam.theta_sat.assign(size, 0.4);
    loam.theta_res.assign(size, 0.05);
    loam.ksat.assign(size, 1e-5);
    loam.thickness.assign(size, 0.5);
    loam.maxratio = 10.0;
    // Called once the layer parameters are set and before the record is copied into soilTypes, so
    // that the copy carries the tables.
    loam.buildLayerTables();
    soilTypes = {SoilTypeRecord(), loam};
    soilTypes[0].code = 1;
    soilTypeGrid = OwnedGrid(nullptr, kRows, kCols);
    soilTypeGrid.fill(1.0);
    levelGrid = OwnedGrid(nullptr, kRows, kCols);
    levelGrid.fill(2.0);
    theta = OwnedStack(nullptr, kRows, kCols, kLayers);
    heads = OwnedStack(nullptr, kRows, kCols, kLayers);
    distanceGrid = OwnedGrid(nullptr, kRows, kCols);
    groundwater.lastRow = kRows;
    groundwater.ncols = kCols;
    // From here on groundwater points into storage owned by the members of this struct; replacing
    // one of them would leave its pointer dangling.
    groundwater.soilTable = soilTypes.data();
    groundwater.zones = zone;
    groundwater.soilTypes = soilTypeGrid.get();
    groundwater.groundwaterLevel = levelGrid.get();
    groundwater.maxPumping = maxPumping;
    groundwater.theta = theta.get();
    groundwater.geodeticHeads = heads.get();
    groundwater.groundwaterDistance = distanceGrid.get();
  }
  // Saturated below the table, the tracers at 2 x their number.
  void refillColumns() {
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        // Ground at 100 m, the layers' lower boundaries 0.5 m apart, the
        // table [m from the ground] in the middle of layer 2.
        distanceGrid[r][c] = -0.75;
        for (int k = 0; k <= kLayers; ++k) {
          // Index 0 is the ground at 100 m and index 4 the bottom of the column at 98 m. Layer 2
          // reaches from 0.5 to 1.0 m depth, with its middle at 0.75 m.
          heads[r][c][k] = 100.0 - 0.5 * static_cast<double>(k);
          // 0.4 is the theta_sat of the loam, so layers 2 to 4 are full and layer 1 is not.
          theta[r][c][k] = k < 2 ? 0.3 : 0.4;
          for (std::size_t t = 0; t < tracerStacks.size(); ++t) {
            // Concentration times the water in the layer, 500 being its thickness in mm. The first
            // tracer in layer 2 gets 2 * 0.4 * 500 = 400, the second in layer 1 gets 4 * 0.3 * 500
            // = 600.
            tracerStacks[t][r][c][k] = 2.0 * static_cast<double>(t + 1) * theta[r][c][k] * 500.0;
          }
        }
      }
    }
    // Comes last, since it works from the contents and levels just written; it refreshes the
    // Max_Pumping grid for the next step.
    computeMaxPumping(groundwater);
  }
  void step() {
    // The river offers half of the 5 mm mean request of every subbasin.
    river.assign(kSubbasins + 1, 2.5);
    riverRows[0] = river.data();
    model->runTimeStep(0, 1, 7, 2003);
  }

  ZoneTables zones;
  IrrigationTable table;
  RunFiles outsideRun;  // the record of what the modules read, which no run asks
  SubmodelSettings settings{outsideRun};
  std::vector<TracerDefinition> tracers = std::vector<TracerDefinition>(3);
  // Water [0] and the tracers' concentrations [1], [2] of rivers and reservoirs.
  std::vector<double> river = std::vector<double>(kSubbasins + 1, 2.5);
  // Both tracers share this row, so each has a concentration of 3.0 in every river.
  std::vector<double> riverTracers = std::vector<double>(kSubbasins + 1, 3.0);
  std::vector<double> reservoirs = std::vector<double>(kSubbasins + 1, 0.0);
  std::vector<double> abfrel = std::vector<double>(kSubbasins + 1, 1.0);
  // Initialized from the vectors above, which therefore have to be declared first.
  double* riverRows[3] = {river.data(), riverTracers.data(), riverTracers.data()};
  double* reservoirRows[3] = {reservoirs.data(), reservoirs.data(), reservoirs.data()};
  RoutingTargetTable targets;
  std::unique_ptr<irrigationclass> model;
  static constexpr int kLayers = 4;
  std::vector<SoilTypeRecord> soilTypes;
  OwnedGrid soilTypeGrid, levelGrid, distanceGrid;
  OwnedStack theta, heads;
  // A deque leaves its elements in place when it grows, so the stacks handed to the pump stay
  // valid while further tracers are added.
  std::deque<OwnedStack> tracerStacks;
  GroundwaterGrids groundwater;
  std::unique_ptr<GroundwaterPump> well;
};

void irrigationStep(benchmark::State& state, int threads, int tracers = 0) {
  IrrigatedBasin basin(tracers);
  omp_set_num_threads(threads);
  for (auto _ : state) {
    state.PauseTiming();
    // Pumping draws on the columns; without the refill later steps would find less water and do
    // different work.
    basin.refillColumns();
    state.ResumeTiming();
    basin.step();
    benchmark::DoNotOptimize(basin.model->surfaceWaterVolume);
  }
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
  state.counters["threads"] = threads;
}

void BM_IrrigationStepOneThread(benchmark::State& state) { irrigationStep(state, 1); }
void BM_IrrigationStepAllThreads(benchmark::State& state) {
  irrigationStep(state, omp_get_num_procs());
}

void BM_IrrigationStepTwoTracersOneThread(benchmark::State& state) {
  irrigationStep(state, 1, 2);
}
void BM_IrrigationStepTwoTracersAllThreads(benchmark::State& state) {
  irrigationStep(state, omp_get_num_procs(), 2);
}

// Real time again, so that the runs with one thread and with all threads can be compared.
BENCHMARK(BM_IrrigationStepOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IrrigationStepAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IrrigationStepTwoTracersOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IrrigationStepTwoTracersAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
