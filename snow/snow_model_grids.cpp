// The snow model's grids: the inputs linked at set-up, the grids it creates
// or takes from the registry, the deposition capacity and the elevation
// order of the slides.

#include <algorithm>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/physical_constants.h"
#include "snow/snow_model.h"

namespace {

// Steps longer than this [min] use the night temperature.
constexpr double kLongestStepWithoutNightTemperature = 720.0;
// Bounds of a stored snow cover.
constexpr double kOldestSnow = 1.0e6;          // [d]
constexpr double kColdestSnow = 150.0;         // [K]
// The bound lies well above the melting point: it catches implausible stored values and does not
// hold the surface at 273 K.
constexpr double kWarmestSnowSurface = 350.0;  // [K]

const char* const kRegistryFullStart =
    "FATAL: no free grid left. Please contact the author to set the number of available grids "
    "to a larger number ";

}  // namespace

namespace stored_snow {
ValueRange age() { return range::between(0.0, kOldestSnow).in("d (days since the last snowfall)"); }
// Values from 150 to 350 K pass, and so does noSnow itself, the mark of a cell without snow.
// createGrids hands in nodata here, which is also the start value of both temperature grids.
ValueRange temperature(double noSnow) {
  return range::between(kColdestSnow, kWarmestSnowSurface).in("K").orNotGiven(noSnow);
}
}  // namespace stored_snow

GridMatrix schneemodellklasse::requiredGrid(const std::string& name) const {
  return (*gridRegistry)[getGridIndex(name)].data;
}

// Returns null where the registry has no grid of that name, so callers must test the pointer.
// Index 0 counts as not found.
GridMatrix schneemodellklasse::optionalGrid(const std::string& name) const {
  const int index = isGridPresent(name, false);
  return index > 0 ? (*gridRegistry)[index].data : nullptr;
}

StackMatrix schneemodellklasse::requiredStack(const std::string& name) const {
  return (*gridRegistry)[getGridIndex(name)].stack;
}

// Has to run before createGrids, because createElevationOrder reads the elevation linked here.
void schneemodellklasse::linkSetupInputs() {
  // The elevation is taken by its fixed place in the registry, entry 2, not by name.
  elevation = (*gridRegistry)[2].data;
  albedoInput = requiredGrid("albedo");
  snowEvaporation = optionalGrid("snow_evaporation");
  for (int k = 1; k <= landuseLayerCount; ++k) {
    // Layers count from 1, as in the grid names: with two layers, landuse1 goes to element 1 and
    // landuse2 to element 2. The container therefore needs landuseLayerCount + 1 elements.
    landuseGrids[static_cast<std::size_t>(k)] = requiredGrid("landuse" + std::to_string(k));
  }
  if (snowMethod == 4) {
    vaporPressure = takeMeteoInput(getGridIndex("vapor_pressure"), MeteoQuantity::vapourPressure);
  }
  // The comparison is strict: a step of exactly 720 min does without the night temperature, a
  // daily step of 1440 min needs it.
  if (timeInterval > kLongestStepWithoutNightTemperature) {
    nightTemperature =
        takeMeteoInput(getGridIndex("temperature_night"), MeteoQuantity::airTemperature);
  }
}

// The index found by the first call is dropped and nothing is reserved; registerNew looks up an
// entry again for each grid. For the sliding methods this must run before createGrids, since
// createMaxDeposition reads slopeAngle.
void schneemodellklasse::linkMethodInputs() {
  // The registry must have room for the grids created next.
  requireFreeGridIndex(kRegistryFullStart, "");
  if (slidesSnow(snowMethod)) {
    slideFraction1 = requiredGrid("slidefraction1");
    slideFraction2 = requiredGrid("slidefraction2");
    slideFraction3 = requiredGrid("slidefraction3");
    slideFraction4 = requiredGrid("slidefraction4");
    slopeAngle = requiredGrid("slope_angle");
  }
  if (readsDepositionIndex(snowMethod)) depositionIndex = requiredGrid("deposition_index");
  if (hasEnergyBalance(snowMethod)) {
    cloudiness = requiredGrid("cloudiness");
    surfaceTemperatureInput = optionalGrid("surfacetemperature");
  }
}

// Publishes a grid whose memory the SnowGrid owns. The registry gets the bare pointer, so the
// memory must outlive the entry, which is why releaseGrids frees the entry first. fileName and
// writeCode are passed on here and must be set before the call.
void schneemodellklasse::registerNew(SnowGrid& grid, const std::string& name, int firstGridRow,
                                     int lastGridRow) {
  // Each new grid takes the first free entry (entries behind a free one may
  // hold grids of other modules).
  grid.index = requireFreeGridIndex(kRegistryFullStart, "");
  grid.data = grid.owned.get();
  registerGrid(grid.index, grid.fileName, grid.data, nullptr, 1, name, grid.writeCode, firstGridRow,
               lastGridRow);
}

// Allocates the given rows, fills them with the start value and registers the grid, without
// checking whether the name is already in the registry. If the zone or subbasin grid is null, no
// cell belongs to it and the matching start gives nodata throughout.
void schneemodellklasse::createNew(SnowGrid& grid, const std::string& name, GridStart start,
                                   int firstGridRow, int lastGridRow) {
  grid.owned = OwnedGrid(diagnostics, firstGridRow, lastGridRow, ncols, nrows);
  for (int r = firstGridRow; r <= lastGridRow; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      const bool zoneCell = zoneGrid != nullptr && zoneGrid[r][c] != nodata;
      const bool subbasinCell = subbasinGrid != nullptr && subbasinGrid[r][c] != nodata;
      switch (start) {
        case GridStart::zeroInZones:
          grid.owned[r][c] = zoneCell ? 0.0 : nodata;
          break;
        case GridStart::nodataEverywhere:
          grid.owned[r][c] = nodata;
          break;
        case GridStart::zeroEverywhere:
          grid.owned[r][c] = 0.0;
          break;
        case GridStart::zeroInSubbasins:
          grid.owned[r][c] = subbasinCell ? 0.0 : nodata;
          break;
      }
    }
  }
  registerNew(grid, name, firstGridRow, lastGridRow);
}

// Tries three sources in order: a grid already registered under the name, the stored state, then a
// fresh grid with start values. A null stored range marks a grid that is never read back, whatever
// readInitialStates says.
void schneemodellklasse::takeOrCreate(SnowGrid& grid, const std::string& name, GridStart start,
                                      const ValueRange* stored, int firstGridRow,
                                      int lastGridRow) {
  if (const int index = isGridPresent(name, false); index > 0) {
    // A grid taken over keeps its present values, and owned stays empty. That is how releaseGrids
    // knows to leave its memory and its registry entry alone.
    grid.index = index;
    grid.data = (*gridRegistry)[index].data;
    return;
  }
  if (stored == nullptr || readInitialStates != 1) {
    createNew(grid, name, start, firstGridRow, lastGridRow);
    return;
  }
  // Only zeroInSubbasins selects the subbasin cells; every other start, including the two that
  // fill the whole grid, reads the cells of the zones.
  readStoredGrid(grid, name, *stored, start == GridStart::zeroInSubbasins, firstGridRow,
                 lastGridRow);
}

void schneemodellklasse::readStoredGrid(SnowGrid& grid, const std::string& name,
                                        const ValueRange& stored, bool inSubbasins,
                                        int firstGridRow, int lastGridRow) {
  grid.owned = OwnedGrid(diagnostics, firstGridRow, lastGridRow, ncols, nrows);
  // Cells the read leaves untouched thus hold nodata instead of undefined values.
  grid.owned.fill(nodata);
  const GridMatrix area = inSubbasins ? subbasinGrid : zoneGrid;
  readCheckedStateGrid(
      grid.fileName, grid.owned.get(), name,
      [&](int r, int c) {
        // The row test comes first because the grid holds only these rows. With no area grid, no
        // cell is selected.
        return r >= firstGridRow && r <= lastGridRow && area != nullptr && area[r][c] != nodata;
      },
      [&](int, int) { return stored; });
  // Registered only after the read, so a read that throws leaves no entry behind.
  registerNew(grid, name, firstGridRow, lastGridRow);
}

void schneemodellklasse::createGrids() {
  const int first = snowFirstRow;
  const int last = snowLastRow;
  const ValueRange water = range::snowWaterEquivalent();
  takeOrCreate(solidStorage, "snowstorage_solid", GridStart::zeroInZones, &water, first, last);
  takeOrCreate(liquidStorage, "snowstorage_liquid", GridStart::zeroInZones, &water, first, last);
  // True only if the liquid storage came from the stored state: a grid taken from the registry
  // leaves owned empty, and a fresh start has readInitialStates other than 1.
  storedLiquidRead = readInitialStates == 1 && liquidStorage.owned.get() != nullptr;
  takeOrCreate(totalStorage, "snow_storage_total", GridStart::zeroInZones, &water, first, last);
  // The share of the step under snow, 0 or the step's length in days [d];
  // a run of longer steps may have written up to a day.
  const ValueRange days =
      range::between(0.0, std::max(1.0, timeInterval / kMinutesPerDay)).in("d (of this step)");
  // A step of 2880 min raises the upper bound to 2 days, while one of 60 min leaves it at 1.
  takeOrCreate(snowDays, "days_snow", GridStart::zeroInZones, &days, first, last);
  const ValueRange age = stored_snow::age();
  takeOrCreate(snowAge, "snow_age", GridStart::zeroInZones, &age, first, last);
  if (hasEnergyBalance(snowMethod)) {
    const ValueRange temperature = stored_snow::temperature(nodata);
    takeOrCreate(snowTemperature, "snowtemp", GridStart::nodataEverywhere, &temperature, first,
                 last);
    takeOrCreate(surfaceTemperature, "surftemp", GridStart::nodataEverywhere, &temperature, first,
                 last);
    // Name and write code are set first because registerNew passes them to the registry. The null
    // range keeps this grid from being read from a stored state.
    energyBalance.fileName = "EnergyBalance";
    energyBalance.writeCode = 0;
    takeOrCreate(energyBalance, "EnergyBalance", GridStart::zeroEverywhere, nullptr, first, last);
  }
  // Both grids span all rows from 1 to nrows, unlike the others, and are built by process 0 alone.
  // On other processes these calls leave no capacity or order grid to use.
  if (slidesSnow(snowMethod) && mpiRank == 0) {
    createMaxDeposition();
    createElevationOrder();
  }
  if (slidesSnow(snowMethod)) {
    // The slide grids always start at 0 in the zones; they are neither looked up nor read from a
    // stored state.
    createNew(inputMass, "input_mass", GridStart::zeroInZones, first, last);
    createNew(mobileMass, "mobile_mass", GridStart::zeroInZones, first, last);
    createNew(deposition, "deposition", GridStart::zeroInZones, first, last);
  }
  // The step's fluxes, over the rows of the process.
  createNew(snowFraction, "snow_fraction", GridStart::zeroInZones, firstRow, lastRow);
  createNew(rainFraction, "rain_fraction", GridStart::zeroInZones, firstRow, lastRow);
  createNew(snowOutflow, "snowcover_outflow", GridStart::zeroInZones, firstRow, lastRow);
  createNew(meltOutflow, "melt_from_snowcover", GridStart::zeroInZones, firstRow, lastRow);
}

// Uses a registered max_deposition grid if there is one, else derives the capacity from the slope.
// zoneGrid and slopeAngle must then be linked and cover all rows.
void schneemodellklasse::createMaxDeposition() {
  if (const int index = isGridPresent("max_deposition", false); index > 0) {
    maxDeposition.index = index;
    maxDeposition.data = (*gridRegistry)[index].data;
    return;
  }
  // Flat cells take up to maxDepositionFactor, the capacity falls linearly
  // with the slope and is 0 from maxDepositionSlope on.
  maxDeposition.owned = OwnedGrid(diagnostics, 1, nrows, ncols, nrows);
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      double capacity = 0.0;  // [mm]
      if (zoneGrid[r][c] == nodata) {
        capacity = nodata;
      } else if (slopeAngle[r][c] < maxDepositionSlope) {
        // With maxDepositionSlope 60 and maxDepositionFactor 100, a slope of 15 gives (1 - 0.25) *
        // 100 = 75 mm. A slope of 60 or more fails the test above and keeps 0.
        capacity =
            std::max(0.0, (1.0 - slopeAngle[r][c] / maxDepositionSlope) * maxDepositionFactor);
      }
      maxDeposition.owned[r][c] = capacity;
    }
  }
  maxDeposition.fileName.clear();
  maxDeposition.writeCode = 0;
  registerNew(maxDeposition, "max_deposition", 1, nrows);
}

void schneemodellklasse::createElevationOrder() {
  // The zone cells sorted by elevation (stable, so equal elevations keep
  // their row-major order); the k-th zone cell in row-major order receives
  // the k-th cell from the top of the list, so a row-major sweep reading
  // the two grids meets the cells from the highest to the lowest.
  struct Cell {
    int row;
    int col;
    double elevation;  // [m]
  };
  std::vector<Cell> cells;
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      if (zoneGrid[r][c] != nodata) cells.push_back({r, c, elevation[r][c]});
    }
  }
  std::stable_sort(cells.begin(), cells.end(),
                   [](const Cell& a, const Cell& b) { return a.elevation < b.elevation; });

  elevOrderRow.owned = OwnedGrid(diagnostics, 1, nrows, ncols, nrows);
  elevOrderCol.owned = OwnedGrid(diagnostics, 1, nrows, ncols, nrows);
  // The list ascends, so it is read from its end. Elevations 5, 9, 5 in columns 1 to 3 of row 1
  // sort to columns 1, 3, 2 and are handed out as 2, 3, 1: among equal heights the later cell
  // comes first.
  auto next = cells.rbegin();
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      // This must stay the same test as in the collecting loop. Then there are as many cells to
      // fill as entries in the list, and next never runs past its end.
      if (zoneGrid[r][c] == nodata) {
        elevOrderRow.owned[r][c] = nodata;
        elevOrderCol.owned[r][c] = nodata;
      } else {
        elevOrderRow.owned[r][c] = next->row;
        elevOrderCol.owned[r][c] = next->col;
        ++next;
      }
    }
  }
  registerNew(elevOrderRow, "elev_order_row", 1, nrows);
  registerNew(elevOrderCol, "elev_order_col", 1, nrows);
}

// Gives back what this model created and only forgets what it took from the registry. A second
// call does no harm, since owned is then empty and the index 0.
void schneemodellklasse::releaseGrids() {
  for (SnowGrid* grid :
       {&solidStorage, &liquidStorage, &totalStorage, &snowDays, &snowAge, &snowTemperature,
        &surfaceTemperature, &energyBalance, &maxDeposition, &elevOrderRow, &elevOrderCol,
        &inputMass, &mobileMass, &deposition, &snowFraction, &rainFraction, &snowOutflow,
        &meltOutflow, &firnMelt, &iceMelt, &firnTotal, &glacierMassBalance,
        &oldGlacierMassBalance, &glacierSolidStorage, &glacierLiquidStorage, &glacierTotalStorage,
        &glacierSnowMelt, &glacierSurfaceTemperature, &glacierSnowTemperature,
        &glacierSnowEvaporation, &glacierEnergyBalance, &glacierizedCellsOld, &glacierCodesOld,
        &snowFreeDaysGrid, &snowCoverDaysGrid}) {
    if (grid->owned) {
      // The entry goes before the memory, so the registry never holds a pointer to freed data.
      // Without a registry, only the memory is freed.
      if (gridRegistry != nullptr && grid->index > 0) releaseGrid(grid->index);
      grid->owned.reset();
    }
    grid->index = 0;
    grid->data = nullptr;
  }
  firnStack.reset();
  firnLevels = nullptr;
}
