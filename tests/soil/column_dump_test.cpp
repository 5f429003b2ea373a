// The dump checks of a soil column and their repair: the baseflow, water
// contents and soil temperatures at their limits, and the dump file's name.

#include <gtest/gtest.h>

#include "soil/column_dump.h"
#include "soil_column_fixture.h"

namespace {

TEST(ColumnDump, BaseflowBeyondTenEitherWayIsFlaggedAndClamped) {
  struct Case {
    double baseflow;  // [m/s]
    bool flagged;
    double repaired;
  };
  const Case cases[] = {{10.0, false, 10.0}, {-10.0, false, -10.0}, {10.5, true, 10.0},
                        {-10.5, true, -10.0}, {0.0, false, 0.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.baseflow);
    TestColumn t(4);
    const ColumnDumpFlags f = checkColumnForDump(4, t.column, k.baseflow, nullptr, {});
    EXPECT_EQ(f.baseflow, k.flagged);
    EXPECT_EQ(f.any(), k.flagged);
    double baseflow = k.baseflow;
    repairColumnAfterDump(f, 4, t.column, baseflow, nullptr, {});
    EXPECT_EQ(baseflow, k.repaired);
  }
}

// thetaSat + 0.0005 passes, + 0.002 fails; the repair sets every soil layer
// above thetaSat + 0.001 to thetaSat (not only the first) and negative
// water contents to 0.
TEST(ColumnDump, WaterContentsOutsideTheirRangeAreFlaggedAtTheFirstLayerAndAllRepaired) {
  TestColumn t(5);
  SoilColumn& c = t.column;
  const double sat = c.thetaSat[1];
  c.theta[1] = sat + 0.0005;
  ColumnDumpFlags f = checkColumnForDump(5, c, 0.0, nullptr, {});
  EXPECT_FALSE(f.any());

  c.theta[3] = sat + 0.002;
  c.theta[4] = -0.01;
  c.theta[5] = sat + 0.05;
  f = checkColumnForDump(5, c, 0.0, nullptr, {});
  ASSERT_TRUE(f.theta);
  EXPECT_EQ(f.thetaLayer, 3);
  EXPECT_FALSE(f.baseflow);
  double baseflow = 0.0;
  repairColumnAfterDump(f, 5, c, baseflow, nullptr, {});
  EXPECT_EQ(c.theta[1], sat + 0.0005);
  EXPECT_EQ(c.theta[3], sat);
  EXPECT_EQ(c.theta[4], 0.0);
  EXPECT_EQ(c.theta[5], sat);
  EXPECT_EQ(c.theta[2], 0.3);
}

// A soil at 71 degC fails and is set to 70; a layer warmer than its own
// start and both neighbours (saved and current) fails and takes their
// largest value; a smooth profile passes.
TEST(ColumnDump, SoilTemperaturesOutOfRangeOrAboveAllNeighboursAreFlaggedAndRepaired) {
  struct Case {
    const char* name;
    int layer;
    double temperature;  // [degC] current temperature of `layer`
    bool flagged;
    double repaired;
  };
  const Case cases[] = {{"smooth", 3, 3.0005, false, 3.0005},
                        {"above 70", 3, 71.0, true, 70.0},
                        {"below -70", 2, -75.0, true, -70.0},
                        {"above every neighbour", 3, 5.0, true, 4.0},
                        {"first layer below the surface value", 1, -2.0, true, 0.5}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TestColumn t(4);
    HeatColumn saved(4, 0), now(4, 0);
    for (int i = 1; i <= 4; ++i) saved.temperature[i] = now.temperature[i] = i;  // 1..4 degC
    now.temperature[k.layer] = k.temperature;
    ColumnDumpHeat h;
    h.saved = &saved;
    h.upperBoundary = 0.5;
    h.nFactorAir = 0.5;
    const ColumnDumpFlags f = checkColumnForDump(4, t.column, 0.0, &now, h);
    EXPECT_EQ(f.heat, k.flagged);
    if (k.flagged) {
      EXPECT_EQ(f.heatLayer, k.layer);
    }
    double baseflow = 0.0;
    repairColumnAfterDump(f, 4, t.column, baseflow, &now, h);
    EXPECT_EQ(now.temperature[k.layer], k.repaired);
  }
}

// A column of three snow layers (-2 top, 0 next to the soil) over four
// soil layers; an absent snow layer holds -9999.
TEST(ColumnDump, SnowLayersAreCheckedForGapsAndWaterContentsWhateverTheColumnTop) {
  constexpr double kAbsent = -9999.0;
  constexpr int kNone = 99;  // no layer flagged
  struct Case {
    const char* name;
    double theta[3];  // snow layers -2, -1, 0
    int top;
    int gapLayer;
    int thetaLayer;
  };
  const Case cases[] = {
      {"a pack of two bottom layers", {kAbsent, 0.3, 0.4}, -2, kNone, kNone},
      {"no snow", {kAbsent, kAbsent, kAbsent}, 0, kNone, kNone},
      {"water above an absent layer", {0.3, kAbsent, 0.4}, -1, -1, kNone},
      {"absent bottom layer under two", {0.3, 0.2, kAbsent}, 0, 0, kNone},
      {"negative water content above the top", {-0.01, kAbsent, 0.4}, -1, kNone, -2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SoilColumn c(4, 3);
    for (int i = -2; i <= 4; ++i) {
      c.thetaSat[i] = i < 1 ? 0.9 : 0.43;
      c.theta[i] = i < 1 ? k.theta[i + 2] : 0.3;
    }
    c.top = k.top;
    const ColumnDumpFlags f = checkColumnForDump(4, c, 0.0, nullptr, {});
    EXPECT_EQ(f.thetaSnow ? f.thetaSnowLayer : kNone, k.gapLayer);
    EXPECT_EQ(f.theta ? f.thetaLayer : kNone, k.thetaLayer);
    EXPECT_EQ(f.any(), k.gapLayer != kNone || k.thetaLayer != kNone);
  }
}

// Under a snow layer (top = -1) the uppermost computed layer is the snow
// layer 0: it is compared with the upper boundary, and soil layer 1 with
// the snow above it. The repair still compares soil layer 1 with the air.
TEST(ColumnDump, UppermostComputedLayerIsComparedWithTheUpperBoundary) {
  struct Case {
    const char* name;
    double snow;   // [degC] current temperature of snow layer 0
    double soil1;  // [degC] current temperature of soil layer 1
    bool flagged;
    int heatLayer;
  };
  // Saved: snow -5, soil -3, 2, 3, 4 degC; the upper boundary at 6 degC.
  const Case cases[] = {
      {"snow between its start and the surface", 1.0, -3.0, false, 0},
      {"snow as warm as the surface, above the soil", 6.0, 1.0, false, 0},
      {"snow colder than its start, the surface and the soil", -8.0, 1.0, true, 0},
      {"soil colder than the snow above and its own start", -5.0, -6.0, true, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SoilColumn c(4, 2);
    for (int i = -1; i <= 4; ++i) c.thetaSat[i] = c.theta[i] = 0.3;
    c.theta[-1] = -9999.0;
    c.top = -1;
    HeatColumn saved(4, 2), now(4, 2);
    saved.temperature[-1] = now.temperature[-1] = -9999.0;
    saved.temperature[0] = -5.0;
    for (int i = 1; i <= 4; ++i) saved.temperature[i] = now.temperature[i] = i;  // 1..4 degC
    saved.temperature[1] = -3.0;
    now.temperature[0] = k.snow;
    now.temperature[1] = k.soil1;
    ColumnDumpHeat h;
    h.saved = &saved;
    h.upperBoundary = 6.0;
    h.nFactorAir = 6.0;
    const ColumnDumpFlags f = checkColumnForDump(4, c, 0.0, &now, h);
    EXPECT_EQ(f.heat, k.flagged);
    EXPECT_EQ(f.heat ? f.heatLayer : 0, k.heatLayer);
  }
}

TEST(ColumnDump, FileNameListsTheFailedChecksAndTheDate) {
  ColumnDumpFlags f;
  f.baseflow = true;
  EXPECT_EQ(columnDumpName(0, f, 3, 12, 2, 2003, 5, 7, 6),
            "MPI_0_dgw_dump_row_3_col_12_substep_2_2003050706");
  f.theta = true;
  f.thetaLayer = 4;
  f.heat = true;
  f.heatLayer = 1;
  EXPECT_EQ(columnDumpName(1, f, 1, 1, 1, 1999, 12, 31, 23),
            "MPI_1_heat(1)_theta(4)_dgw_dump_row_1_col_1_substep_1_1999123123");
  f.thetaSnow = true;
  f.thetaSnowLayer = -1;
  EXPECT_EQ(columnDumpName(0, f, 2, 3, 4, 2003, 1, 2, 3),
            "MPI_0_heat(1)_theta(4)_dgw_thetasnow(-1)_dump_row_2_col_3_substep_4_2003010203");
}

}  // namespace
