// Benchmark: one hourly step of the routing model on a network of eight
// subbasins (a chain of routing subbasins, each with an OL channel and the
// previous one's outflow) with every subbasin gauged, so that each step
// also compares 8 subbasins with 21 rows of observed discharge. Routing runs
// on the calling thread; the thread count is set to show that it does not
// matter.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_basin.h"
#include "core/model_date.h"
#include "core/run_files.h"
#include "core/tracer_definition.h"
#include "routing/routing_model.h"

namespace {

constexpr int kSubbasins = 8;
constexpr int kRowsPerSubbasin = 10;
constexpr int kRows = kSubbasins * kRowsPerSubbasin;
constexpr int kCols = 10;
constexpr int kSteps = 20000;  // hourly steps the observed file covers

// Hourly dates from 1 January 2003, hour 1.
std::vector<ModelDate> hourlyDates(int count) {
  std::vector<ModelDate> dates;
  ModelDate d{1, 1, 1, 2003};
  for (int i = 0; i < count; ++i) {
    dates.push_back(d);
    if (++d.hour == 24) {
      d.hour = 0;
      if (++d.day > daysInMonth(d.month, d.year)) {
        d.day = 1;
        if (++d.month > 12) {
          d.month = 1;
          ++d.year;
        }
      }
    }
  }
  return dates;
}

// Subbasins 1, 3, 5, 7 are headwaters; routing subbasin 2k takes 2k - 1 and
// the routing subbasin above it.
std::string controlText() {
  const std::string values =
      " (kh=2, kv=10, Bm=3, Bv=30, Tm=1, Mm=30, Mv=15, I=0.005, L=4000, AE=";
  std::string text =
      "[output_interval]\n24\n0\n1 unit\n0\n[routing_model]\n1\n60\n1.0 10000.0 20 4\n"
      "routed.sta 2001\nobserved.dat\n" +
      std::to_string(kSubbasins) + "\n";
  for (int i = 1; i <= kSubbasins; ++i) text += std::to_string(i) + " " + std::to_string(i) + "\n";
  text += "0\n";
  const double cellArea = 0.01;  // [km²]
  const double subbasinArea = cellArea * kRowsPerSubbasin * kCols;
  for (int k = 2; k <= kSubbasins; k += 2) {
    char line[64];
    std::snprintf(line, sizeof line, "TG %d (AE=%.2f, AF=1.0)\n", k, subbasinArea * k);
    text += line;
    std::snprintf(line, sizeof line, "%.2f)\n", subbasinArea);
    text += "OL " + std::to_string(k - 1) + values + line;
    if (k > 2) {
      std::snprintf(line, sizeof line, "%.2f)\n", subbasinArea * (k - 2));
      text += "OL " + std::to_string(k - 2) + values + line;
    }
  }
  return text + "\n[end]\n";
}

struct GaugedNetwork : BenchBasin {
  GaugedNetwork() : BenchBasin("halvo_routing_model_step_bench", controlText(), kRows, kCols) {
    GridMatrix zone = grid("[zone_grid]", 1.0, 1);
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) zone[r][c] = 1 + (r - 1) / kRowsPerSubbasin;
    }
    dates = hourlyDates(kSteps + 20);
    {
      std::ofstream observed(folder / "observed.dat");
      observed << "YY MM DD HH";
      for (int i = 1; i <= kSubbasins; ++i) observed << " q" << i;
      observed << "\n";
      for (std::size_t t = 0; t < dates.size(); ++t) {
        observed << dates[t].year << ' ' << dates[t].month << ' ' << dates[t].day << ' '
                 << dates[t].hour;
        for (int i = 1; i <= kSubbasins; ++i) observed << ' ' << 0.1 * i + 0.05 * std::sin(t * 0.1);
        observed << "\n";
      }
    }
    attachBasin(settings, zones, zone, 100.0);
    settings.endDate = dates[0];
    previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    int error = 0;
    model = std::make_unique<abflussmodellklasse>(error, diagnostics.get(), &statistics, 200,
                                                  "routing_model", settings, 0, tracers.data(), 0);
    if (error != 0) throw error;
    model->linkDischargeInput(components);
    model->connectAbstractionsAndInitialize();
    model->setInitialised(1);
  }
  ~GaugedNetwork() {
    model->deleteModule();
    model.reset();
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
  }
  void step() {
    const ModelDate& d = dates[static_cast<std::size_t>(next % kSteps)];
    for (int i = 1; i <= kSubbasins; ++i) {
      runoff[static_cast<std::size_t>(i)] = 0.2 + 0.1 * std::fabs(std::sin(next * 0.05 + i));
    }
    model->runTimeStep(d.hour, d.day, d.month, d.year);
    ++next;
  }

  ZoneTables zones;
  RunFiles outsideRun;  // the record of what the modules read, which no run asks
  SubmodelSettings settings{outsideRun};
  std::vector<ModelDate> dates;
  std::vector<TracerDefinition> tracers = std::vector<TracerDefinition>(1);
  std::vector<double> runoff = std::vector<double>(kSubbasins + 1, 0.2);  // [mm per hour]
  double* components[1] = {runoff.data()};
  std::filesystem::path previous;
  std::unique_ptr<abflussmodellklasse> model;
  long next = 0;
};

void routingModelStep(benchmark::State& state, int threads) {
  GaugedNetwork network;
  omp_set_num_threads(threads);
  for (auto _ : state) {
    network.step();
    benchmark::DoNotOptimize(network.model->routedFlow[0][kSubbasins]);
  }
  state.counters["threads"] = threads;
  state.counters["compared steps"] = network.model->fitStepCount;
}

void BM_RoutingModelStepOneThread(benchmark::State& state) { routingModelStep(state, 1); }
void BM_RoutingModelStepAllThreads(benchmark::State& state) {
  routingModelStep(state, omp_get_num_procs());
}

}  // namespace

// The observed file covers kSteps steps; every iteration is compared.
BENCHMARK(BM_RoutingModelStepOneThread)->Iterations(kSteps);
BENCHMARK(BM_RoutingModelStepAllThreads)->Iterations(kSteps);

BENCHMARK_MAIN();
