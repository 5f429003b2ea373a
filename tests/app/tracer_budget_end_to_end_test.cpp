// The tracer budget of the example basin over 14 to 20 June, run in this
// process with one and with four threads: the rain brings a tracer of
// concentration 1 (non-evaporating, not radioactive, so nothing decays;
// none anywhere at the start), subbasin 1's arable land is watered from its
// reservoir and river, and what the rain brought is, at the end, either
// gone at the outlet (routed or abstracted) or held in the canopy, the snow,
// the soil columns, the water on the surface, surface routing's subbasin
// stores, the channels' queues and the reservoir.
//
// The variant runs without the lake (the lake's water is its cells' ponding,
// which the soil and the reservoir both keep) and with storage constants of
// 0.01 h in the channels, whose linear stores keep no tracer.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/modell_application.h"
#include "core/grid_registry.h"
#include "evaporation/interception_model.h"
#include "lateral/groundwater_flow_model.h"
#include "lateral/irrigation_model.h"
#include "lateral/surface_routing_model.h"
#include "routing/routing_model.h"
#include "snow/snow_model.h"
#include "soil/unsaturated_zone_model.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"

namespace {

// Tracer masses of the run [concentration x m³].
struct Budget {
  double input = 0.0;    // brought by the rain
  double outflow = 0.0;  // routed out of the outlet and abstracted there
  double stored = 0.0;   // held at the end
  double groundwater = 0.0;  // in the aquifers' concentration grids at the end
};

std::string variantControl(const std::string& example) {
  std::string control = example;
  halvo_test::useExampleTracerWeek(control);
  halvo_test::removeExampleLake(control);
  for (const char* channel : {"OL 1 (kh=2.0, kv=10.0,", "OL 2 (kh=2.0, kv=10.0,"}) {
    std::string shortStores = channel;
    shortStores.replace(shortStores.find("kh=2.0, kv=10.0"), 15, "kh=0.01, kv=0.01");
    halvo_test::replaceOnce(control, channel, shortStores);
  }
  return control;
}

// Sum over the basin's cells of `value(r, c)` [concentration x mm], as
// concentration x m³.
template <class Value>
double overCells(const ModellApplication& run, Value value) {
  const unsatzonmodellklasse& soil = *run.unsaturatedZone;
  const GridMatrix zones = (*run.gridRegistry)[1].data;
  double sum = 0.0;
  for (int r = 1; r <= soil.nrows; ++r) {
    for (int c = 1; c <= soil.ncols; ++c) {
      if (zones[r][c] > soil.nodata) sum += value(r, c);
    }
  }
  return sum * soil.cellsize * soil.cellsize / 1000.0;
}

GridMatrix registered(const ModellApplication& run, const std::string& name) {
  const int index = run.unsaturatedZone->isGridPresent(name, false);
  return index > 0 ? (*run.gridRegistry)[index].data : nullptr;
}

// What the rain brought in the step and what left the basin in it.
void addStep(const ModellApplication& run, Budget& budget) {
  const GridMatrix precipitation = registered(run, "precipitation");  // rain and irrigation
  const GridMatrix irrigation = run.irrigationModel->irrigationAmountsGrid;
  const GridMatrix concentration = registered(run, "concflux_tracer_1_input");
  budget.input += overCells(run, [&](int r, int c) {
    const double watered = irrigation != nullptr && irrigation[r][c] > 0.0 ? irrigation[r][c] : 0.0;
    return (precipitation[r][c] - watered) * concentration[r][c];
  });
  // The outlet of the example is subbasin 3, the routing subbasin of block 2.
  const abflussmodellklasse& routing = *run.routingModel;
  const routingclass& outlet = *routing.routingBlocks[2];
  const double dt = routing.timeInterval;
  const double abstracted = outlet.millimetresToCubicMetres(outlet.getAbstractionSum(),
                                                            outlet.setup.tgArea, dt) *
                            dt * 60.0;  // [m³]
  budget.outflow += (routing.routedFlow[0][3] * routing.volumePerMillimetre(3) + abstracted) *
                    routing.routedFlow[1][3];
}

// What the stores hold at the end of the run.
void addStores(const ModellApplication& run, Budget& budget) {
  const auto& canopy = run.interceptionModel->tracerBlocks[1].storage;
  const auto& snow = run.snowModel->tracerBlocks[1].storage;
  const StackMatrix soil = run.unsaturatedZone->soilTracers[1].stack;
  const int layers = run.unsaturatedZone->maxSoilLayers;
  // The water left on the surface at the end of a step and its concentration.
  const GridMatrix surfaceWater = registered(run, "SurfStorSiltingUp");
  const GridMatrix surfaceConcentration = registered(run, "concstor_tracer_1_SiltingUpModel");
  budget.stored += overCells(run, [&](int r, int c) {
    double mass = canopy[r][c] + snow[r][c] + surfaceWater[r][c] * surfaceConcentration[r][c];
    for (int k = 0; k <= layers; ++k) mass += soil[r][c][k];
    return mass;
  });
  // Surface routing's subbasin stores of direct flow and interflow (one
  // flow-time zone: without a flow-time grid nothing waits in later zones),
  // each holding out·f/(1 - f) after an outflow `out` with f = exp(-dt/k).
  const surfaceroutingclass& surface = *run.surfaceRouting;
  const abflussmodellklasse& routing = *run.routingModel;
  const double dt = surface.timeInterval;
  for (int k = 1; k <= surface.zoneCount; ++k) {
    const auto held = [&](double out, double constant) {
      const double f = std::exp(-dt / constant);
      return out * f / (1.0 - f);
    };
    const double volume = routing.zoneTable[0].areaFraction * routing.zoneTable[k].areaFraction *
                          1000.0;  // [m³ per mm]
    EXPECT_EQ(surface.maxFlowTime[static_cast<std::size_t>(k)], 1.0);
    budget.stored += volume * (held(surface.directOutflow[0][k], surface.linkedKelsqd[k]) *
                                   surface.directOutflow[1][k] +
                               held(surface.interflowOutflow[0][k], surface.linkedKelsqi[k]) *
                                   surface.interflowOutflow[1][k]);
  }
  for (std::size_t b = 1; b < routing.routingBlocks.size(); ++b) {
    const routingclass& block = *routing.routingBlocks[b];
    budget.stored += block.storedTracer(1) * routing.volumePerMillimetre(block.position);
    for (std::size_t r = 1; r < block.reservoirs.size(); ++r) {
      budget.stored += block.reservoirs[r]->reservoirState[0] * block.reservoirs[r]->reservoirState[1];
    }
  }
  // The aquifers below the soil: the tracer does not reach them in a week.
  for (std::size_t k = 1; k < run.groundwaterFlow->tracers[1].concentration.size(); ++k) {
    const GridMatrix aquifer = run.groundwaterFlow->tracers[1].concentration[k].get();
    budget.groundwater += overCells(run, [&](int r, int c) { return std::fabs(aquifer[r][c]); });
  }
}

Budget runVariant(int threads) {
  halvo_test::TempDir folder;
  halvo_test::copyExampleBasin(folder.path());
  halvo_test::cutExampleInputsAfter(folder.path(), "2003  6 20 24");
  const std::string controlFile = folder.file("small_basin.ctl");
  halvo_test::writeTextFile(controlFile, variantControl(halvo_test::readTextFile(controlFile)));
  halvo_test::WorkingDirectory here(folder.path());
  halvo_test::CapturedDiagnostics diagnostics;
  std::string program = "halvovzo";
  std::string control = "small_basin.ctl";
  char* arguments[] = {program.data(), control.data(), nullptr};
  omp_set_num_threads(threads);
  Budget budget;
  {
    ModellApplication run;
    run.init(diagnostics.get(), 2, arguments, 1);
    run.afterStep = [&] { addStep(run, budget); };
    EXPECT_EQ(run.run(), 0);
    addStores(run, budget);
    run.ClearMemory();
  }
  omp_set_num_threads(2);
  return budget;
}

TEST(TracerBudgetEndToEnd, RainsTracerLeavesTheBasinOrStaysInItsStores) {
  const Budget one = runVariant(1);
  const Budget four = runVariant(4);
  // The sums add some 5000 cells per store in doubles, their rounding stays
  // orders of magnitude below 1e-12 of the input; a single cell's rain of a
  // step (about 1e-4 of it) or what a channel's store holds is far above.
  for (const Budget* b : {&one, &four}) {
    EXPECT_GT(b->input, 0.0);
    EXPECT_GT(b->outflow, 0.0);
    EXPECT_NEAR(b->input, b->outflow + b->stored, 1e-12 * b->input)
        << "input " << b->input << ", outflow " << b->outflow << ", stored " << b->stored;
    EXPECT_EQ(b->groundwater, 0.0);
  }
  EXPECT_EQ(std::memcmp(&one, &four, sizeof one), 0)
      << "one thread: input " << one.input << ", outflow " << one.outflow << ", stored "
      << one.stored << "; four: " << four.input << ", " << four.outflow << ", " << four.stored;
}

}  // namespace
