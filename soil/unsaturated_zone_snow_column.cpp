// The layered snow pack of a cell in the soil column: loaded from the snow
// stacks on top of the soil layers, and after the sub-steps stored back
// with the cell's snow totals, its melt and the water that reached the
// soil surface.

#include <algorithm>
#include <vector>

#include "core/parallel_rows.h"
#include "core/physical_constants.h"
#include "soil/column_solver.h"
#include "soil/unsaturated_zone_model.h"
#include "tables/layered_snow_properties.h"

unsatzonmodellklasse::SnowStacks unsatzonmodellklasse::snowStacks() {
  SnowStacks s;
  auto stack = [&](const char* name) {
    SoilGrid* grid = ownGrid(name);
    return grid != nullptr ? grid->levels() : nullptr;
  };
  s.solid = stack("SnowWaterEquivalentSolid");
  s.liquid = stack("SnowWaterEquivalentLiquid");
  s.thickness = stack("SnowLayerThickness");
  s.density = stack("SnowDensity");
  s.temperature = stack("Temperature_Stack_Snow");
  s.theta = stack("theta_Snow");
  s.heads = stack("hydraulic_heads_Snow");
  s.heights = stack("geodetic_height_Snow");
  s.flux = stack("q_down_Snow");
  SoilGrid* upper = ownGrid("upperIndexSnow");
  s.upperIndex = upper != nullptr ? upper->data() : nullptr;
  return s;
}

void unsatzonmodellklasse::initialiseSnowTemperature() {
  const int n = maxSnowLayers;
  const SnowStacks stacks = snowStacks();
  const StackMatrix soilTemperature = ownGrid("Soil_Temperature_Stack")->levels();
  forEachRow(firstRow, lastRow, [&](int r) {
    for (int c = 1; c <= ncols; ++c) {
      double* T = stacks.temperature[r][c];
      if (!isActiveCell(r, c)) {
        if (stacks.upperIndex != nullptr) stacks.upperIndex[r][c] = nodata;
        for (int k = 0; k <= n; ++k) T[k] = nodata;
        continue;
      }
      // The uppermost of the layers with ice that reach down to the soil.
      const double* solid = stacks.solid[r][c];
      int u = n + 1;
      for (int j = n; j >= 1 && solid[j] > 0.0; --j) u = j;
      if (stacks.upperIndex != nullptr) stacks.upperIndex[r][c] = u;
      for (int k = 0; k < std::min(u, n + 1); ++k) T[k] = nodata;
      const double* G = stacks.heights[r][c];
      const double* dz = stacks.thickness[r][c];
      // Without a pack, or without its thickness, the layers keep no
      // temperature; loading the column gives them that of the layer below.
      if (u > n || dz[u] <= kColumnNodata) {
        for (int k = u; k <= n; ++k) T[k] = nodata;
        continue;
      }
      const double packTop = G[u] + dz[u];  // [m]
      const double depth = packTop - G[n];  // [m]
      const double air = linked.temperature[r][c];
      const double soil = soilTemperature[r][c][1];
      std::vector<double> frozen(static_cast<std::size_t>(n) + 1, 0.0);  // [degC]
      snowTemperaturesOfTheirWater(stacks, r, c, frozen);
      for (int k = u; k <= n; ++k) {
        // Depth of the layer's centre below the pack's top, as a share of
        // the pack.
        const double centre = k == u ? dz[u] * 0.5 : packTop - (G[k] + G[k - 1]) * 0.5;
        const double share = depth > 0.0 ? centre / depth : 0.0;
        // A layer over warm soil starts no warmer than its ice and water
        // let it: at 0 degC all its water would be unfrozen and leave the
        // pack with the first step.
        T[k] = std::min({0.0, share * soil + (1.0 - share) * air,
                         frozen[static_cast<std::size_t>(k)]});
      }
    }
  });
}

void unsatzonmodellklasse::snowTemperaturesOfTheirWater(const SnowStacks& stacks, int r, int c,
                                                        std::vector<double>& warmest) const {
  const int n = maxSnowLayers;
  const SoilTypeRecord& table = snowProperties.types[1];
  const auto size = static_cast<std::size_t>(n) + 1;
  std::vector<double> theta(size, 0.0);  // [m3/m3] ice and water of the layer
  std::vector<double> share(size, 0.0);  // [-] the layer's water as a share of it
  for (int k = 1; k <= n; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const double solid = stacks.solid[r][c][k];    // [mm]
    const double liquid = stacks.liquid[r][c][k];  // [mm]
    const double dz = stacks.thickness[r][c][k];   // [m]
    if (!(solid > 0.0) || !(dz > 0.0)) continue;
    theta[i] = (solid + liquid) / (dz * kMmPerM);
    share[i] = std::max(liquid, 0.0) / (solid + std::max(liquid, 0.0));
  }
  // The unfrozen share grows with the temperature, from none at the cold
  // end of the freezing curve: halving the interval finds the warmest
  // temperature at which it stays within the layer's own water.
  constexpr int kHalvings = 40;  // 10 K / 2^40: far below a thousandth of a kelvin
  std::vector<double> colder(size, table.freezingLowerLimit);  // [degC]
  std::vector<double> warmer(size, 0.0);                       // [degC]
  std::vector<double> middle(size, 0.0);                       // [degC]
  std::vector<double> unfrozen(size, 0.0);                     // [-]
  for (int i = 0; i < kHalvings; ++i) {
    for (std::size_t k = 1; k < size; ++k) middle[k] = (colder[k] + warmer[k]) / 2.0;
    table.computeUnfrozenFraction(unfrozen.data(), middle.data(), theta.data());
    for (std::size_t k = 1; k < size; ++k) {
      (unfrozen[k] <= share[k] ? colder[k] : warmer[k]) = middle[k];
    }
  }
  warmest = colder;
}

void unsatzonmodellklasse::loadSnowColumn(int r, int c, const SnowStacks& stacks, ColumnWork& w,
                                          ColumnCellState& s) const {
  const int n = maxSnowLayers;
  const SoilTypeRecord& table = snowProperties.types[1];
  SoilColumn& col = w.column;
  double* solid = stacks.solid[r][c];
  double* liquid = stacks.liquid[r][c];
  double* thickness = stacks.thickness[r][c];
  double* density = stacks.density[r][c];
  const double* temperature = stacks.temperature[r][c];
  // Snow layer i (1 = top of the pack) is column layer i - n; the stacks'
  // elevation level i is the layer's lower boundary (level n the soil surface).
  for (int i = 1; i <= n; ++i) {
    const int k = i - n;
    const auto at = static_cast<std::size_t>(i);
    col.thickness[k] = table.thickness[at];
    col.thetaSat[k] = table.theta_sat[at];
    col.thetaRes[k] = table.theta_res[at];
    col.theta[k] = stacks.theta[r][c][i];
    col.hydraulicHead[k] = stacks.heads[r][c][i];
    col.flux[k] = stacks.flux[r][c][i];
    col.geodeticHead[k - 1] = stacks.heights[r][c][i - 1];
    w.heat.temperature[k] = temperature[i];
    w.heat.SE[k] = 1.0;
  }
  double upper = n + 1;  // uppermost layer with ice
  for (int j = n; j >= 1; --j) {
    const int k = j - n;
    if (solid[j] > 0.0) {
      upper = j;
      if (density[j] <= kColumnNodata) {
        density[j] = nominalSnowDensity(table, j) / kWaterDensity;
      }
      if (thickness[j] <= kColumnNodata) {
        thickness[j] = (solid[j] + liquid[j]) / density[j] / kMmPerM;
      }
      col.thickness[k] = thickness[j];
      col.theta[k] = (liquid[j] + solid[j]) / (thickness[j] * kMmPerM);
      // New snow takes the temperature of what it lies on, at most 0 degC.
      if (w.heat.temperature[k] <= kColumnNodata) {
        w.heat.temperature[k] = std::min(w.heat.temperature[k + 1], 0.0);
      }
    } else {
      col.thickness[k] = thickness[j] = kColumnNodata;
      density[j] = kColumnNodata;
      w.heat.temperature[k] = kColumnNodata;
      col.theta[k] = kColumnNodata;
    }
  }
  col.top = snowColumnTop(n, solid);
  s.snowUpperIndex = upper;
  s.snowPack = {solid, liquid, density};
  s.heat.snowSurface = nullptr;
  if (linked.energyBalance != nullptr && linked.surfaceTemperature != nullptr) {
    SnowSurfaceBoundary& b = s.snowSurface;
    b.energyBalance = linked.energyBalance[r][c];
    b.surfaceTemperatureK = linked.surfaceTemperature[r][c];
    b.airTemperature = s.heat.airTemperature;
    b.nFactorFreezing = dTModNFactorFreezing;
    b.nFactorThawing = dTModNFactorThawing;
    b.intervalMinutes = timeInterval;
    b.cIce = dTModCIce0;
    b.cWater = dTModCWater;
    s.heat.snowSurface = &b;
  }
}

void unsatzonmodellklasse::storeSnowColumn(int r, int c, const SnowStacks& stacks,
                                           const ColumnWork& w, const ColumnCellState& s,
                                           const ColumnFluxes& f) {
  const int n = maxSnowLayers;
  const SoilColumn& col = w.column;
  double* solid = stacks.solid[r][c];
  double* liquid = stacks.liquid[r][c];
  for (int i = 1; i <= n; ++i) {
    const int k = i - n;
    stacks.theta[r][c][i] = col.theta[k];
    stacks.heads[r][c][i] = col.hydraulicHead[k];
    stacks.heights[r][c][i] = col.geodeticHead[k];
    stacks.flux[r][c][i] = col.flux[k];
    stacks.thickness[r][c][i] = col.thickness[k];
    stacks.temperature[r][c][i] = w.heat.temperature[k];
  }
  double solidTotal = 0.0;   // [mm]
  double liquidTotal = 0.0;  // [mm]
  for (int i = 1; i <= n; ++i) {
    solidTotal += solid[i];
    liquidTotal += liquid[i];
  }
  solid[0] = solidTotal;
  liquid[0] = liquidTotal;
  if (stacks.upperIndex != nullptr) {
    for (int i = 1; i <= n; ++i) {
      if (solid[i] > 0.0) {
        stacks.upperIndex[r][c] = i;
        break;
      }
    }
  }
  const LinkedGrids& g = linked;
  if (g.meltFromSnowcover != nullptr && g.snowStorageTotal != nullptr) {
    g.meltFromSnowcover[r][c] =
        std::max(0.0, g.snowStorageTotal[r][c] - solidTotal - liquidTotal);
  }
  if (g.snowStorageSolid != nullptr) g.snowStorageSolid[r][c] = solidTotal;
  if (g.snowStorageLiquid != nullptr) g.snowStorageLiquid[r][c] = liquidTotal;
  if (g.snowStorageTotal != nullptr) g.snowStorageTotal[r][c] = solidTotal + liquidTotal;
  // The water that reached the soil surface besides the pack's own outflow.
  if (waterInputGrid != nullptr) {
    const double rain = g.rainFraction != nullptr ? g.rainFraction[r][c] : 0.0;
    waterInputGrid[r][c] = f.snowSurfaceInput + rain;
  }
  stepGrids.directflow[r][c] += f.snowExcess;
  stepGrids.infiltrationExcess[r][c] += f.snowExcess;
  if (s.heat.snowSurface != nullptr && g.energyBalance != nullptr) {
    g.energyBalance[r][c] = s.heat.snowSurface->energyBalance;
  }
}
