// Heat transfer of the unsaturated zone in the time step: the n-factors of
// the step, the heat values of a cell for its column, and the initial soil
// temperature profile between the air and the lower boundary.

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
