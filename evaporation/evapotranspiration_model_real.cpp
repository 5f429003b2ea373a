// Snow evaporation, real and total evapotranspiration. Snow evaporates first,
// from the potential values left by the potential step; the soil model (or,
// in the TOPMODEL build, the reduction by the relative soil storage here)
// turns the rest into real ET, and the total sums every evaporating store.

#include <algorithm>

#include "core/parallel_rows.h"
#include "evaporation/evapotranspiration_formulas.h"
#include "evaporation/evapotranspiration_model.h"

using evapotranspiration::topmodelRealTranspiration;

namespace {

// Snow methods that suppress transpiration and soil evaporation under snow
// instead of evaporating the snow here.
bool suppressesUnderSnow(int snowMethod) {
  return snowMethod == 5 || snowMethod == 6 || snowMethod == 7 || snowMethod == 11;
}

// Takes what `demand` asks of `store`; returns the amount taken.
double withdraw(double& demand, double& store) {
  // Both arguments are changed: demand 2.0 and store 0.5 give 0.5 taken, 1.5 demand left and an
  // empty store. With non-negative arguments neither can fall below zero.
  const double taken = std::min(demand, store);
  demand -= taken;
  store -= taken;
  return taken;
}

// The relative soil storage below which transpiration falls linearly.
constexpr double kUnreducedStorage = 0.6;  // [-]
// Ponding on a lake cell above this feeds transpiration from open water.
constexpr double kLakeWaterPonding = 1.0;  // [mm]

}  // namespace

// Potential 3 mm at a relative storage of 0.3 gives 3 * 0.3 / 0.6 = 1.5 mm. At 0.6 both branches
// give the full potential, so there is no jump, and an empty store gives 0.
double evapotranspiration::topmodelRealTranspiration(double potential, double relativeStorage) {
  return relativeStorage < kUnreducedStorage ? potential * relativeStorage / kUnreducedStorage
                                             : potential;
}

// Lowers the potential transpiration and potential evaporation in place by what the snow supplies.
// It must therefore run after the potential step and before real evapotranspiration is derived, or
// the same demand would be met twice.
void verdunstungsmodellklasse::computeSnowEvaporation(std::int64_t hour, std::int64_t day,
                                                      std::int64_t month, std::int64_t year) {
  if (flowControl == 0 || solidSnowGrid == nullptr) return;
  currentDate = ModelDate{hour, day, month, year};
  writeProgressLine("snow_evaporation", hour, day, month, year);
  // The lookup is done once, on the first call that gets past the check above. Glacier grids
  // registered after that call are not picked up.
  if (snowEvaporationFirstCall) {
    // Both glacier grids are linked together or not at all.
    if (isGridPresent("SnowEvaporation_onGlacier", false) > 0 &&
        isGridPresent("SolidSnowStorage_onGlacier", false) > 0) {
      glacierSnowEvaporationGrid = (*gridRegistry)[getGridIndex("SnowEvaporation_onGlacier")].data;
      glacierSolidSnowGrid = (*gridRegistry)[getGridIndex("SolidSnowStorage_onGlacier")].data;
    }
    snowEvaporationFirstCall = false;
  }
  if (evrsStatistic.table) evrsStatistic.table->startStep();
  forEachCell(firstRow, lastRow, validColumnRange, ncols, [this](int r, int c) {
    // Cells that are not masters are left out here and filled by the copy after the loop.
    if (!isComputedCell(r, c)) return;
    // A working copy: withdrawals reduce it, and the grid sees the result only when it is written
    // back.
    double snow = solidSnowGrid[r][c];  // [mm]
    if (suppressesUnderSnow(snowMethod)) {
      if (snow > 0.0) {
        for (int k = 1; k <= layerCount; ++k) {
          // Layers absent from the cell keep their nodata. The test relies on valid land use codes
          // being greater than nodata.
          if (landuseLayerGrids[static_cast<std::size_t>(k)][r][c] > nodata) {
            potTranspiration[static_cast<std::size_t>(k)][r][c] = 0.0;
          }
        }
        potentialEvaporation[r][c] = 0.0;
      }
      // In this mode neither the snow storage nor the snow evaporation grid of the cell is
      // touched.
      return;
    }
    // The amounts below are added up with +=, so last step's values have to be cleared first, also
    // for cells without snow.
    snowEvaporation[r][c] = 0.0;
    if (glacierSnowEvaporationGrid != nullptr) glacierSnowEvaporationGrid[r][c] = 0.0;
    // Clamping keeps the glacier share a usable fraction even if the grid holds a value outside 0
    // to 1. Without a glacier grid the whole cell counts as ice-free.
    const double g = glacierGrid != nullptr ? std::clamp(glacierGrid[r][c], 0.0, 1.0) : 0.0;
    if (g < 1.0 && snow > 0.0) {
      for (int k = 1; k <= layerCount; ++k) {
        if (landuseLayerGrids[static_cast<std::size_t>(k)][r][c] <= nodata) continue;
        double& demand = potTranspiration[static_cast<std::size_t>(k)][r][c];
        // Lower layers are served first and bare soil last. With 1.0 mm of snow and demands of 0.6
        // and 0.7 mm from two layers, the first gets 0.6 and the second 0.4; 0.3 mm of its demand
        // remains, and the soil evaporation after the loop finds no snow left.
        snowEvaporation[r][c] += withdraw(demand, snow);
      }
      snowEvaporation[r][c] += withdraw(potentialEvaporation[r][c], snow);
      solidSnowGrid[r][c] = snow;
    }
    if (g > 0.0 && glacierSnowEvaporationGrid != nullptr) {
      // The glacier part evaporates its own snow; the potential values stay.
      double& glacierSnow = glacierSolidSnowGrid[r][c];
      for (int k = 1; k <= layerCount; ++k) {
        if (landuseLayerGrids[static_cast<std::size_t>(k)][r][c] <= nodata) continue;
        // A copy, unlike the reference in the loop above, so this withdrawal reduces the glacier's
        // snow but not the potential transpiration.
        double demand = potTranspiration[static_cast<std::size_t>(k)][r][c];
        glacierSnowEvaporationGrid[r][c] += withdraw(demand, glacierSnow);
      }
      double demand = potentialEvaporation[r][c];
      glacierSnowEvaporationGrid[r][c] += withdraw(demand, glacierSnow);
    }
  });
  // Response units: the cells that are not masters take their master's
  // potential values, snow evaporation and snow storages.
  std::vector<GridMatrix> unitGrids;
  // The snow storages are in the list beside the fluxes, so a unit's cells lose the same snow as
  // their master.
  for (auto* list : {&potTranspiration, &potInterceptionEvap}) {
    for (EtGrid& grid : *list) unitGrids.push_back(grid.grid.get());
  }
  unitGrids.push_back(potentialEvaporation.grid.get());
  unitGrids.push_back(snowEvaporation.grid.get());
  unitGrids.push_back(solidSnowGrid);
  if (glacierSnowEvaporationGrid != nullptr) {
    unitGrids.push_back(glacierSnowEvaporationGrid);
    unitGrids.push_back(glacierSolidSnowGrid);
  }
  // Has to come before the table is filled, because the table reads every domain cell.
  copyFromMasterCells(unitGrids);
  if (evrsStatistic.table && !evrsStatistic.table->isOff()) {
    // Row order keeps the floating-point sums the same from run to run, whatever the number of
    // threads.
    forEachCellInRowOrder(firstRow, lastRow, validColumnRange, ncols, [this](int r, int c) {
      if (!isDomainCell(r, c)) return;
      const int zone =
          zoneIndexByCode != nullptr ? zoneIndexByCode[static_cast<int>(zoneGrid[r][c])] : 0;
      evrsStatistic.table->addValue(r, c, zone, snowEvaporation[r][c], 1.0);
    });
  }
  if (evrsStatistic.table) evrsStatistic.table->writeStep(year, month, day, hour);
  writeGridOutput(snowEvaporation.index, 1, false);
}

// Opens the step for the real evapotranspiration tables. computeRealETFromSoilStorage calls it
// itself; computeTotalEvapotranspiration does not, so on that path it has to be called beforehand.
void verdunstungsmodellklasse::beginRealETStep(std::int64_t hour, std::int64_t day,
                                               std::int64_t month, std::int64_t year) {
  if (flowControl == 0) return;
  currentDate = ModelDate{hour, day, month, year};
  writeProgressLine("real evapotranspir.", hour, day, month, year);
  // Repeated every step until the grid turns up, unlike the single lookup of the glacier grids. As
  // long as it is unbound, the totals are formed without a separate interception term.
  if (interceptionEvaporationBound == 0) {
    const int index = isGridPresent("interception_evaporation0", false);
    if (index > 0) {
      interceptionEvaporationGrid = (*gridRegistry)[index].data;
      interceptionEvaporationBound = 1;
    }
  }
  for (EtStatistic& statistic : etrStatistic) {
    if (statistic.table) statistic.table->startStep();
  }
  if (evarStatistic.table) evarStatistic.table->startStep();
}

namespace {

// Adds every domain cell's value to a table in row order, the non-glacier
// share with weight 1 - g and a 0 for the glacier share g.
template <typename Model, typename Value, typename Fraction>
void addSplitByGlacier(const Model& model, zonalstatistic* table, Value value, Fraction fraction) {
  if (table == nullptr || table->isOff()) return;
  forEachCellInRowOrder(model.firstRow, model.lastRow, model.validColumnRange, model.ncols,
                        [&](int r, int c) {
                          // The same test as isDomainCell, written out on the model passed in.
                          if (model.zoneGrid[r][c] == model.nodata) return;
                          if (model.mpiRegionGrid != nullptr &&
                              model.mpiRegionGrid[r][c] != model.mpiRank) {
                            return;
                          }
                          const int zone = model.zoneIndexByCode != nullptr
                                               ? model.zoneIndexByCode[static_cast<int>(
                                                     model.zoneGrid[r][c])]
                                               : 0;
                          const double g = fraction(r, c);
                          // The two calls give the cell a total weight of 1. With g = 0.25 and a
                          // value of 4 mm, 4 is added with weight 0.75 and 0 with weight 0.25,
                          // which amounts to 3 mm over the cell.
                          table->addValue(r, c, zone, value(r, c), 1.0 - g);
                          table->addValue(r, c, zone, 0.0, g);
                        });
}

}  // namespace

// Expects the real transpiration of the layers and the real evaporation to be in their grids.
// Layer 0 is replaced by the total, then tables and grids are written.
void verdunstungsmodellklasse::computeTotalEvapotranspiration(std::int64_t hour, std::int64_t day,
                                                              std::int64_t month,
                                                              std::int64_t year) {
  if (flowControl == 0) return;
  currentDate = ModelDate{hour, day, month, year};
  auto fraction = [this](int r, int c) {
    return glacierGrid != nullptr ? std::clamp(glacierGrid[r][c], 0.0, 1.0) : 0.0;
  };
  // Layer statistics before the total overwrites layer 0.
  for (int k = 1; k <= layerCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    addSplitByGlacier(
        *this, etrStatistic[i].table.get(),
        [&](int r, int c) {
          // An absent layer counts as 0, so its nodata stays out of the statistics.
          return landuseLayerGrids[i][r][c] > nodata ? realTranspiration[i][r][c] : 0.0;
        },
        fraction);
  }
  forEachCell(firstRow, lastRow, validColumnRange, ncols, [this](int r, int c) {
    if (!isDomainCell(r, c)) return;
    double total = 0.0;  // [mm per step]
    // With the interception grid bound, the total is built anew from interception, snow, soil and
    // every layer, and the old layer 0 is ignored. Otherwise layer 0 is taken as a sum already
    // made and only snow is added, so a second call in the same step would count the snow twice.
    if (interceptionEvaporationBound != 0) {
      total = interceptionEvaporationGrid[r][c] + snowEvaporation[r][c] + realEvaporation[r][c];
      for (int k = 1; k <= layerCount; ++k) {
        total += realTranspiration[static_cast<std::size_t>(k)][r][c];
      }
    } else {
      total = realTranspiration[0][r][c] + snowEvaporation[r][c];
    }
    realTranspiration[0][r][c] = total;
  });
  if (etrStatistic[0].table && !etrStatistic[0].table->isOff()) {
    forEachCellInRowOrder(firstRow, lastRow, validColumnRange, ncols, [&](int r, int c) {
      if (!isDomainCell(r, c)) return;
      const int zone =
          zoneIndexByCode != nullptr ? zoneIndexByCode[static_cast<int>(zoneGrid[r][c])] : 0;
      const double g = fraction(r, c);
      // On the glacier share only snow evaporates: the glacier's own amount if that grid is
      // linked, else the cell's ordinary snow evaporation. With g = 0.25, a total of 4 mm and a
      // glacier part of 2 mm, the table gets 0.75 * 4 + 0.25 * 2 = 3.5 mm. The shares are already
      // mixed in, so the weight is 1.
      const double glacierPart = glacierSnowEvaporationGrid != nullptr
                                     ? glacierSnowEvaporationGrid[r][c]
                                     : snowEvaporation[r][c];
      etrStatistic[0].table->addValue(r, c, zone,
                                      (1.0 - g) * realTranspiration[0][r][c] + g * glacierPart,
                                      1.0);
    });
  }
  addSplitByGlacier(
      *this, evarStatistic.table.get(), [this](int r, int c) { return realEvaporation[r][c]; },
      fraction);
  for (std::size_t k = 0; k < etrStatistic.size(); ++k) {
    if (etrStatistic[k].table) etrStatistic[k].table->writeStep(year, month, day, hour);
    writeGridOutput(realTranspiration[k].index, 1, false);
  }
  if (evarStatistic.table) evarStatistic.table->writeStep(year, month, day, hour);
  writeGridOutput(realEvaporation.index, 1, false);
}

// Takes the water out of the soil storage or the lake ponding itself, and forms the total in layer
// 0 without computeTotalEvapotranspiration. Soil storage, ponding and, on lake cells, the
// potential transpiration are changed in place.
void verdunstungsmodellklasse::computeRealETFromSoilStorage(std::int64_t hour, std::int64_t day,
                                                            std::int64_t month,
                                                            std::int64_t year) {
  if (flowControl == 0) return;
  beginRealETStep(hour, day, month, year);
  auto fraction = [this](int r, int c) {
    return glacierGrid != nullptr ? std::clamp(glacierGrid[r][c], 0.0, 1.0) : 0.0;
  };
  // The statistics loops must leave out the same cells as the computing loop, which returns early
  // for them.
  auto skipped = [&](int r, int c) { return !isDomainCell(r, c) || fraction(r, c) >= 1.0; };
  forEachCell(firstRow, lastRow, validColumnRange, ncols, [&](int r, int c) {
    if (!isDomainCell(r, c)) {
      for (EtGrid& grid : realTranspiration) grid[r][c] = nodata;
      return;
    }
    // Wholly glacier cells return before anything is reset, so their grids keep what they held.
    if (fraction(r, c) >= 1.0) return;
    const double available = availableSoilMoistureGrid[r][c];  // [mm]
    // A reference, so every withdrawal changes the storage grid at once. The stored water in mm is
    // relative * available.
    double& relative = soilStorageGrid[r][c];                  // [-]
    // Read once, before any layer draws water, so all layers are reduced by the same starting
    // state and their order does not affect the reduction. The fallback of 1 avoids a meaningless
    // ratio; fromSoil still yields nothing there.
    const double R = available > 0.0 ? relative : 1.0;
    // Decided once per cell: a layer that draws the ponding below the limit does not send the next
    // one to the soil.
    const bool lakeWater = lakeFlowControl == 1 && lakeCodesGrid != nullptr &&
                           pondingGrid != nullptr && lakeCodesGrid[r][c] != nodata &&
                           pondingGrid[r][c] > kLakeWaterPonding;
    // Takes `amount` [mm] from the soil storage, as far as it holds; returns
    // what was taken: nothing where the root zone holds no plant-available
    // water.
    auto fromSoil = [&](double amount) {
      if (!(available > 0.0)) return 0.0;
      // The storage may go negative for a moment, and the overdraft is then taken off the amount.
      // Asking 3 mm with available = 100 and relative = 0.02 gives -0.01, so the amount becomes 3
      // - 1 = 2 mm and the storage 0.
      relative -= amount / available;
      if (relative < 0.0) {
        amount += relative * available;
        relative = 0.0;
      }
      return amount;
    };
    realTranspiration[0][r][c] = 0.0;
    bool anyLayer = false;
    for (int k = 1; k <= layerCount; ++k) {
      const auto i = static_cast<std::size_t>(k);
      if (landuseLayerGrids[i][r][c] <= nodata) {
        // Absent layers get 0 rather than nodata, so computations over all layers can add them
        // unchecked.
        realTranspiration[i][r][c] = 0.0;
        continue;
      }
      anyLayer = true;
      double taken = 0.0;
      if (lakeWater) {
        // On lake cells the full potential is met from the ponding as far as it lasts, with no
        // reduction by soil storage.
        taken = withdraw(potTranspiration[i][r][c], pondingGrid[r][c]);
      } else {
        taken = fromSoil(topmodelRealTranspiration(potTranspiration[i][r][c], R));
      }
      realTranspiration[i][r][c] += taken;
      realTranspiration[0][r][c] += realTranspiration[i][r][c];
    }
    // Soil evaporation once per cell, whatever the number of layers.
    if (anyLayer) {
      if (lakeWater) {
        // Open water has already met its demand through the layers, so no soil evaporation is
        // added.
        realEvaporation[r][c] = 0.0;
      } else {
        // Comes after all layers and gets only the water they left. It is not reduced by R, just
        // capped by what the storage holds.
        realEvaporation[r][c] += fromSoil(potentialEvaporation[r][c]);
      }
    }
    // Layer 0 has so far held the sum of the layers; from here on it holds the total of all
    // stores.
    double total = realTranspiration[0][r][c] + snowEvaporation[r][c] + realEvaporation[r][c];
    if (interceptionEvaporationBound != 0) total += interceptionEvaporationGrid[r][c];
    realTranspiration[0][r][c] = total;
  });
  // Statistics: skipped (wholly glacier) cells add nothing.
  for (int k = 0; k <= layerCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    zonalstatistic* table = etrStatistic[i].table.get();
    if (table == nullptr || table->isOff()) continue;
    forEachCellInRowOrder(firstRow, lastRow, validColumnRange, ncols, [&](int r, int c) {
      if (skipped(r, c)) return;
      const int zone =
          zoneIndexByCode != nullptr ? zoneIndexByCode[static_cast<int>(zoneGrid[r][c])] : 0;
      const double g = fraction(r, c);
      // An absent layer adds one 0 with weight 1, the same total weight as the split pair below.
      if (k > 0 && landuseLayerGrids[i][r][c] <= nodata) {
        table->addValue(r, c, zone, 0.0, 1.0);
        return;
      }
      table->addValue(r, c, zone, realTranspiration[i][r][c], 1.0 - g);
      table->addValue(r, c, zone, 0.0, g);
    });
  }
  if (evarStatistic.table && !evarStatistic.table->isOff()) {
    forEachCellInRowOrder(firstRow, lastRow, validColumnRange, ncols, [&](int r, int c) {
      if (skipped(r, c)) return;
      const int zone =
          zoneIndexByCode != nullptr ? zoneIndexByCode[static_cast<int>(zoneGrid[r][c])] : 0;
      const double g = fraction(r, c);
      // The same split by glacier share as for the layers.
      evarStatistic.table->addValue(r, c, zone, realEvaporation[r][c], 1.0 - g);
      evarStatistic.table->addValue(r, c, zone, 0.0, g);
    });
  }
  // The tables are closed only after all cells have been added, and beginRealETStep opens them
  // again for the next step.
  for (std::size_t k = 0; k < etrStatistic.size(); ++k) {
    if (etrStatistic[k].table) etrStatistic[k].table->writeStep(year, month, day, hour);
    writeGridOutput(realTranspiration[k].index, 1, false);
  }
  if (evarStatistic.table) evarStatistic.table->writeStep(year, month, day, hour);
  writeGridOutput(realEvaporation.index, 1, false);
}
