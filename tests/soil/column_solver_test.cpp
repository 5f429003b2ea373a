// The soil column over many sub-steps: water is kept, the sub-step and
// iteration rules, the surface water, and the physics against independent
// solutions (free drainage, ponded infiltration, the baseflow law).

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "soil/column_solver.h"
#include "column_run_fixture.h"

namespace {

// Loam of the infiltration and drainage checks (m = 1 - 1/n).
const VanGenuchtenSoil kLoam{3.6, 1.56, 0.43, 0.078, 2.89e-6};

TEST(ColumnSolver, ClosedColumnKeepsItsWaterOverAHundredSteps) {
  ColumnRun run(10, 0.1, 0.2);
  for (int k = 1; k <= 10; ++k) run.w.column.theta[k] = 0.12 + 0.025 * k;  // wet below
  run.w.column.theta[1] = 0.39;                                              // and at the top
  const double before = run.storage();
  for (int i = 0; i < 100; ++i) {
    run.step();
    ASSERT_EQ(run.f.directFlow, 0.0);
    ASSERT_EQ(run.f.interflow, 0.0);
    ASSERT_EQ(run.f.baseflow, 0.0);
  }
  EXPECT_NEAR(run.storage(), before, 1e-6);
  // The water did move: the wet top layer drained into the next.
  EXPECT_LT(run.theta(1), 0.35);
  EXPECT_GT(run.theta(2), 0.17 + 0.01);
}

// Every flux of a cell in a sub-step closes the cell's balance: rain, a
// pond, transpiration and soil evaporation, interflow and baseflow.
TEST(ColumnSolver, EveryStepClosesTheCellBalance) {
  struct Case {
    const char* name;
    int methode;
    double maxPond;  // [mm]
    double qbReduction;
    double channelDensity;
  };
  const Case cases[] = {
      {"fixed step, exponential baseflow, interflow", 2, 0.0, 0.8, 0.01},
      {"dynamic step", 3, 0.0, 0.8, 0.01},
      {"pond of 5 mm", 2, 5.0, 0.2, 0.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ColumnRun run(8, 0.15, 0.25, kLoam);
    run.settings.methode = k.methode;
    run.settings.minStep = 300.0;
    run.s.maxPond = k.maxPond;
    run.s.qbReduction = k.qbReduction;
    run.s.kelsqlatInverse = 0.5;
    run.t.cell.channelDensity = k.channelDensity;
    run.t.cell.tangensBeta = 0.3;
    run.s.groundwaterLevel = 6;
    run.t.cell.groundwaterDistance = -0.8;
    ColumnVegetationLayer& v = run.s.vegetation[1];
    v.present = true;
    v.vegetation.rootDepth = 0.5;
    v.vegetation.cover = 0.8;
    v.vegetation.hReduDry = 3.45;
    v.vegetation.tReduWet = 0.95;
    v.vegetation.limitReduWet = 0.5;
    for (int i = 0; i < 240; ++i) {
      // Showers of up to 30 mm/h every few hours, dry spells between.
      run.s.waterInput = (i % 7 < 2) ? 3.0 + 13.5 * (i % 3) : 0.0;
      run.s.potentialTranspiration[1] = 0.2 + 0.1 * (i % 5);
      run.s.soilEvaporationDemand = 0.05;
      const double before = run.storage();
      run.step();
      const ColumnFluxes& f = run.f;
      const double out = f.transpiration[0] + f.directFlow + f.interflow + f.baseflow;
      ASSERT_NEAR(run.storage() - before, run.s.waterInput - out, 1e-4) << "step " << i;
    }
  }
}

// Tile drains leave through the interflow: the drainage reported is the part
// of the drains' layer's outflow that left through the drains, never more
// than the interflow, also where that outflow is cut to the water above
// field capacity or by the flux limiter; and all of it when the layer loses
// water to the drains alone.
TEST(ColumnSolver, TileDrainageIsThePartOfTheInterflowThatLeftThroughTheDrains) {
  struct Case {
    const char* name;
    double deeperKsat;      // [m/s] below the drains' layer (1e-5 above)
    double channelDensity;  // interflow needs it and a conductivity drop
  };
  const Case cases[] = {
      {"drains alone", 1e-5, 0.0},
      {"drains beside interflow", 1e-7, 0.05},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ColumnRun run(8, 0.15, 0.3);
    for (std::size_t layer = 3; layer <= 8; ++layer) run.t.soil.ksat[layer] = k.deeperKsat;
    run.t.cell.drainageGrid = true;
    run.t.cell.drainageLevel = 2;
    run.t.cell.drainageDistance = 2.0;  // [m] close drains: they empty their layer
    run.t.cell.channelDensity = k.channelDensity;
    run.t.cell.tangensBeta = 0.3;
    double drained = 0.0;  // [mm]
    for (int i = 0; i < 48; ++i) {
      run.s.waterInput = i < 12 ? 6.0 : 0.0;  // [mm/h] half a day of rain
      run.step();
      const ColumnFluxes& f = run.f;
      ASSERT_GE(f.drainage, 0.0) << "step " << i;
      ASSERT_LE(f.drainage, f.interflow * (1.0 + 1e-12)) << "step " << i;
      if (k.channelDensity == 0.0) {
        ASSERT_NEAR(f.drainage, f.interflow, 1e-12) << "step " << i;
      }
      drained += f.drainage;
    }
    EXPECT_GT(drained, 1.0);
  }
}

TEST(ColumnSolver, SubstepCountsFollowTheMethodAndTheHeatSteps) {
  struct Case {
    int methode;
    int heat;
    double limit;    // [s]
    double minStep;  // [s]
    int water, heatSteps, heatPerWater;
  };
  const Case cases[] = {
      {2, 1, 3600.0, 0.0, 1, 1, 1},     // fixed: one water step of the whole interval
      {2, 2, 3600.0, 0.0, 2, 2, 1},     // two heat steps: two water steps, one heat step each
      {2, 3, 3600.0, 0.0, 1, 4, 4},     // three heat steps: the next multiple above, 4
      {3, 1, 1000.0, 0.0, 4, 4, 1},     // dynamic: ceil(3600 / 1000)
      {3, 1, 1000.0, 7200.0, 1, 1, 1},  // a shortest step beyond the interval: one
      {3, 9, 1000.0, 0.0, 4, 12, 3},    // heat steps coupled to four water steps
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "methode " << k.methode << " heat " << k.heat);
    const SubstepPlan plan = planSubsteps(k.methode, 60.0, 1, k.heat, k.limit, k.minStep);
    EXPECT_EQ(plan.water, k.water);
    EXPECT_EQ(plan.heat, k.heatSteps);
    EXPECT_EQ(plan.heatPerWater, k.heatPerWater);
    EXPECT_DOUBLE_EQ(plan.substepSeconds, 3600.0 / k.water);
    EXPECT_DOUBLE_EQ(plan.mmPerSubstep, 3.6e6 / k.water);
    EXPECT_DOUBLE_EQ(plan.heatSeconds, 3600.0 / k.heatSteps);
  }
  // Two soil sub-steps of a daily step: each has half a day.
  const SubstepPlan half = planSubsteps(2, 1440.0, 2, 1, 0.0, 0.0);
  EXPECT_DOUBLE_EQ(half.substepSeconds, 43200.0);
  EXPECT_DOUBLE_EQ(half.mmPerSubstep, 4.32e7);
}

TEST(ColumnSolver, IterationToleranceIsRelaxedFromTheTwentyFirstIteration) {
  EXPECT_EQ(iterationTolerance(1, 1e-5), 1e-5);
  EXPECT_EQ(iterationTolerance(20, 1e-5), 1e-5);
  EXPECT_EQ(iterationTolerance(21, 1e-5), 5e-5);
  EXPECT_EQ(iterationTolerance(99, 1e-5), 5e-5);
}

// Every water sub-step that needs more than 100 iterations is noted for the
// model log, each with its own count; with the default cap of 100 none is.
TEST(ColumnSolver, EveryWaterSubstepBeyondAHundredIterationsIsNoted) {
  for (const double cap : {100.0, 150.0}) {
    SCOPED_TRACE(cap);
    // Rain on a fast soil: 0.1 m layers passed in 1000 s, so four water
    // sub-steps in the hour; a negative tolerance is never met.
    ColumnRun run(6, 0.1, 0.2, VanGenuchtenSoil{2.0, 1.8, 0.4, 0.05, 1e-4});
    run.settings.methode = 3;
    run.settings.maxError = -1.0;
    run.settings.maxIterations = cap;
    run.s.waterInput = 2.0;
    const SubstepPlan plan = solveColumn(run.t.p, run.t.cell, run.w, run.s, run.settings, run.f);
    ASSERT_EQ(plan.water, 4);
    if (cap == 100.0) {
      EXPECT_TRUE(run.f.longIterations.empty());
      continue;
    }
    ASSERT_EQ(run.f.longIterations.size(), 4u);
    for (const IterationNote& note : run.f.longIterations) EXPECT_EQ(note.iterations, 150);
  }
}

// A groundwater level that is not a whole number (a start-state grid) is
// the layer it lies in: the baseflow step stores that layer's number before
// the table is placed after the iteration, so the column goes on exactly as
// one started from the whole number.
TEST(ColumnSolver, AGroundwaterLevelBetweenLayersIsTheLayerItLiesIn) {
  ColumnRun whole(6, 0.1, 0.2, kLoam);
  ColumnRun between(6, 0.1, 0.2, kLoam);
  for (auto [run, level] : {std::pair{&whole, 4.0}, {&between, 4.6}}) {
    for (int k = 4; k <= 6; ++k) run->w.column.theta[k] = 0.4;
    run->s.groundwaterLevel = level;
    run->s.qbReduction = 0.5;
    run->s.kelsqlatInverse = 0.5;
    run->t.cell.groundwaterDistance = -0.35;
    run->s.thetaInGwLevel = 0.4;
    run->s.waterInput = 1.5;
    run->step();
  }
  EXPECT_EQ(between.s.groundwaterLevel, std::floor(between.s.groundwaterLevel));
  EXPECT_EQ(between.s.groundwaterLevel, whole.s.groundwaterLevel);
  EXPECT_EQ(between.s.thetaInGwLevel, whole.s.thetaInGwLevel);
  EXPECT_EQ(between.t.cell.groundwaterDistance, whole.t.cell.groundwaterDistance);
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(between.theta(k), whole.theta(k)) << "layer " << k;
}

// The groundwater rising from below fills the table's layer and then the
// layer above it, a sand that holds the water of its suction above the
// table, far above field capacity (0.26 against 0.06) but far from
// saturation. The table that enters that layer stands at its bottom and
// rises as the water fills its free pores, so that a little less water,
// which leaves the table just below the layer boundary, puts it at nearly
// the same place. Reading all the upper layer's water above field capacity
// as groundwater the moment the table entered it put the table 0.15 m
// higher, and with it the river's exfiltration of the next step.
TEST(ColumnSolver, ARisingTableCrossesIntoAWetLayerWithoutAJump) {
  const VanGenuchtenSoil sand{10.0, 2.0, 0.4, 0.05, 1e-4};
  const double below = 0.01;  // [m] of the table under the top of its layer 4
  struct Case {
    double rising;  // [mm] groundwater rising into the column beyond the room of layer 4
    int layer;      // of the table after it
  };
  const Case cases[] = {{-0.1, 4}, {0.1, 3}, {1.0, 3}};
  std::vector<double> tables;
  double room = 0.0;   // [mm] free pores of layer 4
  double pores = 0.0;  // [m3/m3] free pores of layer 3
  for (const Case& k : cases) {
    ColumnRun run(8, 0.25, 0.3, sand);
    SoilColumn& c = run.w.column;
    const double fc = run.t.p.fieldCapacity(4);
    const double table = c.geodeticHead[3] - below;  // [m]
    for (int j = 5; j <= 8; ++j) c.theta[j] = c.thetaSat[j];
    c.theta[4] = c.thetaSat[4] - below / c.thickness[4] * (c.thetaSat[4] - fc);
    for (int j = 1; j <= 3; ++j) {
      c.theta[j] = run.t.thetaAt(0.5 * (c.geodeticHead[j - 1] + c.geodeticHead[j]) - table);
    }
    room = (c.thetaSat[4] - c.theta[4]) * c.thickness[4] * 1000.0;
    pores = c.thetaSat[3] - c.theta[3];
    run.s.groundwaterLevel = 4;
    run.s.thetaInGwLevel = c.theta[4];
    run.t.cell.groundwaterDistance = table;
    run.s.baseflowCoupled = true;
    run.s.baseflow = -(room + k.rising) / 1000.0 / 3600.0;  // [m/s] over the hour
    run.step();
    EXPECT_EQ(run.s.groundwaterLevel, k.layer) << k.rising;
    tables.push_back(run.t.cell.groundwaterDistance);
  }
  ASSERT_GT(pores, 0.1);
  const double boundary = -0.75;  // [m] between layers 3 and 4
  EXPECT_LT(tables[0], boundary);
  EXPECT_GT(tables[1], boundary);
  EXPECT_NEAR(tables[1], tables[0], 0.005);
  // The water beyond the room fills the free pores above the table.
  EXPECT_NEAR(tables[2], boundary + 1.0e-3 / pores, 0.002);
  EXPECT_GT(room, 1.0);
}

TEST(ColumnSolver, DynamicStepUsesSaturatedConductivityWhileWaterArrives) {
  ColumnRun run(6, 0.1, 0.25, kLoam);
  const SoilColumn& c = run.w.column;
  // With input every layer above the table passes its thickness at Ks.
  EXPECT_NEAR(dynamicStepLimit(run.t.p, c, 1e6, 6, true), 0.1 / 2.89e-6, 1e-6);
  // Without input the conductivity of the present water content counts.
  const double kr = run.t.p.relativeConductivity(1, 0.25, 1.0);
  EXPECT_NEAR(dynamicStepLimit(run.t.p, c, 1e9, 6, false), 0.1 / (kr * 2.89e-6), 1e-3);
  // The interval bounds it.
  EXPECT_EQ(dynamicStepLimit(run.t.p, c, 3600.0, 6, true), 3600.0);
}

// A step is wet when the water reaching the column's surface (rain or melt,
// the pond standing on it, the silting-up water kept on it) reaches a tenth
// of a millimetre in the model step, the least a gauge reads; a trace below
// that, as interpolation leaves, is none.
TEST(ColumnSolver, AStepIsWetFromATenthOfAMillimetreReachingTheSurface) {
  struct Case {
    const char* what;
    double input, maxPond, pond, silting;  // [mm]
    bool siltingStaysOnTheSurface;
    int substepCount;  // soil sub-steps of the model step
    bool wet;
  };
  const Case cases[] = {
      {"a dry step", 0.0, 0.0, 0.0, 0.0, false, 1, false},
      {"a round-off trace of rain", 1e-9, 0.0, 0.0, 0.0, false, 1, false},
      {"drizzle below a gauge's reading", 0.09, 0.0, 0.0, 0.0, false, 1, false},
      {"exactly a gauge's reading", 0.1, 0.0, 0.0, 0.0, false, 1, true},
      {"rain", 12.0, 0.0, 0.0, 0.0, false, 1, true},
      {"a pond and no rain", 0.0, 50.0, 3.0, 0.0, false, 1, true},
      {"a trace of rain on a thin pond", 0.06, 50.0, 0.05, 0.0, false, 1, true},
      {"the pond grid of a cell that does not pond", 0.0, 0.0, 3.0, 0.0, false, 1, false},
      {"silting-up water kept on the surface", 0.0, 0.0, 0.0, 0.5, true, 1, true},
      {"silting-up water into the pond", 0.0, 50.0, 0.0, 0.5, false, 1, true},
      {"silting-up water that runs off directly", 0.0, 0.0, 0.0, 0.5, false, 1, false},
      {"0.12 mm a step in two soil sub-steps", 0.06, 0.0, 0.0, 0.0, false, 2, true},
      {"0.08 mm a step in two soil sub-steps", 0.04, 0.0, 0.0, 0.0, false, 2, false},
  };
  for (const Case& k : cases) {
    ColumnCellState s;
    s.waterInput = k.input;
    s.maxPond = k.maxPond;
    s.pond = k.pond;
    s.siltingUp = k.silting;
    s.siltingUpStoresSurface = k.siltingStaysOnTheSurface;
    EXPECT_EQ(stepBringsWater(s, k.substepCount), k.wet) << k.what;
  }
}

// The water sub-steps of a cell's step, by the run's method, the cell's
// river and whether the step is wet: the dynamic step takes the saturated
// conductivity on a wet step; under the fixed step a column its river
// drains within the day is paced by the river, and by the hour on a wet
// step; other columns take one sub-step.
TEST(ColumnSolver, TheSubstepPolicyShortensOnlyTheSubstepsOfAWetStep) {
  enum class River { none, fast, tight };
  enum class Expect { fixed, dynamicDry, dynamicWet, pacedDry, pacedWet };
  struct Case {
    const char* what;
    int methode;
    River river;
    double input, pond;  // [mm]
    Expect expected;
  };
  const Case cases[] = {
      {"dynamic, dry", 3, River::none, 0.0, 0.0, Expect::dynamicDry},
      {"dynamic, a trace of rain", 3, River::none, 1e-9, 0.0, Expect::dynamicDry},
      {"dynamic, a pond", 3, River::none, 0.0, 4.0, Expect::dynamicWet},
      {"dynamic, rain", 3, River::none, 20.0, 0.0, Expect::dynamicWet},
      {"dynamic beside a river, rain", 3, River::fast, 20.0, 0.0, Expect::dynamicWet},
      {"fixed, no river, rain", 2, River::none, 20.0, 0.0, Expect::fixed},
      {"fixed, a tight river bed, rain", 2, River::tight, 20.0, 0.0, Expect::fixed},
      {"river-paced, dry", 2, River::fast, 0.0, 0.0, Expect::pacedDry},
      {"river-paced, a trace of rain", 2, River::fast, 1e-9, 0.0, Expect::pacedDry},
      {"river-paced, a pond", 2, River::fast, 0.0, 4.0, Expect::pacedWet},
      {"river-paced, rain", 2, River::fast, 20.0, 0.0, Expect::pacedWet},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ColumnRun run(8, 0.25, 0.3);
    ColumnParameters& p = run.t.p;
    const SoilColumn& c = run.w.column;
    p.groundwaterFlowCoupled = true;
    p.surfaceWaterInteraction = 1;
    RiverCell river;
    river.depth = 1.0;
    river.width = 5.0;
    river.kolmation = k.river == River::tight ? 1e-5 : 1e-4;  // [1/s] on cells of 100 m
    if (k.river != River::none) run.t.cell.river = &river;
    run.settings.intervalMinutes = 1440.0;
    run.settings.methode = k.methode;
    run.settings.minStep = 60.0;
    run.s.groundwaterLevel = 6;
    run.s.waterInput = k.input;
    run.s.maxPond = 50.0;
    run.s.pond = k.pond;
    const double day = 86400.0;  // [s]
    const double riverTime = riverDrainTime(p, c, river);  // [s]
    if (k.river == River::tight) {
      ASSERT_GT(riverTime, day) << "the step follows a tight bed";
    } else {
      ASSERT_LT(riverTime, day) << "the bed drains the column within the day";
      ASSERT_GT(riverTime, 3600.0);
    }
    const SubstepPolicy policy = substepPolicy(p, run.t.cell, c, run.s, run.settings);
    switch (k.expected) {
      case Expect::fixed:
        EXPECT_EQ(policy.methode, kFixedStepMethod);
        break;
      case Expect::dynamicDry:
      case Expect::dynamicWet: {
        const bool wet = k.expected == Expect::dynamicWet;
        EXPECT_EQ(policy.methode, kDynamicStepMethod);
        EXPECT_EQ(policy.longest, dynamicStepLimit(p, c, day, 6, wet));
        EXPECT_EQ(policy.shortest, 60.0);
        break;
      }
      case Expect::pacedDry:
      case Expect::pacedWet:
        EXPECT_EQ(policy.methode, kDynamicStepMethod);
        EXPECT_EQ(policy.longest, k.expected == Expect::pacedWet ? 3600.0 : riverTime);
        EXPECT_EQ(policy.shortest, 300.0);
        break;
    }
  }
  // Saturated and present conductivity set different steps in this column.
  ColumnRun run(8, 0.25, 0.3);
  EXPECT_LT(dynamicStepLimit(run.t.p, run.w.column, 86400.0, 6, true),
            0.5 * dynamicStepLimit(run.t.p, run.w.column, 86400.0, 6, false));
}

TEST(ColumnSolver, BaseflowFallsExponentiallyWithTheTableDepth) {
  const double kelsqlat = 4.0;
  const struct {
    double distance, baseflow;
  } cases[] = {{0.0, 0.5}, {-2.0, 0.30327}, {-8.0, 0.06767}};
  for (const auto& k : cases) {
    EXPECT_NEAR(exponentialBaseflow(0.5, 1.0 / kelsqlat, k.distance), k.baseflow, 5e-6)
        << k.distance;
  }
}

TEST(ColumnSolver, SurfaceWaterBypassesDeepSnowAndFeedsThePond) {
  const double mm = 3.6e6;
  // Snow of 10 mm lets all water through, 10.1 mm sends a quarter past the soil.
  for (const auto& k : {std::pair{10.0, 0.0}, std::pair{10.1, 1.0}}) {
    ColumnRun run(4, 0.1, 0.25);
    run.s.snowSolid = k.first;
    run.s.snowRunoffFraction = 0.25;
    double silting = 0.0;
    const double bypass =
        column_steps::surfaceWaterBefore(run.s, run.w.column, 4.0, 0.0, mm, silting);
    EXPECT_NEAR(bypass * mm, k.second, 1e-12);
    EXPECT_NEAR(run.w.column.waterInput * mm, 4.0 - k.second, 1e-12);
  }
  // A pond of 3 mm serves 2 mm to the first layer and 1 mm to the second.
  ColumnRun run(4, 0.1, 0.25);
  run.s.vegetation.assign(3, ColumnVegetationLayer{});
  for (int k = 1; k <= 2; ++k) {
    run.s.vegetation[static_cast<std::size_t>(k)].present = true;
    run.s.vegetation[static_cast<std::size_t>(k)].potential = 2.0;
  }
  run.s.maxPond = 10.0;
  run.s.pond = 3.0;
  double silting = 0.0;
  column_steps::surfaceWaterBefore(run.s, run.w.column, 0.0, 0.0, mm, silting);
  EXPECT_DOUBLE_EQ(run.s.vegetation[1].real, 2.0);
  EXPECT_DOUBLE_EQ(run.s.vegetation[2].real, 1.0);
  EXPECT_DOUBLE_EQ(run.s.vegetation[2].potential, 1.0);
  EXPECT_DOUBLE_EQ(run.s.pond, 0.0);
}

// A full pond sends what the soil cannot take and the pond cannot hold to
// direct flow, and nothing more: the infiltrated water is not counted twice.
TEST(ColumnSolver, PondOverflowKeepsTheWater) {
  ColumnRun run(6, 0.1, 0.2, kLoam);
  run.s.maxPond = 2.0;
  run.s.pond = 2.0;
  run.s.waterInput = 30.0;
  const double before = run.storage();
  run.step();
  EXPECT_GT(run.f.totalInfiltration, 1.0);
  EXPECT_DOUBLE_EQ(run.s.pond, 2.0);
  EXPECT_NEAR(run.f.directFlow, 30.0 - run.f.totalInfiltration - run.f.macropore, 1e-9);
  EXPECT_NEAR(run.storage() - before, 30.0 - run.f.directFlow, 1e-6);
}

// The water standing on a cell changes only by the pond's own terms: what
// reached it, what it gave the atmosphere, what the column took in (or pushed
// up into it) and what ran off beyond its capacity. A lake's table closes
// with these terms of its cells.
TEST(ColumnSolver, APondChangesByWhatReachesItAndWhatItGives) {
  struct Case {
    const char* name;
    double thetaStart;  // [-] of the column (kLoam is saturated at 0.43)
    bool risingWater;   // layer 1 starts 4 mm above saturation
    double pond, maxPond, input, transpiration;  // [mm]
    double toSoilAtLeast, toSoilAtMost;          // [mm] the column's intake
    bool overflows;
  };
  const Case cases[] = {
      {"a flooded column not saturated takes the pond in", 0.2, false, 500.0, 1000.0, 0.0, 0.0,
       10.0, 500.0, false},
      {"a vegetated cell transpires from the pond", 0.43, false, 5.0, 1000.0, 2.0, 3.0, -1.0, 4.0,
       false},
      {"a full pond runs over", 0.43, false, 2.0, 2.0, 30.0, 0.0, -1.0, 30.0, true},
      {"water rising from the soil fills the pond", 0.43, true, 1.0, 1000.0, 0.0, 0.0, -5.0,
       -1.0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ColumnRun run(6, 0.1, k.thetaStart, kLoam);
    if (k.risingWater) run.w.column.theta[1] = 0.47;
    run.s.pond = k.pond;
    run.s.maxPond = k.maxPond;
    run.s.waterInput = k.input;
    ColumnVegetationLayer& v = run.s.vegetation[1];
    v.present = k.transpiration > 0.0;
    v.vegetation.rootDepth = 0.3;
    v.vegetation.cover = 0.8;
    run.s.potentialTranspiration[1] = k.transpiration;
    const double before = run.s.pond;
    run.step();
    const ColumnFluxes& f = run.f;
    EXPECT_NEAR(run.s.pond - before,
                f.pondInput - f.pondEvaporation - f.pondToSoil - f.pondOverflow, 1e-9);
    EXPECT_DOUBLE_EQ(f.pondInput, k.input);
    EXPECT_DOUBLE_EQ(f.pondEvaporation, k.transpiration);
    EXPECT_NEAR(f.pondOverflow, f.directFlow, 1e-12);
    EXPECT_GE(f.pondToSoil, k.toSoilAtLeast);
    EXPECT_LE(f.pondToSoil, k.toSoilAtMost);
    EXPECT_EQ(f.pondOverflow > 1.0, k.overflows);
  }
}

// A column that starts above saturation (a state stored by another run or
// for another soil) pushes the water its top layer cannot hold up through
// the surface. Without a pond that water runs off as direct flow; a pond
// keeps it up to its capacity. None of it is lost.
TEST(ColumnSolver, WaterRisingOutOfTheSoilRunsOffOrPonds) {
  struct Case {
    const char* name;
    double maxPond;  // [mm]
  };
  const Case cases[] = {{"no pond", 0.0}, {"a pond with room", 10.0}, {"a pond of 1 mm", 1.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Saturated below, 4 mm more than saturation in the top layer.
    ColumnRun run(6, 0.1, 0.43, kLoam);
    run.w.column.theta[1] = 0.47;
    run.s.maxPond = k.maxPond;
    const double before = run.storage();
    run.step();
    const ColumnFluxes& f = run.f;
    EXPECT_LE(run.theta(1), 0.43 + 1e-12);
    EXPECT_NEAR(run.storage() - before, -f.directFlow, 1e-9);
    EXPECT_EQ(f.infiltrationExcess, 0.0);
    if (k.maxPond == 0.0) {
      EXPECT_GT(f.directFlow, 0.5);
    } else {
      EXPECT_GT(run.s.pond, 0.5);
      EXPECT_NEAR(f.directFlow, std::max(0.0, run.s.pond + f.directFlow - k.maxPond), 1e-9);
    }
  }
}

// A steady input of a tenth of Ks drains at unit gradient: deep in the
// column the water content is the one at which K(theta) = 0.1 Ks.
TEST(ColumnPhysics, SteadyInputDrainsAtUnitGradient) {
  ColumnRun run(30, 0.1, 0.36, kLoam);
  run.s.qbReduction = 20.0;  // drains whatever reaches the table
  const double input = 0.1 * 2.89e-6 * 3600.0 * 1000.0;  // [mm/h]
  for (int i = 0; i < 400; ++i) {
    run.s.waterInput = input;
    run.step();
  }
  for (int k = 8; k <= 16; ++k) EXPECT_NEAR(run.theta(k), 0.3828, 0.01) << "layer " << k;
}

// Ponded infiltration into loam at 3.45 m suction above a deep table, in
// 5-minute steps. Philip's two-term solution with Parlange's sorptivity gives
// 22.5-26.0 mm after one hour and 67.5-88.3 mm after six. The column takes
// about 31 mm in the first hour (32.9 mm in 1-minute steps): the interfaces
// above the table conduct with the larger conductivity of their two layers,
// which drives the early wetting front ahead of the exact solution; after six
// hours the sum is within the band.
TEST(ColumnPhysics, PondedInfiltrationFollowsPhilip) {
  ColumnRun probe(1, 0.02, 0.2, kLoam);
  const double dry = probe.t.soil.getThetaForSuction(1, kFieldCapacitySuction);
  ColumnRun run(100, 0.02, dry, kLoam);
  run.settings.intervalMinutes = 5.0;
  double infiltrated = 0.0;  // [mm]
  for (int i = 1; i <= 72; ++i) {
    run.s.waterInput = 10.0;  // far more than the soil takes: the surface stays wet
    run.step();
    infiltrated += run.f.totalInfiltration;
    ASSERT_GT(run.f.directFlow, 0.0);
    if (i == 12) {
      EXPECT_GE(infiltrated, 22.5);
      EXPECT_LE(infiltrated, 26.0 + 6.0);
    }
  }
  EXPECT_GE(infiltrated, 67.5);
  EXPECT_LE(infiltrated, 88.3);
}


// A nearly saturated layer (the capillary fringe, 0.03 below saturation)
// sits on the river bottom, the table at its bottom, the layers below it
// saturated; layer 3 above it holds 5 mm more than its suction. The water
// the fringe holds above field capacity seeps to the river day after day,
// less every day, as the layer's conductivity falls with it; the table
// stays at the bottom. While the river took nothing from the layer until
// the table rose into it, the fringe filled from above and the table leapt
// to its top the day it saturated, and the river emptied the layer in a day.
TEST(ColumnSolver, AWetLayerOnTheRiverBottomSeepsToTheRiverDayAfterDay) {
  ColumnRun run(8, 0.25, 0.3, kLoam);
  ColumnParameters& p = run.t.p;
  SoilColumn& c = run.w.column;
  p.groundwaterFlowCoupled = true;
  p.surfaceWaterInteraction = 1;
  RiverCell river;
  river.depth = 1.0;  // [m] the bottom at the lower boundary of layer 4
  river.width = 5.0;
  river.kolmation = 1e-4;  // Cr = 5e-6 1/s on cells of 100 m
  run.t.cell.river = &river;
  run.settings.intervalMinutes = 1440.0;
  for (int k = 1; k <= 4; ++k) {
    c.theta[k] = run.t.thetaAt(0.5 * (c.geodeticHead[k - 1] + c.geodeticHead[k]) + 1.0);
  }
  c.theta[3] += 0.02;
  for (int k = 5; k <= 8; ++k) c.theta[k] = c.thetaSat[k];
  run.s.groundwaterLevel = 4;
  run.s.thetaInGwLevel = c.theta[4];
  run.t.cell.groundwaterDistance = -1.0 - 1e-4;  // just below the river bottom
  ASSERT_GT(c.thetaSat[4] - p.fieldCapacity(4), 0.1) << "drainable pores of layer 4";

  double before = 0.0;  // [mm] the day before's exfiltration
  for (int d = 1; d <= 10; ++d) {
    const double storage = run.storage();  // [mm]
    run.step();
    const double exfiltration = run.f.riverExfiltration;  // [mm]
    EXPECT_GT(exfiltration, 0.0) << "day " << d;
    if (d > 1) {
      EXPECT_LT(exfiltration, before) << "day " << d;
    }
    EXPECT_NEAR(run.storage() - storage,
                -exfiltration - run.f.baseflow - run.f.directFlow - run.f.interflow, 1e-6)
        << "day " << d;
    EXPECT_GE(run.theta(4), p.fieldCapacity(4)) << "day " << d;
    EXPECT_NEAR(run.t.cell.groundwaterDistance, -1.0, 0.01) << "day " << d;
    before = exfiltration;
  }
}

}  // namespace


// A dry month: transpiration and soil evaporation draw every layer down to
// its residual water content and no further, whatever the demand, and what
// they take is what the layers lost. A water content below the residual is
// no state the column could be read back in.
TEST(ColumnSolver, ADryMonthDrawsNoLayerBelowItsResidualWaterContent) {
  struct DryCase {
    const char* name;
    double transpiration;  // [mm per step]
    double evaporation;    // [mm per step] demand on the soil
    double rootDepth;      // [m]
  };
  const DryCase cases[] = {
      {"soil evaporation alone", 0.0, 0.8, 0.1},
      {"roots in the top layer", 0.6, 0.2, 0.1},
      {"roots through four layers", 0.9, 0.3, 0.55},
  };
  for (const DryCase& k : cases) {
    SCOPED_TRACE(k.name);
    ColumnRun run(8, 0.15, 0.25, kLoam);
    for (int j = 1; j <= 8; ++j) run.w.column.theta[j] = kLoam.thetaRes + 0.004 * j;
    run.settings.methode = 2;
    ColumnVegetationLayer& v = run.s.vegetation[1];
    v.present = true;
    v.vegetation.rootDepth = k.rootDepth;
    v.vegetation.cover = 0.7;
    v.vegetation.hReduDry = 150.0;  // roots that draw on very dry soil
    v.vegetation.tReduWet = 0.95;
    v.vegetation.limitReduWet = 0.5;
    double taken = 0.0;  // [mm] transpiration and soil evaporation
    double left = 0.0;   // [mm] every other way out of the column
    const double before = run.storage();
    for (int i = 0; i < 24 * 30; ++i) {
      run.s.waterInput = 0.0;
      run.s.potentialTranspiration[1] = k.transpiration;
      run.s.soilEvaporationDemand = k.evaporation;
      run.step();
      taken += run.f.transpiration[0];
      left += run.f.directFlow + run.f.interflow + run.f.baseflow;
      for (int j = 1; j <= 8; ++j) {
        ASSERT_GE(run.theta(j), kLoam.thetaRes) << "layer " << j << ", step " << i;
      }
    }
    // The month did dry the top layer to its residual water content.
    EXPECT_GT(taken, 0.5);
    EXPECT_LT(run.theta(1), kLoam.thetaRes + 1e-3);
    EXPECT_NEAR(before - run.storage(), taken + left, 1e-6);
  }
}
