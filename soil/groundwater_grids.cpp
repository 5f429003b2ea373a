// Groundwater operations over the whole grid, cell by cell.

#include "soil/groundwater_grids.h"

#include <algorithm>
#include <cstddef>

#include "core/parallel_rows.h"
#include "core/physical_constants.h"
#include "soil/column_exchange.h"

namespace {

const SoilTypeRecord& soilOf(const GroundwaterGrids& g, int row, int col) {
  return g.soilTable[static_cast<int>(g.soilTypes[row][col])];
}

// The layer that holds a cell's groundwater table: "groundwater_level", or,
// where that names no layer of the soil type (a start table at the column's
// bottom has 0), the layer the table's elevation lies in.
int tableLayer(const GroundwaterGrids& g, const SoilTypeRecord& soil, int row, int col) {
  const int layers = soil.layerCount;
  const int level = static_cast<int>(g.groundwaterLevel[row][col]);
  if (level >= 1 && level <= layers) return level;
  const double* z = g.geodeticHeads[row][col];
  const double table = z[0] + g.groundwaterDistance[row][col];  // [m]
  for (int k = 1; k < layers; ++k) {
    if (z[k] <= table) return k;
  }
  return layers;
}

// One cell's external table taken over through a copy of its stack columns.
void takeOverCell(const GroundwaterGrids& g, int row, int col, LayerValues& theta,
                  LayerValues& z) {
  const SoilTypeRecord& soil = soilOf(g, row, col);
  const int layers = soil.layerCount;
  const double* thetaColumn = g.theta[row][col];
  const double* zColumn = g.geodeticHeads[row][col];
  for (int k = 0; k <= layers; ++k) {
    theta[k] = thetaColumn[k];
    z[k] = zColumn[k];
  }
  double& table = g.externalTable[row][col];
  const ExternalTableResult r = applyExternalTableToColumn(
      soil, theta, z, tableLayer(g, soil, row, col), g.groundwaterDistance[row][col], table);
  for (int k = 1; k <= layers; ++k) g.theta[row][col][k] = theta[k];
  g.balance[row][col] = r.balance;
  g.groundwaterLevel[row][col] = r.groundwaterLevel;
  g.groundwaterDistance[row][col] = r.groundwaterDistance;
  // Without an aquifer of its own the cell drains no baseflow from now on;
  // with one, the exchange the aquifer computed in the last step is already
  // out of (or into) the aquifer and goes on to the column.
  if (!g.ownAquifer) g.baseflow[row][col] = 0.0;
}

}  // namespace

void computeMaxPumping(const GroundwaterGrids& g) {
  forEachRow(g.firstRow, g.lastRow, [&](int row) {
    for (int col = 1; col <= g.ncols; ++col) {
      if (g.zones[row][col] == g.nodata ||
          (g.regions != nullptr && g.regions[row][col] != g.processRank)) {
        g.maxPumping[row][col] = g.nodata;
        continue;
      }
      const SoilTypeRecord& soil = soilOf(g, row, col);
      g.maxPumping[row][col] =
          maxPumpingOfColumn(soil, g.theta[row][col], tableLayer(g, soil, row, col));
    }
  });
}

void applyExternalGroundwaterTable(const GroundwaterGrids& g) {
  int deepest = 0;
  for (int i = 1; i <= g.soilTable[0].code; ++i) {
    deepest = std::max(deepest, g.soilTable[i].layerCount);
  }
  forEachRow(g.firstRow, g.lastRow, [&](int row) {
    LayerValues theta(0, deepest);
    LayerValues z(0, deepest);
    for (int col = 1; col <= g.ncols; ++col) {
      if (g.zones[row][col] == g.nodata) {
        g.balance[row][col] = g.nodata;
        g.baseflow[row][col] = g.nodata;
        g.groundwaterDistance[row][col] = g.nodata;
      } else if (g.externalTable[row][col] == g.nodata) {
        g.balance[row][col] = 0.0;
      } else {
        takeOverCell(g, row, col, theta, z);
      }
    }
  });
}

double GroundwaterPump::pump(int row, int col, double amount, double* concentrations) {
  const int tracers = tracerCount();
  for (int t = 1; t <= tracers; ++t) concentrations[t] = 0.0;
  if (!(amount > 0.0)) return 0.0;
  const SoilTypeRecord& soil = soilOf(grids_, row, col);
  double* theta = grids_.theta[row][col];
  // Each layer's share [mm]; one buffer per thread, as cells pump in parallel.
  thread_local std::vector<double> taken;
  taken.assign(static_cast<std::size_t>(soil.layerCount) + 1, 0.0);
  const int level = tableLayer(grids_, soil, row, col);
  const double pumped = pumpFromColumn(soil, theta, level, amount, taken.data());
  if (!(pumped > 0.0)) return 0.0;
  int drawnLayer = level;  // the deepest layer the well drew from
  for (int k = 1; k < soil.layerCount; ++k) {
    const double part = taken[static_cast<std::size_t>(k)];
    if (!(part > 0.0)) continue;
    drawnLayer = k;
    const double thickness = soil.thickness[static_cast<std::size_t>(k)];  // [m]
    const double water = kMmPerM * thickness * theta[k];                   // [mm] before
    for (int t = 1; t <= tracers; ++t) {
      double* stored = tracers_[static_cast<std::size_t>(t)].stack[row][col];
      if (tracers_[static_cast<std::size_t>(t)].evaporating) {
        // A concentration: the water leaves at it and leaves it unchanged.
        concentrations[t] += stored[k] * part;
      } else {
        // A mass: the layer's water takes its share of it.
        const double mass = stored[k] * part / water;
        stored[k] -= mass;
        concentrations[t] += mass;
      }
    }
    theta[k] -= part / (kMmPerM * thickness);
  }
  // The table falls with the water the well took, so that the next step
  // counts only its own move as recharge or capillary rise.
  const double* z = grids_.geodeticHeads[row][col];
  double& distance = grids_.groundwaterDistance[row][col];  // [m]
  const TableMove move = tableAfterPumping(soil, theta, z, drawnLayer, level, z[0] + distance);
  if (move.newElevation < move.oldElevation) {
    grids_.groundwaterLevel[row][col] = move.newLayer;
    distance = move.newElevation - z[0];
  }
  for (int t = 1; t <= tracers; ++t) concentrations[t] /= pumped;
  return pumped;
}
