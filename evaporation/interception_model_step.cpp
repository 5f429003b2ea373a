// The interception step: per cell and vegetation layer from the top down,
// the store takes the covered share of the water arriving, spills what
// exceeds its capacity, and evaporates; the rest falls to the next layer.

#include <algorithm>

#include "core/parallel_rows.h"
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
  if (f < 1.0) {
    const double water = inputWaterGrid[row][col];  // [mm per step]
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
      throughfall[0][row][col] = layerBalance(1, row, col, water);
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

void interzeptionsmodellklasse::addStatistics() {
  struct Source {
    zonalstatistic* table;
    GridMatrix grid;
  };
  std::vector<Source> sources;
  for (int k = 0; k <= layerCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    sources.push_back({evaporationStatistics[i].table.get(), evaporation[i].grid.get()});
    sources.push_back({storageStatistics[i].table.get(), storage[i].grid.get()});
    sources.push_back({throughfallStatistics[i].table.get(), throughfall[i].grid.get()});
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
      source.table->addValue(r, c, zone, source.grid[r][c], 1.0 - f);
      if (f > 0.0) source.table->addValue(r, c, zone, 0.0, f);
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
  forEachCell(firstRow, lastRow, validColumnRange, ncols,
              [this](int r, int c) { computeCell(r, c); });
  addStatistics();
  for (int k = 0; k <= layerCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    for (auto* tables : {&evaporationStatistics, &storageStatistics, &throughfallStatistics}) {
      if ((*tables)[i].table) (*tables)[i].table->writeStep(year, month, day, hour);
    }
    writeGridOutput(throughfall[i].index, 1, false);
    writeGridOutput(evaporation[i].index, 1, false);
    writeGridOutput(storage[i].index, 1, false);
  }
}
