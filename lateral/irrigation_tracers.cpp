// Tracers carried by the irrigation water. Water pumped from groundwater
// carries the concentration of the soil water it was drawn from (given by
// the groundwater source when it pumped); water from surface water carries
// the concentration of the reservoir and of the river it comes from, mixed
// in the shares the subbasin's cells receive. Each cell's flux grid holds
// the concentration of its precipitation and irrigation water together,
// which the sub-models after irrigation take as their input.

#include <cstddef>
#include <string>

#include "core/column_range.h"
#include "core/grid_registry.h"
#include "core/parallel_rows.h"
#include "lateral/irrigation_model.h"

void irrigationclass::createTracerGrids(int& error, int count, TracerDefinition* definitions,
                                        StatisticsRegistry* statisticsRegistry,
                                        int registrySize) {
  error = 0;
  // An idle module carries no tracer: the sub-models after it take the
  // input concentration itself.
  if (!isIrrigating()) return;
  teilmodellklasse::createTracerGrids(error, count, definitions, statisticsRegistry,
                                      registrySize);
  if (error != 0) return;
  storeFailure(error, [&] {
    tracerInputs.assign(static_cast<std::size_t>(tracerCount) + 1, nullptr);
    for (int t = 1; t <= tracerCount; ++t) {
      tracerInputs[static_cast<std::size_t>(t)] =
          registryGrid("concflux_tracer_" + std::to_string(t) + "_input");
    }
  });
}

void irrigationclass::releaseTracerGrids() {
  if (isIrrigating()) teilmodellklasse::releaseTracerGrids();
  tracerInputs.clear();
  surfaceWaterConcentration.clear();
}

void irrigationclass::computeSurfaceWaterConcentrations(const SurfaceWaterShares* shares) {
  const auto size = static_cast<std::size_t>(zoneCount) + 1;
  surfaceWaterConcentration.assign(static_cast<std::size_t>(tracerCount) + 1,
                                   std::vector<double>(size, 0.0));
  if (shares == nullptr || linkedMaxirrig == nullptr || linkedMaxirrigFromReservoirs == nullptr) {
    return;
  }
  for (int k = 1; k <= zoneCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    // What the cells receive on average [mm over the subbasin]: the
    // reservoir's share and the part of the rest the river serves.
    const double fromReservoir = shares->reservoirShare[i];
    const double fromRiver =
        shares->riverSupplyRatio[i] * (shares->meanRequest[i] - shares->reservoirShare[i]);
    for (int t = 1; t <= tracerCount; ++t) {
      surfaceWaterConcentration[static_cast<std::size_t>(t)][i] =
          mixConcentrations(linkedMaxirrigFromReservoirs[t][k], linkedMaxirrig[t][k],
                            fromReservoir, fromRiver);
    }
  }
}

void irrigationclass::mixTracers() {
  if (tracerCount < 1 || tracerBlocks.empty()) return;
  const int entryCount = irrigationTable != nullptr ? irrigationTable->count() : 0;
  // The cells this accounting covers: inside a subbasin, with a code of no
  // irrigation (0) or of an entry of the table.
  auto subbasinOf = [&](int r, int c) {
    const double code = zoneGrid[r][c];
    if (!(code > 0.0)) return 0;
    const double e = irrigationCodesGrid[r][c];
    if (!(e >= 0.0) || static_cast<int>(e) > entryCount) return 0;
    return zoneIndexByCode[static_cast<int>(code)];
  };
  forEachCell(1, nrows, validColumnRange, ncols, [&](int r, int c) {
    const int k = subbasinOf(r, c);
    if (k < 1) return;
    const double A = irrigationAmountsGrid[r][c];  // [mm]
    const double P = precipitationGrid[r][c];      // [mm]
    const int e = static_cast<int>(irrigationCodesGrid[r][c]);
    const int origin = e >= 1 ? (*irrigationTable)[e].origin : 0;
    for (int t = 1; t <= tracerCount; ++t) {
      const auto tt = static_cast<std::size_t>(t);
      const double input = tracerInputs[tt][r][c];
      double& flux = tracerBlocks[tt].flux[r][c];
      if (!(A > 0.0)) {
        flux = P > 0.0 ? input : 0.0;
      } else if (origin == kIrrigationFromGroundwater) {
        // The flux grid holds the pumped water's concentration (pumpGroundwater).
        flux = mixConcentrations(input, flux, P, A);
      } else if (origin == kIrrigationFromSurfaceWater) {
        flux = mixConcentrations(input, surfaceWaterConcentration[tt][static_cast<std::size_t>(k)],
                                 P, A);
      }
    }
  });
  // Per subbasin the concentration of all water reaching the cells,
  // weighted by that water.
  forEachCellInRowOrder(1, nrows, validColumnRange, ncols, [&](int r, int c) {
    const int k = subbasinOf(r, c);
    if (k < 1) return;
    const double A = irrigationAmountsGrid[r][c];
    const double water = precipitationGrid[r][c] + (A > 0.0 ? A : 0.0);  // [mm]
    for (int t = 1; t <= tracerCount; ++t) {
      TracerBlock& block = tracerBlocks[static_cast<std::size_t>(t)];
      block.statistics->addValue(r, c, k, block.flux[r][c], water);
    }
  });
}
