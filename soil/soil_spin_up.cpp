// Soil temperatures of the pre-run: TTOP and the initial profile.

#include "soil/soil_spin_up.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "soil/heat_transfer.h"

namespace soil_spin_up {

namespace {

constexpr double kDaysPerYear = 365.0;
constexpr double kReferenceDepth = 1.0;  // [m]

// Levels below the table's last layer reuse that layer's properties: with 3 table layers, level 5
// reads layer 3. Level 0 reads layer 1.
std::size_t tableLayer(const SoilTypeRecord& soil, int k) {
  return static_cast<std::size_t>(std::clamp(k, 1, std::max(soil.layerCount, 1)));
}

double conductivityOf(const SoilTypeRecord& soil, int k, double theta, double lamX) {
  const std::size_t i = tableLayer(soil, k);
  return layerConductivity(soil.theta_sat[i], soil.DryThermalConduct[i], theta, lamX);
}

}  // namespace

// Solids and water are averaged geometrically within their joint share h, where the two exponents
// sum to 1; the air share is then added linearly. h must be above 0, so a porosity of 1 needs some
// water.
double layerConductivity(double porosity, double lamSolids, double theta, double lamWaterOrIce) {
  const double n = porosity;
  const double h = (1.0 - n) + theta;
  return (n - theta) * kAirThermalConductivity +
         h * std::pow(lamSolids, (1.0 - n) / h) * std::pow(lamWaterOrIce, theta / h);
}

double topOfPermafrostTemperature(double lamThawed, double lamFrozen, double nThawing,
                                  double nFreezing, double thawingDegreeDays,
                                  double freezingDegreeDays, double years) {
  return (lamThawed * nThawing * thawingDegreeDays - lamFrozen * nFreezing * freezingDegreeDays) /
         (lamFrozen * years * kDaysPerYear);
}

// Thicknesses of 0.3, 0.4 and 0.5 m add up to 0.3, 0.7 and 1.2 m, which gives layer 3.
int referenceLayer(const SoilTypeRecord& soil, int nsoil) {
  double depth = 0.0;  // [m]
  for (int k = 1; k <= nsoil; ++k) {
    depth += soil.thickness[tableLayer(soil, k)];
    if (depth >= kReferenceDepth) return k;
  }
  return nsoil;
}

void initialProfile(const SoilTypeRecord& soil, int nsoil, const double* theta, const double* z,
                    const ProfileCell& cell, double* T) {
  // Each step reads T[k - 1], so callers must fill the levels downwards. A 0.5 m layer conducting
  // 2 W/(m K) adds 0.5 * 0.06 / 2 = 0.015 degC at the default flux.
  auto warmer = [&](int k, double lamX) {
    const double dz = soil.thickness[tableLayer(soil, k)];
    return T[k - 1] + dz * cell.heatFlux / conductivityOf(soil, k, theta[k], lamX);
  };
  if (cell.topTemperature < 0.0) {
    const int i1 = referenceLayer(soil, nsoil);
    T[i1] = cell.topTemperature;
    for (int k = i1 + 1; k <= nsoil; ++k) {
      T[k] = warmer(k, T[k - 1] > 0.0 ? cell.lamWater : cell.lamIce);
    }
    for (int k = i1 - 1; k >= 0; --k) {
      // The weights sum to 1: level 0 gets exactly the mean temperature, and a boundary at 0.4 of
      // the way down gets 0.4 of topTemperature and 0.6 of the mean.
      const double dx = z[0] - z[i1];
      T[k] = dx == 0.0 ? cell.topTemperature
                       : cell.topTemperature * (z[0] - z[k]) / dx +
                             cell.meanTemperature * (z[k] - z[i1]) / dx;
    }
    return;
  }
  T[1] = cell.meanTemperature;
  for (int k = 2; k <= nsoil; ++k) T[k] = warmer(k, cell.lamWater);
}

}  // namespace soil_spin_up
