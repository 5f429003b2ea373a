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
    g.soilTable = &table;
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
  EXPECT_NEAR(f.pumping[1][3], 2.0 * 1000.0 * 0.25 * (0.4 - f.table[1].getThetaForSuction(1, 3.45)),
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

}  // namespace
