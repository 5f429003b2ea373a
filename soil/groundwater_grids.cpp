// Groundwater operations over the whole grid, cell by cell.

#include "soil/groundwater_grids.h"

#include <cstddef>

#include "core/parallel_rows.h"
#include "soil/column_exchange.h"

namespace {

const SoilTypeRecord& soilOf(const GroundwaterGrids& g, int row, int col) {
  return (*g.soilTable)[static_cast<std::size_t>(g.soilTypes[row][col])];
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
      soil, theta, z, static_cast<int>(g.groundwaterLevel[row][col]),
      g.groundwaterDistance[row][col], table);
  for (int k = 1; k <= layers; ++k) g.theta[row][col][k] = theta[k];
  g.balance[row][col] = r.balance;
  g.groundwaterLevel[row][col] = r.groundwaterLevel;
  g.groundwaterDistance[row][col] = r.groundwaterDistance;
  g.baseflow[row][col] = 0.0;
}

}  // namespace

void computeMaxPumping(const GroundwaterGrids& g) {
  forEachRow(g.firstRow, g.lastRow, [&](int row) {
    for (int col = 1; col <= g.ncols; ++col) {
      if (g.zones[row][col] == g.nodata || g.regions[row][col] != g.processRank) {
        g.maxPumping[row][col] = g.nodata;
        continue;
      }
      g.maxPumping[row][col] = maxPumpingOfColumn(
          soilOf(g, row, col), static_cast<int>(g.groundwaterLevel[row][col]));
    }
  });
}

void applyExternalGroundwaterTable(const GroundwaterGrids& g) {
  int deepest = 0;
  for (std::size_t i = 1; i < g.soilTable->size(); ++i) {
    if ((*g.soilTable)[i].layerCount > deepest) deepest = (*g.soilTable)[i].layerCount;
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
