// Set-up of surface routing: the sub-step limits, the errors of the section
// and the registry, the flow-time zones and the subbasin storages, the flow
// weights of a flat cell, the sub-step rule and the name of a dump file.

#include <gtest/gtest.h>
#include <omp.h>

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
      {1300, 1800, 1800, 1800, "shortest allowed subtimestep changed from 1300 to 1800", kLevelWarning},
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
      {"a velocity error of 0", [](SurfaceBasin&, SurfaceSection& s) { s.velocityError = 0.0; },
       17,
       "(maximum iteration error [m/s] for velocity in [SurfaceRoutingModel]): the value 0 is "
       "out of range; accepted are values above 0 to 1000 m/s"},
      {"a negative iteration count", [](SurfaceBasin&, SurfaceSection& s) {
         s.velocityIterations = -1;
       }, 17, "(maximum iteration steps for velocity in [SurfaceRoutingModel]): the value -1"},
      {"a concentration factor of 1e30", [](SurfaceBasin&, SurfaceSection& s) {
         s.concentrationFactor = 1e30;
       }, 17, "(Concentration factor [1/1] in [SurfaceRoutingModel]): the value 1e+30 is out of "
              "range; accepted are values from 0 to 100"},
      // The optional surface-storage line is read as every statistics
      // line: its code a whole number.
      {"a surface-storage code beyond the integers", [](SurfaceBasin&, SurfaceSection& s) {
         s.storageTable = "storage.sta -2147483649";
       }, 17, "(statistics of the surface storage): the value -2147483649 is out of range; "
              "accepted are whole numbers from -2147483648 to 2147483647"},
      {"a surface-storage code that is no number", [](SurfaceBasin&, SurfaceSection& s) {
         s.storageTable = "storage.sta abc";
       }, 17, "(statistics of the surface storage): the text found there is \"abc\""},
      {"a surface-storage code of 20x1", [](SurfaceBasin&, SurfaceSection& s) {
         s.storageTable = "storage.sta 20x1";
       }, 17, "(statistics of the surface storage): the value 20x1 is out of range"},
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

// 10 mm of direct flow and 4 mm of interflow enter the subbasin storages in
// the first hour, nothing after. The direct-flow storage (120 min) gives
// 10 (1 - e^-0.5) e^-0.5(n-1) mm in hour n and holds 10 e^-0.5n mm after it;
// the interflow storage (90 min) the same with 4 mm and e^-2/3; the
// subbasin's runoff adds the baseflow.
TEST(SurfaceRoutingStorages, LinearStoragesRecedeByTheirStorageConstants) {
  omp_set_num_threads(1);  // many short loops on a small grid
  SurfaceBasin basin(2, 2);
  basin.river.assign(4, 1.0);  // all direct flow reaches the river at once
  auto model = basin.build(SurfaceSection{});
  ASSERT_NE(model, nullptr);
  std::vector<double> kelsqd = {0.0, 120.0};  // [min] per subbasin
  std::vector<double> kelsqi = {0.0, 90.0};   // [min]
  std::vector<double> baseflow = {0.0, 0.7};  // [mm per step]
  double* baseflowComponents[1] = {baseflow.data()};
  model->linkKelsqd(kelsqd.data());
  model->linkKelsqi(kelsqi.data());
  model->linkQBb(baseflowComponents);
  struct Hour {
    double direct;     // outflow [mm]
    double interflow;  // [mm]
    double heldDirect;
    double heldInterflow;
  };
  const std::vector<Hour> hours = {{3.9346934029, 1.9463315239, 6.0653065971, 2.0536684761},
                                   {2.3865121854, 0.9992799237, 3.6787944117, 1.0543885525},
                                   {1.4474928102, 0.5130474195, 2.2313016015, 0.5413411329},
                                   {0.8779487691, 0.2634073281, 1.3533528324, 0.2779338049}};
  double heldDirect = 0.0;
  double heldInterflow = 0.0;
  for (std::size_t n = 0; n < hours.size(); ++n) {
    SCOPED_TRACE("hour " + std::to_string(n + 1));
    const double rain = n == 0 ? 10.0 : 0.0;
    const double interflow = n == 0 ? 4.0 : 0.0;
    basin.rain(*model, rain);
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 2; ++c) basin.interflow[r][c] = interflow;
    basin.step(*model, static_cast<int>(n) + 1);
    const double direct = model->directOutflow[0][1];
    const double inter = model->interflowOutflow[0][1];
    heldDirect += rain - direct;
    heldInterflow += interflow - inter;
    EXPECT_NEAR(direct, hours[n].direct, 1e-9);
    EXPECT_NEAR(inter, hours[n].interflow, 1e-9);
    EXPECT_NEAR(heldDirect, hours[n].heldDirect, 1e-9);
    EXPECT_NEAR(heldInterflow, hours[n].heldInterflow, 1e-9);
    EXPECT_NEAR(model->Qg[0][1], direct + inter + 0.7, 1e-12);
  }
  omp_set_num_threads(omp_get_num_procs());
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

TEST(SurfaceRoutingPaths, MethodsOneAndThreeSplitTheAspectBetweenThreeDirections) {
  // The middle of 3 x 3 cells stands 10 m above its neighbours. The main
  // direction k of the aspect takes cos(delta), its neighbours
  // |cos(delta) cos(beta)| and |cos(delta) sin(beta)| with delta the
  // aspect's angle from k and beta = 45 - |delta| (the far side of the
  // aspect gets the cosine), all three then divided by their sum; with a
  // convex plan curvature the main direction takes all.
  struct Case {
    const char* what;
    std::vector<int> methods;
    double aspect;     // [deg]
    double curvature;  // plan curvature of the cell
    double southEast;  // elevation of the south-east neighbour [m]
    double headNE;     // water on the north-east neighbour [m]
    std::vector<double> weights;  // N, NE, E, SE, S, SW, W, NW
    int main;
  };
  const Case cases[] = {
      // 1 + cos 25 + sin 25 = 2.328926.
      {"110 degrees: E, NE beyond the aspect, SE", {1, 3}, 110.0, 0.0, 100.0, 0.0,
       {0, 0.389154, 0.429382, 0.181464, 0, 0, 0, 0}, 3},
      {"340 degrees: N, NE beyond the aspect, NW", {1, 3}, 340.0, -1.0, 100.0, 0.0,
       {0.429382, 0.389154, 0, 0, 0, 0, 0, 0.181464}, 1},
      // 1 + sin 22.5 + cos 22.5, each times cos 22.5: 2.130986.
      {"22.5 degrees belongs to NE", {1, 3}, 22.5, 0.0, 100.0, 0.0,
       {0.165911, 0.433546, 0.400544, 0, 0, 0, 0, 0}, 2},
      {"90 degrees: E and both neighbours alike", {1, 3}, 90.0, 0.0, 100.0, 0.0,
       {0, 0.292893, 0.414214, 0.292893, 0, 0, 0, 0}, 3},
      {"convex plan curvature: E alone", {1, 3}, 110.0, 0.5, 100.0, 0.0,
       {0, 0, 1, 0, 0, 0, 0, 0}, 3},
      // cos 25 / (1 + cos 25) to NE.
      {"SE lies higher: its share goes", {1, 3}, 110.0, 0.0, 120.0, 0.0,
       {0, 0.475427, 0.524573, 0, 0, 0, 0, 0}, 3},
      // Method 3 sees the water on NE above the cell: 1 / (1 + sin 25) to E.
      {"water on NE stands higher", {3}, 110.0, 0.0, 100.0, 20.0,
       {0, 0, 0.702931, 0.297069, 0, 0, 0, 0}, 3},
      {"method 1 routes on the ground alone", {1}, 110.0, 0.0, 100.0, 20.0,
       {0, 0.389154, 0.429382, 0.181464, 0, 0, 0, 0}, 3},
  };
  for (const Case& c : cases) {
    for (int method : c.methods) {
      SCOPED_TRACE(std::string(c.what) + ", method " + std::to_string(method));
      SurfaceBasin peak(3, 3);
      peak.elevation[peak.at(2, 2)] = 110.0;
      peak.elevation[peak.at(3, 3)] = c.southEast;
      SurfaceSection s;
      s.method = method;
      auto model = peak.build(s);
      ASSERT_NE(model, nullptr);
      model->planCurvatureGrid[2][2] = c.curvature;
      model->headGrid[1][3] = c.headNE;
      int cls = 2;
      model->computeFlowWeights(2, 2, cls, 0, 1.0, c.aspect);
      for (int k = 1; k <= 8; ++k) {
        EXPECT_NEAR(model->weightsStack[2][2][k], c.weights[static_cast<std::size_t>(k - 1)], 1e-5)
            << k;
      }
      EXPECT_EQ(model->velocityStack[2][2][0], c.main);
      EXPECT_EQ(cls, 2);
    }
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
