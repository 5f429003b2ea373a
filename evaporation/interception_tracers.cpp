// Tracers of the interception model: the concentration of the water reaching
// the canopy, the store of each tracer in the canopy's liquid water and the
// concentration of the throughfall. Carried with one vegetation layer only;
// with several layers the stores keep their values.
//
// An evaporating tracer is kept as a concentration (it leaves with the
// evaporating water, so evaporation does not change it); any other tracer is
// kept as mass, which leaves the store only with the water spilling over.

#include <algorithm>

#include "core/tracer_definition.h"
#include "evaporation/interception_model.h"

void interzeptionsmodellklasse::createTracerGrids(int& error, int count,
                                                  TracerDefinition* definitions,
                                                  StatisticsRegistry* statisticsRegistry,
                                                  int registrySize) {
  error = 0;
  if (!isActive()) return;
  teilmodellklasse::createTracerGrids(error, count, definitions, statisticsRegistry, registrySize);
  if (error != 0) return;
  storeFailure(error, [&] {
    // The water reaching the canopy carries its own concentration: the
    // snow cover's outflow that of the snow model, the precipitation that
    // of the irrigation water, else of the input.
    tracerInputs.assign(static_cast<std::size_t>(tracerCount) + 1, nullptr);
    for (int i = 1; i <= tracerCount; ++i) {
      tracerInputs[static_cast<std::size_t>(i)] = tracerInputOfWater(inputWaterGrid, i);
    }
  });
}

void interzeptionsmodellklasse::releaseTracerGrids() {
  if (isActive()) teilmodellklasse::releaseTracerGrids();
}

void interzeptionsmodellklasse::oneLayerTracers(int row, int col, double water,
                                                double storedBefore) {
  // The water of the step as layerBalance moved it: the uncovered share
  // falls through, the covered share fills the store, the excess spills.
  const bool vegetated = landuseGrids[1][row][col] > nodata;
  const double cover = vegetated ? coverGrids[1][row][col] : 0.0;  // [-]
  const double direct = (1.0 - cover) * water;        // [mm] falling through
  const double filled = storedBefore + cover * water;  // [mm] store after the input
  const double passed = throughfall[1][row][col];      // [mm] throughfall
  const double spill = std::max(passed - direct, 0.0);  // [mm] spilled from the store
  for (int i = 1; i <= tracerCount; ++i) {
    const TracerDefinition& tracer = tracerDefinitions[i];
    TracerBlock& block = tracerBlocks[static_cast<std::size_t>(i)];
    double& stored = block.storage[row][col];  // concentration, or mass when not evaporating
    double& out = block.flux[row][col];        // concentration of the throughfall
    if (tracer.radioactive != 0) stored *= tracer.decayFactor;
    const GridMatrix input = tracerInputs[static_cast<std::size_t>(i)];
    const double in = input != nullptr ? input[row][col] : 0.0;  // concentration
    if (tracer.evaporating != 0) {
      out = in;
      stored = mixConcentrations(stored, in, storedBefore, cover * water);
      if (spill > 0.0) out = mixConcentrations(stored, out, spill, direct);
      continue;
    }
    double leaving = in * direct;  // [mass]
    stored += in * cover * water;
    if (spill > 0.0) {
      const double released =
          filled > 0.0 ? std::min(spill * tracer.maxConc, stored * spill / filled) : 0.0;
      stored -= released;
      leaving += released;
    }
    out = passed > 0.0 ? leaving / passed : 0.0;
  }
}
