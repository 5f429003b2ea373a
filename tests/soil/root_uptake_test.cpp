#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "soil/column_exchange.h"
#include "soil_column_fixture.h"

namespace {

TEST(RootUptake, WeightsOfFourQuarterMetreLayers) {
  struct Case {
    double rootDist;
    std::array<double, 4> weights;
  };
  const Case cases[] = {
      {1.0, {0.3663, 0.3198, 0.2267, 0.0872}},
      {0.0, {0.4375, 0.3125, 0.1875, 0.0625}},
  };
  for (const Case& k : cases) {
    TestColumn t(6);
    RootUptake out(6);
    double depth = 1.0;  // [m]
    // Roots ending on a layer boundary reach into the next layer with no
    // rooted part: five root layers, the fifth without weight.
    EXPECT_EQ(rootWeights(t.column, 6, k.rootDist, depth, out), 5);
    EXPECT_NEAR(out.weight[5], 0.0, 1e-12);
    for (int layer = 1; layer <= 4; ++layer) {
      EXPECT_NEAR(out.weight[layer], k.weights[layer - 1], 0.00005)
          << "RootDist " << k.rootDist << ", layer " << layer;
      EXPECT_NEAR(out.rootFraction[layer], 0.25, 1e-12);
    }
  }
}

TEST(RootUptake, RootZoneReachesAtLeastTheFirstLayerAndCanEndInsideALayer) {
  TestColumn t(4);
  RootUptake out(4);
  double depth = 0.1;
  EXPECT_EQ(rootWeights(t.column, 4, 0.0, depth, out), 2);
  EXPECT_EQ(depth, 0.25);
  EXPECT_NEAR(out.weight[1], 1.0, 1e-12);
  // 0.4 m: layer 2 holds 0.15 m of roots (less the tip offset).
  depth = 0.4;
  EXPECT_EQ(rootWeights(t.column, 4, 0.0, depth, out), 2);
  EXPECT_NEAR(out.rootFraction[2], 0.15 / 0.4, 1e-4);
}

TEST(RootUptake, WaterStressWetAndDry) {
  // theta_sat 0.43, theta_res 0.078, content at HReduDry 0.15,
  // TReduWet 0.95, LimitReduWet 0.5.
  struct Case {
    double theta;
    double stress;
  };
  const Case cases[] = {
      {0.42, 0.2674}, {0.12, 0.4167}, {0.09, 0.8333},
      {0.43, 0.5},    {0.2, 0.0},     {0.078, 1.0}, {0.05, 1.0},
  };
  for (const Case& k : cases) {
    EXPECT_NEAR(waterStress(k.theta, 0.43, 0.078, 0.15, 0.95, 0.5), k.stress, 0.00005)
        << "theta " << k.theta;
  }
}

TEST(RootUptake, StressedLayerPassesItsShareDownOnlyAboveTheTable) {
  TestColumn t(6);
  SoilColumn& c = t.column;
  // With HReduDry 3.45 m the dry threshold is the content at field capacity:
  // layer 1 halfway between theta_res and it has stress 0.5, the other
  // layers at 0.2 have none.
  Vegetation v;
  v.hReduDry = 3.45;
  v.rootDepth = 1.0;
  v.cover = 1.0;
  v.potentialTranspiration = 1e-7;
  for (int k = 1; k <= 6; ++k) c.theta[k] = 0.2;
  const double thetaDry = t.thetaAt(3.45);
  c.theta[1] = 0.05 + 0.5 * (thetaDry - 0.05);  // stress 0.5
  struct Case {
    int gwLayer;
    double weight2;  // after the hand-over
    double unmet;
  };
  const Case cases[] = {
      {6, 0.3125 + 0.21875, 0.0},  // layer 2 takes layer 1's lost share
      {1, 0.3125, 0.21875},        // layer 1 holds the table: nothing passed on
  };
  for (const Case& k : cases) {
    t.cell.gwLayer = k.gwLayer;
    RootUptake out(6);
    const double dt = 3600.0;
    Vegetation veg = v;
    EXPECT_EQ(distributeEvapotranspiration(t.p, t.cell, c, veg, 0.0, dt, out), 5);
    EXPECT_NEAR(out.weight[1], 0.21875, 1e-12);
    EXPECT_NEAR(out.weight[2], k.weight2, 1e-12);
    EXPECT_NEAR(out.uptake[2], 1e-7 * k.weight2, 1e-19);
    // The unmet part adds to the soil evaporation demand E; layer 1 gives
    // E (1 - rho²) with rho its relative saturation deficit.
    const double rho = (0.4 - c.theta[1]) / 0.4;
    EXPECT_NEAR(out.soilEvaporation[1], 1e-7 * k.unmet * (1.0 - rho * rho), 1e-19);
  }
}

TEST(Macropores, FillFromTheDeepestLayerWithMacroporesUpward) {
  TestColumn t(4);
  SoilColumn& c = t.column;
  t.soil.PMacroThresh = 1e-6;    // [m/s]
  t.soil.MacroCapacity = 5e-6;   // [m/s]
  t.soil.MacroDepth = 0.6;       // layers 1 and 2 (centres 0.125, 0.375)
  t.soil.CapacityRedu = 0.5;
  const double mm = 3600.0 * 1000.0;  // mm per hour of 1 m/s
  LayerValues capacity(0, 4);
  LayerValues inflow(0, 4);

  double input = 1e-6;  // at the threshold: nothing
  EXPECT_EQ(macroporeInfiltration(t.p, c, input, mm, capacity, inflow), 0.0);
  EXPECT_EQ(input, 1e-6);

  // 3e-6 m/s above the threshold = 10.8 mm, all into layer 2.
  input = 4e-6;
  EXPECT_NEAR(macroporeInfiltration(t.p, c, input, mm, capacity, inflow), 10.8, 1e-9);
  EXPECT_NEAR(input, 1e-6, 1e-18);
  EXPECT_NEAR(capacity[1], 5e-6 * std::pow(0.5, 0.125), 1e-18);
  EXPECT_EQ(capacity[3], 0.0);
  EXPECT_NEAR(c.theta[2], 0.3 + 10.8 / 250.0, 1e-12);
  EXPECT_NEAR(inflow[2], 3e-6, 1e-18);

  // Layer 2 nearly full: it is filled to saturation, the rest goes to layer 1.
  c.theta[2] = 0.399;
  c.theta[1] = 0.3;
  input = 4e-6;
  EXPECT_NEAR(macroporeInfiltration(t.p, c, input, mm, capacity, inflow), 10.8, 1e-9);
  EXPECT_EQ(c.theta[2], 0.4);
  EXPECT_NEAR(c.theta[1], 0.3 + (10.8 - 0.25) / 250.0, 1e-12);
}

}  // namespace
