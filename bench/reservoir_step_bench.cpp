// One model step of a reservoir: the volume balance with its outflow in
// sub-steps of dTmin seconds from the control table (1440 sub-steps of a
// daily step), with and without an abstraction that draws on the reservoir
// by a rule in every sub-step. Routing runs on the calling thread, so the
// thread count does not matter here.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "routing/abstraction.h"
#include "routing/description_text.h"
#include "routing/reservoir.h"

namespace {

// A table of `points` points from 0 to 1e6 m³ with rising outflows.
void fillTable(ControlTable& table, int points) {
  table.N = points;
  table.K = 1;
  table.F.assign(static_cast<std::size_t>(points) + 1, 0.0);
  table.C.assign(2, std::vector<double>(static_cast<std::size_t>(points) + 1, 0.0));
  table.columns.assign(2, RuleColumn{});
  for (int j = 1; j <= points; ++j) {
    const double x = (j - 1.0) / (points - 1.0);
    table.F[static_cast<std::size_t>(j)] = 1e6 * x;
    table.C[1][static_cast<std::size_t>(j)] = 20.0 * x * x;
  }
  table.computeSlopes();
}

void BM_ReservoirStep(benchmark::State& state) {
  SP_class reservoir;
  ReservoirSetup values;
  reservoir.setup(values);
  reservoir.reservoirState[0] = 5e5;
  fillTable(reservoir.table, static_cast<int>(state.range(0)));
  std::vector<AL_class*> abstractions;
  AL_class rule;
  if (state.range(1) != 0) {
    AbstractionSetup ruleValues;
    ruleValues.tgArea = 10.0;
    ruleValues.timeStep = 1440.0;
    rule.setup(ruleValues);
    rule.mode = AL_class::kFromReservoir;
    fillTable(rule.table, 5);
    abstractions.push_back(&rule);
  }
  const std::vector<double> tracers{0.0};
  for (auto _ : state) {
    reservoir.balanceStep(1440.0, 0.0, 0.0, nullptr, tracers, 8.0, abstractions, 2003, 6, 2, 24);
    benchmark::DoNotOptimize(reservoir.outflow);
  }
  state.SetItemsProcessed(state.iterations() * 1440);  // sub-steps
}
BENCHMARK(BM_ReservoirStep)->Args({4, 0})->Args({40, 0})->Args({4, 1});

}  // namespace

BENCHMARK_MAIN();
