// Property tests over random columns: the storage limits repair what the
// fluxes can repair, conserve water, and the iteration steps together keep
// the column's balance.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "soil/layer_fluxes.h"
#include "soil_column_fixture.h"

namespace {

constexpr double kWaterTolerance = 1e-12;  // [m]

// Water content of layer k from the column's present fluxes.
double balanceOf(const SoilColumn& c, int k, double dt) {
  return c.thetaStart[k] + (c.flux[k] - c.flux[k - 1] - c.lateralFlux[k] -
                            c.riverExfiltration[k] + c.riverInfiltration[k]) * dt / c.thickness[k];
}

// Water leaving the layers 1..n through their boundaries, laterally and
// into the river during dt [m] (entering counts negative).
double outflowOf(const SoilColumn& c, int n, double dt) {
  double out = (c.flux[0] - c.flux[n]) * dt;
  for (int k = 1; k <= n; ++k) {
    out += (c.lateralFlux[k] + c.riverExfiltration[k] - c.riverInfiltration[k]) * dt;
  }
  return out;
}

struct RandomColumn {
  std::unique_ptr<TestColumn> t;
  double dt = 0.0;  // [s]
  int layers = 0;
};

// A column of 3..8 layers with random thickness, limits and start contents;
// fluxes through every interface point downward (negative) and some layers
// drain laterally, so too much or too little water can be moved along the
// column. With `river` the layers also exchange water with a river.
RandomColumn randomColumn(std::mt19937& random, bool river) {
  std::uniform_int_distribution<int> layerCount(3, 8);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  RandomColumn r;
  r.layers = layerCount(random);
  r.t = std::make_unique<TestColumn>(r.layers);
  r.dt = 300.0 + 3300.0 * unit(random);
  TestColumn& t = *r.t;
  SoilColumn& c = t.column;
  t.cell.gwLayer = r.layers;
  t.p.groundwaterFlowCoupled = river;
  t.p.surfaceWaterInteraction = 2;
  for (int k = 1; k <= r.layers; ++k) {
    const double dz = 0.05 + 0.45 * unit(random);
    c.thickness[k] = dz;
    c.geodeticHead[k] = c.geodeticHead[k - 1] - dz;
    c.thetaSat[k] = 0.35 + 0.15 * unit(random);
    c.thetaRes[k] = 0.03 + 0.07 * unit(random);
    c.thetaStart[k] = c.thetaRes[k] + (c.thetaSat[k] - c.thetaRes[k]) * unit(random);
    // Up to a fifth of the pore volume per step through each interface.
    const double pores = (c.thetaSat[k] - c.thetaRes[k]) * dz / r.dt;  // [m/s]
    c.flux[k] = -0.2 * pores * unit(random);
    c.lateralFlux[k] = unit(random) < 0.3 ? 0.05 * pores * unit(random) : 0.0;
    if (river && unit(random) < 0.5) {
      (unit(random) < 0.5 ? c.riverInfiltration : c.riverExfiltration)[k] =
          0.1 * pores * unit(random);
    }
    c.riverInfiltrationTotal += c.riverInfiltration[k];
    c.riverExfiltrationTotal += c.riverExfiltration[k];
  }
  c.flux[0] = -0.3 * (c.thetaSat[1] - c.thetaRes[1]) * c.thickness[1] / r.dt * unit(random);
  c.flux[r.layers] = 0.0;  // closed bottom
  return r;
}

TEST(StorageLimits, RandomColumnsAreRepairedAndConserveWater) {
  std::mt19937 random(2026);
  int outOfLimitsBefore = 0;
  for (int sample = 0; sample < 500; ++sample) {
    RandomColumn r = randomColumn(random, sample % 2 == 1);
    TestColumn& t = *r.t;
    SoilColumn& c = t.column;
    const int n = r.layers;
    SCOPED_TRACE(testing::Message() << "sample " << sample << ", " << n << " layers");
    double water = 0.0;  // [m] in the column at the end of the step before the limits
    bool outside = false;
    for (int k = 1; k <= n; ++k) {
      const double theta = balanceOf(c, k, r.dt);
      water += theta * c.thickness[k];
      outside = outside || theta > c.thetaSat[k] || theta < c.thetaRes[k];
    }
    if (outside) ++outOfLimitsBefore;
    const double waterIn = water + outflowOf(c, n, r.dt);  // start water

    LayerValues balance(0, n + 1);
    const int sweeps = enforceStorageLimits(t.p, t.cell, c, 10, r.dt, balance);
    EXPECT_LT(sweeps, 10);

    double waterAfter = 0.0;  // [m]
    double infiltration = 0.0;
    double exfiltration = 0.0;
    for (int k = 1; k <= n; ++k) {
      const double theta = balanceOf(c, k, r.dt);
      EXPECT_NEAR(balance[k], theta, 1e-12) << "layer " << k;
      EXPECT_LE(theta, c.thetaSat[k] + 1e-12) << "layer " << k;
      EXPECT_GE(theta, c.thetaRes[k] - 1e-12) << "layer " << k;
      EXPECT_GE(c.lateralFlux[k], 0.0);
      EXPECT_GE(c.riverInfiltration[k], 0.0);
      EXPECT_GE(c.riverExfiltration[k], 0.0);
      waterAfter += balance[k] * c.thickness[k];
      infiltration += c.riverInfiltration[k];
      exfiltration += c.riverExfiltration[k];
    }
    EXPECT_NEAR(waterAfter + outflowOf(c, n, r.dt), waterIn, kWaterTolerance);
    // The cell totals follow the layers.
    EXPECT_NEAR(c.riverInfiltrationTotal * r.dt, infiltration * r.dt, kWaterTolerance);
    EXPECT_NEAR(c.riverExfiltrationTotal * r.dt, exfiltration * r.dt, kWaterTolerance);
  }
  // The samples exercise the repair.
  EXPECT_GT(outOfLimitsBefore, 100);
}

TEST(StorageLimits, BufferedFormGivesTheSameColumn) {
  std::mt19937 random(7);
  for (int sample = 0; sample < 200; ++sample) {
    RandomColumn a = randomColumn(random, sample % 2 == 0);
    RandomColumn b;
    b.layers = a.layers;
    b.dt = a.dt;
    b.t = std::make_unique<TestColumn>(a.layers);
    SoilColumn& ca = a.t->column;
    SoilColumn& cb = b.t->column;
    b.t->cell = a.t->cell;
    b.t->p.groundwaterFlowCoupled = a.t->p.groundwaterFlowCoupled;
    b.t->p.surfaceWaterInteraction = a.t->p.surfaceWaterInteraction;
    for (LayerValues SoilColumn::*array :
         {&SoilColumn::thetaStart, &SoilColumn::thickness, &SoilColumn::geodeticHead,
          &SoilColumn::thetaSat, &SoilColumn::thetaRes, &SoilColumn::flux,
          &SoilColumn::lateralFlux, &SoilColumn::riverInfiltration,
          &SoilColumn::riverExfiltration}) {
      cb.*array = ca.*array;
    }
    cb.riverInfiltrationTotal = ca.riverInfiltrationTotal;
    cb.riverExfiltrationTotal = ca.riverExfiltrationTotal;
    LayerValues balanceA(0, a.layers + 1);
    LayerValues balanceB(0, a.layers + 1);
    EXPECT_EQ(enforceStorageLimits(a.t->p, a.t->cell, ca, 10, a.dt, balanceA),
              enforceStorageLimitsBuffered(b.t->p, b.t->cell, cb, 10, b.dt, balanceB));
    for (int k = 0; k <= a.layers; ++k) {
      EXPECT_EQ(ca.flux[k], cb.flux[k]);
      EXPECT_EQ(ca.lateralFlux[k], cb.lateralFlux[k]);
      EXPECT_EQ(ca.riverInfiltration[k], cb.riverInfiltration[k]);
      EXPECT_EQ(ca.riverExfiltration[k], cb.riverExfiltration[k]);
      EXPECT_EQ(balanceA[k], balanceB[k]);
    }
    EXPECT_EQ(ca.riverInfiltrationTotal, cb.riverInfiltrationTotal);
    EXPECT_EQ(ca.riverExfiltrationTotal, cb.riverExfiltrationTotal);
  }
}

TEST(StorageLimits, ColumnThatCannotBeRepairedIsLeftAfterTheTenthSweep) {
  // Layer 2 starts above saturation and loses water both ways; without a
  // river nothing can take the excess.
  TestColumn t(3);
  SoilColumn& c = t.column;
  const double dt = 600.0;
  c.thetaStart[2] = 0.45;
  c.flux[1] = 1e-7;   // up into layer 1
  c.flux[2] = -1e-7;  // down into layer 3
  LayerValues balance(0, 4);
  EXPECT_EQ(enforceStorageLimits(t.p, t.cell, c, 10, dt, balance), 10);
  EXPECT_EQ(c.flux[1], 1e-7);
  EXPECT_EQ(c.flux[2], -1e-7);
  EXPECT_NEAR(balance[2], 0.45 - 2e-7 * dt / 0.25, 1e-15);
}

TEST(StorageLimits, ExcessGoesBackToTheRiverButNotBelowNoInfiltration) {
  // Layer 1 full; water enters from above (T < 0), from below (B > 0) and
  // from the river: the inflow from above is cut first, then from below.
  TestColumn t(2);
  SoilColumn& c = t.column;
  const double dt = 1000.0;
  t.p.groundwaterFlowCoupled = true;
  t.p.surfaceWaterInteraction = 2;
  c.thetaStart[1] = 0.4;
  c.thetaStart[2] = 0.2;
  c.flux[0] = -1e-6;
  c.flux[1] = -2e-6;  // leaving layer 1 downward
  c.riverInfiltration[1] = 1e-6;
  c.riverInfiltrationTotal = 1e-6;
  // Excess 1e-6 - 2e-6 + 1e-6 = 0: within limits, nothing changes.
  LayerValues balance(0, 3);
  EXPECT_EQ(enforceStorageLimits(t.p, t.cell, c, 10, dt, balance), 1);
  // Now the outflow below stops: excess 2e-6 m/s, the surface takes 1e-6,
  // the rest goes back to the river (T <= 0, B <= 0 row).
  c.flux[1] = 0.0;
  enforceStorageLimits(t.p, t.cell, c, 10, dt, balance);
  EXPECT_NEAR(c.flux[0], 0.0, 1e-18);
  EXPECT_NEAR(c.riverInfiltration[1], 0.0, 1e-18);
  EXPECT_NEAR(c.riverInfiltrationTotal, 0.0, 1e-18);
  EXPECT_NEAR(balance[1], 0.4, 1e-15);
}

// One iteration of the solver on random columns: heads, fluxes, limits and
// new contents keep the balance of the column.
TEST(ColumnIteration, RandomColumnsKeepTheirBalance) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int sample = 0; sample < 100; ++sample) {
    RandomColumn r = randomColumn(random, false);
    TestColumn& t = *r.t;
    SoilColumn& c = t.column;
    const int n = r.layers;
    for (int k = 1; k <= n; ++k) {
      c.thetaIterate[k] = c.theta[k] = c.thetaStart[k];
      c.lateralFlux[k] = 0.0;
    }
    c.waterInput = 2e-6 * unit(random);
    t.cell.channelDensity = 0.01;
    t.cell.tangensBeta = 0.1;
    SCOPED_TRACE(testing::Message() << "sample " << sample);
    LayerValues balance(0, n + 1);
    int averaging = 0;
    for (int iteration = 0; iteration < 6; ++iteration) {
      updateHydraulicHeads(t.p, t.cell, c, iteration);
      computeLayerFluxes(t.p, t.cell, c, r.dt);
      enforceStorageLimitsBuffered(t.p, t.cell, c, 10, r.dt, balance);
      iterateWaterContents(t.p, t.cell, c, iteration + 1, r.dt, averaging);
      double change = 0.0;  // [m]
      for (int k = 1; k <= n; ++k) change += (c.theta[k] - c.thetaStart[k]) * c.thickness[k];
      EXPECT_NEAR(change + outflowOf(c, n, r.dt), 0.0, kWaterTolerance);
    }
  }
}

}  // namespace
