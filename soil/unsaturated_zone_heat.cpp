// Heat transfer of the unsaturated zone in the time step: the n-factors of
// the step, the heat values of a cell for its column, the initial soil
// temperature profile between the air and the lower boundary, and the
// profiles of fully glacierized cells.

#include <algorithm>

#include "core/parallel_rows.h"
#include "soil/column_solver.h"
#include "soil/unsaturated_zone_model.h"
#include "tables/landuse_record.h"

void unsatzonmodellklasse::prepareHeatStep() {
  const int count = landuseTable != nullptr ? landuseTable[0].code : 0;
  stepNFactors.assign(static_cast<std::size_t>(count) + 1, kNotGivenNFactor);
  for (int code = 1; code <= count; ++code) {
    stepNFactors[static_cast<std::size_t>(code)] = landuseTable[code].getNFactorForDate(
        diagnostics, static_cast<int>(currentDate.day), static_cast<int>(currentDate.month),
        static_cast<int>(currentDate.year));
  }
}

ColumnHeatCell unsatzonmodellklasse::heatCellOf(int r, int c) const {
  ColumnHeatCell h;
  const double air = linked.temperature[r][c];  // [degC]
  h.airTemperature = air;
  h.upperTemperature = air;
  // The n-factor of the land use at the date; without one that of freezing
  // or thawing ground.
  double nFactor = kNotGivenNFactor;
  const LanduseRecord* use = nullptr;
  const GridMatrix landuse = linked.landuse.size() > 1 ? linked.landuse[1] : nullptr;
  if (landuse != nullptr && landuseTable != nullptr && landuse[r][c] != nodata) {
    const int code = static_cast<int>(landuse[r][c]);
    if (code >= 1 && code < static_cast<int>(stepNFactors.size())) {
      use = &landuseTable[code];
      nFactor = stepNFactors[static_cast<std::size_t>(code)];
    }
  }
  if (nFactor < kColumnNodata) {
    if (air < 0.0) {
      nFactor = use != nullptr ? use->nf_freezing : kNotGivenNFactor;
      if (nFactor < kColumnNodata) nFactor = dTModNFactorFreezing;
    } else {
      nFactor = use != nullptr ? use->nf_thawing : kNotGivenNFactor;
      if (nFactor < kColumnNodata) nFactor = dTModNFactorThawing;
    }
  }
  h.nFactor = nFactor;
  h.lowerTemperature =
      linked.lowerBoundaryTemperature != nullptr ? linked.lowerBoundaryTemperature[r][c] : 0.0;
  h.lowerFluxGiven = heatFluxLowerBoundary == 1 && linked.lowerBoundaryHeatFlux != nullptr;
  if (h.lowerFluxGiven) h.lowerHeatFlux = linked.lowerBoundaryHeatFlux[r][c];
  // Water entering under a snow cover is at the melting point.
  const bool snow = linked.snowStorageSolid != nullptr && linked.snowStorageSolid[r][c] > 0.0;
  h.inflowTemperature = snow ? 0.0 : air;
  return h;
}

void unsatzonmodellklasse::initialiseSoilTemperature() {
  const int n = maxSoilLayers;
  StackMatrix T = ownGrid("Soil_Temperature_Stack")->levels();
  StackMatrix z = ownGrid("geodetic_heads")->levels();
  const GridMatrix lower = linked.lowerBoundaryTemperature;
  forEachRow(1, nrows, [&](int r) {
    for (int c = 1; c <= ncols; ++c) {
      if (!isActiveCell(r, c)) {
        for (int l = 1; l <= n; ++l) T[r][c][l] = nodata;
        continue;
      }
      const double bottom = lower != nullptr ? lower[r][c] : 0.0;  // [degC]
      const double air = linked.temperature[r][c];                  // [degC]
      const double* g = z[r][c];
      T[r][c][0] = bottom;
      const double depth = g[0] - g[n];  // [m]
      for (int k = 0; k < n; ++k) {
        // Linear between the air at the surface and the lower boundary at
        // the column's bottom, at the centre of layer k + 1.
        const double a = depth > 0.0 ? (g[0] - (g[k] + g[k + 1]) * 0.5) / depth : 0.0;
        T[r][c][k + 1] = a * bottom + (1.0 - a) * air;
      }
    }
  });
}

namespace {

// Warming of the ground downhill [K/m].
constexpr double kGlacierLapseRate = 0.7 / 100.0;

}  // namespace

// A fully glacierized cell has no soil column of its own: it takes the
// profile of the nearest cell that has one, shifted by the elevation
// difference. Runs after the row loop, so every source cell holds its
// profile of this step whatever the number of threads.
void unsatzonmodellklasse::copyGlacierCellTemperatures() {
  if (linked.glacierFraction == nullptr) return;
  const int n = maxSoilLayers;
  StackMatrix T = ownGrid("Soil_Temperature_Stack")->levels();
  StackMatrix z = ownGrid("geodetic_heads")->levels();
  const GridMatrix glacier = linked.glacierFraction;
  auto fullyGlacierized = [&](int r, int c) { return glacier[r][c] >= 1.0; };
  auto source = [&](int r, int c) {
    return isActiveCell(r, c) && !fullyGlacierized(r, c) && !copiesItsMaster(r, c);
  };
  forEachRow(firstRow, lastRow, [&](int r) {
    const ColumnRange range = validColumnRange[r];
    for (int c = range.first; c <= range.last; ++c) {
      if (!isActiveCell(r, c) || !fullyGlacierized(r, c) || copiesItsMaster(r, c)) continue;
      const GridCell from = nearestCellInRings(r, c, nrows, ncols, source);
      if (from.row == 0) continue;
      const double shift = (z[from.row][from.col][1] - z[r][c][1]) * kGlacierLapseRate;  // [K]
      for (int k = 0; k <= n; ++k) T[r][c][k] = T[from.row][from.col][k] + shift;
    }
  });
}
