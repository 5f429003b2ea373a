// The interception step: per cell and vegetation layer from the top down,
// the store takes the covered share of the water arriving, spills what
// exceeds its capacity, and evaporates; the rest falls to the next layer.

#include <algorithm>

#include "core/parallel_rows.h"
#include "core/tracer_definition.h"
#include "evaporation/interception_model.h"
#include "tables/landuse_record.h"

namespace {

// Cells with a glacier fraction from this on count as wholly glacier.
constexpr double kWholeGlacier = 0.99999;

}  // namespace

bool interzeptionsmodellklasse::isDomainCell(int row, int col) const {
  if (zoneGrid[row][col] == nodata) return false;
  return mpiRegionGrid == nullptr || mpiRegionGrid[row][col] == mpiRank;
}

double interzeptionsmodellklasse::glacierFraction(int row, int col) const {
  if (glacierGrid == nullptr) return 0.0;
  return std::clamp(glacierGrid[row][col], 0.0, 1.0);
}

double interzeptionsmodellklasse::capacity(int layer, int row, int col) const {
  const auto k = static_cast<std::size_t>(layer);
  const double lai = laiGrids[k][row][col];  // [-]
  const int entry = static_cast<int>(landuseGrids[k][row][col]);
  const double perLai = landuseTable != nullptr ? landuseTable[entry].IntercepCap : -1.0;
  return perLai >= 0.0 ? perLai * lai : lai * maxWaterLayerThickness;  // [mm]
}

double interzeptionsmodellklasse::layerBalance(int layer, int row, int col, double in) {
  const auto k = static_cast<std::size_t>(layer);
  double& stored = storage[k][row][col];     // [mm]
  double& evaporated = evaporation[k][row][col];  // [mm per step]
  double& passed = throughfall[k][row][col];      // [mm per step]
  if (landuseGrids[k][row][col] <= nodata) {
    // No vegetation in this layer: everything arriving passes on, and so
    // does any water a storage file left here.
    passed = in + std::max(stored, 0.0);
    stored = 0.0;
    evaporated = 0.0;
    return passed;
  }
  const double cover = coverGrids[k][row][col];  // [-]
  const double cap = capacity(layer, row, col);
  passed = (1.0 - cover) * in;
  stored += cover * in;
  if (stored > cap) {
    passed += stored - cap;
    stored = cap;
  }
  double& potential = potTranspirationGrids[k][row][col];
  double& cellPotential = potTranspirationGrids[0][row][col];
  // Ones digit 1: the store evaporates up to the potential transpiration;
  // ones digit 2: up to the potential interception evaporation, and the
  // transpiration gives up what it can of that.
  const double limit = method % 10 == 1 ? potential : potInterceptionEvapGrids[k][row][col];
  evaporated = std::min(std::max(limit, 0.0), stored);
  const double reduction = std::min(potential, evaporated);
  potential -= reduction;
  if (layerCount > 1) cellPotential -= reduction;
  stored -= evaporated;
  return passed;
}

void interzeptionsmodellklasse::computeCell(int row, int col) {
  if (!isDomainCell(row, col)) {
    for (int k = 0; k <= layerCount; ++k) {
      evaporation[static_cast<std::size_t>(k)][row][col] = nodata;
      throughfall[static_cast<std::size_t>(k)][row][col] = nodata;
    }
    return;
  }
  const double f = glacierFraction(row, col);
  if (f >= kWholeGlacier && method > 10) {
    wholeGlacierBeforeSnow(row, col);
    return;
  }
  if (f < 1.0) {
    double water = inputWaterGrid[row][col];  // [mm per step]
    if (snowCanopyActive()) water = canopySnowCell(row, col, water);
    if (layerCount > 1) {
      double evaporated = 0.0;
      double stored = 0.0;
      double in = water;
      for (int k = 1; k <= layerCount; ++k) {
        in = layerBalance(k, row, col, in);
        evaporated += evaporation[static_cast<std::size_t>(k)][row][col];
        stored += storage[static_cast<std::size_t>(k)][row][col];
      }
      evaporation[0][row][col] = evaporated;
      storage[0][row][col] = stored;
      throughfall[0][row][col] = in;
    } else {
      const double storedBefore = storage[1][row][col];  // [mm]
      throughfall[0][row][col] = layerBalance(1, row, col, water);
      if (tracerCount > 0) oneLayerTracers(row, col, water, storedBefore);
      evaporation[0][row][col] = evaporation[1][row][col];
      storage[0][row][col] = storage[1][row][col];
      potTranspirationGrids[0][row][col] = potTranspirationGrids[1][row][col];
    }
  }
  if (f >= kWholeGlacier) {
    // Wholly glacier: no canopy; the glacier takes the water and the canopy
    // store of the cell is emptied.
    for (int k = 0; k <= layerCount; ++k) {
      evaporation[static_cast<std::size_t>(k)][row][col] = 0.0;
      storage[static_cast<std::size_t>(k)][row][col] = 0.0;
      throughfall[static_cast<std::size_t>(k)][row][col] = 0.0;
    }
  }
}

void interzeptionsmodellklasse::wholeGlacierBeforeSnow(int row, int col) {
  // Wholly glacier with interception before the snow model: the glacier has
  // no canopy, so the precipitation and whatever the stores still hold fall
  // through to the snow model, which reads "throughfall0" as its input.
  double released = inputWaterGrid[row][col];  // [mm per step]
  for (int k = 1; k <= layerCount; ++k) {
    released += std::max(storage[static_cast<std::size_t>(k)][row][col], 0.0);
  }
  if (snowCanopyActive()) {
    // The glacier part of the snow model does not read the canopy's unloaded
    // snow: the load goes with the throughfall.
    withoutCanopySnow(row, col, 0.0);
    released += canopyGrids[kCanopyUnloadSolid][row][col];
    canopyGrids[kCanopyUnloadSolid][row][col] = 0.0;
  }
  for (int k = 0; k <= layerCount; ++k) {
    evaporation[static_cast<std::size_t>(k)][row][col] = 0.0;
    storage[static_cast<std::size_t>(k)][row][col] = 0.0;
    throughfall[static_cast<std::size_t>(k)][row][col] = 0.0;
  }
  throughfall[0][row][col] = released;
}

void interzeptionsmodellklasse::addStatistics() {
  enum class Kind { layer, canopy, tracer, evaporatingTracer };
  struct Source {
    zonalstatistic* table;
    GridMatrix grid;
    Kind kind;
  };
  std::vector<Source> sources;
  for (int k = 0; k <= layerCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    sources.push_back(
        {evaporationStatistics[i].table.get(), evaporation[i].grid.get(), Kind::layer});
    sources.push_back({storageStatistics[i].table.get(), storage[i].grid.get(), Kind::layer});
    sources.push_back(
        {throughfallStatistics[i].table.get(), throughfall[i].grid.get(), Kind::layer});
  }
  for (std::size_t g = 0; g < canopyStatistics.size(); ++g) {
    if (canopyStatistics[g].table) {
      sources.push_back({canopyStatistics[g].table.get(), canopyGrids[g].grid.get(), Kind::canopy});
    }
  }
  for (int i = 1; i <= tracerCount && tracerDefinitions != nullptr; ++i) {
    const TracerBlock& block = tracerBlocks[static_cast<std::size_t>(i)];
    sources.push_back({block.statistics.get(), block.storage.get(),
                       tracerDefinitions[i].evaporating != 0 ? Kind::evaporatingTracer
                                                             : Kind::tracer});
  }
  // Each table sums into its own zone records, its cells in row order, so
  // the sums do not depend on the number of threads.
  parallelFor(0, static_cast<int>(sources.size()) - 1, [&](int t) {
    const Source& source = sources[static_cast<std::size_t>(t)];
    if (source.table == nullptr || source.table->isOff()) return;
    forEachCellInRowOrder(firstRow, lastRow, validColumnRange, ncols, [&](int r, int c) {
      if (!isDomainCell(r, c)) return;
      const int zone =
          zoneIndexByCode != nullptr ? zoneIndexByCode[static_cast<int>(zoneGrid[r][c])] : 0;
      const double f = glacierFraction(r, c);
      switch (source.kind) {
        case Kind::layer:
          source.table->addValue(r, c, zone, source.grid[r][c], 1.0 - f);
          if (f > 0.0) source.table->addValue(r, c, zone, 0.0, f);
          return;
        case Kind::canopy:
          if (f < 1.0) source.table->addValue(r, c, zone, source.grid[r][c], 1.0 - f);
          return;
        case Kind::tracer:
        case Kind::evaporatingTracer:
          // Once per cell: the one-layer cells the step computed and the
          // glacier cells. A concentration counts by the water it is in.
          if ((layerCount == 1 && f < 1.0) || f > 0.0) {
            const double weight =
                source.kind == Kind::evaporatingTracer ? storage[0][r][c] : 1.0;
            source.table->addValue(r, c, zone, source.grid[r][c], weight);
          }
          return;
      }
    });
  });
}

void interzeptionsmodellklasse::runTimeStep(std::int64_t hour, std::int64_t day,
                                            std::int64_t month, std::int64_t year) {
  if (!isActive()) return;
  teilmodellklasse::runTimeStep(hour, day, month, year);
  for (int k = 0; k <= layerCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    for (auto* tables : {&evaporationStatistics, &storageStatistics, &throughfallStatistics}) {
      if ((*tables)[i].table) (*tables)[i].table->startStep();
    }
  }
  for (int i = 1; i < static_cast<int>(tracerBlocks.size()); ++i) {
    if (tracerBlocks[static_cast<std::size_t>(i)].statistics) {
      tracerBlocks[static_cast<std::size_t>(i)].statistics->startStep();
    }
  }
  if (snowCanopyActive()) {
    pushDayTemperature(hour, day, month, year);
    for (OwnStatistic& statistic : canopyStatistics) {
      if (statistic.table) statistic.table->startStep();
    }
  }
  forEachCell(firstRow, lastRow, validColumnRange, ncols,
              [this](int r, int c) { computeCell(r, c); });
  crownSnowToUnload.clear();
  addStatistics();
  if (snowCanopyActive()) {
    for (int g = 0; g < canopyGridCount(); ++g) {
      // The long-wave grid is for the snow model only.
      if (g == kCanopyLongwave) continue;
      writeGridOutput(canopyGrids[static_cast<std::size_t>(g)].index, 1, false);
    }
    for (OwnStatistic& statistic : canopyStatistics) {
      if (statistic.table) statistic.table->writeStep(year, month, day, hour);
    }
  }
  for (int k = 0; k <= layerCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    for (auto* tables : {&evaporationStatistics, &storageStatistics, &throughfallStatistics}) {
      if ((*tables)[i].table) (*tables)[i].table->writeStep(year, month, day, hour);
    }
    writeGridOutput(throughfall[i].index, 1, false);
    writeGridOutput(evaporation[i].index, 1, false);
    writeGridOutput(storage[i].index, 1, false);
  }
  for (int i = 1; i < static_cast<int>(tracerBlocks.size()); ++i) {
    TracerBlock& block = tracerBlocks[static_cast<std::size_t>(i)];
    if (block.statistics) block.statistics->writeStep(year, month, day, hour);
    writeGridOutput(block.storageIndex, 1, false);
  }
  lastStepDate[0] = hour;
  lastStepDate[1] = day;
  lastStepDate[2] = month;
  lastStepDate[3] = year;
}
