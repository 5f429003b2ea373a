// Region weight grids of the regional superposition: the set-up makes, for
// every model cell, its own region with a weight and up to two neighbouring
// regions within [region_transition_distance] with theirs, and registers them
// under the names the superposition looks up.

#include <string>

#include "app/defaultini.h"
#include "app/region_weights.h"
#include "core/diagnostics_stream.h"

namespace {

constexpr const char* kRegionGridName = "regression_regions";
constexpr const char* kNoFreeEntry = "FATAL: no free grid found in memory (at position ";

}  // namespace

void defaultini::MakeRegionWeightGrids() {
  regionGrid = weights1Grid = regions2Grid = weights2Grid = regions3Grid = weights3Grid = nullptr;
  regionTables = RegionTables{};
  regionTable = nullptr;
  regionIndexByCode = nullptr;
  regionCount = 0;
  largestRegionCode = 0;

  GridRegistry& registry = *gridRegistry;
  const RowRange rows = bandRows();
  // A grid made here holds nodata until it is filled.
  auto makeGrid = [&](int index, const std::string& fileName, const char* internalName) {
    GridMatrix grid = registerMadeGrid(index, fileName, internalName, rows);
    for (int i = rows.first; i <= rows.last; ++i) {
      for (int j = 0; j <= ncols; ++j) grid[i][j] = nodata;
    }
    return grid;
  };

  regionGridIndex = isGridPresent(kRegionGridName, false);
  if (regionGridIndex == 0) {
    // One region covering the model domain.
    regionGridIndex = requireFreeGridIndex(kNoFreeEntry, ")\n");
    GridMatrix made = makeGrid(
        regionGridIndex, derivedGridFileName(registry[1].fileName.value_or(""), ".intern.r1"),
        kRegionGridName);
    for (int i = rows.first; i <= rows.last; ++i) {
      for (int j = 1; j <= ncols; ++j) made[i][j] = zoneGrid[i][j] != nodata ? 1.0 : nodata;
    }
  }

  openControlFile();
  findSection("[region_transition_distance]", true);
  // Up to the size of the earth; 0 or less is taken as 0.01.
  readValue(transitionDistance, "transition distance (if or if not using a region grid) ",
            range::atMost(1e7).in("m (0 or less: 0.01 m)"));
  if (!closeFile(controlFile)) {
    throwFatal(diagnostics, 11, "FATAL: error closing ", controlFilePath);
  }

  regionGrid = registry[regionGridIndex].data;
  rankRegions(regionGridIndex);

  const std::string base = registry[regionGridIndex].fileName.value_or("");
  weights1Index = requireFreeGridIndex(kNoFreeEntry, ")");
  weights1Grid =
      makeGrid(weights1Index, derivedGridFileName(base, ".intern.w1"), "regression_weights1");
  if (regionCount > 1) {
    // Each grid takes an entry that is free (the entries right behind the
    // first weight grid may hold other grids), registered before the next.
    regions2Index = requireFreeGridIndex(kNoFreeEntry, ")");
    regions2Grid =
        makeGrid(regions2Index, derivedGridFileName(base, ".intern.r2"), "regression_regions2");
    weights2Index = requireFreeGridIndex(kNoFreeEntry, ")");
    weights2Grid =
        makeGrid(weights2Index, derivedGridFileName(base, ".intern.w2"), "regression_weights2");
  }
  if (regionCount > 2) {
    regions3Index = requireFreeGridIndex(kNoFreeEntry, ")");
    regions3Grid =
        makeGrid(regions3Index, derivedGridFileName(base, ".intern.r3"), "regression_regions3");
    weights3Index = requireFreeGridIndex(kNoFreeEntry, ")");
    weights3Grid =
        makeGrid(weights3Index, derivedGridFileName(base, ".intern.w3"), "regression_weights3");
  }

  computeRegionWeights();

  // Each grid is written once, now, under its derived name.
  auto shareAndWrite = [&](int index) {
    mpiBroadcastGrid(index, registry[index].data);
    mpiExchangeGrid(index, registry[index].data);
    writeOnce(index);
  };
  shareAndWrite(weights1Index);
  if (regionCount > 1) {
    shareAndWrite(regions2Index);
    shareAndWrite(weights2Index);
  }
  if (regionCount > 2) {
    shareAndWrite(regions3Index);
    shareAndWrite(weights3Index);
  }
}

void defaultini::computeRegionWeights() {
  if (mpiRank != 0) return;
  if (transitionDistance <= 0.0) transitionDistance = kMinRegionTransitionDistance;
  RegionWeightGeometry geometry;
  geometry.nrows = nrows;
  geometry.ncols = ncols;
  geometry.nodata = nodata;
  geometry.cellsize = cellsize;
  geometry.validColumnRange = validColumnRange;
  geometry.regionCount = regionCount;
  geometry.transitionDistance = transitionDistance;
  computeRegionWeightCells(diagnostics, geometry,
                           {zoneGrid, regionGrid, weights1Grid, regions2Grid,
                            weights2Grid, regions3Grid, weights3Grid});
}

void defaultini::rankRegions(int index) {
  if (mpiRank != 0) return;
  regionTables = ::rankRegions(diagnostics, regionGrid, zoneGrid, nrows, ncols,
                               nodata, (*gridRegistry)[index].fileName.value_or(""), moduleName);
  regionTables.attachTo(*this);
}
