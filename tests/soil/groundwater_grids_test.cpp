#include <gtest/gtest.h>

#include <vector>

#include "core/memory_handling.h"
#include "soil/groundwater_grids.h"
#include "soil_column_fixture.h"

namespace {

// One row of three cells with the loam of four 0.25 m layers at 0.3, the
// table at -0.4 m in layer 2: cell 1 outside the zones, cell 2 without an
// external value (and in another process's region), cell 3 an ordinary cell.
struct GridFixture {
  GridFixture() {
    TestColumn t(4);
    table = {SoilTypeRecord(), t.soil};
    table[0].code = 1;
    for (OwnedGrid* grid : {&zones, &regions, &soilTypes, &level, &distance, &baseflow,
                            &balance, &external, &pumping}) {
      *grid = OwnedGrid(nullptr, 1, 3);
    }
    theta = OwnedStack(nullptr, 1, 3, 4);
    heads = OwnedStack(nullptr, 1, 3, 4);
    for (int col = 1; col <= 3; ++col) {
      soilTypes[1][col] = 1.0;
      level[1][col] = 2.0;
      distance[1][col] = -0.4;
      baseflow[1][col] = 1e-8;
      external[1][col] = -0.3;
      for (int k = 0; k <= 4; ++k) {
        theta[1][col][k] = 0.3;
        heads[1][col][k] = -0.25 * k;
      }
    }
    zones[1][1] = -9999.0;
    external[1][2] = -9999.0;
    regions[1][2] = 1.0;
    g.firstRow = 1;
    g.lastRow = 1;
    g.ncols = 3;
    g.soilTable = table.data();
    g.zones = zones.get();
    g.regions = regions.get();
    g.soilTypes = soilTypes.get();
    g.groundwaterLevel = level.get();
    g.groundwaterDistance = distance.get();
    g.baseflow = baseflow.get();
    g.balance = balance.get();
    g.externalTable = external.get();
    g.maxPumping = pumping.get();
    g.theta = theta.get();
    g.geodeticHeads = heads.get();
  }
  std::vector<SoilTypeRecord> table;
  OwnedGrid zones, regions, soilTypes, level, distance, baseflow, balance, external, pumping;
  OwnedStack theta, heads;
  GroundwaterGrids g;
};

TEST(GroundwaterGrids, MaxPumpingOnlyForCellsOfTheProcess) {
  GridFixture f;
  computeMaxPumping(f.g);
  EXPECT_EQ(f.pumping[1][1], -9999.0);
  EXPECT_EQ(f.pumping[1][2], -9999.0);
  // Layers 2 and 3 hold 0.3, of which what lies above field capacity.
  EXPECT_NEAR(f.pumping[1][3], 2.0 * 1000.0 * 0.25 * (0.3 - f.table[1].getThetaForSuction(1, 3.45)),
              1e-9);
}

TEST(GroundwaterGrids, ExternalTableTakenOverCellByCell) {
  GridFixture f;
  applyExternalGroundwaterTable(f.g);
  // Outside the zones: no data.
  EXPECT_EQ(f.balance[1][1], -9999.0);
  EXPECT_EQ(f.baseflow[1][1], -9999.0);
  EXPECT_EQ(f.distance[1][1], -9999.0);
  // No external value: nothing moves.
  EXPECT_EQ(f.balance[1][2], 0.0);
  EXPECT_EQ(f.theta[1][2][2], 0.3);
  EXPECT_EQ(f.baseflow[1][2], 1e-8);
  // Rising by 0.1 m inside layer 2: 0.1 of pore space filled over 0.1 m.
  EXPECT_NEAR(f.balance[1][3], 10.0, 1e-9);
  EXPECT_NEAR(f.theta[1][3][2], 0.34, 1e-12);
  EXPECT_EQ(f.level[1][3], 2.0);
  EXPECT_NEAR(f.distance[1][3], -0.3, 1e-12);
  EXPECT_EQ(f.baseflow[1][3], 0.0);
}

TEST(GroundwaterGrids, ExchangeInTransitFromTheOwnAquiferReachesATakenOverCell) {
  // "baseflow" holds the aquifer's exchange of the last step [m/s], already
  // given (negative: into the column) or taken (positive) by the aquifer.
  // A model with its own aquifer hands it on to the column in the next step;
  // without one the cell's baseflow law ends with the take-over.
  struct Case {
    bool ownAquifer;
    double inTransit;  // [m/s]
    double expected;   // [m/s] "baseflow" left for the column
  };
  for (const Case& c : {Case{true, -6.0e-7, -6.0e-7}, Case{true, 2.0e-8, 2.0e-8},
                        Case{false, -6.0e-7, 0.0}}) {
    GridFixture f;
    f.g.ownAquifer = c.ownAquifer;
    f.baseflow[1][3] = c.inTransit;
    applyExternalGroundwaterTable(f.g);
    EXPECT_EQ(f.baseflow[1][3], c.expected) << "own aquifer " << c.ownAquifer;
    // The take-over itself is the same either way.
    EXPECT_NEAR(f.balance[1][3], 10.0, 1e-9);
  }
}

TEST(GroundwaterGrids, StartTableAtTheColumnBottomIsFoundFromItsElevation) {
  // A start table at the bottom of the column is "groundwater_level" 0: the
  // operations take its layer from its elevation, the lowest layer.
  GridFixture f;
  f.level[1][3] = 0.0;
  f.distance[1][3] = -1.0;
  computeMaxPumping(f.g);
  EXPECT_EQ(f.pumping[1][3], 0.0);  // the lowest layer is left to the column
  applyExternalGroundwaterTable(f.g);
  // Rising from -1.0 to -0.3 m: layers 4 and 3 saturated, layer 2 filled
  // below the new table, layer 1 untouched.
  EXPECT_NEAR(f.balance[1][3], 25.0 + 25.0 + 20.0, 1e-9);
  EXPECT_EQ(f.level[1][3], 2.0);
  EXPECT_NEAR(f.theta[1][3][4], 0.4, 1e-12);
  EXPECT_NEAR(f.theta[1][3][3], 0.4, 1e-12);
  EXPECT_NEAR(f.theta[1][3][2], 0.38, 1e-12);
  EXPECT_EQ(f.theta[1][3][1], 0.3);
}

TEST(GroundwaterGrids, WellTakesTheWaterAndItsTracersFromTheCellsColumn) {
  GridFixture f;
  const double fc = f.table[1].getThetaForSuction(1, 3.45);
  f.theta[1][3][3] = 0.4;  // layer 3 saturated below the table
  // Tracer 1 as masses [conc x mm]: 2 in layer 2's water, 5 in layer 3's;
  // tracer 2 evaporating, as concentrations 7 and 11.
  OwnedStack masses(nullptr, 1, 3, 4);
  OwnedStack concentrations(nullptr, 1, 3, 4);
  for (int k = 0; k <= 4; ++k) {
    masses[1][3][k] = 0.0;
    concentrations[1][3][k] = 0.0;
  }
  masses[1][3][2] = 2.0 * 250.0 * 0.3;
  masses[1][3][3] = 5.0 * 250.0 * 0.4;
  concentrations[1][3][2] = 7.0;
  concentrations[1][3][3] = 11.0;
  GroundwaterPump pump(f.g, {PumpedTracer{}, PumpedTracer{masses.get(), false},
                             PumpedTracer{concentrations.get(), true}});
  ASSERT_EQ(pump.tracerCount(), 2);
  const double layer2 = 250.0 * (0.3 - fc);  // [mm] drainable water of the groundwater layer
  const double asked = layer2 + 10.0;
  double pumped[3] = {-1.0, -1.0, -1.0};
  EXPECT_NEAR(pump.pump(1, 3, asked, pumped), asked, 1e-9);
  // The groundwater layer drains to field capacity, layer 3 gives 10 mm.
  EXPECT_NEAR(f.theta[1][3][2], fc, 1e-12);
  EXPECT_NEAR(f.theta[1][3][3], 0.4 - 10.0 / 250.0, 1e-12);
  EXPECT_EQ(f.theta[1][3][1], 0.3);
  EXPECT_EQ(f.theta[1][3][4], 0.3);
  // The table fell into layer 3, to where its water puts it.
  EXPECT_EQ(f.level[1][3], 3.0);
  EXPECT_NEAR(f.distance[1][3], -0.75 + (0.36 - fc) * 0.25 / (0.4 - fc), 1e-12);
  // The water takes its layers' tracer along: the mass leaves the layers
  // and the pumped water carries the mixed concentration.
  const double massOut = 2.0 * layer2 + 5.0 * 10.0;
  EXPECT_NEAR(pumped[1], massOut / asked, 1e-12);
  EXPECT_NEAR(masses[1][3][2] + masses[1][3][3], 2.0 * 75.0 + 5.0 * 100.0 - massOut, 1e-9);
  EXPECT_NEAR(masses[1][3][2] / (250.0 * f.theta[1][3][2]), 2.0, 1e-12);
  EXPECT_NEAR(pumped[2], (7.0 * layer2 + 11.0 * 10.0) / asked, 1e-12);
  EXPECT_EQ(concentrations[1][3][2], 7.0);

  // A column drained to field capacity gives nothing more.
  EXPECT_NEAR(pump.pump(1, 3, 1e6, pumped), 250.0 * (0.4 - 10.0 / 250.0 - fc), 1e-9);
  EXPECT_EQ(pump.pump(1, 3, 5.0, pumped), 0.0);
  EXPECT_EQ(pumped[1], 0.0);
  EXPECT_EQ(pumped[2], 0.0);
}

}  // namespace
