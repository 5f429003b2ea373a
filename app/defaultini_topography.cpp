// Grids of the terrain and the soil: slope and aspect of the elevation model,
// the soil grids of the TOPMODEL build, and the check for the glacier grid.

#include <cmath>
#include <string>

#include "app/defaultini.h"
#include "core/diagnostics_stream.h"
#include "core/physical_constants.h"

namespace {

constexpr double kPercentToFraction = 0.01;
// FCap [Vol-%] times root depth [m] gives the available soil moisture in
// [mm] with this factor (Vol-% × m = 10 mm).
constexpr double kMillimetresPerPercentMetre = 10.0;

}  // namespace

void defaultini::fillCellFromNeighbours(int row, int col, GridMatrix grid) {
  double sum = 0.0;
  int count = 0;
  for (int r = row - 1; r <= row + 1; ++r) {
    for (int c = col - 1; c <= col + 1; ++c) {
      if ((r == row && c == col) || r < 1 || r > nrows || c < 1 || c > ncols) continue;
      if (grid[r][c] == nodata) continue;
      sum += grid[r][c];
      ++count;
    }
  }
  if (count > 0) grid[row][col] = sum / count;
}

void defaultini::make_Slope_and_Aspect() {
  slopeIndex = 0;
  aspectIndex = 0;
  if (isGridPresent("[elevation_model]", false) == 0) return;
  GridRegistry& registry = *gridRegistry;
  slopeIndex = isGridPresent("slope_angle", false);
  aspectIndex = isGridPresent("slope_aspect", false);
  const bool computeSlope = slopeIndex == 0;
  const bool computeAspect = aspectIndex == 0;
  if (slopeIndex > 0) slopeGrid = registry[slopeIndex].data;
  if (aspectIndex > 0) aspectGrid = registry[aspectIndex].data;
  if (!computeSlope && !computeAspect) return;

  const RowRange rows = bandRows();
  const std::string demFile = registry[2].fileName.value_or(std::string());
  if (computeSlope) {
    slopeIndex = requireFreeGridIndex("FATAL: no free grid found in memeory (at position ", ")");
    slopeGrid = registerMadeGrid(slopeIndex, derivedGridFileName(demFile, ".intern.sl"),
                                 "slope_angle", rows);
  }
  if (computeAspect) {
    aspectIndex = requireFreeGridIndex("FATAL: no free grid left (at position ", ")\n");
    aspectGrid = registerMadeGrid(aspectIndex, derivedGridFileName(demFile, ".intern.ex"),
                                  "slope_aspect", rows);
  }
  writeEntry(diagnostics, "calculating the lokal topography (aspect, slope ...).. ");

  GridMatrix e = elevationGrid;  // [m]
  const double cs = cellsize;    // [m]
  const auto set = [&](int r, int c, double slope, double aspect) {
    if (computeSlope) slopeGrid[r][c] = slope;
    if (computeAspect) aspectGrid[r][c] = aspect;
  };
  // The border of the grid has no neighbours on every side.
  for (int r = rows.first; r <= rows.last; ++r) {
    const bool borderRow = (r == 1) || (r == nrows);
    for (int c = 1; c <= ncols; ++c) {
      if (borderRow || c == 1 || c == ncols) set(r, c, nodata, nodata);
    }
  }
  // Central differences of the four neighbours; gy > 0 when the north is higher.
  for (int r = rows.first + 1; r <= rows.last - 1; ++r) {
    for (int c = 2; c <= ncols - 1; ++c) {
      const double north = e[r - 1][c];
      const double south = e[r + 1][c];
      const double west = e[r][c - 1];
      const double east = e[r][c + 1];
      if (north == nodata || south == nodata || west == nodata || east == nodata) {
        set(r, c, nodata, nodata);
        continue;
      }
      const double gx = (east - west) / (2.0 * cs);    // [m/m]
      const double gy = (north - south) / (2.0 * cs);  // [m/m]
      const double slope =
          (gx == 0.0 && gy == 0.0) ? 0.0 : std::atan(std::sqrt(gx * gx + gy * gy)) * kDegreesPerRadianRounded11;
      double aspect = 0.0;  // [deg] clockwise from north
      if (gx == 0.0) {
        aspect = gy > 0.0 ? 180.0 : 0.0;
      } else {
        aspect = 180.0 - std::atan(gy / gx) * kDegreesPerRadianRounded11 + 90.0 * (gx / std::fabs(gx));
      }
      set(r, c, slope, aspect);
    }
  }
  // Cells of the elevation model left without a value (at the border or next
  // to missing elevations) take the mean of their neighbours, in two sweeps.
  for (int sweep = 0; sweep < 2; ++sweep) {
    for (int r = rows.first; r <= rows.last; ++r) {
      for (int c = 1; c <= ncols; ++c) {
        if (e[r][c] == nodata) continue;
        if (computeAspect && aspectGrid[r][c] == nodata) fillCellFromNeighbours(r, c, aspectGrid);
        if (computeSlope && slopeGrid[r][c] == nodata) fillCellFromNeighbours(r, c, slopeGrid);
      }
    }
  }
  if (computeAspect) {
    mpiExchangeGrid(aspectIndex, aspectGrid);
    writeOnce(aspectIndex);
  }
  if (computeSlope) {
    mpiExchangeGrid(slopeIndex, slopeGrid);
    writeOnce(slopeIndex);
  }
}

void defaultini::make_nFK_kWert_and_Na() {
  availableSoilMoistureIndex = 0;
  hydraulicConductivityIndex = 0;
  fillablePorosityIndex = 0;
  const int soilIndex = isGridPresent("soil_types", false);
  if (soilIndex == 0) return;
  GridRegistry& registry = *gridRegistry;
  GridMatrix soil = registry[soilIndex].data;
  const std::string soilFile = registry[soilIndex].fileName.value_or(std::string());
  const int soilCount = soilRecords.empty() ? 0 : soilRecords[0].code;

  struct SoilGrid {
    const char* name;
    const char* suffix;
    const char* noFreeEntry;
    int* index;
  };
  const SoilGrid grids[] = {
      {"available_soil_moisture", ".intern.fk", "FATAL: no free grid found in memory (at position ",
       &availableSoilMoistureIndex},
      {"hydraulic_conductivity", ".intern.k",
       "FATAL: no free grid found in memeory (at position ", &hydraulicConductivityIndex},
      {"fillable_porosity", ".intern.na", "FATAL: no free grid found in memeory (at position ",
       &fillablePorosityIndex},
  };
  for (int g = 0; g < 3; ++g) {
    const SoilGrid& grid = grids[g];
    *grid.index = isGridPresent(grid.name, false);
    // The root zone's store changes with the roots day by day, so a continued
    // run must take it over from the run before: listed as a standard grid
    // that is not read (read code 0) it is made here as when absent, and its
    // write code stores it for the next run, which reads it (read code 1).
    const bool madeIntoStandardGrid = g == 0 && *grid.index >= 3 &&
                                      *grid.index <= standardGridCount + 2 &&
                                      registry[*grid.index].readCode <= 0;
    if (*grid.index > 0 && !madeIntoStandardGrid) continue;
    // Available soil moisture is rooted in the root depth of the first
    // land-use layer; without that grid the run cannot make it.
    GridMatrix rootDepth = nullptr;  // [m]
    if (g == 0) rootDepth = registry[getGridIndex("root_depth1")].data;

    GridMatrix data = nullptr;
    if (madeIntoStandardGrid) {
      data = registry[*grid.index].data;
    } else {
      *grid.index = requireFreeGridIndex(grid.noFreeEntry, g == 0 ? "" : ")");
      data = registerMadeGrid(*grid.index, derivedGridFileName(soilFile, grid.suffix), grid.name,
                              RowRange{1, nrows});
    }
    for (int r = 1; r <= nrows; ++r) {
      for (int c = 0; c <= ncols; ++c) data[r][c] = nodata;
      for (int c = validColumnRange[r].first; c <= validColumnRange[r].last; ++c) {
        if (!isModelCell(r, c)) continue;
        const int position = static_cast<int>(soil[r][c]);
        if (position < 1 || position > soilCount) continue;
        const SoilTypeRecord& record = soilRecords[static_cast<std::size_t>(position)];
        switch (g) {
          case 0:  // [mm]
            data[r][c] = rootDepth[r][c] * record.FCap * kMillimetresPerPercentMetre;
            break;
          case 1:  // [m/s]
            data[r][c] = record.ksat_topmodel;
            break;
          default:  // [-]
            data[r][c] = kPercentToFraction * record.mSB;
            break;
        }
      }
    }
    // A standard grid keeps its own write code.
    if (!madeIntoStandardGrid) writeOnce(*grid.index);
  }
}

void defaultini::check_ice_firn_grid() {
  int k = 1;
  for (; k < MAX_GRIDS; ++k) {
    const GridRegistryEntry& entry = (*gridRegistry)[k];
    if (!entry.fileName) break;
    if (entry.internalName && *entry.internalName == "ice_firn") return;
  }
  writeEntry(diagnostics, "INFO: ice-grid not found in memory (at position ", k, ")");
}
