#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "soil/layer_fluxes.h"
#include "soil_column_fixture.h"

namespace {

TEST(DarcyFlux, HandComputedValues) {
  struct Case {
    double k, h1, h2, dz1, dz2;
    double flux;  // [m/s], positive upward
  };
  const Case cases[] = {
      {1e-6, -0.5, -0.7, 0.2, 0.2, -1e-6},  // upper head higher: downward
      {1e-6, -0.7, -0.5, 0.2, 0.2, 1e-6},
      {2e-5, 1.0, 1.0, 0.1, 0.3, 0.0},
      {3e-6, 0.0, -0.3, 0.1, 0.5, -3e-6},
  };
  for (const Case& c : cases) {
    double difference = 0.0;
    EXPECT_NEAR(darcyFlux(c.k, c.h1, c.h2, c.dz1, c.dz2, &difference), c.flux, 1e-18);
    EXPECT_DOUBLE_EQ(difference, c.h1 - c.h2);
  }
}

TEST(HydraulicHeads, SuctionBelowTheCentreAndTheGroundwaterHead) {
  TestColumn t(6);
  SoilColumn& c = t.column;
  t.cell.gwLayer = 3;
  t.cell.groundwaterDistance = -0.6;  // table inside layer 3 (0.5 .. 0.75 m deep)
  for (int k = 1; k <= 6; ++k) c.thetaStart[k] = c.thetaIterate[k] = t.thetaAt(0.1);
  c.thetaIterate[2] = t.thetaAt(3.45);  // iterate at 3.45 m, start at 0.1 m
  c.thetaIterate[5] = t.thetaAt(3.45);
  updateHydraulicHeads(t.p, t.cell, c, 0);
  EXPECT_NEAR(c.suctionStart[1], 0.1, 1e-9);
  // The mean suction of the deepest layer computed (5) stays with the column.
  EXPECT_NEAR(c.meanSuction, (3.45 + 0.1) / 2.0, 1e-9);
  EXPECT_NEAR(c.hydraulicHead[1], -0.125 - 0.1, 1e-9);
  EXPECT_NEAR(c.hydraulicHead[2], -0.375 - (3.45 + 0.1) / 2.0, 1e-9);
  EXPECT_DOUBLE_EQ(c.hydraulicHead[3], -0.6);
  // Layer 4's centre (-0.875) lies below the groundwater head: it takes that head.
  EXPECT_DOUBLE_EQ(c.hydraulicHead[4], -0.6);
  EXPECT_DOUBLE_EQ(c.hydraulicHead[5], -0.6);
  // The deepest layer is not computed here.
  EXPECT_EQ(c.hydraulicHead[6], 0.0);

  // A later iteration keeps the start suctions.
  c.thetaStart[1] = t.thetaAt(3.45);
  updateHydraulicHeads(t.p, t.cell, c, 1);
  EXPECT_NEAR(c.suctionStart[1], 0.1, 1e-9);
  // The table outside its layer: layer 3 is an ordinary layer.
  t.cell.groundwaterDistance = -0.3;
  updateHydraulicHeads(t.p, t.cell, c, 1);
  EXPECT_NEAR(c.hydraulicHead[3], -0.625 - 0.1, 1e-9);
  EXPECT_NEAR(c.hydraulicHead[4], -0.625 - 0.1, 1e-9);  // the head of layer 3
}

TEST(InterfaceConductivity, RatioLimitMaximumHarmonicMeanClayAndBelowTheTable) {
  TestColumn t(4);
  SoilColumn& c = t.column;
  c.thetaStart[1] = c.thetaIterate[1] = t.thetaAt(0.1);
  c.thetaStart[2] = c.thetaIterate[2] = t.thetaAt(3.45);
  for (int k = 1; k <= 4; ++k) c.ksat[k] = 1e-5;
  const double k1 = kKrAt0p1 * 1e-5;
  const double k2 = k1 / 10.0;  // raised to the larger / maxratio
  struct Case {
    int gwLayer, clayLayer;
    double expected;  // [m/s]
  };
  const Case cases[] = {
      {4, -9999, k1},                                // above gwLayer - 1: the larger value
      {2, -9999, 2.0 * k1 * k2 / (k1 + k2)},         // harmonic mean of equal layers
      {0, -9999, 1e-5},                              // below the groundwater layer: ksat
      {4, 2, kKrAt3p45 * 3e-7},                      // clay layer below the interface
  };
  t.p.kSatClay = 3e-7;
  for (const Case& k : cases) {
    t.cell.gwLayer = k.gwLayer;
    t.cell.clayLayer = k.clayLayer;
    EXPECT_NEAR(interfaceConductivity(t.p, t.cell, c, 1), k.expected, k.expected * 1e-5)
        << "gwLayer " << k.gwLayer << " clay " << k.clayLayer;
  }
  // A dry layer is raised like any other to the larger / maxratio.
  t.cell.clayLayer = -9999;
  t.cell.gwLayer = 2;
  c.thetaStart[2] = c.thetaIterate[2] = 0.05;  // relative conductivity 0
  EXPECT_NEAR(interfaceConductivity(t.p, t.cell, c, 1), 2.0 * k1 * k2 / (k1 + k2), k1 * 1e-5);
}

TEST(LayerFluxes, PermafrostLimitsInputAndDownwardFluxOnly) {
  TestColumn t(4);
  SoilColumn& c = t.column;
  t.cell.gwLayer = 4;
  t.p.reducedKsatPermafrost = 1e-8;
  t.cell.permafrostThawDepth = 0.1;  // shallower than layer 1's lower boundary
  c.waterInput = 1e-6;
  prepareSaturatedConductivity(t.p, t.cell, c);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(c.ksat[k], 1e-8);
  EXPECT_EQ(c.waterInput, 1e-8);

  // Thaw depth between layers 2 and 3: only the frozen layers are reduced.
  t.cell.permafrostThawDepth = 0.6;
  c.waterInput = 1e-6;
  prepareSaturatedConductivity(t.p, t.cell, c);
  EXPECT_EQ(c.ksat[2], 1e-5);
  EXPECT_EQ(c.ksat[3], 1e-8);
  EXPECT_EQ(c.waterInput, 1e-6);
}

TEST(LayerFluxes, InterflowNeedsAConductivityDropAndDrainageItsLayer) {
  TestColumn t(4);
  SoilColumn& c = t.column;
  const double dt = 3600.0;
  t.cell.gwLayer = 4;
  t.cell.channelDensity = 0.01;
  t.cell.tangensBeta = 2.0;  // counts as 1
  for (int k = 1; k <= 4; ++k) {
    c.thetaIterate[k] = t.thetaAt(0.1);
    c.hydraulicHead[k] = c.geodeticHead[k];
    c.ksat[k] = 1e-5;
  }
  // Equal ksat: no interflow.
  EXPECT_EQ(lateralOutflow(t.p, t.cell, c, 1, dt), 0.0);
  // A drain in layer 1 still drains it.
  t.cell.drainageGrid = true;
  t.cell.drainageLevel = 1;
  t.cell.drainageDistance = 10.0;
  const double drain = 2.0 * kKrAt0p1 * 1e-5 * 0.25 / 10.0 * 100.0 / 10.0;
  EXPECT_NEAR(lateralOutflow(t.p, t.cell, c, 1, dt), drain, drain * 1e-5);
  EXPECT_NEAR(c.drainageFlow, drain, drain * 1e-5);
  EXPECT_EQ(c.drainageShare, 1.0);
  // Conductivity falling downward: interflow plus drain.
  c.ksat[2] = 1e-6;
  const double interflow = kKrAt0p1 * 1e-5 * 0.25 * 0.01;
  EXPECT_NEAR(lateralOutflow(t.p, t.cell, c, 1, dt), interflow + drain, drain * 1e-5);
  EXPECT_NEAR(c.drainageShare, drain / (interflow + drain), 1e-6);
  // Limited to the water above field capacity.
  c.thetaIterate[1] = t.thetaAt(3.45) + 1e-5;
  EXPECT_LT(lateralOutflow(t.p, t.cell, c, 1, dt), 1e-5 * 0.25 / dt * 1.0001);
  // No interflow at or below the groundwater layer or with the water 3.45 m below.
  c.thetaIterate[1] = t.thetaAt(0.1);
  t.cell.gwLayer = 1;
  EXPECT_EQ(lateralOutflow(t.p, t.cell, c, 1, dt), 0.0);
  t.cell.gwLayer = 4;
  c.hydraulicHead[1] = c.geodeticHead[1] - 3.45;
  EXPECT_EQ(lateralOutflow(t.p, t.cell, c, 1, dt), 0.0);
}

TEST(LimitInterfaceFlux, CutsAnOverfillingFluxAndKeepsTheHeadOrder) {
  TestColumn t(4);
  SoilColumn& c = t.column;
  const double dt = 3600.0;
  // Equal heads: only the saturation rule acts. Layer 2 at 0.39 would take
  // 1e-5 m/s from below for an hour (0.144 m³/m³): cut to the room left.
  c.thetaStart[2] = 0.39;
  c.flux[2] = 1e-5;
  EXPECT_NEAR(limitInterfaceFlux(t.p, c, 2, dt), 0.25 * 0.01 / dt, 1e-18);
  // A flux that fits, heads kept in order: unchanged.
  c.thetaStart[2] = 0.3;
  c.flux[2] = 1e-8;
  EXPECT_EQ(limitInterfaceFlux(t.p, c, 2, dt), 1e-8);

  // Layer 2's head above layer 3's: a large downward flux would drain layer
  // 2 and wet layer 3 until the order reverses; bisection ends with the
  // predicted heads in order within 1 mm.
  c.thetaStart[2] = 0.30;
  c.thetaStart[3] = 0.20;
  c.hydraulicHead[2] = -0.375 - t.soil.getSuctionForTheta(2, 0.30);
  c.hydraulicHead[3] = -0.625 - t.soil.getSuctionForTheta(3, 0.20);
  c.flux[2] = -2e-5;
  c.lateralFlux[2] = 1e-7;
  const double limited = limitInterfaceFlux(t.p, c, 2, dt);
  EXPECT_LT(limited, 0.0);
  EXPECT_GT(limited, -2e-5);
  const double scale = limited / -2e-5;
  EXPECT_NEAR(c.lateralFlux[2], 1e-7 * scale, 1e-20);
  const double theta2 = 0.30 + (limited - c.lateralFlux[2]) * dt / 0.25;
  const double theta3 = 0.20 - limited * dt / 0.25;
  const double h2 = -0.375 - t.soil.getSuctionForTheta(2, theta2);
  const double h3 = -0.625 - t.soil.getSuctionForTheta(3, theta3);
  EXPECT_NEAR(h2, h3, 0.001);
}

// The flux limitation as a plain bisection of up to 51 halvings, every trial
// evaluated: the reference for the limiter, which skips trials whose outcome
// is settled.
double plainBisection(const ColumnParameters& p, SoilColumn& c, int k, double dt) {
  const LayerValues& z = c.geodeticHead;
  const double dzk = z[k - 1] - z[k];
  const double dzk1 = z[k] - z[k + 1];
  const double above = c.flux[k - 1];
  const double below = c.flux[k + 1] - c.lateralFlux[k + 1];
  double flux = c.flux[k];
  const double lateral = c.lateralFlux[k];
  auto thetaK = [&](double q, double lat) { return c.thetaStart[k] + (q - lat - above) * dt / dzk; };
  auto thetaK1 = [&](double q) { return c.thetaStart[k + 1] + (below - q) * dt / dzk1; };
  const double thetaSat = p.tableThetaSat(k);
  if (thetaK(flux, lateral) > thetaSat && flux > 0.0) {
    const double share = std::fabs(dzk * (thetaSat - c.thetaStart[k]) / dt) / flux;
    flux = share < 1.0 ? share * flux : 0.0;
  }
  auto headK = [&](double q, double lat) {
    return (z[k - 1] + z[k]) / 2.0 - p.suction(k, thetaK(q, lat));
  };
  auto headK1 = [&](double q) { return (z[k] + z[k + 1]) / 2.0 - p.suction(k + 1, thetaK1(q)); };
  auto reverses = [&](double hk, double hk1) {
    const double h = c.hydraulicHead[k];
    const double h1 = c.hydraulicHead[k + 1];
    return (h > h1 && hk1 > hk + 0.001) || (h < h1 && hk1 < hk - 0.001);
  };
  if (!reverses(headK(flux, lateral), headK1(flux))) return flux;
  double factor = 1.0;
  double step = 1.0;
  bool down = true;
  for (int trial = 1; trial <= 51; ++trial) {
    step *= 0.5;
    factor += down ? -step : step;
    c.lateralFlux[k] = factor * lateral;
    const double hk = headK(factor * flux, factor * lateral);
    const double hk1 = headK1(factor * flux);
    if (reverses(hk, hk1)) {
      down = true;
    } else if (std::fabs(hk1 - hk) > 0.001) {
      down = false;
    } else {
      break;
    }
  }
  return factor * flux;
}

// Random interfaces of three soils, fluxes of both signs, lateral outflow
// below and above an upward flux, heads in either order: the limiter gives
// the plain bisection's flux and lateral outflow to the bit, also where the
// head order stays reversed down to the smallest factor.
TEST(LimitInterfaceFlux, GivesThePlainBisectionsBits) {
  const VanGenuchtenSoil soils[] = {{1.0, 2.0, 0.4, 0.05, 1e-5},
                                    {3.6, 1.56, 0.43, 0.078, 2.89e-6},
                                    {0.8, 1.09, 0.38, 0.068, 5.6e-7}};
  std::mt19937 random(3);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int cutToSmallest = 0;
  int endedInside = 0;
  for (const VanGenuchtenSoil& v : soils) {
    TestColumn t(4, 0.1, 0.3, v);
    SoilColumn& c = t.column;
    for (int i = 0; i < 4000; ++i) {
      const double dt = unit(random) < 0.5 ? 3600.0 : 86400.0;
      for (int k = 1; k <= 3; ++k) {
        c.thetaStart[k] = v.thetaRes + (v.thetaSat - v.thetaRes) * unit(random);
        c.hydraulicHead[k] = c.geodeticHead[k] - 3.0 * unit(random);
      }
      const double size = std::pow(10.0, -9.0 + 4.0 * unit(random));  // [m/s]
      c.flux[1] = size * (unit(random) - 0.5);
      c.flux[2] = size * (2.0 * unit(random) - 1.0);
      c.flux[3] = size * (unit(random) - 0.5);
      c.lateralFlux[2] = unit(random) < 0.3 ? 0.0 : 2.0 * size * unit(random);
      c.lateralFlux[3] = 0.1 * size * unit(random);
      SoilColumn plain = c;
      const double expected = plainBisection(t.p, plain, 2, dt);
      const double limited = limitInterfaceFlux(t.p, c, 2, dt);
      ASSERT_EQ(limited, expected) << "case " << i;
      ASSERT_EQ(c.lateralFlux[2], plain.lateralFlux[2]) << "case " << i;
      if (expected != c.flux[2] && expected == c.flux[2] / 2251799813685248.0) ++cutToSmallest;
      if (expected != c.flux[2] && std::fabs(expected) > std::fabs(c.flux[2]) * 1e-12) {
        ++endedInside;
      }
    }
  }
  // Both kinds of bisection occurred.
  EXPECT_GT(cutToSmallest, 100);
  EXPECT_GT(endedInside, 100);
}

TEST(IterateWaterContents, BalanceDampingAndNothingToDo) {
  TestColumn t(3);
  SoilColumn& c = t.column;
  const double dt = 1000.0;
  c.flux[0] = -1e-6;  // 1 mm per 1000 s entering layer 1
  c.lateralFlux[1] = 2e-7;
  c.riverInfiltration[2] = 5e-7;
  int averaging = 0;
  const double change = iterateWaterContents(t.p, t.cell, c, 2, dt, averaging);
  EXPECT_NEAR(c.theta[1], 0.3 + (1e-6 - 2e-7) * dt / 0.25, 1e-15);
  EXPECT_NEAR(c.theta[2], 0.3 + 5e-7 * dt / 0.25, 1e-15);
  EXPECT_NEAR(c.thetaIterate[1], (0.3 + c.theta[1]) / 2.0, 1e-15);
  EXPECT_NEAR(change, (1e-6 - 2e-7) * dt / 0.25, 1e-15);
  // From the fourth iteration on a running mean.
  const double before = c.thetaIterate[2];
  iterateWaterContents(t.p, t.cell, c, 5, dt, averaging);
  EXPECT_EQ(averaging, 2);
  EXPECT_NEAR(c.thetaIterate[2], (2.0 * before + c.theta[2]) / 3.0, 1e-15);
  // Limited to 0..1.
  c.flux[0] = -1.0;
  iterateWaterContents(t.p, t.cell, c, 1, dt, averaging);
  EXPECT_EQ(c.theta[1], 1.0);
  // No layer to process.
  t.cell.gwLayer = -5;
  t.cell.minLowestLayer = -5;
  EXPECT_EQ(iterateWaterContents(t.p, t.cell, c, 1, dt, averaging), 0.0);
}

}  // namespace

namespace {

TEST(LayerFluxes, NothingRisesFromTheSoilIntoTheSnowPack) {
  // One snow layer (0) of the same material above three soil layers.
  TestColumn t(3);
  SoilColumn c(3, 1);
  ASSERT_EQ(c.top, -1);
  t.p.snow = &t.soil;
  t.p.nsnow = 1;
  t.cell.gwLayer = 3;
  c.geodeticHead[-1] = 0.25;
  for (int k = 0; k <= 3; ++k) {
    c.geodeticHead[k] = -0.25 * k;
    c.thickness[k] = 0.25;
    c.thetaStart[k] = c.thetaIterate[k] = 0.3;
  }
  c.hydraulicHead[0] = -5.0;  // dry snow above wetter soil: upward gradient
  c.hydraulicHead[1] = -0.2;
  c.hydraulicHead[2] = -0.4;
  c.hydraulicHead[3] = -0.6;
  computeLayerFluxes(t.p, t.cell, c, 600.0);
  EXPECT_EQ(c.flux[0], 0.0);
  EXPECT_LT(c.flux[1], 0.0);  // the soil still drains downward
}

TEST(StorageLimitsHand, DeficitCutsTheDownwardOutflow) {
  // Layer 1 at 0.06 loses 4e-6 m/s downward for 1000 s (0.016 over
  // 0.25 m): 0.044, below theta_res 0.05; the deficit
  // (0.05 - 0.044) 0.25 / 1000 = 1.5e-6 m/s comes off the outflow.
  TestColumn t(2);
  SoilColumn& c = t.column;
  c.thetaStart[1] = 0.06;
  c.flux[1] = -4e-6;
  LayerValues balance(0, 3);
  enforceStorageLimits(t.p, t.cell, c, 10, 1000.0, balance);
  EXPECT_NEAR(c.flux[1], -2.5e-6, 1e-18);
  EXPECT_NEAR(balance[1], 0.05, 1e-15);
}

}  // namespace
