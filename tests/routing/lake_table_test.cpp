// Lakes in the routing: the level-volume table from the elevation model and
// the maximum ponding, its file, the checks of the lake cells, and the
// exchange between the lake's level and the ponding of its cells.
#include "routing/lake_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lake_grids.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"
#include "support/zone_grids.h"

namespace {

using halvo_test::contains;
using halvo_test::gridOfCells;
using halvo_test::thrownCode;

using halvo_test::N;

// One row of cells of 10 m; zone codes 1 and 2 are the routing subbasins
// at positions 1 and 2. Lake code 7, one tracer.
class LakeTableTest : public ::testing::Test {
 protected:
  LakeTableTest() : cwd(dir.path()) {}

  void setCells(const std::vector<double>& elevation, const std::vector<double>& maxPonding,
                std::vector<double> zones = {}, std::vector<double> codes = {}) {
    const int n = static_cast<int>(elevation.size());
    if (zones.empty()) zones.assign(elevation.size(), 1.0);
    if (codes.empty()) codes.assign(elevation.size(), 7.0);
    dem = gridOfCells(1, n, elevation);
    maxPond = gridOfCells(1, n, maxPonding);
    zoneGrid = gridOfCells(1, n, zones);
    codeGrid = gridOfCells(1, n, codes);
    pond = gridOfCells(1, n, std::vector<double>(elevation.size(), 0.0));
    tracer = gridOfCells(1, n, std::vector<double>(elevation.size(), 0.0));
    grids = oneRowLakeGrids(n, codeGrid.get(), maxPond.get(), pond.get(), zoneGrid.get(),
                            dem.get(), tracer.get(), zoneIndex.data(), 2);
  }
  LakeSurface lake(int routingCode = 1, bool on = true) {
    return LakeSurface(diagnostics.get(), grids, 7, routingCode, 1, on);
  }

  halvo_test::TempDir dir;
  halvo_test::WorkingDirectory cwd;
  halvo_test::CapturedDiagnostics diagnostics;
  std::vector<int> zoneIndex{0, 1, 2};
  OwnedGrid dem, maxPond, zoneGrid, codeGrid, pond, tracer;
  LakeGrids grids;
};

TEST_F(LakeTableTest, TableLevelsFollowTheLakeDepth) {
  struct Case {
    double depth;  // [m]
    int count;
    int fine, middle, coarse;  // levels 0.01, 0.02 and 0.05 m apart
  };
  const Case cases[] = {
      {2.345, 235, 234, 0, 0}, {20.0, 1021, 400, 500, 120}, {10.0, 701, 400, 300, 0},
      {0.005, 2, 1, 0, 0},  // shallower than one step: one level above the bottom
  };
  for (const Case& c : cases) {
    // The deepest cell sets the depth; a second, shallower cell shares the surface.
    setCells({100.0, 101.0}, {c.depth * 1000.0, (c.depth - 1.0) * 1000.0});
    if (c.depth < 1.0) setCells({100.0}, {c.depth * 1000.0});
    LakeSurface l = lake();
    l.buildLakeTable();
    const LakeLevelTable& t = l.table();
    ASSERT_EQ(t.count, c.count) << c.depth;
    const double top = 100.0 + c.depth;
    EXPECT_DOUBLE_EQ(t.levels[0], top);
    EXPECT_NEAR(t.levels[static_cast<std::size_t>(c.fine - 1)], top - 0.01 * (c.fine - 1), 1e-9);
    if (c.middle > 0) {
      EXPECT_NEAR(t.levels[static_cast<std::size_t>(c.fine)], top - 4.0, 1e-9);
    }
    if (c.coarse > 0) {
      EXPECT_NEAR(t.levels[static_cast<std::size_t>(c.fine + c.middle)], top - 14.0, 1e-9);
    }
    EXPECT_EQ(t.levels.back(), 100.0);
    EXPECT_EQ(t.volumes.back(), 0.0);
  }
}

TEST_F(LakeTableTest, VolumeBelowALevelIsTheWaterAboveTheLowerCells) {
  // Surfaces all at 102 m; below 101 m lie 1.5, 1.0 and 0.5 m of water on
  // three cells of 100 m²: 300 m³; the cell at 101.2 m stays dry.
  setCells({99.5, 100.0, 100.5, 101.2}, {2500.0, 2000.0, 1500.0, 800.0});
  LakeSurface l = lake();
  l.buildLakeTable();
  EXPECT_NEAR(l.volumeFromLevel(101.0), 300.0, 1e-6);
  EXPECT_NEAR(l.levelFromVolume(300.0), 101.0, 1e-9);
  // Beyond the top the first segment goes on.
  EXPECT_NEAR(l.volumeFromLevel(102.5), 4 * 100.0 * (102.5 - 100.3), 1e-6);

  const std::string file = halvo_test::readTextFile(dir.file("W_V_Table_07.dat"));
  EXPECT_EQ(file.rfind("waterlevel-volume-table lake 7\nLevel[m a.s.l.]\tVolume[m^3]\n102\t", 0),
            0u)
      << file;
  EXPECT_TRUE(contains(file, "\n99.5\t0\n"));
  EXPECT_EQ(halvo_test::countOf(file, "\n"), 2 + l.table().count);
}

TEST_F(LakeTableTest, LakeBelowSeaLevelHasItsOwnSurface) {
  setCells({-5.0, -4.0}, {3000.0, 2000.0});
  LakeSurface l = lake();
  l.buildLakeTable();
  EXPECT_DOUBLE_EQ(l.table().levels[0], -2.0);
  EXPECT_EQ(l.table().count, 301);
  EXPECT_NEAR(l.volumeFromLevel(-3.0), 100.0 * 2.0 + 100.0 * 1.0, 1e-6);
}

TEST_F(LakeTableTest, FlatLakeConvertsWithoutDividingByZero) {
  setCells({100.0, 100.0}, {0.0, 0.0});
  LakeSurface l = lake();
  l.buildLakeTable();
  EXPECT_EQ(l.table().count, 2);
  EXPECT_EQ(l.levelFromVolume(50.0), 100.0);
  EXPECT_EQ(l.volumeFromLevel(100.5), 0.0);
  EXPECT_EQ(l.distributeLevelToCells(50.0, {50.0, 0.0}), 0);
}

TEST_F(LakeTableTest, BadLakeCellsStopTheSetUp) {
  struct Case {
    const char* what;
    std::vector<double> elevation, maxPonding, zones, codes;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"surfaces differ by more than 1 cm", {100.0, 100.0}, {1000.0, 1020.0}, {}, {}, 213,
       "Value at row 1, col 2 is 100"},
      {"lake across two subbasins", {100.0, 100.0}, {1000.0, 1000.0}, {1.0, 2.0}, {}, 224,
       " Lake 7 must be located completely within subbasin 1."},
      {"lake without cells", {100.0, 100.0}, {1000.0, 1000.0}, {}, {3.0, 3.0}, 224,
       " Lake 7 has no cells"},
      // The no-data value used to be taken for a ponding depth.
      {"lake cell without a maximum ponding", {100.0, 100.0}, {1000.0, N}, {}, {}, 22,
       "grid max_ponding.asc (max_ponding_storage) holds no value (-9999) in row 1, col 2, a "
       "cell of lake 7 (the lake grid lakes.asc holds 7 there)"},
  };
  for (const Case& c : cases) {
    setCells(c.elevation, c.maxPonding, c.zones, c.codes);
    grids.maxPondingFile = "max_ponding.asc";
    grids.lakeCodesFile = "lakes.asc";
    LakeSurface l = lake();
    EXPECT_EQ(thrownCode([&] { l.buildLakeTable(); }), c.code) << c.what;
    EXPECT_TRUE(contains(diagnostics.text(), c.message)) << c.what << diagnostics.text();
  }
  // Cells outside the model area take no part in the checks.
  setCells({100.0, 50.0}, {1000.0, 0.0}, {1.0, N});
  LakeSurface outside = lake();
  outside.buildLakeTable();
  EXPECT_EQ(outside.table().levels.back(), 100.0);
}

TEST_F(LakeTableTest, UnwritableTableFileStopsWith225) {
  setCells({100.0}, {1000.0});
  LakeSurface l = lake();
  EXPECT_EQ(thrownCode([&] { l.buildLakeTable(dir.file("missing/")); }), 225);
}

TEST_F(LakeTableTest, LevelSpreadOverTheCellsKeepsTheLakesWater) {
  // Surfaces at 102 m, the last cell in the last column.
  setCells({99.5, 100.0, 100.5, 101.2}, {2500.0, 2000.0, 1500.0, 800.0});
  LakeSurface l = lake();
  l.buildLakeTable();
  // 150 m³ stand 1.0 and 0.5 m deep on the two lowest cells: level 100.5 m.
  const int wet = l.distributeLevelToCells(150.0, {150.0, 4.0});
  EXPECT_EQ(wet, l.waterLevel > 100.5 ? 3 : 2);  // a cell exactly at the level is dry
  EXPECT_NEAR(l.waterLevel, 100.5, 1e-9);
  EXPECT_NEAR(pond.get()[1][1], 1000.0, 1e-6);
  EXPECT_NEAR(pond.get()[1][3], 0.0, 1e-6);
  EXPECT_EQ(pond.get()[1][4], 0.0);
  EXPECT_EQ(tracer.get()[1][1], 4.0);
  EXPECT_EQ(tracer.get()[1][4], 0.0);

  std::vector<double> sums;
  EXPECT_GE(l.sumLakeStorage(sums), 2.0);
  EXPECT_NEAR(sums[0], 150.0, 1e-6);
  EXPECT_DOUBLE_EQ(sums[1], 4.0);
  std::vector<double> state(2, -1.0);
  l.sumLakeVolume(state);
  EXPECT_EQ(state, sums);

  // Level 101.5 m wets all four cells.
  const double higher = l.volumeFromLevel(101.5);
  EXPECT_EQ(l.distributeLevelToCells(higher, {higher, 0.0}), 4);
  EXPECT_NEAR(pond.get()[1][4], 300.0, 1e-6);
}

TEST_F(LakeTableTest, LakesSwitchedOffDoNothing) {
  setCells({100.0}, {1000.0});
  LakeSurface l = lake(1, false);
  l.buildLakeTable();
  EXPECT_EQ(l.table().count, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("W_V_Table_07.dat")));
  EXPECT_EQ(l.levelFromVolume(10.0), 0.0);
  EXPECT_EQ(l.volumeFromLevel(100.0), 0.0);
  std::vector<double> sums;
  EXPECT_EQ(l.sumLakeStorage(sums), 0.0);
  EXPECT_EQ(l.distributeLevelToCells(10.0, {10.0, 0.0}), 0);
}

}  // namespace
