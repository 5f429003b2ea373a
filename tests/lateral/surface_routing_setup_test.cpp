// Set-up of surface routing: the sub-step limits, the errors of the section
// and the registry, the flow-time zones, the flow weights of a flat cell,
// the sub-step rule and the name of a dump file.

#include <gtest/gtest.h>

#include "surface_routing_fixture.h"

namespace surface_routing_test {
namespace {

TEST(SurfaceRoutingSetup, SubstepLimitsBecomeWholeFractionsOfTheStep) {
  struct Case {
    double minIn, maxIn, minOut, maxOut;
    const char* entry;  // expected diagnostics text, or empty
    int level = kLevelInfo;
  };
  const Case cases[] = {
      {25, 1000, 25, 1200, "longest allowed subtimestep changed from 1000 to 1200"},
      {25, 4000, 25, 3600, "longest allowed subtimestep changed from 4000 to 3600"},
      {25, 0, 25, 3600, "longest allowed subtimestep changed from 0 to 3600"},
      {1300, 900, 1800, 900, "shortest allowed subtimestep changed from 1300 to 1800", kLevelWarning},
      {25, 900, 25, 900, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxIn);
    SurfaceBasin basin(3, 3);
    SurfaceSection s;
    s.minSubstep = c.minIn;
    s.maxSubstep = c.maxIn;
    auto model = basin.build(s);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->minSubstep, c.minOut);
    EXPECT_EQ(model->maxSubstep, c.maxOut);
    if (*c.entry != '\0') {
      EXPECT_TRUE(basin.diagnostics.hasEntry(c.level, c.entry)) << basin.diagnostics.text();
    } else {
      EXPECT_EQ(basin.diagnostics.text().find("subtimestep changed"), std::string::npos);
    }
  }
}

TEST(SurfaceRoutingSetup, BadSectionsAndRegistriesStopWithTheirCodes) {
  struct Case {
    const char* what;
    std::function<void(SurfaceBasin&, SurfaceSection&)> change;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"glacier codes", [](SurfaceBasin& b, SurfaceSection&) {
         b.extraGrids.push_back({"GlacierCodes", b.masked(0.0)});
       }, 2, "Surface routing module cannot be used when glacier model is active"},
      {"method 7", [](SurfaceBasin&, SurfaceSection& s) { s.method = 7; }, 10,
       "invalid method (7) read for SurfaceRoutingModel"},
      {"method 0", [](SurfaceBasin&, SurfaceSection& s) { s.method = 0; }, 10, "invalid method (0)"},
      {"zone 1 empty", [](SurfaceBasin& b, SurfaceSection&) {
         b.extraGrids.push_back({"flow_times", b.masked(2.0)});
       }, 61, "the first time zone of subbasin 1 has no cells!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SurfaceBasin basin(3, 3);
    SurfaceSection s;
    c.change(basin, s);
    int error = -1;
    auto model = basin.build(s, error);
    EXPECT_EQ(error, c.code);
    EXPECT_NE(basin.diagnostics.text().find(c.message), std::string::npos)
        << basin.diagnostics.text();
  }
}

TEST(SurfaceRoutingSetup, SwitchedOffOrWithoutTheLastLineIsNoError) {
  SurfaceBasin off(3, 3);
  SurfaceSection s;
  s.flowControl = 0;
  auto model = off.build(s);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->getQg(), nullptr);
  off.step(*model, 1);  // changes nothing, needs nothing

  SurfaceBasin basin(3, 3);
  SurfaceSection noTable;
  noTable.storageTable.clear();
  auto on = basin.build(noTable);
  ASSERT_NE(on, nullptr);
  EXPECT_TRUE(on->surfaceStorage.fileName.empty());
  EXPECT_NE(on->getQg(), nullptr);
}

TEST(SurfaceRoutingSetup, FlowTimeZonesShiftOneZonePerStep) {
  SurfaceBasin basin(3, 3);
  basin.extraGrids.push_back({"flow_times", {1, 1, 1, 2, 2, 2, 3, 3, 3}});
  auto model = basin.build(SurfaceSection{});
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->maxFlowTime[1], 3.0);
  auto& zones = model->directZones[0][1];
  EXPECT_NEAR(zones[1].rel, 1.0 / 3.0, 1e-12);
  EXPECT_EQ(zones[1].RelCellSum, 9.0);  // zones 1 to 3
  EXPECT_EQ(zones[3].RelCellSum, 3.0);
  zones[3].sx = 7.0;
  model->shiftFlowTimeZones();
  EXPECT_EQ(zones[2].sx, 7.0);
  EXPECT_EQ(zones[3].sx, 0.0);
  model->shiftFlowTimeZones();
  EXPECT_EQ(zones[1].sx, 7.0);
}

TEST(SurfaceRoutingPaths, FlatCellHasNoWeightsAndATiltedOneDrainsDownhill) {
  SurfaceBasin basin(3, 3);
  auto flat = basin.build(SurfaceSection{});
  ASSERT_NE(flat, nullptr);
  double g = 0, a = 0;
  int cls = 0;
  flat->computeSlopeAspect(2, 2, g, a, cls);
  flat->computeFlowWeights(2, 2, cls, 0, g, a);
  for (int k = 0; k <= 8; ++k) EXPECT_EQ(flat->weightsStack[2][2][k], 0.0) << k;
  EXPECT_EQ(flat->velocityStack[2][2][0], 0.0);

  struct Case {
    int method;
    std::vector<double> weights;  // levels 1..8
  };
  // Elevation falls towards the east: all water to E, or split with the
  // neighbouring directions where the plan curvature allows it.
  const Case cases[] = {{2, {0, 0, 1, 0, 0, 0, 0, 0}}, {4, {0, 0, 1, 0, 0, 0, 0, 0}}};
  for (const Case& c : cases) {
    SurfaceBasin tilted(3, 3);
    tilted.elevation = {103, 102, 101, 103, 102, 101, 103, 102, 101};
    SurfaceSection s;
    s.method = c.method;
    auto model = tilted.build(s);
    ASSERT_NE(model, nullptr);
    model->computeSlopeAspect(2, 2, g, a, cls);
    EXPECT_EQ(cls, 2);
    EXPECT_EQ(a, 90.0);
    model->computeFlowWeights(2, 2, cls, 0, g, a);
    for (int k = 1; k <= 8; ++k) EXPECT_NEAR(model->weightsStack[2][2][k], c.weights[k - 1], 1e-12);
    EXPECT_EQ(model->velocityStack[2][2][0], 3.0);
  }
}

TEST(SurfaceRoutingPaths, KeptPathsOfMethodsOneAndTwoAreThoseComputedAnew) {
  // Methods 1 and 2 keep the flow paths of the first sub-step; what a kept
  // cell gets in later sub-steps must be what computing it anew gives.
  for (const int method : {1, 2}) {
    SCOPED_TRACE(method);
    SurfaceBasin basin(8, 9);
    bumpy(basin);
    for (int r = 3; r <= 8; ++r) basin.river[basin.at(r, 5)] = 1.0;
    basin.zoneCells[basin.at(1, 1)] = N;
    SurfaceSection s;
    s.method = method;
    auto model = basin.build(s);
    ASSERT_NE(model, nullptr);
    for (int hour = 1; hour <= 2; ++hour) {
      basin.rain(*model, 20.0);
      basin.step(*model, hour);
    }
    ASSERT_GT(model->lastSubstepCount, 1);
    ASSERT_FALSE(model->fixedCellClasses.empty());
    int classes[4] = {0, 0, 0, 0};
    for (int r = 1; r <= 8; ++r) {
      for (int c = 1; c <= 9; ++c) {
        if (!model->isValidCell(r, c)) continue;
        const int keptClass = model->fixedCellClass(r, c);
        double g = 0, a = 0;
        int cls = 0;
        model->computeSlopeAspect(r, c, g, a, cls);
        if (cls != 1) model->reuseFlowPath(r, c, 1);
        const std::vector<double> kept(model->weightsStack[r][c], model->weightsStack[r][c] + 9);
        const double keptDirection = model->velocityStack[r][c][0];
        const double keptSurface = model->velocityStack[r][c][9];
        model->computeFlowWeights(r, c, cls, 1, g, a);
        EXPECT_EQ(keptClass, cls) << r << " " << c;
        ++classes[cls];
        for (int k = 0; k <= 8; ++k) {
          EXPECT_EQ(kept[static_cast<std::size_t>(k)], model->weightsStack[r][c][k])
              << r << " " << c << " level " << k;
        }
        EXPECT_EQ(keptDirection, model->velocityStack[r][c][0]) << r << " " << c;
        EXPECT_EQ(model->velocityGrid[r][c], model->velocityStack[r][c][0]) << r << " " << c;
        EXPECT_EQ(keptSurface, model->velocityStack[r][c][9]) << r << " " << c;
      }
    }
    // River, interior and border cells all took part.
    EXPECT_GT(classes[1], 0);
    EXPECT_GT(classes[2], 0);
    EXPECT_GT(classes[3], 0);
  }
}

TEST(SurfaceRoutingStep, SubstepFollowsTheFastestCellWithinTheLimits) {
  SurfaceBasin basin(3, 3);
  SurfaceSection s;
  s.minSubstep = 10;
  s.maxSubstep = 600;
  auto model = basin.build(s);
  ASSERT_NE(model, nullptr);
  struct Case {
    double stable, dt;
  };
  for (const Case& c : {Case{250, 240}, Case{1e36, 600}, Case{3, 10}, Case{3600, 600}}) {
    EXPECT_EQ(model->chooseSubstep(3600, c.stable), c.dt) << c.stable;
  }
  EXPECT_EQ(3600 / model->chooseSubstep(3600, 250), 15);
}

TEST(SurfaceRoutingStep, RunTakesWholeStepsOfTheChosenLength) {
  SurfaceBasin basin(5, 5);
  for (int r = 1; r <= 5; ++r)
    for (int c = 1; c <= 5; ++c) basin.elevation[basin.at(r, c)] = 100.0 - 2.0 * c;
  basin.river[basin.at(3, 5)] = 1.0;
  auto model = basin.build(SurfaceSection{});
  ASSERT_NE(model, nullptr);
  basin.rain(*model, 20.0);
  basin.step(*model, 1);
  EXPECT_GT(model->currentSubstep, 0.0);
  EXPECT_EQ(model->lastSubstepCount * model->currentSubstep, 3600.0);
}

TEST(SurfaceRoutingDiffusive, DumpFileNameCarriesCellSweepAndDate) {
  SurfaceBasin basin(3, 3);
  SurfaceSection s;
  s.method = 6;
  auto model = basin.build(s);
  ASSERT_NE(model, nullptr);
  model->currentDate.year = 2019;
  model->currentDate.month = 11;
  model->currentDate.day = 5;
  model->currentDate.hour = 6;
  EXPECT_EQ(model->dumpFileName(12, 7, 3), "surfrout_dump_row_12_col_7_iteration_3_2019110506.dmp");
}

}  // namespace
}  // namespace surface_routing_test
