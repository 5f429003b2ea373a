// Tracers of the soil water: one concentration stack per tracer, its start
// values, and the hand-over between the stacks and a column's tracer arrays.

#include <algorithm>
#include <string>

#include "core/physical_constants.h"
#include "core/tracer_definition.h"
#include "soil/unsaturated_zone_model.h"

void unsatzonmodellklasse::createSoilTracers() {
  soilTracers.clear();
  if (tracerCount < 1 || tracerDefinitions == nullptr) return;
  soilTracers.resize(static_cast<std::size_t>(tracerCount) + 1);
  const StackMatrix theta = ownGrid("theta")->levels();
  const GridMatrix level = ownGrid("groundwater_level")->data();
  const int n = maxSoilLayers;
  if (groundwaterFlowActive != 0) aquiferThickness = linkIfPresent("aquifer_thickness_1");
  for (int t = 1; t <= tracerCount; ++t) {
    const TracerDefinition& d = tracerDefinitions[t];
    SoilTracer& tracer = soilTracers[static_cast<std::size_t>(t)];
    tracer.kind.evaporating = d.evaporating != 0;
    tracer.kind.maxConc = d.maxConc;
    tracer.kind.radioactive = d.radioactive != 0;
    tracer.kind.halfLife = d.halfTime;

    // The stack takes the registry entry of the concentration grid the
    // common tracer set-up made, under the same name.
    TracerBlock& block = tracerBlocks[static_cast<std::size_t>(t)];
    if (block.storageIndex > 0) {
      releaseGrid(block.storageIndex);
      block.storageIndex = 0;
    }
    const std::string number = std::to_string(t);
    const std::string name = "concstor_tracer_" + number + "_" + moduleName;
    const OutputPair output{block.gridFileName, d.gridCode};
    const bool read = readInitialStates == 1;
    SoilGrid& own = read ? adoptReadStack(name, output, n, "FATAL: wrong number of levels in stack ")
                         : makeStack(name, output, n);
    tracer.stack = own.levels();
    tracer.interflow = makeGrid("_CONC_QI_" + number + "_", OutputPair{}).data();
    // The direct flow's concentration, which surface routing takes over.
    const std::string directName = "_CONC_QD_" + number + "_";
    tracer.directFlow = linkIfPresent(directName);
    if (tracer.directFlow == nullptr) tracer.directFlow = makeGrid(directName, OutputPair{}).data();
    if (groundwaterFlowActive != 0) {
      tracer.groundwater = linkIfPresent("concstor_tracer_" + number + "_layer_1_groundwater_flow");
    }
    // The water reaching the soil brings its tracer, at the concentration
    // of that water (the snow cover's outflow, the throughfall or the
    // precipitation); a run without any input concentration for it stops
    // with 33.
    const std::string stem = "concflux_tracer_" + number + "_";
    tracer.input = tracerInputOfWater(waterInputGrid, t);
    tracer.siltingUp = linkIfPresent(stem + "SiltingUpModel");
    if (read) continue;
    for (int r = firstRow; r <= lastRow; ++r) {
      for (int c = 1; c <= ncols; ++c) {
        if (!isActiveCell(r, c)) continue;
        const SoilTypeRecord& soil = soilOf(r, c);
        const int g = static_cast<int>(level[r][c]);
        double* values = tracer.stack[r][c];
        values[0] = 0.0;
        for (int k = 1; k <= n; ++k) {
          const double start = k < g ? d.soilIni : d.gwIni;
          const auto i = static_cast<std::size_t>(std::min(k, soil.layerCount));
          values[k] = tracer.kind.evaporating
                          ? start
                          : start * theta[r][c][k] * kMmPerM * soil.thickness[i];
        }
      }
    }
  }
}

std::unique_ptr<ColumnTracers> unsatzonmodellklasse::makeColumnTracers() const {
  if (soilTracers.empty()) return nullptr;
  std::vector<ColumnTracerKind> kinds(soilTracers.size());
  for (std::size_t t = 1; t < soilTracers.size(); ++t) kinds[t] = soilTracers[t].kind;
  auto tracers = std::make_unique<ColumnTracers>(maxSoilLayers, std::move(kinds));
  tracers->coupled = groundwaterCoupled && aquiferThickness != nullptr;
  tracers->floatingPointFlag = &floatingPointError;
  for (std::size_t t = 1; t < soilTracers.size(); ++t) {
    tracers->coupled = tracers->coupled && soilTracers[t].groundwater != nullptr;
  }
  return tracers;
}

void unsatzonmodellklasse::loadColumnTracers(int row, int col, const SoilColumn& column,
                                             ColumnTracers& t) const {
  const int n = maxSoilLayers;
  t.startCell();
  for (int j = 1; j <= t.count(); ++j) {
    const SoilTracer& tracer = soilTracers[static_cast<std::size_t>(j)];
    const double* values = tracer.stack[row][col];
    LayerValues& C = t.C[static_cast<std::size_t>(j)];
    for (int k = 0; k <= n; ++k) C[k] = values[k];
    if (t.coupled) t.groundwater[static_cast<std::size_t>(j)] = tracer.groundwater[row][col];
    t.input[static_cast<std::size_t>(j)] = tracer.input != nullptr ? tracer.input[row][col] : 0.0;
    t.siltingUp[static_cast<std::size_t>(j)] =
        tracer.siltingUp != nullptr ? tracer.siltingUp[row][col] : 0.0;
  }
  if (t.coupled) {
    const double columnDepth = column.geodeticHead[0] - column.geodeticHead[n];  // [m]
    t.aquiferBelow = aquiferThickness[row][col] - columnDepth;
  }
}

// `directFlow` [mm]: the cell's direct flow of the sub-step.
void unsatzonmodellklasse::storeColumnTracers(int row, int col, const ColumnTracers& t,
                                              double directFlow) const {
  const int n = maxSoilLayers;
  for (int j = 1; j <= t.count(); ++j) {
    const auto at = static_cast<std::size_t>(j);
    const SoilTracer& tracer = soilTracers[at];
    double* values = tracer.stack[row][col];
    const LayerValues& C = t.C[at];
    for (int k = 0; k <= n; ++k) values[k] = C[k];
    // What left with the interflow and the direct flow of all the cell's
    // water sub-steps: the mass of a non-evaporating tracer, the
    // concentration of an evaporating one.
    const double load = t.interflowLoad[at];
    tracer.interflow[row][col] =
        !tracer.kind.evaporating ? load
                                 : (t.interflowWater > 0.0 ? load / t.interflowWater : 0.0);
    if (tracer.directFlow != nullptr) {
      tracer.directFlow[row][col] =
          !tracer.kind.evaporating ? t.directFlow[at]
                                   : (directFlow > 0.0 ? t.directFlow[at] / directFlow : 0.0);
    }
    if (t.coupled) tracer.groundwater[row][col] = t.groundwater[at];
  }
}
