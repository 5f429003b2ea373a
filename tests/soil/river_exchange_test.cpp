#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/drained_column.h"
#include "soil/column_exchange.h"
#include "soil/layer_fluxes.h"
#include "soil_column_fixture.h"

namespace {

// Eight 0.25 m layers at 0.3, river 0.5 m deep (bottom at the lower boundary
// of layer 2), 5 m wide, bed leakage 1e-6 1/s, cells of 100 m; the
// subbasin carries 10 m³/s at 1 m/s.
struct RiverFixture {
  RiverFixture() : t(8) {
    t.p.surfaceWaterInteraction = 2;
    t.p.groundwaterFlowCoupled = true;
    river.depth = 0.5;
    river.width = 5.0;
    river.kolmation = 1e-6;
    river.subbasin = 1;
    river.discharge = 10.0;
    river.velocity = 1.0;
    river.tracerConcentrations = {2.0, 3.0};
    t.cell.gwLayer = 3;
  }
  void exchange(std::vector<double>* tracers = nullptr) {
    computeRiverExchange(t.p, t.cell, t.column, river, dt, tracers);
  }
  // The water of a table at `table` [m] below the ground: the layers below
  // it saturated (theta 0.4), the table's layer filled to it above field
  // capacity, the layers above it at field capacity.
  void columnWithTableAt(double table) {
    SoilColumn& c = t.column;
    for (int j = 1; j <= 8; ++j) {
      const double fc = t.p.fieldCapacity(j);
      const double filled = std::clamp((table - c.geodeticHead[j]) / c.thickness[j], 0.0, 1.0);
      c.theta[j] = c.thetaStart[j] = c.thetaIterate[j] = fc + filled * (0.4 - fc);
      if (c.geodeticHead[j] < table && c.geodeticHead[j - 1] >= table) t.cell.gwLayer = j;
    }
    t.cell.groundwaterDistance = table;
  }
  // A wet column whose table stands in layer 1, 0.4 m above the river
  // bottom, under a river bed of `kolmation` [1/s].
  void wetColumnAboveTheBottom(double kolmation) {
    columnWithTableAt(-0.1);
    river.kolmation = kolmation;
  }
  // The wet column under a valley's river bed (1e-4 1/s) over a day.
  void wetValleyColumnOverADay() {
    wetColumnAboveTheBottom(1e-4);
    dt = 86400.0;
  }
  TestColumn t;
  RiverCell river;
  double dt = 3600.0;  // [s]
};

// The river's exfiltration [m/s] of a step of `dt` [s] that the column as it
// stands gives it (the rate the step starts with).
double stepDrain(RiverFixture& f, const SoilColumn& c, double dt) {
  startRiverStep(f.t.p, f.t.cell, c, f.river, dt);
  return f.t.cell.riverDrain;
}

// The time in which the river drains the column's water above its bottom:
// the drainable pores of the layer holding the river bottom over the bed's
// rate coefficient; infinite where the cell gives its river no water.
TEST(RiverExchange, TheRiversDrainTimeIsTheBottomLayersDrainablePoresOverTheBedsRate) {
  struct Case {
    const char* what;
    double kolmation;  // [1/s]
    int exchange;      // "surfaceWaterInteraction"
    double hours;      // expected, 0: infinite
  };
  RiverFixture f;
  const double pores = tableStorageCoefficient(f.t.column.thetaSat[2], f.t.p.fieldCapacity(2));
  const double rate = 5.0 / 100.0;  // [m/m] river width over cell size
  const Case cases[] = {
      {"the fixture's bed", 1e-6, 2, pores / (rate * 1e-6) / 3600.0},
      {"a bed a hundred times as leaky", 1e-4, 2, pores / (rate * 1e-4) / 3600.0},
      {"the soil gives its river water only", 1e-4, 1, pores / (rate * 1e-4) / 3600.0},
      {"a bed without leakage", 0.0, 2, 0.0},
      {"no exchange with rivers", 1e-4, 0, 0.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    f.river.kolmation = k.kolmation;
    f.t.p.surfaceWaterInteraction = k.exchange;
    const double time = riverDrainTime(f.t.p, f.t.column, f.river);  // [s]
    if (k.hours == 0.0) {
      EXPECT_TRUE(std::isinf(time)) << time;
    } else {
      EXPECT_NEAR(time / 3600.0, k.hours, 1e-9 * k.hours);
    }
  }
}

TEST(RiverExchange, BottomExactlyAtTheTableInfiltrates) {
  RiverFixture f;
  SoilColumn& c = f.t.column;
  f.t.cell.groundwaterDistance = -0.5;  // table at the river bottom
  c.hydraulicHead[2] = -0.5;
  std::vector<double> tracers;
  f.exchange(&tracers);
  // Water level 0.5 m below the surface + 10 m² / 5 m = 1.5 m above the
  // bottom; I = 5 m · 1e-6 1/s · (1.5 - (-0.5)) m · 100 m = 1e-3 m³/s.
  const double expected = 1e-3 / (100.0 * 100.0);  // [m/s]
  EXPECT_NEAR(c.riverInfiltrationTotal, expected, 1e-20);
  EXPECT_EQ(c.riverExfiltrationTotal, 0.0);
  // The river layer (2) has room for all of it.
  EXPECT_NEAR(c.riverInfiltration[2], expected, 1e-20);
  EXPECT_EQ(c.riverInfiltration[1] + c.riverInfiltration[3], 0.0);
  EXPECT_EQ(tracers, f.river.tracerConcentrations);
}

TEST(RiverExchange, TableAboveTheBottomExfiltrates) {
  RiverFixture f;
  SoilColumn& c = f.t.column;
  f.t.cell.gwLayer = 2;
  f.t.cell.groundwaterDistance = -0.4;
  f.exchange();
  // E = 5 · 1e-6 · 0.1 / 100 m/s, less the little the table falls within the
  // hour, all from the river layer (2), which holds far more water above
  // field capacity.
  const double x = 5.0 * 1e-6 / 100.0 * f.dt / (0.4 - f.t.p.fieldCapacity(2));
  const double expected = 5.0 * 1e-6 * 0.1 / 100.0 * -std::expm1(-x) / x;
  EXPECT_EQ(c.riverInfiltrationTotal, 0.0);
  EXPECT_NEAR(c.riverExfiltrationTotal, expected, 1e-22);
  EXPECT_NEAR(c.riverExfiltration[2], expected, 1e-22);

  // Layers at field capacity give nothing: the total follows the layers.
  for (int k = 1; k <= 8; ++k) c.thetaStart[k] = c.thetaIterate[k] = f.t.thetaAt(3.45);
  f.exchange();
  EXPECT_EQ(c.riverExfiltrationTotal, 0.0);
}

// A table 0.4 m above the river bottom in saturated layers gives the river
// what a linear store of the drainable pores S gives over the step at the
// rate C h, C = width · bed leakage / cell size: S h (1 - e^-x), x = C dt / S.
// Where C dt far exceeds S (a valley cell over a day), the rate of the step
// start would take all the water above the river bottom in one step, so that
// the aquifer refills the column the next and the river's baseflow saws.
TEST(RiverExchange, ATableAboveTheBottomRecedesTowardsItWithinTheStep) {
  struct Case {
    const char* what;
    double kolmation;  // [1/s]
    double dt;         // [s]
  };
  const Case cases[] = {
      {"a valley cell over a day", 1e-4, 86400.0},
      {"a tight bed over an hour", 1e-6, 3600.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    RiverFixture f;
    SoilColumn& c = f.t.column;
    f.wetColumnAboveTheBottom(k.kolmation);
    f.dt = k.dt;
    f.exchange();
    const double S = 0.4 - f.t.p.fieldCapacity(1);  // [m3/m3]
    const double C = 5.0 * k.kolmation / 100.0;     // [1/s]
    const double given = S * 0.4 * -std::expm1(-C * k.dt / S);  // [m]
    EXPECT_NEAR(c.riverExfiltrationTotal * k.dt, given, 1e-12 * given);
    double layers = 0.0;  // [m/s]
    for (int j = 1; j <= 8; ++j) layers += c.riverExfiltration[j];
    EXPECT_NEAR(layers, c.riverExfiltrationTotal, 1e-12 * given / k.dt);
    EXPECT_LT(c.riverExfiltrationTotal * k.dt, S * 0.4) << "the table fell to the river bottom";
  }
}

// The river draws the table down from the top: the table's layer gives all
// its water above field capacity before the saturated layers below it give
// any. Were the table's layer to give only the part below the table, the
// layers under it would dry while water stayed above them, and the next
// step would find the table in the dried layer, far below where it was.
TEST(RiverExchange, TheTablesLayerGivesItsDrainableWaterFirst) {
  RiverFixture f;
  SoilColumn& c = f.t.column;
  const double fc = f.t.p.fieldCapacity(1);
  // Table 0.1 m below the ground, 0.15 m above the bottom of layer 1; the
  // layers below saturated; river bottom at the lower boundary of layer 2.
  const double theta1 = fc + (0.4 - fc) * 0.15 / 0.25;
  c.thetaStart[1] = c.thetaIterate[1] = theta1;
  for (int k = 2; k <= 8; ++k) c.thetaStart[k] = c.thetaIterate[k] = 0.4;
  f.t.cell.gwLayer = 1;
  f.t.cell.groundwaterDistance = -0.1;
  f.river.kolmation = 1e-4;  // a valley bed over a day
  f.dt = 86400.0;
  f.exchange();
  const double layer1 = (theta1 - fc) * 0.25;  // [m] all the water above field capacity
  ASSERT_GT(c.riverExfiltrationTotal * f.dt, layer1) << "the river takes more than layer 1 holds";
  EXPECT_NEAR(c.riverExfiltration[1] * f.dt, layer1, 1e-12);
  EXPECT_NEAR((c.riverExfiltration[1] + c.riverExfiltration[2]) * f.dt,
              c.riverExfiltrationTotal * f.dt, 1e-12);
}

// A table in the river's own layer: the layer gives its water above field
// capacity that lies above the river bottom and keeps what fills its
// drainable pores below that bottom; the layers below give nothing. Here the
// roots have taken part of the layer's water since its table was set, so
// that it holds less than the table says and the river takes what is left.
TEST(RiverExchange, TheRiverLayerGivesOnlyTheWaterAboveTheRiverBottom) {
  RiverFixture f;
  SoilColumn& c = f.t.column;
  const double fc = f.t.p.fieldCapacity(2);
  const double pores = 0.4 - fc;  // [m3/m3]
  f.river.depth = 0.4;            // bottom 0.1 m above the lower boundary of layer 2
  // Table 0.3 m below the ground (0.2 m above the bottom of layer 2), the
  // layer's water above field capacity that of a table 0.15 m above it.
  for (int k = 1; k <= 8; ++k) c.thetaStart[k] = c.thetaIterate[k] = k < 2 ? fc : 0.4;
  c.thetaStart[2] = c.thetaIterate[2] = fc + pores * 0.15 / 0.25;
  f.t.cell.gwLayer = 2;
  f.t.cell.groundwaterDistance = -0.3;
  f.river.kolmation = 1e-3;
  f.dt = 86400.0;
  f.exchange();
  const double left = pores * (0.15 - 0.1);  // [m] above the river bottom
  EXPECT_NEAR(c.riverExfiltration[2] * f.dt, left, 1e-12);
  EXPECT_NEAR(c.riverExfiltrationTotal * f.dt, left, 1e-12);
  for (int k : {1, 3, 4}) EXPECT_EQ(c.riverExfiltration[k], 0.0) << "layer " << k;
}

// With the model's own aquifer below, the river takes Cr (h - zb) at the
// mean table of the step over which the aquifer also feeds the column: more
// than the table would give falling alone towards the river bottom. Where
// the aquifer stands so high that its exchange holds at its limit of 1 m of
// head, the column takes that steady inflow, and the river drains the table
// of that step, not of the greater inflow the aquifer's head alone would
// drive (which the aquifer does not give).
TEST(RiverExchange, AnAquiferBelowKeepsTheTableUpWhileTheRiverDrawsIt) {
  struct Case {
    const char* what;
    double aquiferHead;  // [m] above the ground
  };
  const Case cases[] = {
      {"0.2 m above the ground", 0.2},
      {"2.5 m above the ground: its exchange at its limit", 2.5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    RiverFixture f;
    SoilColumn& c = f.t.column;
    f.wetValleyColumnOverADay();
    f.exchange();
    const double alone = c.riverExfiltrationTotal;  // [m/s]
    f.river.aquiferLeakage = 1e-6;
    f.river.aquiferHead = c.geodeticHead[0] + k.aquiferHead;
    f.river.aquiferStorage = 0.05;
    DrainedColumn d;
    d.leakage = 1e-6;
    d.aquiferHead = c.geodeticHead[0] + k.aquiferHead;
    d.aquiferStorage = 0.05;
    d.drain = 5.0 * 1e-4 / 100.0;
    d.drainLevel = c.geodeticHead[0] - 0.5;
    d.storage = 0.4 - f.t.p.fieldCapacity(1);
    d.headLimit = 1.0;
    const DrainedHeads mean = meanDrainedHeads(d, c.geodeticHead[0] - 0.1, f.dt);
    // The aquifer's water rising into the column passes on to the river.
    c.riverTransit = d.leakage * mean.difference;  // [m/s]
    f.exchange();
    EXPECT_NEAR(c.riverExfiltrationTotal, d.drain * (mean.table - d.drainLevel), 1e-15);
    EXPECT_GT(c.riverExfiltrationTotal, alone);
    d.headLimit = 0.0;
    const double unlimited = d.drain * (meanDrainedHeads(d, c.geodeticHead[0] - 0.1, f.dt).table -
                                        d.drainLevel);  // [m/s]
    if (std::fabs(mean.difference) >= 1.0) {
      EXPECT_LT(c.riverExfiltrationTotal, 0.9 * unlimited);
    } else {
      EXPECT_DOUBLE_EQ(c.riverExfiltrationTotal, unlimited);
    }
  }
}

// The aquifer's water in transit to the river (what rises into the column
// and leaves it to the river within the sub-step) is part of the river's
// exfiltration: the layers give only the rest, from the table down.
TEST(RiverExchange, TheLayersGiveWhatTheAquifersWaterInTransitDoesNot) {
  RiverFixture f;
  SoilColumn& c = f.t.column;
  for (int k = 1; k <= 8; ++k) c.thetaStart[k] = c.thetaIterate[k] = 0.4;
  f.t.cell.gwLayer = 1;
  f.t.cell.groundwaterDistance = -0.1;
  f.river.kolmation = 1e-4;
  f.dt = 86400.0;
  const double rate = 5e-7;  // [m/s] the river's exfiltration of the step
  f.t.cell.riverDrain = rate;
  struct Case {
    double transit;   // [m/s]
    double fromLayers;  // [m/s]
  };
  const Case cases[] = {{0.0, rate}, {2e-7, 3e-7}, {rate, 0.0}};
  for (const Case& k : cases) {
    c.riverTransit = k.transit;
    f.exchange();
    EXPECT_DOUBLE_EQ(c.riverExfiltrationTotal, rate) << k.transit;
    double layers = 0.0;  // [m/s]
    for (int j = 1; j <= 8; ++j) layers += c.riverExfiltration[j];
    EXPECT_NEAR(layers, k.fromLayers, 1e-20) << k.transit;
  }
}

// The river's exfiltration of a whole step, computed once at its start:
// from a table above the river bottom, and from a table standing at the
// bottom (where the river left it) as far as the aquifer lifts it within the
// step; none where nothing lifts it, and not at all from a table below the
// bottom or under a lake's pond. A table at the bottom that the river did
// not drain rose with all the aquifer gave it for a day, and the river took
// it all the next: the exfiltration flipped between nothing and the
// aquifer's inflow from day to day.
TEST(RiverExchange, TheStepsExfiltrationFromTheTableAtItsStart) {
  struct Case {
    const char* what;
    double table;        // [m] relative to the surface; the river bottom at -0.5 m
    double aquiferHead;  // [m] relative to the surface (no aquifer below -9)
    double pond;         // [mm] of a lake cell
    int sign;            // of the step's exfiltration (-1: the river does not drain)
  };
  const Case cases[] = {
      {"above the bottom", -0.3, -10.0, 0.0, 1},
      {"at the bottom, the aquifer lifting it", -0.5, 0.2, 0.0, 1},
      {"at the bottom, nothing lifting it", -0.5, -10.0, 0.0, 0},
      {"below the bottom, the aquifer lifting it", -0.6, 0.2, 0.0, -1},
      {"above the bottom under a lake's pond", -0.3, 0.2, 1500.0, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    RiverFixture f;
    SoilColumn& c = f.t.column;
    f.columnWithTableAt(k.table);
    f.river.kolmation = 1e-4;
    f.river.lakeFlag = 1;
    f.river.lakeCell = k.pond > 0.0;
    f.river.pondingStorage = k.pond;
    // The lake stands on the cell: its surface the pond [mm] above the ground.
    f.river.lakeLevelKnown = k.pond > 0.0;
    f.river.lakeLevel = c.geodeticHead[0] + k.pond / 1000.0;
    if (k.aquiferHead > -9.0) {
      f.river.aquiferLeakage = 1e-6;
      f.river.aquiferHead = c.geodeticHead[0] + k.aquiferHead;
      f.river.aquiferStorage = 0.05;
    }
    const double rate = stepDrain(f, c, 86400.0);  // [m/s]
    EXPECT_EQ((rate > 0.0) - (rate < 0.0), k.sign) << rate;
  }
}

// The column between the table and the river bottom drains as a store of
// the free pores the table rose through in its part of its layer (0.02 of
// a nearly saturated layer) and the drainable pores of the layers below it
// down to the bottom, each over its height. A table at the bottom of its
// layer falls through the drainable pores of the layer below: taking the
// free pores of its own layer over the whole height let the river draw a
// tenth of the step's drain from the layer below at once, the table fell a
// few cm, and the next step took the rest.
TEST(RiverExchange, TheTableDrainsThroughThePoresItFallsThrough) {
  struct Case {
    const char* what;
    int layer;           // of the table; the river bottom at the lower boundary of layer 2
    double table;        // [m] relative to the surface
    double freePores;    // [-] of the table's layer above the table (0: not known)
    double inLayer;      // [m] of the table's height above the bottom in its own layer
  };
  const Case cases[] = {
      {"in the river layer", 2, -0.4, 0.02, 0.1},
      {"at the bottom of the layer above", 1, -0.25, 0.02, 0.0},
      {"in the layer above", 1, -0.15, 0.02, 0.1},
      {"free pores not known", 2, -0.4, 0.0, 0.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    RiverFixture f;
    SoilColumn& c = f.t.column;
    for (int j = 1; j <= 8; ++j) c.thetaStart[j] = c.thetaIterate[j] = c.theta[j] = 0.39;
    f.t.cell.gwLayer = k.layer;
    f.t.cell.groundwaterDistance = k.table;
    f.t.cell.tableFreePores = k.freePores;
    f.t.cell.tableFreePoresLayer = k.layer;
    f.river.kolmation = 1e-4;
    const double drainable = 0.4 - f.t.p.fieldCapacity(2);  // [-]
    const double height = k.table + 0.5;                    // [m] above the river bottom
    const double S = (k.freePores * k.inLayer + drainable * (height - k.inLayer)) / height;
    const double C = 5.0 * 1e-4 / 100.0;  // [1/s]
    const double dt = 86400.0;            // [s]
    const double given = S * height * -std::expm1(-C * dt / S);  // [m]
    EXPECT_NEAR(stepDrain(f, c, dt) * dt, given, 1e-9 * given);
  }
}

TEST(RiverExchange, ExfiltrationOnlyEmptyRiverAndTheSubbasinAllowance) {
  struct Case {
    const char* what;
    int surfaceWaterInteraction;
    double discharge;  // [m3/s]
    double drawn;      // [m3/s]
    int substeps;
    double expected;  // [m/s]
  };
  const double full = 1e-3 / 1e4;
  const Case cases[] = {
      {"both ways", 2, 10.0, 0.0, 1, full},
      {"exfiltration only", 1, 10.0, 0.0, 1, 0.0},
      {"no discharge", 2, 0.0, 0.0, 1, 0.0},
      {"allowance drawn", 2, 10.0, 5.0, 2, 0.0},
      {"allowance nearly drawn", 2, 10.0, 5.0 - 4e-4, 2, 4e-4 / 1e4},
      {"drawn beyond the allowance", 2, 10.0, 7.0, 2, 0.0},
  };
  for (const Case& k : cases) {
    RiverFixture f;
    f.t.cell.groundwaterDistance = -0.5;
    f.t.column.hydraulicHead[2] = -0.5;
    f.t.p.surfaceWaterInteraction = k.surfaceWaterInteraction;
    f.river.discharge = k.discharge;
    f.river.drawn = k.drawn;
    f.river.substepCount = k.substeps;
    f.exchange();
    EXPECT_NEAR(f.t.column.riverInfiltrationTotal, k.expected, 1e-18) << k.what;
    double layers = 0.0;
    for (int j = 1; j <= 8; ++j) layers += f.t.column.riverInfiltration[j];
    EXPECT_NEAR(layers, f.t.column.riverInfiltrationTotal, 1e-18) << k.what;
  }
}

// A river cell inside a lake whose water has just left the cell (pond 0):
// the river there stands at the lake's surface, so the column drains down to
// the lake as the lake falls, from the layers above the lake's surface only.
// Drained down to the river bottom below the lake's water, a column the lake
// had kept saturated gave its river all of it in a day (140 mm at the
// example's lake edge) on the first day after the pond reached 0.
TEST(RiverExchange, ALakeCellsColumnDrainsDownToTheLakesSurface) {
  struct Case {
    const char* what;
    bool lakeCell;
    bool levelKnown;
    double level;   // [m] lake surface (ground at 0)
    double height;  // [m] of the table (-0.1) above the level it drains to
  };
  const Case cases[] = {
      {"lake 0.2 m above the river bottom", true, true, -0.3, 0.2},
      {"lake at the bottom of the table's layer", true, true, -0.25, 0.15},
      {"lake just below the table", true, true, -0.1 - 1e-9, 1e-9},
      {"lake above the table (the cell's pond gone)", true, true, -0.05, 0.0},
      {"lake below the river bottom", true, true, -0.8, 0.4},
      {"no surface found for the lake", true, false, -0.3, 0.4},
      {"a cell outside the lake", false, true, -0.3, 0.4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    RiverFixture f;
    SoilColumn& c = f.t.column;
    f.wetValleyColumnOverADay();
    f.river.lakeFlag = 1;
    f.river.lakeCell = k.lakeCell;
    f.river.pondingStorage = 0.0;
    f.river.lakeLevelKnown = k.levelKnown;
    f.river.lakeLevel = k.level;
    f.exchange();
    const double S = 0.4 - f.t.p.fieldCapacity(1);  // [m3/m3]
    const double C = 5.0 * 1e-4 / 100.0;            // [1/s]
    const double given = S * k.height * -std::expm1(-C * f.dt / S);  // [m]
    EXPECT_NEAR(c.riverExfiltrationTotal * f.dt, given, 1e-12);
    double layers = 0.0;  // [m/s]
    for (int j = 1; j <= 8; ++j) layers += c.riverExfiltration[j];
    EXPECT_NEAR(layers * f.dt, given, 1e-12);
    // [m] the lake's surface where it stands above the river bottom (-0.5)
    const double drainTo = k.lakeCell && k.levelKnown ? std::max(k.level, -0.5) : -0.5;
    EXPECT_DOUBLE_EQ(riverDrainLevel(c, f.river), drainTo);
    for (int j = 1; j <= 8; ++j) {
      if (c.geodeticHead[j - 1] <= drainTo) {
        EXPECT_EQ(c.riverExfiltration[j], 0.0) << "layer " << j << " lies below the lake";
      }
    }
    // The step's drain the aquifer sees: none where the table stands below
    // the lake's surface.
    const double step = stepDrain(f, c, f.dt);
    if (k.height > 0.0) {
      EXPECT_NEAR(step * f.dt, given, 1e-12);
    } else {
      EXPECT_LT(step, 0.0);
    }
  }
}

// The river drains the water that stands saturated above its bottom (the
// lake's surface in a lake), wherever the column's table was last put: a
// table rises in a sub-step only within its own layer, so a storm that
// fills the column above it, or a lake's pond that soaks a cell's column
// from above, leaves the table a layer or more below the water. While the
// river took its drain from that table, a valley column filled to the
// surface gave its river nothing for a day and its whole water the next
// (0 then 135 mm), and a lake's edge nothing while the lake fell below its
// ground (0 then 82 to 95 mm). The water stands into the layer above the
// saturated ones as high as a table in that layer stands with its water
// above field capacity: counted from that layer's bottom, a column a hair
// short of saturation at its top gave a lake 0.2 m below its ground
// nothing. Water standing on a river layer that is not full is left to the
// column; a table above the saturated water is the table drained.
TEST(RiverExchange, TheRiverDrainsTheWaterStandingAboveItsBottomWhereverTheTableWasLastPut) {
  struct Case {
    const char* what;
    std::vector<double> theta;  // [m3/m3] layers 1..8 (0.4 saturated)
    int tableLayer;
    double table;      // [m] the table last put, relative to the ground
    double lakeLevel;  // [m] surface of the cell's lake (above 0: no lake)
    double height;     // [m] of the water drained above the level it drains to
    // The layer above the saturated water holds its table, its water above
    // field capacity standing in its drainable pores, on top of `height`.
    bool tableInTheLayerAbove = false;
  };
  const std::vector<double> full(8, 0.4);
  std::vector<double> topLayerWet = full;
  topLayerWet[0] = 0.3;
  std::vector<double> fieldCapacityOnTop = full;
  fieldCapacityOnTop[0] = RiverFixture().t.p.fieldCapacity(1);
  std::vector<double> riverLayerNotFull = full;
  riverLayerNotFull[1] = 0.39;
  const Case cases[] = {
      {"saturated to the ground, the table at the river bottom", full, 3, -0.5, 1.0, 0.5},
      {"saturated up to layer 2, the table at the river bottom", topLayerWet, 3, -0.5, 1.0, 0.25,
       true},
      {"saturated up to layer 2, layer 1 at field capacity", fieldCapacityOnTop, 3, -0.5, 1.0,
       0.25},
      {"a lake 0.3 m below the ground, soaked to the ground, the table below the lake", full, 3,
       -0.6, -0.3, 0.3},
      {"the river layer not full: the table's water", riverLayerNotFull, 3, -0.5, 1.0, 0.0},
      {"the table above the saturated water", topLayerWet, 1, -0.05, 1.0, 0.45},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    RiverFixture f;
    SoilColumn& c = f.t.column;
    for (int j = 1; j <= 8; ++j) {
      c.theta[j] = c.thetaStart[j] = c.thetaIterate[j] = k.theta[static_cast<std::size_t>(j - 1)];
    }
    f.t.cell.gwLayer = k.tableLayer;
    f.t.cell.groundwaterDistance = k.table;
    f.river.kolmation = 1e-4;
    f.dt = 86400.0;
    if (k.lakeLevel <= 0.0) {
      f.river.lakeFlag = 1;
      f.river.lakeCell = true;
      f.river.lakeLevelKnown = true;
      f.river.lakeLevel = k.lakeLevel;
    }
    const double S = 0.4 - f.t.p.fieldCapacity(1);  // [m3/m3]
    const double C = 5.0 * 1e-4 / 100.0;            // [1/s]
    double height = k.height;                       // [m]
    if (k.tableInTheLayerAbove) height += (c.theta[1] - f.t.p.fieldCapacity(1)) / S * 0.25;
    const double given = S * height * -std::expm1(-C * f.dt / S);  // [m]
    const double step = stepDrain(f, c, f.dt);  // [m/s]
    EXPECT_NEAR(std::max(step, 0.0) * f.dt, given, 1e-12);
    // The step's drain, shared out over the layers from the top of the water.
    startRiverStep(f.t.p, f.t.cell, c, f.river, f.dt);
    f.exchange();
    EXPECT_NEAR(c.riverExfiltrationTotal * f.dt, given, 1e-12);
    double layers = 0.0;  // [m/s]
    for (int j = 1; j <= 8; ++j) layers += c.riverExfiltration[j];
    EXPECT_NEAR(layers * f.dt, given, 1e-12);
  }
}

// A bank frozen through: the column saturated with ice and water to the
// ground above a river bottom 0.5 m down, its table last put at the river
// bottom or near the ground. Only liquid water above field capacity reaches
// the river: a frozen bank (its unfrozen share 0.3 leaves the liquid below
// field capacity) gives it nothing, a thawing one (0.8) some of its liquid
// water and no layer more than its liquid water above field capacity, and
// a bank thawed but for a trace what an unfrozen one gives. While the river
// counted ice as water, every bank gave what an unfrozen one gives (a
// frozen valley column 160 mm in a day in mid-frost).
TEST(RiverExchange, AFrozenBankGivesItsRiverOnlyItsLiquidWater) {
  struct Case {
    const char* what;
    double unfrozen;     // [-] share of the bank's water (layers 1 and 2)
    int tableLayer;
    double table;        // [m] the table last put, relative to the ground
    double least, most;  // [mm] the river's water of the day
  };
  const double S = 0.4 - RiverFixture().t.p.fieldCapacity(1);  // [m3/m3]
  const double C = 5.0 * 1e-4 / 100.0;                           // [1/s]
  const double unfrozen = S * 0.5 * -std::expm1(-C * 86400.0 / S) * 1000.0;  // [mm]
  const Case cases[] = {
      {"unfrozen, the table at the river bottom", 1.0, 3, -0.5, unfrozen, unfrozen},
      {"unfrozen, the table near the ground", 1.0, 1, -0.05, unfrozen, unfrozen},
      {"thawed but for a trace", 0.9999, 3, -0.5, 0.99 * unfrozen, unfrozen},
      {"thawed but for a trace, the table near the ground", 0.9999, 1, -0.05, 0.99 * unfrozen,
       unfrozen},
      {"thawing, the table at the river bottom", 0.8, 3, -0.5, 1.0, 0.9 * unfrozen},
      {"thawing, the table near the ground", 0.8, 1, -0.05, 1.0, 0.9 * unfrozen},
      {"frozen, the table at the river bottom", 0.3, 3, -0.5, 0.0, 0.0},
      {"frozen, the table near the ground", 0.3, 1, -0.05, 0.0, 0.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    RiverFixture f;
    SoilColumn& c = f.t.column;
    LayerValues se(0, 9);
    se.fill(1.0);
    se[1] = se[2] = k.unfrozen;
    c.SE = &se;
    for (int j = 1; j <= 8; ++j) c.theta[j] = c.thetaStart[j] = c.thetaIterate[j] = 0.4;
    f.t.p.surfaceWaterInteraction = 1;  // the soil gives its river water, as in a valley
    f.t.cell.gwLayer = k.tableLayer;
    f.t.cell.groundwaterDistance = k.table;
    f.river.kolmation = 1e-4;
    f.dt = 86400.0;
    startRiverStep(f.t.p, f.t.cell, c, f.river, f.dt);
    f.exchange();
    const double given = c.riverExfiltrationTotal * f.dt * 1000.0;  // [mm]
    EXPECT_GE(given, k.least - 1e-9);
    EXPECT_LE(given, k.most + 1e-9);
    double layers = 0.0;  // [mm]
    for (int j = 1; j <= 8; ++j) {
      const double layer = c.riverExfiltration[j] * f.dt * 1000.0;  // [mm]
      const double liquid = std::max(0.0, 0.4 * se[j] - f.t.p.fieldCapacity(j)) * 0.25 * 1000.0;
      EXPECT_LE(layer, liquid + 1e-9) << "layer " << j << " gave of its ice";
      layers += layer;
    }
    EXPECT_NEAR(layers, given, 1e-9) << "the layers give what the river gets";
  }
}

// A bank over a full aquifer, saturated with ice and water from the river
// bottom 0.5 m down up to its table 0.1 m below the ground: the aquifer
// computes its exchange of the step from that table as the river draws it
// down, and the river drains the step from the same table, however much of
// the water is ice, so that what the aquifer gives the column for its river
// reaches it. The layers give only their liquid water, the aquifer's water
// in transit passes on. Drained from the table the liquid water
// held, a frozen bank's river took a fraction of what the aquifer gave for
// it, the rest filled the column to the ground, and the bank swung between
// full and drained from day to day.
TEST(RiverExchange, AFrozenBankOverTheAquiferDrainsTheStepFromTheTableTheAquiferSees) {
  struct Case {
    const char* what;
    double unfrozen;  // [-] share of the water of layers 1 and 2 (the river's layer)
  };
  const Case cases[] = {{"unfrozen", 1.0}, {"thawing", 0.8}, {"frozen", 0.3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    RiverFixture f;
    SoilColumn& c = f.t.column;
    f.wetValleyColumnOverADay();
    LayerValues se(0, 9);
    se.fill(1.0);
    se[1] = se[2] = k.unfrozen;
    c.SE = &se;
    f.river.aquiferLeakage = 1e-6;
    f.river.aquiferHead = c.geodeticHead[0] + 0.3;
    f.river.aquiferStorage = 0.05;
    DrainedColumn d;  // as the aquifer takes the column and its river
    d.leakage = 1e-6;
    d.aquiferHead = f.river.aquiferHead;
    d.aquiferStorage = 0.05;
    d.drain = 5.0 * 1e-4 / 100.0;
    d.drainLevel = c.geodeticHead[0] - 0.5;
    d.storage = 0.4 - f.t.p.fieldCapacity(1);
    d.headLimit = 1.0;
    const DrainedHeads mean = meanDrainedHeads(d, c.geodeticHead[0] - 0.1, f.dt);
    const double drain = d.drain * (mean.table - d.drainLevel);  // [m/s]
    EXPECT_NEAR(stepDrain(f, c, f.dt), drain, 1e-15);
    c.riverTransit = std::min(d.leakage * mean.difference, drain);  // [m/s]
    f.exchange();
    EXPECT_GE(c.riverExfiltrationTotal, c.riverTransit - 1e-15) << "the aquifer's water in transit";
    EXPECT_LE(c.riverExfiltrationTotal, drain + 1e-15);
    if (k.unfrozen == 1.0) {
      EXPECT_NEAR(c.riverExfiltrationTotal, drain, 1e-15);
    }
    for (int j = 1; j <= 8; ++j) {
      const double liquid = std::max(0.0, c.liquidWater(j, c.thetaStart[j]) -
                                              f.t.p.fieldCapacity(j)) * c.thickness[j];  // [m]
      EXPECT_LE(c.riverExfiltration[j] * f.dt, liquid + 1e-12) << "layer " << j << " gave ice";
    }
  }
}

// A lake cell whose table stands between its river bottom and the lake's
// surface lies below the lake: it gives the lake nothing and takes the
// river's water as a column below its river would. Compared with the river
// bottom instead of the lake's surface, such a table neither gave nor took.
TEST(RiverExchange, ALakeCellsTableBelowTheLakeTakesTheRiversWater) {
  RiverFixture f;
  SoilColumn& c = f.t.column;
  f.t.cell.gwLayer = 2;
  f.t.cell.groundwaterDistance = -0.45;  // 5 cm above the river bottom
  c.hydraulicHead[2] = -0.45;
  f.river.lakeFlag = 1;
  f.river.lakeCell = true;
  f.river.lakeLevelKnown = true;
  f.river.lakeLevel = -0.3;
  f.exchange();
  EXPECT_EQ(c.riverExfiltrationTotal, 0.0);
  // Water level 0.5 m below the surface + 10 m² / 5 m = 1.5 m above the
  // bottom; I = 5 m · 1e-6 1/s · (1.5 - (-0.45)) m · 100 m.
  EXPECT_NEAR(c.riverInfiltrationTotal, 5.0 * 1e-6 * 1.95 * 100.0 / 1e4, 1e-20);
}

// A lake's water on a river cell takes the lake's place of the river: the
// lake gives the column its water through the cell's surface, not through
// the river bed under it, from a pond of 1 mm on (the ponding is held in
// mm). The river bed stays open: its drain coefficient, which the aquifer
// takes for its exchange, is the bed's, and the drain level (the lake's
// surface above the ground) keeps the column from giving the lake water.
// A river of no width exchanges nothing.
TEST(RiverExchange, ALakesWaterOnTheCellTakesTheRiversPlace) {
  struct Case {
    const char* what;
    double pond;   // [mm] on a lake cell
    double width;  // [m] of the river
    bool takes;    // river water enters the column
  };
  const Case cases[] = {
      {"a lake cell under 1 mm of the lake's water", 1.0, 5.0, false},
      {"a lake cell under 0.5 mm", 0.5, 5.0, true},
      {"no river width", 0.0, 0.0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    RiverFixture f;
    f.t.cell.groundwaterDistance = -0.5;
    f.t.column.hydraulicHead[2] = -0.5;
    f.t.column.riverInfiltrationTotal = 1.0;  // from an earlier cell
    f.river.lakeFlag = 1;
    f.river.lakeCell = true;
    f.river.pondingStorage = k.pond;
    f.river.lakeLevelKnown = true;
    f.river.lakeLevel = k.pond / 1000.0;
    f.river.width = k.width;
    f.exchange();
    EXPECT_EQ(f.t.column.riverInfiltrationTotal > 0.0, k.takes);
    EXPECT_EQ(f.t.column.riverExfiltrationTotal, 0.0);
    EXPECT_DOUBLE_EQ(riverDrainCoefficient(f.t.p, f.river), k.width * 1e-6 / 100.0);
  }
}

TEST(RiverExchange, LayerFluxesCallItWithTheCoupling) {
  RiverFixture f;
  f.t.cell.groundwaterDistance = -0.5;
  f.t.column.hydraulicHead[2] = -0.5;
  computeLayerFluxes(f.t.p, f.t.cell, f.t.column, f.dt, &f.river);
  EXPECT_GT(f.t.column.riverInfiltrationTotal, 0.0);
  f.t.p.groundwaterFlowCoupled = false;
  f.t.column.riverInfiltrationTotal = 0.0;
  computeLayerFluxes(f.t.p, f.t.cell, f.t.column, f.dt, &f.river);
  EXPECT_EQ(f.t.column.riverInfiltrationTotal, 0.0);
}

}  // namespace
