// The end of the snow model's step: response units take their master cell's
// snow, snow slides from higher to lower cells, the layered snow follows, the
// statistics tables receive the step and the grids are written when due.

#include <algorithm>
#include <vector>

#include "core/hru_record.h"
#include "core/parallel_rows.h"
#include "snow/snow_model.h"

namespace {

// Difference between the storage and the layered column that the layers
// are made to follow [mm].
constexpr double kLayerResyncTolerance = 0.0005;

}  // namespace

void schneemodellklasse::finishTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                        std::int64_t year) {
  teilmodellklasse::runTimeStep(hour, day, month, year);
  if (flowControl == 0) return;
  copyResponseUnits();
  if (spinUpSwitch == 0 && slidesSnow(snowMethod)) {
    mpiGatherGrid(solidStorage.index);
    slideSnow();
    mpiBroadcastGrid(solidStorage.index, solidStorage.data);
  }
  if (layeredSnowActive) resynchroniseLayers();
  accumulateStatistics();
  accumulateGlacierStatistics();
  writeStatisticsStep(year, month, day, hour);
  if (hasGlacierGrid()) {
    routeGlacierRunoff();
    if (glacierMeltTable.table) glacierMeltTable.table->writeStep(year, month, day, hour);
  }
  if (isGlacierEvaluationStep(hour, day, month)) updateGlaciers();
  scheduleOutput();
}

// --- hydrologic response units ---------------------------------------------------------

void schneemodellklasse::copyResponseUnits() {
  if (spinUpSwitch == 0 || hruGrid == nullptr || masterHruGrid == nullptr || hruList == nullptr) {
    return;
  }
  std::vector<GridMatrix> grids = {
      totalStorage.data, solidStorage.data, liquidStorage.data, snowDays.data,    snowAge.data,
      snowFraction.data, rainFraction.data, albedoInput,        snowOutflow.data, meltOutflow.data};
  if (hasEnergyBalance(snowMethod)) {
    grids.push_back(snowTemperature.data);
    grids.push_back(surfaceTemperature.data);
  }
  if (slidesSnow(snowMethod)) {
    grids.push_back(inputMass.data);
    grids.push_back(mobileMass.data);
    grids.push_back(deposition.data);
  }
  if (hasGlacierGrid()) {
    grids.push_back(firnMelt.data);
    grids.push_back(iceMelt.data);
  }
  if (dynamicGlaciers()) {
    for (const SnowGrid* grid : {&glacierMassBalance, &oldGlacierMassBalance, &glacierSolidStorage,
                                 &glacierLiquidStorage, &glacierTotalStorage, &glacierSnowMelt,
                                 &glacierSnowEvaporation, &firnTotal}) {
      grids.push_back(grid->data);
    }
    if (hasEnergyBalance(snowMethod)) {
      grids.push_back(glacierSurfaceTemperature.data);
      grids.push_back(glacierSnowTemperature.data);
    }
  }
  const int firnLevelCount = dynamicGlaciers() ? firn_levels : -1;
  forEachCell(firstRow, lastRow, validColumnRange, ncols, [&](int row, int col) {
    if (zoneGrid[row][col] == nodata || masterHruGrid[row][col] != nodata) return;
    if (mpiRegionGrid != nullptr && mpiRegionGrid[row][col] != mpiRank) return;
    // A unit number without a record (which the set-up never makes) leaves
    // the cell as it is.
    const double unit = hruGrid[row][col];
    if (unit < 1.0 || unit >= static_cast<double>(hruList->size())) return;
    const HruRecord* master = (*hruList)[static_cast<std::size_t>(unit)];
    if (master == nullptr) return;
    for (GridMatrix grid : grids) grid[row][col] = grid[master->row][master->column];
    for (int l = 0; l <= firnLevelCount; ++l) {
      firnLevels[row][col][l] = firnLevels[master->row][master->column][l];
    }
  });
}

// --- slides ---------------------------------------------------------------------------------

namespace {

// Neighbours in the order the slides serve them: up, left, right, down.
constexpr int kDirections = 4;
constexpr int kRowShift[kDirections] = {-1, 0, 0, 1};
constexpr int kColShift[kDirections] = {0, -1, 1, 0};

}  // namespace

void schneemodellklasse::slideSnow() {
  forEachCellInRowOrder(1, nrows, validColumnRange, ncols, [&](int r, int c) {
    const double value = zoneGrid[r][c] == nodata ? nodata : 0.0;
    inputMass.data[r][c] = value;
    mobileMass.data[r][c] = value;
    deposition.data[r][c] = value;
  });
  // A row-major sweep over the order grids meets the cells from the highest
  // to the lowest; each cell's slide feeds the cells below it, so the sweep
  // runs in order on one thread.
  forEachCellInRowOrder(1, nrows, validColumnRange, ncols, [&](int r, int c) {
    if (zoneGrid[r][c] == nodata) return;
    const int row = static_cast<int>(elevOrderRow.data[r][c]);
    const int col = static_cast<int>(elevOrderCol.data[r][c]);
    releaseSlide(row, col);
    moveSlideMass(row, col);
  });
  depositSlides();
}

namespace {

// A snow storage of one part of a cell (the glacier-free or the glacierized
// part), per area of that part [mm].
struct SnowPart {
  double& total;
  double& solid;
  double& liquid;
  // Keeps `kept` of the total, liquid and solid in their old proportion.
  void keep(double kept) {
    const double newLiquid = liquid * kept / total;
    liquid = newLiquid;
    solid = kept - newLiquid;
    total = kept;
  }
  // Adds deposited snow `a`; a part without snow takes it as solid snow.
  void add(double a) {
    if (total > 0.0) {
      keep(total + a);
    } else {
      liquid = 0.0;
      solid = a;
      total = a;
    }
  }
};

}  // namespace

bool schneemodellklasse::slidesOnGlacierParts() const {
  return hasGlacierGrid() && glacierTotalStorage.data != nullptr;
}

void schneemodellklasse::releaseSlide(int row, int col) {
  // Each part releases its share of its own snow; `input` is per cell area.
  const bool glacierParts = slidesOnGlacierParts();
  const double u = glacierParts ? std::clamp(glacierizedFraction[row][col], 0.0, 1.0) : 0.0;
  const double T = totalStorage.data[row][col];                          // [mm]
  const double G = glacierParts ? glacierTotalStorage.data[row][col] : 0.0;  // [mm]
  double input = 0.0;  // [mm]
  if ((T > 0.0 || G > 0.0) && slopeAngle[row][col] >= minSlideSlope) {
    if (u < 1.0 && T > 0.0) {
      input = T * slideMassFrac * (1.0 - u);
      SnowPart{totalStorage.data[row][col], solidStorage.data[row][col],
               liquidStorage.data[row][col]}
          .keep(T - T * slideMassFrac);
    }
    if (G > 0.0 && u > 0.0) {
      input += u * G * slideMassFrac;
      SnowPart{glacierTotalStorage.data[row][col], glacierSolidStorage.data[row][col],
               glacierLiquidStorage.data[row][col]}
          .keep(G - G * slideMassFrac);
      // The glacier's balance counts the snow that left its own part.
      if (subbasinGrid[row][col] != nodata) glacierMassBalance.data[row][col] -= G * slideMassFrac;
    }
  }
  inputMass.data[row][col] = input;
}

void schneemodellklasse::moveSlideMass(int row, int col) {
  const GridMatrix fractions[kDirections] = {slideFraction1, slideFraction2, slideFraction3,
                                             slideFraction4};
  double weights[kDirections] = {0.0, 0.0, 0.0, 0.0};
  bool valid[kDirections] = {false, false, false, false};
  double sum = 0.0;
  for (int d = 0; d < kDirections; ++d) {
    const int r = row + kRowShift[d];
    const int c = col + kColShift[d];
    valid[d] = r >= 1 && r <= nrows && c >= 1 && c <= ncols && zoneGrid[r][c] != nodata &&
               zoneGrid[r][c] == zoneGrid[row][col];
    if (valid[d]) weights[d] = fractions[d][row][col];
    sum += weights[d];
  }
  const double moving = inputMass.data[row][col] + mobileMass.data[row][col];  // [mm]
  if (sum <= 0.0) {
    mobileMass.data[row][col] = moving;
    return;
  }
  mobileMass.data[row][col] = 0.0;
  for (int d = 0; d < kDirections; ++d) {
    const double share = moving * weights[d] / sum;  // [mm]
    if (share <= 0.0 || !valid[d]) continue;
    const int r = row + kRowShift[d];
    const int c = col + kColShift[d];
    const double deposited = deposition.data[r][c] + share;
    const double capacity = maxDeposition.data[r][c];
    if (deposited <= capacity) {
      deposition.data[r][c] = deposited;
    } else {
      // The neighbour is full: the rest moves on from there.
      mobileMass.data[r][c] += deposited - capacity;
      deposition.data[r][c] = capacity;
    }
  }
}

void schneemodellklasse::depositSlides() {
  const bool glacierParts = slidesOnGlacierParts();
  forEachCellInRowOrder(1, nrows, validColumnRange, ncols, [&](int r, int c) {
    if (zoneGrid[r][c] == nodata) return;
    const double a = deposition.data[r][c] + mobileMass.data[r][c];  // [mm]
    // The glacierized fraction decides which parts take the snow; each part
    // takes `a` per its own area, so the cell gains `a` over its area.
    const double f = glacierParts ? glacierizedFraction[r][c] : 0.0;
    if (f < 1.0) {
      SnowPart{totalStorage.data[r][c], solidStorage.data[r][c], liquidStorage.data[r][c]}.add(a);
    }
    if (f > 0.0) {
      SnowPart{glacierTotalStorage.data[r][c], glacierSolidStorage.data[r][c],
               glacierLiquidStorage.data[r][c]}
          .add(a);
      if (subbasinGrid[r][c] != nodata) glacierMassBalance.data[r][c] += a;
    }
  });
}

void schneemodellklasse::resynchroniseLayers() {
  forEachCell(firstRow, lastRow, validColumnRange, ncols, [&](int row, int col) {
    if (zoneGrid[row][col] == nodata) return;
    if (mpiRegionGrid != nullptr && mpiRegionGrid[row][col] != 0) return;
    const double difference = solidStorage.data[row][col] - layeredSolidWE[row][col][0];
    if (difference <= kLayerResyncTolerance && difference >= -kLayerResyncTolerance) return;
    double T = temperature[row][col] < 0.0 ? temperature[row][col] : 0.0;  // [deg C]
    const int upper = static_cast<int>(upperIndexSnow[row][col]);
    const int levels = snowLayerLimits.layerCount();
    if (heatTransferActive && snowLayerTemperature != nullptr && levels >= upper) {
      T = snowLayerTemperature[row][col][static_cast<int>((upper + levels) * 0.5)];
    }
    updateSnowLayers(row, col, false, 1.0, difference, T);
  });
}

// --- statistics and output ---------------------------------------------------------------

void schneemodellklasse::accumulateStatistics() {
  struct Source {
    SnowStatistic* statistic;
    GridMatrix grid;
    bool aboveNodataOnly;  // the temperatures count only where they exist
  };
  std::vector<Source> sources = {
      {&snowStorageTable, totalStorage.data, false}, {&snowOutflowTable, snowOutflow.data, false},
      {&meltOutflowTable, meltOutflow.data, false},  {&snowDaysTable, snowDays.data, false},
      {&snowAgeTable, snowAge.data, false},          {&snowfallTable, snowFraction.data, false},
      {&rainfallTable, rainFraction.data, false},    {&albedoTable, albedoInput, false}};
  if (hasEnergyBalance(snowMethod)) {
    sources.push_back({&snowTempTable, snowTemperature.data, true});
    sources.push_back({&surfTempTable, surfaceTemperature.data, true});
  }
  if (slidesSnow(snowMethod)) {
    sources.push_back({&inputMassTable, inputMass.data, false});
    sources.push_back({&mobileMassTable, mobileMass.data, false});
    sources.push_back({&depositionTable, deposition.data, false});
  }
  const int tableCount = static_cast<int>(sources.size());
  // Each table has its own zone accumulators; within a table the cells are
  // added in row order, so the sums do not depend on the number of threads.
  parallelFor(0, tableCount + tracerCount - 1, [&](int t) {
    zonalstatistic* table = nullptr;
    GridMatrix grid = nullptr;
    bool aboveNodataOnly = false;
    if (t < tableCount) {
      const Source& source = sources[static_cast<std::size_t>(t)];
      table = source.statistic->table.get();
      grid = source.grid;
      aboveNodataOnly = source.aboveNodataOnly;
    } else {
      TracerBlock& block = tracerBlocks[static_cast<std::size_t>(t - tableCount + 1)];
      table = block.statistics.get();
      grid = block.storage.get();
    }
    if (table == nullptr || grid == nullptr) return;
    forEachCellInRowOrder(firstRow, lastRow, validColumnRange, ncols, [&](int r, int c) {
      const double zone = zoneGrid[r][c];
      if (zone == nodata) return;
      if (mpiRegionGrid != nullptr && mpiRegionGrid[r][c] != mpiRank) return;
      if (aboveNodataOnly && !(grid[r][c] > nodata + 1.0)) return;
      const int zoneIndex =
          zoneIndexByCode != nullptr ? zoneIndexByCode[static_cast<int>(zone)] : 0;
      table->addValue(r, c, zoneIndex, grid[r][c], 1.0);
    });
  });
}

void schneemodellklasse::writeStatisticsStep(std::int64_t year, std::int64_t month,
                                             std::int64_t day, std::int64_t hour) {
  for (SnowStatistic* statistic :
       {&snowStorageTable, &snowOutflowTable, &meltOutflowTable, &snowDaysTable, &snowAgeTable,
        &snowfallTable, &rainfallTable, &albedoTable, &snowTempTable, &surfTempTable,
        &inputMassTable, &mobileMassTable, &depositionTable, &storageWithoutGlaciersTable,
        &firnMeltTable, &iceMeltTable, &snowOnIceMeltTable, &firnWETable, &massBalanceTable,
        &massBalanceGlacierPartTable, &thawDepthTable}) {
    if (statistic->table) statistic->table->writeStep(year, month, day, hour);
  }
}

void schneemodellklasse::scheduleOutput() {
  for (const SnowGrid* grid : {&totalStorage, &solidStorage, &liquidStorage, &snowDays, &snowAge,
                               &snowFraction, &rainFraction, &snowOutflow, &meltOutflow}) {
    writeGridOutput(grid->index, 1, false);
  }
  if (slidesSnow(snowMethod)) {
    for (const SnowGrid* grid : {&inputMass, &mobileMass, &deposition}) {
      writeGridOutput(grid->index, 1, false);
    }
  }
  if (hasEnergyBalance(snowMethod)) {
    writeGridOutput(snowTemperature.index, 1, false);
    writeGridOutput(surfaceTemperature.index, 1, false);
  }
  if (hasGlacierGrid()) {
    writeGridOutput(firnMelt.index, 1, false);
    writeGridOutput(iceMelt.index, 1, false);
  }
  if (dynamicGlaciers()) {
    writeStackOutput(firnTotal.index);
    for (const SnowGrid* grid : {&glacierMassBalance, &oldGlacierMassBalance, &glacierSolidStorage,
                                 &glacierLiquidStorage, &glacierTotalStorage, &glacierSnowMelt}) {
      writeGridOutput(grid->index, 1, false);
    }
    if (hasEnergyBalance(snowMethod)) {
      writeGridOutput(glacierSurfaceTemperature.index, 1, false);
      writeGridOutput(glacierSnowTemperature.index, 1, false);
    }
    writeGridOutput(glacierSnowEvaporation.index, 1, false);
  }
  for (std::size_t i = 1; i < tracerBlocks.size(); ++i) {
    TracerBlock& block = tracerBlocks[i];
    if (block.statistics) {
      block.statistics->writeStep(currentDate.year, currentDate.month, currentDate.day,
                                  currentDate.hour);
    }
    writeGridOutput(block.storageIndex, 1, false);
  }
}
