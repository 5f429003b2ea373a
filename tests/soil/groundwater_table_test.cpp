#include <gtest/gtest.h>

#include "soil/column_exchange.h"
#include "soil_column_fixture.h"

namespace {

TEST(LayerMeanBetweenDepths, IntegralMeanAndInvalidRanges) {
  TestColumn t(4);
  LayerValues theta(0, 4);
  theta[1] = 0.1;
  theta[2] = 0.2;
  theta[3] = 0.3;
  theta[4] = 0.4;
  struct Case {
    int mode;
    double upper, lower;  // [m]
    double expected;
  };
  const Case cases[] = {
      {1, 0.1, 0.6, 0.1 * 0.15 + 0.2 * 0.25 + 0.3 * 0.1},            // [m]
      {0, 0.1, 0.6, (0.25 * 0.15 + 0.5 * 0.25 + 0.75 * 0.1) / 0.5},  // relative saturation
      {1, 0.3, 0.4, 0.2 * 0.1},                                      // inside one layer
      {0, 0.3, 0.4, 0.5},
      {1, 0.0, 9999.0, 0.025 + 0.05 + 0.075 + 0.1},                  // to the bottom
      {1, 0.5, 3.0, 0.075 + 0.1},
      {1, 0.2, 0.0, kColumnNodata},
      {1, -0.001, 0.5, kColumnNodata},
      {1, 0.3, 0.3, 1.0},                                            // empty range
  };
  for (const Case& k : cases) {
    EXPECT_NEAR(layerMeanBetweenDepths(t.soil, theta, k.mode, k.upper, k.lower), k.expected,
                1e-8)
        << "mode " << k.mode << ", " << k.upper << " .. " << k.lower;
  }
}

TEST(Pumping, WellDrawsTheDrainableWaterFromTheTableDownWithoutTheLowestLayer) {
  // Four 0.25 m layers of loam: layer 1 at field capacity less a little,
  // the groundwater layer 2 partly filled, layers 3 and 4 saturated.
  TestColumn t(4);
  const double fc = t.thetaAt(3.45);
  const double theta[5] = {0.0, fc - 0.01, 0.3, 0.4, 0.4};
  const double layer2 = 250.0 * (0.3 - fc);  // [mm] drainable water
  const double layer3 = 250.0 * (0.4 - fc);
  // Only the water the layers hold above field capacity, from the
  // groundwater layer down to the last-but-one layer; a layer below field
  // capacity gives nothing.
  EXPECT_NEAR(maxPumpingOfColumn(t.soil, theta, 2), layer2 + layer3, 1e-9);
  EXPECT_NEAR(maxPumpingOfColumn(t.soil, theta, 1), layer2 + layer3, 1e-9);
  EXPECT_NEAR(maxPumpingOfColumn(t.soil, theta, 3), layer3, 1e-9);
  EXPECT_EQ(maxPumpingOfColumn(t.soil, theta, 4), 0.0);

  struct Case {
    double amount;          // [mm] asked
    double pumped, fromLayer2, fromLayer3;  // [mm]
  };
  const Case cases[] = {
      {10.0, 10.0, 10.0, 0.0},                                  // the groundwater layer alone
      {layer2 + 5.0, layer2 + 5.0, layer2, 5.0},                // then the next layer down
      {1000.0, layer2 + layer3, layer2, layer3},                // all the column holds
      {0.0, 0.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    double taken[5] = {-1.0, -1.0, -1.0, -1.0, -1.0};
    EXPECT_NEAR(pumpFromColumn(t.soil, theta, 2, c.amount, taken), c.pumped, 1e-9) << c.amount;
    EXPECT_NEAR(taken[2], c.fromLayer2, 1e-9) << c.amount;
    EXPECT_NEAR(taken[3], c.fromLayer3, 1e-9) << c.amount;
    EXPECT_EQ(taken[1], -1.0);  // above the table: not drawn on
    EXPECT_EQ(taken[4], -1.0);  // the lowest layer: left out
  }
}

// After a well drew from a column its table stands in the deepest layer the
// well drew from, between that layer's bottom at field capacity and its top
// at saturation; never higher than before.
TEST(Pumping, TableFallsWithTheWaterTheWellTook) {
  TestColumn t(4);
  const double fc = t.thetaAt(3.45);
  // The table's place in layer k (upper boundary `top`) for a content θ.
  const auto place = [&](double top, double theta) {
    return top - 0.25 + (theta - fc) * 0.25 / (0.4 - fc);
  };
  const double layer2 = 250.0 * (0.3 - fc);  // [mm] drainable water of layer 2
  struct Case {
    const char* what;
    double amount;        // [mm] pumped
    double oldElevation;  // [m]
    int layer;
    double elevation;     // [m]
  };
  const Case cases[] = {
      {"in the groundwater layer", 10.0, place(-0.25, 0.3), 2, place(-0.25, 0.3 - 0.04)},
      {"through it into the next", layer2 + 5.0, place(-0.25, 0.3), 3, place(-0.5, 0.4 - 0.02)},
      {"a little, below the table's place", 1.0, -0.49, 2, -0.49},
  };
  for (const Case& k : cases) {
    double theta[5] = {0.0, fc - 0.01, 0.3, 0.4, 0.4};
    double taken[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    ASSERT_NEAR(pumpFromColumn(t.soil, theta, 2, k.amount, taken), k.amount, 1e-9) << k.what;
    int drawn = 2;
    for (int j = 1; j <= 4; ++j) {
      theta[j] -= taken[j] / 250.0;
      if (taken[j] > 0.0) drawn = j;
    }
    const TableMove move = tableAfterPumping(t.soil, theta, t.column.geodeticHead.data(), drawn,
                                             2, k.oldElevation);
    EXPECT_EQ(move.newLayer, k.layer) << k.what;
    EXPECT_NEAR(move.newElevation, k.elevation, 1e-12) << k.what;
  }
}

TEST(GroundwaterTableRecharge, TableMovesAndExternalModel) {
  TestColumn t(4);
  SoilColumn& c = t.column;
  const double dt = 3600.0;
  const double mm = dt * 1000.0;
  LayerValues fill(0, 4);
  // Falling inside layer 2 from -0.4 to -0.45 m:
  // (t1 - t0) (θs - (thk θ - (t1 - z2) θs) / (z1 - t1)) = -0.05 (0.4 - 0.275).
  TableMove fall{2, 2, -0.4, -0.45};
  EXPECT_NEAR(groundwaterTableRecharge(t.p, c, fall, dt, mm, fill, 0.0, false), -6.25, 1e-9);
  // Baseflow adds its water of the sub-step.
  EXPECT_NEAR(groundwaterTableRecharge(t.p, c, fall, dt, mm, fill, 1e-7, false), -6.25 + 0.36,
              1e-9);
  // Down into layer 3 with layer 3 drained from 0.35 to 0.3:
  // (z2 - t0)(θs - θ2) - thk (θstart3 - θ3).
  c.thetaStart[3] = 0.35;
  TableMove down{2, 3, -0.45, -0.6};
  EXPECT_NEAR(groundwaterTableRecharge(t.p, c, down, dt, mm, fill, 0.0, false),
              1000.0 * ((-0.5 + 0.45) * 0.1 - 0.25 * 0.05), 1e-9);
  // With an external groundwater model: the flux into the groundwater layer.
  c.flux[2] = -2e-7;
  EXPECT_NEAR(groundwaterTableRecharge(t.p, c, down, dt, mm, fill, 0.0, true), 0.72, 1e-12);
  // With the groundwater-flow coupling the river exchange counts.
  t.p.groundwaterFlowCoupled = true;
  c.riverInfiltrationTotal = 1e-7;
  EXPECT_NEAR(groundwaterTableRecharge(t.p, c, fall, dt, mm, fill, 0.0, false), -6.25 - 0.36,
              1e-9);
}

TEST(ExternalGroundwaterTable, RisingAndFallingTables) {
  const double drainable2 = 0.4 - TestColumn(4).thetaAt(3.45);
  struct Case {
    const char* what;
    int oldLevel;
    double oldDistance;    // [m]
    double table;          // [m] delivered
    double balance;        // [mm]
    int level;
    double distance;       // [m]
    double theta1, theta2;
  };
  const Case cases[] = {
      {"rising in layer 2", 2, -0.4, -0.3, 10.0, 2, -0.3, 0.3, 0.34},
      // Layer 2 saturated (the balance counts the water that takes, its
      // whole free pore space), layer 1 filled below the new table.
      {"rising into layer 1", 2, -0.4, -0.1, 1000.0 * (0.1 * 0.25 + 0.1 * 0.15), 1, -0.1, 0.36,
       0.4},
      // From layer 1 to above the ground: the layer fills to saturation and
      // no further, and the balance is the free pore space it had.
      {"rising above the ground", 1, -0.1, 0.3, 1000.0 * 0.1 * 0.25, 1, 0.3, 0.4, 0.3},
      {"falling in layer 2", 2, -0.4, -0.45, -1000.0 * drainable2 * 0.05, 2, -0.45, 0.3,
       0.3 - drainable2 * 0.05 / 0.25},
      {"below the column", 2, -0.4, -5.0, -1000.0 * drainable2 * (0.1 + 0.5), 4, -1.0, 0.3,
       0.3 - drainable2 * 0.1 / 0.25},
  };
  for (const Case& k : cases) {
    TestColumn t(4);
    LayerValues theta = t.column.theta;
    double table = k.table;
    const ExternalTableResult r = applyExternalTableToColumn(
        t.soil, theta, t.column.geodeticHead, k.oldLevel, k.oldDistance, table);
    EXPECT_NEAR(r.balance, k.balance, 1e-9) << k.what;
    EXPECT_EQ(r.groundwaterLevel, k.level) << k.what;
    EXPECT_NEAR(r.groundwaterDistance, k.distance, 1e-12) << k.what;
    EXPECT_NEAR(theta[1], k.theta1, 1e-12) << k.what;
    EXPECT_NEAR(theta[2], k.theta2, 1e-12) << k.what;
  }
}

}  // namespace
