// Start profile of one soil column, checked against values worked out by
// hand from van Genuchten's retention curve (1980).

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/model_object.h"
#include "core/run_files.h"
#include "soil/soil_column_start.h"
#include "soil_model_fixture.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"

namespace {

using soil_test::kLoamEntry;

SoilTypeRecord loam() {
  halvo_test::CapturedDiagnostics diagnostics;
  halvo_test::TempDir dir;
  RunFiles outsideRun;
  modelobject reader(diagnostics.get(), dir.file("none.txt"), outsideRun);
  SoilTypeRecord soil(1);
  soil.readMultipleHorizonsEntry(reader, kLoamEntry);
  return soil;
}

// theta = theta_r + (theta_s - theta_r) / (1 + (alpha h)^n)^m, m = 1 - 1/n.
double vanGenuchten(double h) {
  const double n = 1.56;
  const double m = 1.0 - 1.0 / n;
  return 0.078 + (0.43 - 0.078) / std::pow(1.0 + std::pow(3.6 * h, n), m);
}

TEST(SoilColumnStart, GroundwaterLayerFromTheDivisorStaysAboveTheLastLayer) {
  struct Case {
    int layers;
    double divisor;
    int expected;
  };
  const Case cases[] = {
      {5, 2.0, 3},   // (5 - 1) / 2 + 1
      {10, 2.0, 5},  // floor(4.5) + 1
      {5, 1.0, 4},   // the deepest but one
      {5, 0.5, 4},   // 9 would leave no layer below: limited
      {5, 0.0, 4},   // no finite quotient
      {5, -1.0, 0},  // a negative layer: none
      {1, 2.0, 0},   // a single layer is saturated
  };
  for (const Case& c : cases) {
    EXPECT_EQ(soil_start::groundwaterLayerFromDivisor(c.layers, c.divisor), c.expected)
        << c.layers << " layers, divisor " << c.divisor;
  }
}

TEST(SoilColumnStart, GroundwaterLayerFromADistanceCountsTheLayersAboveIt) {
  const SoilTypeRecord soil = loam();
  std::vector<double> z(6);
  soil_start::geodeticHeads(soil, 500.0, 5, z.data());
  EXPECT_DOUBLE_EQ(z[0], 500.0);
  EXPECT_NEAR(z[5], 499.0, 1e-12);
  struct Case {
    double distance;  // [m] negative below the surface
    int expected;
  };
  const Case cases[] = {
      {-0.05, 0},  // within the first layer
      {0.0, 0},
      {-0.35, 1},  // below the first layer, within the second
      {-0.59, 2},  // within layer 3
      {-0.61, 3},  // just below layer 3
      {-5.0, 4},  // below the column: limited to the deepest but one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(soil_start::groundwaterLayerFromDistance(z.data(), 5, c.distance), c.expected)
        << c.distance;
  }
}

TEST(SoilColumnStart, FiveLoamLayersWithTheTableInLayerThreeAreInEquilibrium) {
  const SoilTypeRecord soil = loam();
  const int n = 5;
  std::vector<double> z(n + 1), theta(n + 1), heads(n + 1);
  soil_start::geodeticHeads(soil, 1000.0, n, z.data());
  const int g = soil_start::groundwaterLayerFromDivisor(n, 2.0);
  ASSERT_EQ(g, 3);
  soil_start::equilibriumProfile(soil, z.data(), n, g, theta.data(), heads.data());

  // Layer centres 0.1, 0.3, 0.5 m deep, 0.6, 0.4, 0.2 m above the centre of
  // layer 4 (0.7 m), which lie on the suction axis: the table gives the
  // curve's values there.
  const double expected[] = {0.43, 0.2861, 0.3223, 0.3754, 0.43, 0.43};
  for (int l = 0; l <= n; ++l) EXPECT_NEAR(theta[l], expected[l], 5e-5) << "layer " << l;
  EXPECT_NEAR(theta[1], vanGenuchten(0.6), 1e-9);
  EXPECT_NEAR(theta[3], vanGenuchten(0.2), 1e-9);

  // Heads: layer centre minus the suction of the layer's water content.
  EXPECT_DOUBLE_EQ(heads[0], 1000.0);
  EXPECT_NEAR(heads[1], 999.9 - 0.6, 1e-6);
  EXPECT_NEAR(heads[2], 999.7 - 0.4, 1e-6);
  EXPECT_NEAR(heads[3], 999.5 - 0.2, 1e-6);
  EXPECT_NEAR(heads[4], 999.3, 1e-9);  // saturated: no suction

  // The groundwater table lies on top of layer 4: 0.6 m below the surface.
  const soil_start::GroundwaterStart start =
      soil_start::scanGroundwater(soil, z.data(), theta.data(), n);
  EXPECT_EQ(start.level, 4.0);
  EXPECT_NEAR(start.thetaAtLevel, 0.3754, 5e-5);
  EXPECT_NEAR(start.distance, -0.6, 1e-12);
}

TEST(SoilColumnStart, NoSaturatedLayerAboveTheDeepestPutsTheTableIntoTheDeepest) {
  // Layer and table agree: the table lies in layer 5, at its top when it
  // is saturated (the layers above in equilibrium with it), else at the
  // column's bottom (1 m).
  const SoilTypeRecord soil = loam();
  const int n = 5;
  std::vector<double> z(n + 1);
  soil_start::geodeticHeads(soil, 10.0, n, z.data());
  struct Case {
    std::vector<double> theta;
    double thetaAtLevel, distance;
  };
  const Case cases[] = {
      {{0.43, 0.2, 0.2, 0.2, 0.2, 0.2}, 0.2, -1.0},
      {{0.43, 0.2, 0.25, 0.3, 0.35, 0.43}, 0.35, -0.8},
  };
  for (const Case& c : cases) {
    const soil_start::GroundwaterStart start =
        soil_start::scanGroundwater(soil, z.data(), c.theta.data(), n);
    EXPECT_EQ(start.level, 5.0) << c.distance;
    EXPECT_EQ(start.thetaAtLevel, c.thetaAtLevel);
    EXPECT_NEAR(start.distance, c.distance, 1e-12);
  }
}

TEST(SoilColumnStart, RootZoneMeanOverWholeAndPartLayers) {
  const SoilTypeRecord soil = loam();
  const std::vector<double> theta = {0.43, 0.1, 0.2, 0.3, 0.4, 0.43};
  struct Case {
    double root;  // [m]
    double expected;
  };
  const Case cases[] = {
      {0.0, 0.1},                                         // no roots: the first layer
      {0.4, (0.2 * 0.1 + 0.2 * 0.2) / 0.4},               // two whole layers
      {0.5, (0.2 * 0.1 + 0.2 * 0.2 + 0.1 * 0.3) / 0.5},   // and half of the third
      {9999.0, (0.2 * (0.1 + 0.2 + 0.3 + 0.4) + (0.2 - 1e-8) * 0.43) / 9999.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(soil_start::rootZoneMeanTheta(soil, theta.data(), 5, c.root), c.expected, 1e-9)
        << c.root;
  }
}

}  // namespace
