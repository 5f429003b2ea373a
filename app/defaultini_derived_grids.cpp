// Grids derived from the model grid: the cell sizes in x and y and the
// relative cell area (cell area / cellsize²), the coordinates of every cell,
// the largest elevation and the land-use code grid of every land-use layer.
// A derived grid that the control file supplies under the same internal name
// is taken as read; a made one is written once, now, under the zone grid's
// file name with the suffix of its kind.

#include <cmath>
#include <string>

#include "app/defaultini.h"
#include "core/diagnostics_stream.h"

namespace {

// Largest difference between a given relative cell area and the one of the
// given cell sizes (0.001 % of a regular cell).
constexpr double kCellAreaTolerance = 0.00001;

}  // namespace

void defaultini::makeCellSizeGrids() {
  GridRegistry& registry = *gridRegistry;
  const double cs = cellsize;  // [m]
  const RowRange rows = bandRows();
  const std::string zoneFile = registry[1].fileName.value_or(std::string());

  int next = requireFreeGridIndex("FATAL: no free grid found in memory (at position ", ")");
  const auto takeOrMake = [&](const char* name, const char* suffix, int& index, bool& given) {
    index = isGridPresent(name, false);
    given = index > 0;
    if (given) return registry[index].data;
    index = next++;
    return registerMadeGrid(index, derivedGridFileName(zoneFile, suffix), name, rows);
  };
  cellSizeXGrid = takeOrMake("CellSizeX", ".intern.csx", cellSizeXIndex, cellSizeXGiven);
  cellSizeYGrid = takeOrMake("CellSizeY", ".intern.csy", cellSizeYIndex, cellSizeYGiven);
  relCellAreaGiven = relCellArea != nullptr;
  if (relCellAreaGiven) {
    relCellAreaIndex = getGridIndex("RelCellArea");
  } else {
    relCellAreaIndex = next++;
    relCellArea = registerMadeGrid(relCellAreaIndex, derivedGridFileName(zoneFile, ".intern.rca"),
                                   "RelCellArea", rows);
  }
  GridMatrix rca = relCellArea;   // [-]
  GridMatrix dx = cellSizeXGrid;  // [m]
  GridMatrix dy = cellSizeYGrid;  // [m]
  const std::string fileX = registry[cellSizeXIndex].fileName.value_or(std::string());
  const std::string fileY = registry[cellSizeYIndex].fileName.value_or(std::string());
  const std::string fileArea = registry[relCellAreaIndex].fileName.value_or(std::string());

  writeEntry(diagnostics, "Checking cell sizes for variable Cells...");
  for (int r = rows.first; r <= rows.last; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      if (zoneGrid[r][c] == nodata) {
        dx[r][c] = nodata;
        dy[r][c] = nodata;
        rca[r][c] = nodata;
        continue;
      }
      if (cellSizeXGiven) {
        if (dx[r][c] == 0.0) {
          throwFatal(diagnostics, 66, "FATAL: cell size in x direction is zero at row ", r,
                     ", column ", c, ",\nread from file ", fileX, "\n");
        }
        if (cellSizeYGiven) {
          const double area = dx[r][c] * dy[r][c] / (cs * cs);
          if (relCellAreaGiven) {
            if (!(std::fabs(rca[r][c] - area) <= kCellAreaTolerance)) {
              throwFatal(diagnostics, 66, "FATAL: Cell size Y (", dy[r][c], ", from ", fileY,
                         ") times\ncell size X (", dx[r][c], ", from ", fileX,
                         ") \ndivided by the mean cell area is ", area,
                         " and differs from \nthe relative grid cell size ", rca[r][c],
                         " (from ", fileArea, ") by more than 0.001%\n");
            }
          } else {
            rca[r][c] = area;
          }
        } else {
          // Only the x extent given: the y extent is the regular one.
          if (!relCellAreaGiven) rca[r][c] = dx[r][c] / cs;
          dy[r][c] = cs * (cs * rca[r][c]) / dx[r][c];
        }
      } else if (cellSizeYGiven) {
        if (dy[r][c] == 0.0) {
          throwFatal(diagnostics, 66, "FATAL: cell size in y direction is zero at row ", r,
                     ", column ", c, ",\nread from file ", fileY);
        }
        // Only the y extent given: the x extent is the regular one.
        if (!relCellAreaGiven) rca[r][c] = dy[r][c] / cs;
        dx[r][c] = cs * (cs * rca[r][c]) / dy[r][c];
      } else {
        if (!relCellAreaGiven) rca[r][c] = 1.0;
        dx[r][c] = std::sqrt(cs * cs * rca[r][c]);
        dy[r][c] = dx[r][c];
      }
    }
  }

  if (!relCellAreaGiven) writeOnce(relCellAreaIndex);
  if (!cellSizeXGiven) writeOnce(cellSizeXIndex);
  if (!cellSizeYGiven) writeOnce(cellSizeYIndex);
}

void defaultini::makeCoordinateGrids() {
  const double cs = cellsize;  // [m]
  const RowRange own = ownRows();
  const std::string zoneFile = (*gridRegistry)[1].fileName.value_or(std::string());
  coordXIndex = requireFreeGridIndex("FATAL: no free grid found in memory (at position ", ")");
  coordXGrid = registerMadeGrid(coordXIndex, derivedGridFileName(zoneFile, ".intern.cx"),
                                "CoordX", own);
  coordYIndex = coordXIndex + 1;
  coordYGrid = registerMadeGrid(coordYIndex, derivedGridFileName(zoneFile, ".intern.cy"),
                                "CoordY", own);
  GridMatrix x = coordXGrid;
  GridMatrix y = coordYGrid;

  // Lower left corner of every cell on the regular grid; row 1 is the northern row.
  for (int r = own.first; r <= own.last; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      x[r][c] = xllcorner + (c - 1) * cs;
      y[r][c] = yllcorner + (nrows - r) * cs;
    }
  }

  // With cell sizes of their own the corners move by the sizes of the cells
  // before them: along each row from the west, and up the columns from the
  // last row. Cells without a size count with the regular one.
  if (relCellArea != nullptr && cellSizeXGrid != nullptr && cellSizeYGrid != nullptr) {
    const auto extent = [&](double size) { return size > nodata ? size : cs; };
    const int last = own.last;
    const ColumnRange range = validColumnRange[last];
    if (range.first >= 1 && range.first <= range.last) {
      for (int c = range.first; c < ncols; ++c) {
        x[last][c + 1] = x[last][c] + extent(cellSizeXGrid[last][c]);
      }
    }
    for (int r = last - 1; r >= own.first; --r) {
      x[r][1] = xllcorner;
      for (int c = 1; c < ncols; ++c) x[r][c + 1] = x[r][c] + extent(cellSizeXGrid[r][c]);
      for (int c = 1; c <= ncols; ++c) y[r][c] = y[r + 1][c] + extent(cellSizeYGrid[r + 1][c]);
    }
  }

  for (int r = own.first; r <= own.last; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      if (!isModelCell(r, c)) {
        x[r][c] = nodata;
        y[r][c] = nodata;
      }
    }
  }
  writeOnce(coordXIndex);
  writeOnce(coordYIndex);
}

double defaultini::gridMaximum(int registryIndex) {
  GridMatrix grid = (*gridRegistry)[registryIndex].data;
  double largest = nodata;
  if (grid == nullptr || validColumnRange == nullptr) return largest;
  const RowRange own = ownRows();
  for (int r = own.first; r <= own.last; ++r) {
    for (int c = validColumnRange[r].first; c <= validColumnRange[r].last; ++c) {
      if (grid[r][c] > largest) largest = grid[r][c];  // a NaN cell never is
    }
  }
  return largest;
}

void defaultini::setUpLanduseLayers(int landuseRegistryIndex) {
  if (landuseRegistryIndex == 0) {
    landuseLayerGrids.clear();
    landuseLayerCount = 0;
    return;
  }
  if (!multilayerLanduseRecords.empty()) {
    makeLanduseLayerGrids();
    landuseLayerCount = multilayerLanduseRecords[1].layerCount;
  } else {
    // One layer: the "landuse" grid itself, found as "landuse1" from now on.
    GridMatrix grid = (*gridRegistry)[landuseRegistryIndex].data;
    landuseLayerGrids.assign(2, grid);
    (*gridRegistry)[landuseRegistryIndex].internalName = "landuse1";
    landuseLayerCount = 1;
  }
}

void defaultini::makeLanduseLayerGrids() {
  const int layers = multilayerLanduseRecords[1].layerCount;
  landuseLayerGrids.assign(static_cast<std::size_t>(layers) + 1, nullptr);
  landuseLayerGrids[0] = landuseGrid;
  if (landuseGrid == nullptr) return;

  const RowRange rows = bandRows();
  const int first = requireFreeGridIndex("FATAL: no free grid found in memory (at position ",
                                         ")\n");
  for (int k = 1; k <= layers; ++k) {
    const std::string name = "landuse" + std::to_string(k);
    landuseLayerGrids[static_cast<std::size_t>(k)] =
        registerMadeGrid(first + k - 1, name, name, rows);
  }
  fillLanduseLayerGrids();
}

void defaultini::fillLanduseLayerGrids() {
  GridMatrix landuse = landuseLayerGrids.empty() ? nullptr : landuseLayerGrids[0];
  if (landuse == nullptr) return;
  const RowRange rows = bandRows();
  const int records = multilayerLanduseRecords[0].code;
  for (std::size_t k = 1; k < landuseLayerGrids.size(); ++k) {
    GridMatrix layer = landuseLayerGrids[k];
    for (int r = rows.first; r <= rows.last; ++r) {
      for (int c = 0; c <= ncols; ++c) {
        layer[r][c] = nodata;
        if (c == 0 || !isModelCell(r, c) || mpiRegionsGrid[r][c] != mpiRank) continue;
        const int position = static_cast<int>(landuse[r][c]);
        if (position < 1 || position > records) continue;
        const MultilayerLanduseRecord& record =
            multilayerLanduseRecords[static_cast<std::size_t>(position)];
        layer[r][c] = static_cast<int>(k) <= record.layerCount ? record.Landuse_Layers[k] : kNodata;
      }
    }
  }
}
