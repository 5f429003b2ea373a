// Soil temperatures of the pre-run: TTOP by hand and the initial profiles
// with and without permafrost.

#include "soil/soil_spin_up.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace soil_spin_up;

TEST(SoilSpinUp, TopOfPermafrostTemperatureByHand) {
  // One year, TDD 1000, FDD 1500, nT 0.9, nF 0.6, lambda thawed 1.2, frozen 1.8:
  // (1.2 0.9 1000 - 1.8 0.6 1500) / (1.8 365) = -540 / 657.
  EXPECT_NEAR(topOfPermafrostTemperature(1.2, 1.8, 0.9, 0.6, 1000.0, 1500.0, 1.0), -0.822, 5e-4);
  EXPECT_DOUBLE_EQ(topOfPermafrostTemperature(1.2, 1.8, 0.9, 0.6, 1000.0, 1500.0, 2.0),
                   -540.0 / 657.0 / 2.0);
}

// A soil of `layers` layers of `dz` m, porosity 0.45, solids 2.5 W/(m K).
SoilTypeRecord soilOf(int layers, double dz) {
  SoilTypeRecord soil(1);
  soil.layerCount = layers;
  const auto size = static_cast<std::size_t>(layers) + 1;
  soil.thickness.assign(size, dz);
  soil.theta_sat.assign(size, 0.45);
  soil.DryThermalConduct.assign(size, 2.5);
  return soil;
}

TEST(SoilSpinUp, ReferenceLayerIsTheFirstReachingOneMetre) {
  EXPECT_EQ(referenceLayer(soilOf(10, 0.25), 10), 4);
  EXPECT_EQ(referenceLayer(soilOf(10, 0.1), 10), 10);   // exactly 1 m at the bottom
  EXPECT_EQ(referenceLayer(soilOf(5, 0.1), 5), 5);      // a shallow column: its deepest layer
}

TEST(SoilSpinUp, ProfilesFollowTheGeothermalGradient) {
  const int n = 6;
  const SoilTypeRecord soil = soilOf(n, 0.25);
  std::vector<double> theta(n + 1, 0.2), z(n + 1), T(n + 1, -99.0);
  for (int k = 0; k <= n; ++k) z[static_cast<std::size_t>(k)] = 500.0 - 0.25 * k;
  const double lamWater = layerConductivity(0.45, 2.5, 0.2, 0.5562);
  const double lamIce = layerConductivity(0.45, 2.5, 0.2, 2.33);
  EXPECT_NEAR(lamWater, 1.2624, 5e-5);  // the unfrozen soil of the conductivity tests
  ProfileCell cell;
  cell.meanTemperature = 3.0;
  cell.topTemperature = 1.0;  // no permafrost: layer 1 at the mean temperature
  initialProfile(soil, n, theta.data(), z.data(), cell, T.data());
  EXPECT_DOUBLE_EQ(T[0], -99.0);
  EXPECT_DOUBLE_EQ(T[1], 3.0);
  for (int k = 2; k <= n; ++k) EXPECT_NEAR(T[k] - T[k - 1], 0.25 * 0.06 / lamWater, 1e-12);

  // Permafrost: -2 degC at 1 m (layer 4), the line to the mean above it,
  // through ice below it while the layer above is frozen.
  cell.meanTemperature = -0.5;
  cell.topTemperature = -2.0;
  initialProfile(soil, n, theta.data(), z.data(), cell, T.data());
  EXPECT_DOUBLE_EQ(T[4], -2.0);
  EXPECT_DOUBLE_EQ(T[0], -0.5);
  EXPECT_NEAR(T[2], -0.5 + (-2.0 + 0.5) * 0.5, 1e-12);
  EXPECT_NEAR(T[5], -2.0 + 0.25 * 0.06 / lamIce, 1e-12);
}

}  // namespace
