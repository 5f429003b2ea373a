// The vegetation parameter grids cell by cell: the clamps of the daily
// evaluation, the mask of internal parameters, the moving mean temperature,
// the vegetation-period count; the dynamic phenology's forcing, chilling and
// dryness terms, stage start, forcing-driven fixpoints and leaf fall; the
// root-zone store of the TOPMODEL form.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/memory_handling.h"
#include "landuse_entry_fixture.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"
#include "tables/vegetation_grids.h"

namespace {

using halvo_test::thrownCode;

using halvo_test::kGridNodata;

using landuse_test::entryOf;
using landuse_test::row;

// One row of `cols` model cells at 400 m, one land-use layer, every grid
// allocated; cell c takes land use `codes[c - 1]` (nodata: none).
class OneRowBasin {
 public:
  OneRowBasin(std::vector<LanduseRecord> entries, const std::vector<double>& codes)
      : table_(std::move(entries)) {
    const int cols = static_cast<int>(codes.size());
    const auto grid = [&](double value) {
      grids_.emplace_back(nullptr, 1, cols);
      grids_.back().fill(value);
      return grids_.back().get();
    };
    g.firstRow = 1;
    g.lastRow = 1;
    g.ncols = cols;
    g.nodata = kGridNodata;
    g.zone = grid(1.0);
    g.elevation = grid(400.0);
    g.table = table_.data();
    g.tableCount = static_cast<int>(table_.size()) - 1;
    g.layers.resize(2);
    VegetationLayer& layer = g.layers[1];
    layer.landuse = grid(0.0);
    for (int c = 1; c <= cols; ++c) layer.landuse[1][c] = codes[static_cast<std::size_t>(c - 1)];
    for (GridMatrix* p : {&layer.rootDepth, &layer.vegetationCoverage, &layer.leafAreaIndex,
                          &layer.canopyResistance, &layer.interceptionResistance,
                          &layer.roughnessLength, &layer.vegetationStart, &layer.vegetationStop,
                          &layer.vegetationDuration, &layer.forcingSum, &layer.chillingSum,
                          &layer.requiredForcing}) {
      *p = grid(0.0);
    }
    layer.stageStart = grid(-1.0);
    g.albedo = grid(0.0);
    g.evaporationResistance = grid(0.0);
    g.temperature = grid(0.0);
    g.dailyMeanTemperature = grid(0.0);
    g.movingMeanTemperature = grid(0.0);
    g.leafFallStart = grid(0.0);
    history_ = OwnedStack(nullptr, 1, cols, kMovingMeanDays);
    g.movingMeanHistory = history_.get();
    int capacity = 0;
    for (const LanduseRecord& e : table_) capacity = std::max(capacity, e.fixpointCount);
    g.maxFixpointCount = capacity;
    fixpoints_ = OwnedStack(nullptr, 1, cols, capacity + 1);
    layer.fixpointDays = fixpoints_.get();
    stage_[1] = layer.stageStart;
    forcing_[1] = layer.forcingSum;
    days_[1] = fixpoints_.get();
    for (LanduseRecord& e : table_) {
      if (e.method < kLanduseDynamicPhenology1) continue;
      g.dynamicPhenology = true;
      e.setCellStageStart(stage_);
      e.setCellForcingSum(forcing_);
      if (e.hasPerCellFixpoints()) {
        g.perCellFixpoints = true;
        e.setCellFixpointDays(days_, capacity);
      }
    }
  }
  VegetationLayer& layer() { return g.layers[1]; }
  LanduseRecord& entry(int k) { return table_[static_cast<std::size_t>(k)]; }

  VegetationGrids g;

 private:
  std::vector<LanduseRecord> table_;
  std::vector<OwnedGrid> grids_;
  OwnedStack history_;
  OwnedStack fixpoints_;
  GridMatrix stage_[2] = {nullptr, nullptr};
  GridMatrix forcing_[2] = {nullptr, nullptr};
  StackMatrix days_[2] = {nullptr, nullptr};
};

TEST(VegetationDailyParameters, ClampsMaskAndEmptyLayers) {
  LanduseRecord wild = entryOf(kLanduseVariableDayCount, {1, 366}, {1.2, 1.2});
  wild.LAI = {-0.5, -0.5, -0.5};
  wild.Z0 = {0.0, 0.0, 0.0};
  wild.RootDepth = {0.001, 0.001, 0.001};
  wild.rs_interception = {-3.0, -3.0, -3.0};
  wild.rsc = {-5.0, -5.0, -5.0};
  LanduseRecord masked = entryOf(kLanduseVariableDayCount, {1, 366}, {2.0, 2.0});
  masked.internalParameterMask = kMaskLeafAreaIndex | kMaskAlbedo;  // LAI and albedo only
  OneRowBasin basin({LanduseRecord(), wild, masked}, {1, 2, kGridNodata});
  basin.layer().vegetationCoverage[1][2] = 0.3;  // kept: its flag is clear

  evaluateDailyParameters(basin.g, nullptr, 10, 6, 2003);
  const VegetationLayer& l = basin.layer();
  // A cover of 1.2 is stored as 1, a negative LAI as 0; root depth at least
  // 1 cm, roughness of 0 becomes 1 cm; the canopy resistance stays as it is.
  EXPECT_EQ(l.vegetationCoverage[1][1], 1.0);
  EXPECT_EQ(l.leafAreaIndex[1][1], 0.0);
  EXPECT_EQ(l.rootDepth[1][1], 0.01);
  EXPECT_EQ(l.roughnessLength[1][1], 0.01);
  EXPECT_EQ(l.interceptionResistance[1][1], 0.0);
  EXPECT_EQ(l.canopyResistance[1][1], -5.0);
  EXPECT_EQ(basin.g.albedo[1][1], 1.2);
  // The mask: LAI and albedo from the table, the cover kept (clamped only).
  EXPECT_EQ(l.leafAreaIndex[1][2], 2.0);
  EXPECT_EQ(basin.g.albedo[1][2], 2.0);
  EXPECT_EQ(l.vegetationCoverage[1][2], 0.3);
  EXPECT_EQ(l.rootDepth[1][2], 0.01);
  // No land use in the layer: nodata.
  for (GridMatrix grid : {l.rootDepth, l.leafAreaIndex, l.vegetationCoverage, l.roughnessLength,
                          l.vegetationStart, basin.g.albedo, basin.g.evaporationResistance}) {
    EXPECT_EQ(grid[1][3], kGridNodata);
  }
}

TEST(VegetationDailyParameters, AFailingCellIsReportedAfterTheLoopWithItsCode) {
  LanduseRecord late = entryOf(kLanduseVariableDayCount, {100, 360}, {1, 2});
  late.AltDep = {0.01, 0.01, 0.01};
  late.code = 4;
  late.internalParameterMask = kMaskRootDepth;  // the root depth names its cell
  OneRowBasin basin({LanduseRecord(), late}, {1, 1, 1});
  basin.g.elevation[1][3] = 1100.0;
  halvo_test::CapturedDiagnostics diag;
  EXPECT_EQ(thrownCode([&] { evaluateDailyParameters(basin.g, diag.get(), 1, 7, 2003); }), 152);
  EXPECT_TRUE(diag.hasEntry(0, "Julian day of 367 for fix point 2"));
  EXPECT_TRUE(diag.hasEntry(0, "Coordinates: i=1, j=3;Layer=1;Altitude=1100m"));
}

TEST(VegetationTemperatures, MovingMeanOverTheDaysSeenAndDurationCount) {
  OneRowBasin basin({LanduseRecord(), entryOf(kLanduseVariableDayCount, {1, 366}, {1, 1})},
                    {1, kGridNodata});
  basin.g.zone[1][2] = kGridNodata;
  for (int day = 1; day <= 9; ++day) {
    basin.g.temperature[1][1] = day;
    accumulateDailyTemperature(basin.g, 720);  // two half-day steps
    accumulateDailyTemperature(basin.g, 720);
    EXPECT_DOUBLE_EQ(basin.g.dailyMeanTemperature[1][1], day);
    advanceMovingMeanTemperature(basin.g);
    resetDailyTemperature(basin.g);
    // Day 1 alone, then up to seven days: the mean of 1..day or day-6..day.
    const double expected = day <= 7 ? (day + 1) / 2.0 : day - 3.0;
    EXPECT_DOUBLE_EQ(basin.g.movingMeanTemperature[1][1], expected) << day;
  }
  // The vegetation period counts steps while it has started and not ended.
  VegetationLayer& l = basin.layer();
  l.vegetationStart[1][1] = 120;
  l.vegetationStop[1][1] = -1;
  for (int step = 0; step < 240; ++step) countVegetationDuration(basin.g);
  EXPECT_EQ(l.vegetationDuration[1][1], 240.0);
  EXPECT_EQ(l.vegetationDuration[1][2], kGridNodata);
  l.vegetationStop[1][1] = 200;
  countVegetationDuration(basin.g);
  EXPECT_EQ(l.vegetationDuration[1][1], 240.0);
}

TEST(PhenologyTerms, ForcingChillingAndDryness) {
  // The forcing sigmoid: half its maximum 18.4 K above the base.
  EXPECT_DOUBLE_EQ(sigmoidForcingRate(23.4, 5.0), 14.2);
  EXPECT_NEAR(sigmoidForcingRate(15.0, 5.0), 4.9561, 5e-5);
  EXPECT_NEAR(sigmoidForcingRate(5.0 + 1e-9, 5.0), 28.4 / (1.0 + std::exp(3.404)), 1e-6);
  EXPECT_EQ(sigmoidForcingRate(5.0, 5.0), 0.0);
  EXPECT_EQ(sigmoidForcingRate(-3.0, 5.0), 0.0);
  struct ChillCase {
    double t, expected;
  };
  for (const ChillCase& c : {ChillCase{2, 1.0}, ChillCase{7, 0.5}, ChillCase{-3.4, 0.0},
                             ChillCase{12, 0.0}, ChillCase{-0.7, 0.5}, ChillCase{20, 0.0}}) {
    EXPECT_NEAR(chillingUnit(c.t, -3.4, 2.0, 12.0), c.expected, 1e-12) << c.t;
  }
  // Dryness from the suction of the root zone: 0 below the dry limit, 1 at
  // the end of the retention axis and no more beyond it.
  EXPECT_EQ(phenologyDryness(50.0, 100.0), 0.0);
  EXPECT_EQ(phenologyDryness(125.0, 100.0), 0.5);
  EXPECT_EQ(phenologyDryness(150.0, 100.0), 1.0);
  EXPECT_EQ(phenologyDryness(1000.0, 100.0), 1.0);
  EXPECT_EQ(phenologyDryness(200.0, 150.0), 1.0);
  EXPECT_EQ(phenologyDryness(kGridNodata, 100.0), 0.0);
}

TEST(DynamicPhenology, StageStartsWhenTheForcingPassesFStarAndDrynessDoublesIt) {
  LanduseRecord forest = entryOf(kLanduseDynamicPhenology1, {1, -1, 40, 280, 320},
                                 {1.5, 1.5, 6, 5.5, 1.5});
  forest.FStar = 40.0;
  forest.DP1_t1_dorm = 32;
  forest.DP1_T_Bf = 0.0;
  forest.JDReset_TStart = 330;
  forest.HReduDry = 100.0;
  LanduseRecord stressed = forest;
  stressed.StressFactorDynPhen = 1.0;
  OneRowBasin basin({LanduseRecord(), forest, stressed}, {1, 2});
  OwnedGrid theta(nullptr, 1, 2);
  theta.fill(150.0);  // dry: the stressed cell's forcing counts double
  basin.g.meanTheta = theta.get();
  for (int day = 1; day <= 200; ++day) {
    basin.g.dailyMeanTemperature[1][1] = 18.4;  // 14.2 forcing units a day
    basin.g.dailyMeanTemperature[1][2] = 18.4;
    updateDynamicPhenology(basin.g, day);
  }
  // Forcing from day 32 on: 14.2, 28.4, 42.6 > 40 on day 34; doubled,
  // 28.4, 56.8 on day 33.
  EXPECT_EQ(basin.layer().stageStart[1][1], 34.0);
  EXPECT_EQ(basin.layer().stageStart[1][2], 33.0);
  EXPECT_DOUBLE_EQ(basin.layer().forcingSum[1][1], 3 * 14.2);
  // The leaf area follows the cell's stage start.
  EXPECT_DOUBLE_EQ(basin.entry(1).getLAIForDay(nullptr, 54, 1, 1, 1, 400.0), 1.5 + 4.5 * 0.5);
  // The reset day starts the next year's count.
  for (int day = 201; day <= 330; ++day) updateDynamicPhenology(basin.g, day);
  EXPECT_EQ(basin.layer().stageStart[1][1], -1.0);
  EXPECT_EQ(basin.layer().forcingSum[1][1], 0.0);
}

TEST(DynamicPhenology, ChillingFixesTheRequiredForcingOfDynamicPhenology2) {
  LanduseRecord e = entryOf(kLanduseDynamicPhenology2, {1, -1, 30, 366}, {1, 1, 2, 1});
  e.DP2_t0_dorm = 300;
  e.DP2_t1_dorm = 60;
  e.DP2_T_Bf = 0.0;
  e.DP2_T_Bc = 2.0;
  e.DP2_Offset_1 = -3.4;
  e.DP2_Offset_2 = 12.0;
  e.DP2_Par_a = 10.0;
  e.DP2_Par_b = 0.02;
  e.JDReset_TStart = 250;
  OneRowBasin basin({LanduseRecord(), e}, {1});
  basin.layer().requiredForcing[1][1] = 1e9;
  for (int day = 1; day <= 59; ++day) {
    basin.g.dailyMeanTemperature[1][1] = day <= 40 ? 2.0 : 7.0;  // 1 and 0.5 chilling units
    updateDynamicPhenology(basin.g, day);
  }
  // Day 59 = DP2_t1_dorm - 1: chilling of days 1..59 (40 + 19 x 0.5) fixes
  // the forcing needed.
  EXPECT_DOUBLE_EQ(basin.layer().chillingSum[1][1], 49.5);
  EXPECT_DOUBLE_EQ(basin.layer().requiredForcing[1][1], 10.0 * std::exp(0.02 * 49.5));
}

TEST(DynamicPhenology, ForcingDrivenFixpointsOfDynamicPhenology3) {
  LanduseRecord e = entryOf(kLanduseDynamicPhenology3, {1, 100, 200, 366}, {1, 2, 3, 1});
  e.ForcingThreshold = {-1, -1, 50, 100, -1};
  e.DP1_T_Bf = 5.0;
  OneRowBasin basin({LanduseRecord(), e}, {1});
  double* q = basin.layer().fixpointDays[1][1];
  basin.g.dailyMeanTemperature[1][1] = 10.0;  // 5 degree-days a day
  updateDynamicPhenology(basin.g, 1);         // day 1 starts the year
  EXPECT_EQ(q[1], 1.0);
  EXPECT_EQ(q[2], -1.0);
  EXPECT_EQ(q[3], -1.0);
  for (int day = 2; day <= 11; ++day) updateDynamicPhenology(basin.g, day);
  // 50 degree-days from day 2 on reach fixpoint 2 on day 11, long before
  // its day 100.
  EXPECT_EQ(q[2], 11.0);
  EXPECT_EQ(q[0], 50.0);
  // Cold from then on: fixpoint 3 is placed on its own day, 200.
  basin.g.dailyMeanTemperature[1][1] = 0.0;
  for (int day = 12; day <= 200; ++day) updateDynamicPhenology(basin.g, day);
  EXPECT_EQ(q[3], 200.0);
  EXPECT_EQ(q[0], 100.0);
}

TEST(DynamicPhenology, LeafFallAfterFiveColdDaysOrOnItsFixpointDay) {
  LanduseRecord e = entryOf(kLanduseDynamicPhenology4, {1, -1, 30, 280, 320},
                            {1, 1, 5, 5, 1});
  e.DP4_t0_dorm = 340;
  e.DP4_t1_dorm = 60;
  e.DP4_T0 = 5.0;
  e.DP4_T1 = 5.0;
  e.DP4_Par_a = 0.0;
  e.DP4_Par_b = 0.0;
  e.DP4_T_xylstop = 8.0;
  e.DP4_t_xs1 = 200;
  e.DP4_SPSLF = 4;
  e.JDReset_TStart = 350;
  OneRowBasin basin({LanduseRecord(), e, e}, {1, 2});
  basin.entry(2).DP4_T_xylstop = -50.0;  // never cold enough: leaf fall on day 280
  double* q = basin.layer().fixpointDays[1][1];
  double* q2 = basin.layer().fixpointDays[1][2];
  for (int i = 1; i <= 5; ++i) q[i] = q2[i] = e.JulDays[static_cast<std::size_t>(i)];
  basin.layer().stageStart[1][1] = 100;
  basin.layer().stageStart[1][2] = 100;
  for (int day = 200; day <= 250; ++day) {
    const double cold = day >= 231 ? 6.0 : 15.0;  // below 8 from day 231
    basin.g.movingMeanTemperature[1][1] = cold;
    basin.g.movingMeanTemperature[1][2] = cold;
    updateDynamicPhenology(basin.g, day);
  }
  // The fifth cold day, 235, starts leaf fall: fixpoint 4 moves there and
  // fixpoint 5 keeps its distance of 40 days.
  EXPECT_EQ(basin.g.leafFallStart[1][1], 235.0);
  EXPECT_EQ(q[4], 235.0);
  EXPECT_EQ(q[5], 275.0);
  EXPECT_EQ(basin.g.leafFallStart[1][2], 0.0);
  for (int day = 251; day <= 280; ++day) updateDynamicPhenology(basin.g, day);
  EXPECT_EQ(basin.g.leafFallStart[1][2], 280.0);
}

// The root-zone store of the TOPMODEL form over one day on which the roots
// go from `before` to `after` [m]: store A [mm], its fill S, the saturated
// share G2, the inactive store G3 [mm] and its fill G4, before and after.
struct RootZoneDay {
  double before, after;
  double A, S, G2, G3, G4;
};
RootZoneDay rootZoneAfterOneDay(const RootZoneDay& start) {
  LanduseRecord roots = entryOf(kLanduseVariableDayCount, {1, 366}, {start.after, start.after});
  OneRowBasin basin({LanduseRecord(), roots}, {1});
  basin.layer().rootDepth[1][1] = start.before;  // yesterday's roots
  std::vector<OwnedGrid> grids;
  for (double value : {start.A, start.S, -1.0, start.G2, start.G3, start.G4}) {
    grids.emplace_back(nullptr, 1, 1);
    grids.back().fill(value);
  }
  const SoilStorageGrids soil{grids[0].get(), grids[1].get(), grids[2].get(),
                              grids[3].get(), grids[4].get(), grids[5].get()};
  evaluateDailyParametersWithRootZone(basin.g, nullptr, 1, 6, 2003, &soil);
  EXPECT_EQ(soil.soilStorageOld[1][1], soil.soilStorage[1][1]);
  return {start.before,           start.after,
          soil.availableSoilMoisture[1][1], soil.soilStorage[1][1],
          soil.saturatedPartition[1][1],    soil.inactiveFieldCapacity[1][1],
          soil.inactiveSoilMoisture[1][1]};
}

TEST(TopmodelRootZone, TheStoreScalesInverselyWithTheRootsAndKeepsItsWater) {
  struct Case {
    const char* what;
    RootZoneDay start, expected;
  };
  const Case cases[] = {
      // A' = 100 x 0.5 / 1.0: the 50 mm given up move to the inactive store
      // with their water, G4 = (200 x 0.4 + 50 x 0.6) / 250.
      {"roots from 0.5 to 1.0 m halve the store",
       {0.5, 1.0, 100.0, 0.6, 0.5, 200.0, 0.4}, {0.5, 1.0, 50.0, 0.6, 0.0, 250.0, 0.44}},
      // Back: the 50 mm gained come from the inactive store at its fill,
      // S = (50 x 0.6 + 50 x 0.44) / 100.
      {"roots from 1.0 to 0.5 m take the store back from the inactive store",
       {1.0, 0.5, 50.0, 0.6, 0.0, 250.0, 0.44}, {1.0, 0.5, 100.0, 0.52, 0.5, 200.0, 0.44}},
      // The store doubles to 200 mm but the inactive store has only 50 mm:
      // the 50 mm beyond hold no water, S = (100 x 0.6 + 50 x 0.4) / 200.
      {"a store larger than store and inactive store together",
       {1.0, 0.5, 100.0, 0.6, 0.5, 50.0, 0.4}, {1.0, 0.5, 200.0, 0.4, 0.75, 0.0, 1.0}},
      {"an empty inactive store", {1.0, 0.5, 100.0, 0.6, 0.5, 0.0, 1.0},
       {1.0, 0.5, 200.0, 0.3, 0.75, 0.0, 1.0}},
      {"roots of the same depth", {0.8, 0.8, 100.0, 0.6, 0.5, 200.0, 0.4},
       {0.8, 0.8, 100.0, 0.6, 0.5, 200.0, 0.4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RootZoneDay r = rootZoneAfterOneDay(c.start);
    EXPECT_NEAR(r.A, c.expected.A, 1e-12);
    EXPECT_NEAR(r.S, c.expected.S, 1e-12);
    EXPECT_NEAR(r.G2, c.expected.G2, 1e-12);
    EXPECT_NEAR(r.G3, c.expected.G3, 1e-12);
    EXPECT_NEAR(r.G4, c.expected.G4, 1e-12);
    // Water of the root zone and the inactive store [mm].
    EXPECT_NEAR(r.A * r.S + r.G3 * r.G4, c.start.A * c.start.S + c.start.G3 * c.start.G4,
                1e-12);
  }
}

}  // namespace
