// One daily step of the radiation and temperature correction on a 1000 x
// 1000 grid of hills, split into 24 hourly sub-steps, with terrain shading
// (method 2) and with the slope orientation only (method 4), with one, four
// and every core. Run: build/bench/radiation_correction_bench
#include <benchmark/benchmark.h>
#include <omp.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/grid_registry.h"
#include "core/memory_handling.h"
#include "core/run_files.h"
#include "core/submodel_settings.h"
#include "meteo/radiation_correction.h"

namespace {

// Times the daily step of the correction model on synthetic hills. Hills derives slope and aspect
// from one height formula, registers the grids under names, writes a small control file and then
// builds the model; runStep keeps one such set-up per method and repeats the same date on it. The
// settings and registry hold pointers into the Hills object, so it has to stay in place and
// outlive the model.
constexpr int kRows = 1000;
constexpr int kCols = 1000;
constexpr double kCellSize = 100.0;  // [m]

struct Hills {
  explicit Hills(int method)
      : zone(nullptr, kRows, kCols),
        elevation(nullptr, kRows, kCols),
        aspect(nullptr, kRows, kCols),
        slope(nullptr, kRows, kCols),
        temperature(nullptr, kRows, kCols) {
    // A formula rather than a lookup in the grid, so the differences below also work at the edges,
    // where they ask for row 0 or column 1001. The last term tilts the area down towards the south
    // by 0.2 m a row.
    auto z = [](int r, int c) {
      return 800.0 + 300.0 * std::sin(r / 40.0) * std::cos(c / 55.0) + 0.2 * (kRows - r);
    };
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        zone[r][c] = 1.0;
        elevation[r][c] = z(r, c);
        const double gx = (z(r, c + 1) - z(r, c - 1)) / (2.0 * kCellSize);
        // Rows count southwards, so the row above minus the row below gives the rise towards the
        // north.
        const double gy = (z(r - 1, c) - z(r + 1, c)) / (2.0 * kCellSize);
        slope[r][c] = std::atan(std::hypot(gx, gy)) * 180.0 / M_PI;
        // The downslope direction, clockwise from north. Adding 360 before fmod brings the -180 to
        // 180 of atan2 into 0 to 360. Ground that rises only northwards has gx = 0 and gy > 0,
        // which gives 180: it faces south.
        aspect[r][c] = std::fmod(std::atan2(-gx, -gy) * 180.0 / M_PI + 360.0, 360.0);
        temperature[r][c] = 15.0 - 0.0065 * elevation[r][c];
      }
    }
    auto put = [&](int index, const char* name, GridMatrix data) {
      GridRegistryEntry& e = registry[index];
      e.fileName = name;
      e.internalName = name;
      e.data = data;
      e.firstRow = 1;
      e.lastRow = kRows;
    };
    put(1, "[zone_grid]", zone.get());
    put(2, "[elevation_model]", elevation.get());
    put(3, "slope_aspect", aspect.get());
    put(4, "slope_angle", slope.get());
    put(5, "temperature", temperature.get());

    folder = std::filesystem::temp_directory_path() /
             ("halvo_radiation_bench_" + std::to_string(::getpid()));
    // An ofstream does not create folders, so this has to come before the control file is written.
    std::filesystem::create_directories(folder);
    settings.controlFilePath = (folder / "run.ctl").string();
    // The temporary stream closes at the end of this statement, so the text is complete on disk
    // before the model is built.
    std::ofstream(settings.controlFilePath)
        << "[radiation_correction]\n1\n1440\n"
        << method << "\ntkorr.asc\n0\n2.0\nexkorr.asc\n0\nshadow.asc\n0\n1\n24\n";
    settings.latitude = 47.0;
    settings.longitude = 11.0;
    settings.referenceMeridian = 15.0;
    settings.ncols = kCols;
    settings.nrows = kRows;
    settings.firstRow = 1;
    settings.lastRow = kRows;
    settings.cellsize = kCellSize;
    settings.gridRegistry = &registry;
    settings.zoneIndexByCode = zoneIndexByCode;
    // The progress lines go nowhere.
    diagnostics =
        std::make_unique<DiagnosticsStream>(console, (folder / "diag.xml").string(), kLevelFatal);
    int error = 0;
    model = std::make_unique<expokorrklasse>(error, diagnostics.get(), nullptr, 0,
                                             "radiation_correction", settings);
    if (error != 0) throw error;
  }
  ~Hills() {
    model->deleteModule();
    std::error_code ignored;
    // The overload with an error_code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(folder, ignored);
  }

  OwnedGrid zone, elevation, aspect, slope, temperature;
  GridRegistry registry;
  int zoneIndexByCode[2] = {0, 1};
  RunFiles outsideRun;  // the record of what the modules read, which no run asks
  SubmodelSettings settings{outsideRun};
  std::filesystem::path folder;
  std::ofstream console{"/dev/null"};
  std::unique_ptr<DiagnosticsStream> diagnostics;
  // The last member, so it is destroyed first, while the grids, registry, settings and diagnostics
  // it was given still exist.
  std::unique_ptr<expokorrklasse> model;
};

void runStep(benchmark::State& state, int method) {
  // Both set-ups are built on the first call, whichever method it asks for, and stay until the
  // program ends; building them is not timed.
  static Hills shaded(2);
  static Hills unshaded(4);
  Hills& hills = method == 2 ? shaded : unshaded;
  const int threads = state.range(0) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(0));
  omp_set_num_threads(threads);
  for (auto _ : state) {
    hills.model->runTimeStep(24, 15, 6, 2003);
    benchmark::DoNotOptimize(hills.model->getCorrectionGrid()[kRows / 2][kCols / 2]);
  }
  state.counters["threads"] = threads;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kRows) * kCols);
}

// Argument: threads, 0 = every core.
void DailyStepWithShading(benchmark::State& state) { runStep(state, 2); }
void DailyStepSlopeOnly(benchmark::State& state) { runStep(state, 4); }

// Real time shows the gain from more threads, which the CPU time of the main thread alone would
// not.
BENCHMARK(DailyStepWithShading)
    ->Arg(1)
    ->Arg(4)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(DailyStepSlopeOnly)->Arg(1)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
