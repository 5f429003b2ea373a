// The soil-temperature pre-run: degree days and the mean air temperature
// over the forcing period, then an initial soil temperature profile per cell
// (with permafrost where the freezing season dominates).

#include <algorithm>
#include <array>
#include <string>

#include "core/parallel_rows.h"
#include "core/physical_constants.h"
#include "soil/soil_column.h"
#include "soil/soil_spin_up.h"
#include "soil/unsaturated_zone_model.h"
#include "tables/landuse_record.h"

namespace {

constexpr int kHeatTransferOffCode = 1040;
constexpr const char* kHeatTransferOffText =
    "FATAL: heat transfer model not active in unsatzon_model. This is required for pre-SpinUp!";
constexpr double kMinutesPerYear = 525600.0;
// The enumerators index both spinUpGrids and kSpinUpGridNames, so their order must match the order
// of the names; kSpinUpGridCount sizes both.
enum SpinUpGridIndex { kFreezing, kThawing, kDaily, kAnnual, kSpinUpGridCount };
const std::array<const char*, kSpinUpGridCount> kSpinUpGridNames = {
    "FreezingDegreeDays", "thawingDegreeDays", "DailyTemperature", "AnnualTemperature"};

}  // namespace

// Adds one time step of air temperature to the pre-run's sums: every call feeds the daily and the
// whole-period sum, and the step that ends a day turns the daily mean into degree days.
// finishSpinUp later reads these grids, so it must follow the last call. Of the arguments only the
// hour matters.
void unsatzonmodellklasse::beginSpinUp(std::int64_t hour, std::int64_t, std::int64_t,
                                       std::int64_t) {
  if (heatTransferFlag <= 0 || linked.temperature == nullptr) {
    throwFatal(diagnostics, kHeatTransferOffCode, kHeatTransferOffText);
  }
  // An empty vector marks the first step of a pre-run; finishSpinUp empties it again, so a later
  // pre-run would start with new sums.
  if (spinUpGrids.empty()) {
    spinUpGrids.resize(kSpinUpGridCount);
    for (int i = 0; i < kSpinUpGridCount; ++i) {
      SpinUpGrid& g = spinUpGrids[static_cast<std::size_t>(i)];
      const std::string name = kSpinUpGridNames[static_cast<std::size_t>(i)];
      const int present = isGridPresent(name, false);
      if (present > 0) {
        // A degree-day grid given from outside is accumulated in place.
        g.data = (*gridRegistry)[present].data;
      } else {
        g.grid = OwnedGrid(diagnostics, nrows, ncols);
        g.data = g.grid.get();
        // No data outside the model's cells, as the written grids show.
        forEachRow(1, nrows, [&](int r) {
          for (int c = 0; c <= ncols; ++c) g.data[r][c] = nodata;
        });
        // Only grids created here are given an index here, which finishSpinUp uses to release
        // them; a grid from outside stays registered.
        g.registryIndex =
            requireFreeGridIndex("FATAL: no more free grids in memory, (max. ", ")!");
        registerGrid(g.registryIndex, name, g.data, nullptr, 0, name, 0, 1, nrows);
      }
      // Active cells start from 0 in both kinds of grid, so values supplied from outside do not
      // enter the sums.
      forEachRow(firstRow, lastRow, [&](int r) {
        const ColumnRange range = validColumnRange[r];
        for (int c = range.first; c <= range.last; ++c) {
          if (isActiveCell(r, c)) g.data[r][c] = 0.0;
        }
      });
    }
    spinUpSteps = 0;
    spinUpDaySteps = 0;
  }
  ++spinUpSteps;
  ++spinUpDaySteps;
  // With hoursToIntervalEnd at 1, the step of hour 23 gives 24 and closes the day.
  const bool lastOfDay =
      static_cast<int>(static_cast<double>(hour) + hoursToIntervalEnd) == static_cast<int>(kHoursPerDay);
  GridMatrix freezing = spinUpGrids[kFreezing].data;
  GridMatrix thawing = spinUpGrids[kThawing].data;
  GridMatrix daily = spinUpGrids[kDaily].data;
  GridMatrix annual = spinUpGrids[kAnnual].data;
  const double daySteps = spinUpDaySteps;
  forEachRow(firstRow, lastRow, [&](int r) {
    const ColumnRange range = validColumnRange[r];
    for (int c = range.first; c <= range.last; ++c) {
      if (!isActiveCell(r, c)) continue;
      const double t = linked.temperature[r][c];  // [degC]
      daily[r][c] += t;
      annual[r][c] += t;
      if (!lastOfDay) continue;
      // Dividing by the steps counted since the last day end keeps the mean right for a first day
      // that starts late. A mean of -4 adds 4 to the freezing sum, so both sums stay non-negative.
      const double mean = daily[r][c] / daySteps;
      if (mean >= 0.0) {
        thawing[r][c] += mean;
      } else {
        freezing[r][c] -= mean;
      }
      daily[r][c] = 0.0;
    }
  });
  // Reset only after the row loop, because all cells of the day share the count.
  if (lastOfDay) spinUpDaySteps = 0;
}

// Turns the sums into one start profile per active cell, writes the results and drops the working
// grids. Without a preceding beginSpinUp it does nothing. Steps after the last completed day count
// in the mean temperature but not in the degree days.
void unsatzonmodellklasse::finishSpinUp() {
  if (spinUpGrids.empty()) return;
  const int n = maxSoilLayers;
  const double steps = std::max(spinUpSteps, 1);
  // The interval is in minutes: 8760 steps of 60 minutes make 1 year.
  const double years = steps * timeInterval / kMinutesPerYear;
  GridMatrix freezing = spinUpGrids[kFreezing].data;
  GridMatrix thawing = spinUpGrids[kThawing].data;
  GridMatrix annual = spinUpGrids[kAnnual].data;
  StackMatrix theta = ownGrid("theta")->levels();
  StackMatrix z = ownGrid("geodetic_heads")->levels();
  StackMatrix T = ownGrid("Soil_Temperature_Stack")->levels();
  forEachRow(firstRow, lastRow, [&](int r) {
    const ColumnRange range = validColumnRange[r];
    for (int c = range.first; c <= range.last; ++c) {
      if (!isActiveCell(r, c)) continue;
      annual[r][c] /= steps;
      const SoilTypeRecord& soil = soilOf(r, c);
      const int i1 = soil_spin_up::referenceLayer(soil, n);
      // A third of the way down to the reference layer, but never layer 0: 10 gives 3, while 2
      // would give 0 and becomes 1.
      const int layer = std::max(1, i1 / 3);
      double nFreezing = kNotGivenNFactor;
      double nThawing = kNotGivenNFactor;
      const GridMatrix landuse = linked.landuse.size() > 1 ? linked.landuse[1] : nullptr;
      if (landuse != nullptr && landuseTable != nullptr && landuse[r][c] != nodata) {
        const LanduseRecord& use = landuseTable[static_cast<int>(landuse[r][c])];
        nFreezing = use.nf_freezing;
        nThawing = use.nf_thawing;
      }
      // Each factor falls back to the model-wide one on its own, so a land use may give just one
      // of them.
      if (nFreezing < kColumnNodata) nFreezing = dTModNFactorFreezing;
      if (nThawing < kColumnNodata) nThawing = dTModNFactorThawing;
      // The soil's table may have fewer layers than the column, so its index is capped; the water
      // content is read at the uncapped layer.
      const auto at = static_cast<std::size_t>(std::min(layer, soil.layerCount));
      const double w = theta[r][c][layer];
      const double lamThawed =
          soil_spin_up::layerConductivity(soil.theta_sat[at], soil.DryThermalConduct[at], w,
                                          dTModLamWat);
      const double lamFrozen =
          soil_spin_up::layerConductivity(soil.theta_sat[at], soil.DryThermalConduct[at], w,
                                          dTModLamIce);
      soil_spin_up::ProfileCell cell;
      cell.meanTemperature = annual[r][c];
      cell.topTemperature = soil_spin_up::topOfPermafrostTemperature(
          lamThawed, lamFrozen, nThawing, nFreezing, thawing[r][c], freezing[r][c], years);
      if (heatFluxLowerBoundary >= 1 && linked.lowerBoundaryHeatFlux != nullptr) {
        cell.heatFlux = linked.lowerBoundaryHeatFlux[r][c];
      }
      cell.lamWater = dTModLamWat;
      cell.lamIce = dTModLamIce;
      soil_spin_up::initialProfile(soil, n, theta[r][c], z[r][c], cell, T[r][c]);
    }
  });
  // The daily grid is left out because it is only a working sum, set back to 0 at each day's end.
  for (int i : {kFreezing, kThawing, kAnnual}) {
    writeGrid(kSpinUpGridNames[static_cast<std::size_t>(i)],
              spinUpGrids[static_cast<std::size_t>(i)].data, writeAsciiGrids, writeDoubleGrids,
              writeNetcdfGrids);
  }
  writeStack("Soil_Temperature_Stack", T, n, writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids);
  // Release comes after the writing and before the clear, while the entries still hold their
  // registry indices.
  for (SpinUpGrid& g : spinUpGrids) {
    if (g.registryIndex > 0) releaseGrid(g.registryIndex);
  }
  spinUpGrids.clear();
  soilTemperatureToInitialise = false;
}
