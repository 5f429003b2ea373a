// Tracers in the soil column: a closed column keeps its tracer, radioactive
// tracers decay by their half-life whatever the number of water sub-steps,
// and a layer that loses more water than it held passes on the water that
// entered it, at that water's concentration, up to the tracer's highest
// concentration.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "column_run_fixture.h"
#include "soil/column_tracers.h"

namespace {

// Tracer held in the column and on its surface [conc x mm]: masses of a
// non-evaporating tracer, concentration x water of an evaporating one.
double tracerMass(const ColumnRun& run, int j) {
  const ColumnTracers& t = *run.w.tracers;
  const LayerValues& C = t.C[static_cast<std::size_t>(j)];
  const SoilColumn& c = run.w.column;
  if (!t.kinds[static_cast<std::size_t>(j)].evaporating) {
    double sum = 0.0;
    for (int k = 0; k <= run.t.p.nsoil; ++k) sum += C[k];
    return sum;
  }
  double sum = 0.0;
  for (int k = 1; k <= run.t.p.nsoil; ++k) sum += C[k] * c.theta[k] * c.thickness[k] * 1000.0;
  return sum;
}

ColumnTracerKind kind(bool evaporating, double halfLife = 0.0) {
  ColumnTracerKind k;
  k.evaporating = evaporating;
  k.maxConc = 1e6;
  k.radioactive = halfLife > 0.0;
  k.halfLife = halfLife;
  return k;
}

// The closed column of the solver's own test (wet at the top and below,
// nothing leaves) with a tracer pulse in its top layer and a little in every
// other layer: 100 hourly steps move water and tracer down, and the tracer
// held stays what it was.
TEST(ColumnTracers, ClosedColumnKeepsItsTracer) {
  ColumnRun run(10, 0.1, 0.2);
  for (int k = 1; k <= 10; ++k) run.w.column.theta[k] = 0.12 + 0.025 * k;
  run.w.column.theta[1] = 0.39;
  run.w.tracers = std::make_unique<ColumnTracers>(
      10, std::vector<ColumnTracerKind>{{}, kind(false), kind(true)});
  ColumnTracers& t = *run.w.tracers;
  for (int k = 1; k <= 10; ++k) {
    t.C[1][k] = k == 1 ? 50.0 : 0.5 * k;  // masses [conc x mm]
    t.C[2][k] = k == 1 ? 3.0 : 0.1;       // concentrations
  }
  const double mass1 = tracerMass(run, 1);
  const double mass2 = tracerMass(run, 2);
  const double topBefore = t.C[1][1];
  for (int i = 0; i < 100; ++i) {
    run.step();
    ASSERT_EQ(run.f.interflow + run.f.baseflow + run.f.directFlow, 0.0);
  }
  EXPECT_NEAR(tracerMass(run, 1), mass1, 1e-9 * mass1);
  EXPECT_NEAR(tracerMass(run, 2), mass2, 1e-9 * mass2);
  // The tracer moved with the water.
  EXPECT_LT(t.C[1][1], 0.9 * topBefore);
  EXPECT_GT(t.C[1][2], 2 * 0.5 * 1.1);
}

// A half-life of 10 days leaves 0.5^(1/10) = 0.933033 of a radioactive
// tracer after a day: with one water sub-step, and also when the day is
// cut into four water sub-steps. A tracer that is not radioactive keeps
// its mass.
TEST(ColumnTracers, RadioactiveTracerDecaysByItsHalfLifeOverTheDay) {
  struct Case {
    const char* name;
    int methode;
    double minStep;  // [s]
    int waterSubsteps;
  };
  const Case cases[] = {{"one water sub-step", 2, 0.0, 1},
                        {"four water sub-steps", 3, 21600.0, 4}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ColumnRun run(6, 0.1, 0.25);
    run.settings.intervalMinutes = 1440.0;
    run.settings.methode = k.methode;
    run.settings.minStep = k.minStep;
    run.s.waterInput = 0.5;  // [mm] a drizzle, so the dynamic step is short
    run.w.tracers = std::make_unique<ColumnTracers>(
        6, std::vector<ColumnTracerKind>{{}, kind(false, 10.0), kind(false)});
    ColumnTracers& t = *run.w.tracers;
    for (int k2 = 1; k2 <= 6; ++k2) t.C[1][k2] = t.C[2][k2] = 2.0 * k2;
    const double radioactive = tracerMass(run, 1);
    const double stable = tracerMass(run, 2);
    run.step();
    const SubstepPlan plan =
        planSubsteps(k.methode, 1440.0, 1, 1, k.methode >= 3 ? 10000.0 : 86400.0, k.minStep);
    ASSERT_EQ(plan.water, k.waterSubsteps);
    EXPECT_NEAR(tracerMass(run, 1) / radioactive, 0.933033, 5e-7);
    // The model's decay is defined with 1/ln 2 rounded to 1.442695041111.
    EXPECT_NEAR(tracerMass(run, 1) / radioactive, std::exp(-0.1 / 1.442695041111), 1e-12);
    EXPECT_NEAR(tracerMass(run, 2), stable, 1e-9 * stable);
  }
  EXPECT_NEAR(decayFactor(10.0, 86400.0), 0.933033, 5e-7);
}

// Three layers of 0.1 m, one hour: 10 mm leave layer 1 downward, 10 mm
// enter layer 2 and 10 mm leave it as interflow, while layer 2 held only
// 5 mm. Half of the interflow is layer 2's own water, the other half the
// water that came from layer 1 (concentration 2); the highest
// concentration caps what each flow carries.
TEST(ColumnTracers, LayerThatLosesMoreThanItHeldPassesOnTheWaterAbove) {
  struct Case {
    const char* name;
    bool evaporating;
    double maxConc;
    double layer1, layer2;  // start: masses [conc x mm] or concentrations
    double expected1, expected2, interflow;
  };
  const Case cases[] = {
      // Own 5 mm at conc 1 (5) + 5 mm of layer 1's water at conc 2 (10).
      {"non-evaporating", false, 100.0, 60.0, 5.0, 40.0, 10.0, 15.0},
      // Capped at conc 1: 10 of the 20 leave layer 1, interflow carries 10.
      {"non-evaporating, capped", false, 1.0, 60.0, 5.0, 50.0, 5.0, 10.0},
      // Interflow concentration (5 x 1 + 5 x 2) / 10 mm.
      {"evaporating", true, 100.0, 2.0, 1.0, 2.0, 2.0, 1.5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TestColumn col(3, 0.1, 0.3);
    SoilColumn& c = col.column;
    const double dt = 3600.0;
    const double tenMm = 0.010 / dt;  // [m/s]
    c.thetaStart[1] = 0.3;
    c.theta[1] = 0.2;
    c.thetaStart[2] = c.theta[2] = 0.05;
    c.flux[1] = -tenMm;
    c.lateralFlux[2] = tenMm;
    LayerValues drain(0, 4), fill(0, 4);
    ColumnTracerKind kd = kind(k.evaporating);
    kd.maxConc = k.maxConc;
    ColumnTracers t(3, {{}, kd});
    t.C[1][1] = k.layer1;
    t.C[1][2] = k.layer2;
    TracerWaterStep w;
    w.groundwaterLayer = 3;
    w.dt = dt;
    w.mmPerSubstep = dt * 1000.0;
    w.interflowTotal = tenMm;
    w.drain = &drain;
    w.fill = &fill;
    transportTracers(col.p, c, w, t);
    EXPECT_DOUBLE_EQ(t.mixingFraction[2], 0.5);
    EXPECT_NEAR(t.C[1][1], k.expected1, 1e-9);
    EXPECT_NEAR(t.C[1][2], k.expected2, 1e-9);
    EXPECT_NEAR(t.interflow[1], k.interflow, 1e-9);
  }
}

// Rain carrying a tracer on a column that drains by baseflow: the tracer
// that arrives with the water input (and the silting-up water) is found in
// the column, in what left it (direct flow, interflow, baseflow) and in
// what decayed, to 1e-9 of what came in; with surface runoff, ponding
// overflow, the snow bypass and the silting-up water.
TEST(ColumnTracers, TracerArrivingWithTheWaterIsKeptLeavesOrDecays) {
  struct Case {
    const char* name;
    double rain;      // [mm/h] the first 12 hours
    double maxPond;   // [mm]; 0: no ponding
    double snow;      // [mm] solid snow (bypass above 10 mm)
    double silting;   // [mm/h] silting-up water
    bool siltingStays;  // silting-up water stays on the surface
    bool runsOff;       // some water leaves as direct flow
  };
  const Case cases[] = {
      {"rain, some of it runs off", 40.0, 0.0, -1.0, 0.0, false, true},
      {"ponding with overflow", 40.0, 3.0, -1.0, 0.0, false, true},
      {"snow bypass", 6.0, 0.0, 25.0, 0.0, false, true},
      {"silting-up water runs off", 6.0, 0.0, -1.0, 2.0, false, true},
      {"silting-up water stays on the surface", 6.0, 0.0, -1.0, 2.0, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ColumnRun run(8, 0.1, 0.2);
    run.s.maxPond = k.maxPond;
    run.s.snowSolid = k.snow;
    run.s.snowRunoffFraction = 0.3;
    run.s.siltingUpStoresSurface = k.siltingStays;
    run.s.qbReduction = 0.5;
    run.s.kelsqlatInverse = 0.0;
    run.w.tracers = std::make_unique<ColumnTracers>(
        8, std::vector<ColumnTracerKind>{{}, kind(false), kind(false, 3.0)});
    ColumnTracers& t = *run.w.tracers;
    for (int j = 1; j <= 2; ++j) {
      t.input[static_cast<std::size_t>(j)] = 2.0 * j;
      t.siltingUp[static_cast<std::size_t>(j)] = 5.0;
      for (int l = 1; l <= 8; ++l) t.C[static_cast<std::size_t>(j)][l] = 0.3 * l;
    }
    double start[3] = {0.0, tracerMass(run, 1), tracerMass(run, 2)};
    double in[3] = {}, out[3] = {}, decayed[3] = {};
    double directFlow = 0.0;
    for (int hour = 0; hour < 36; ++hour) {
      run.s.waterInput = hour < 12 ? k.rain : 0.0;
      run.s.siltingUp = hour < 12 ? k.silting : 0.0;
      run.step();
      directFlow += run.f.directFlow;
      for (std::size_t j = 1; j <= 2; ++j) {
        in[j] += run.s.waterInput * t.input[j] + run.s.siltingUp * t.siltingUp[j];
        out[j] += t.directFlow[j] + t.interflow[j] + t.baseflow[j] + t.exfiltration[j];
        decayed[j] += t.decayed[j];
      }
    }
    EXPECT_EQ(directFlow > 0.0, k.runsOff);
    for (int j = 1; j <= 2; ++j) {
      SCOPED_TRACE(j);
      const auto at = static_cast<std::size_t>(j);
      const double stored = tracerMass(run, j) - start[j];
      EXPECT_GT(out[at], 0.0);
      EXPECT_NEAR(in[at], stored + out[at] + decayed[at], 1e-9 * in[at]);
    }
    EXPECT_EQ(decayed[1], 0.0);
    EXPECT_GT(decayed[2], 0.0);
  }
}

// A tracer defined on the rain reaches the soil: the surface water and then
// the top layer take the rain's concentration (an evaporating tracer,
// starting from none in the column).
TEST(ColumnTracers, EvaporatingTracerOfTheRainReachesTheTopLayer) {
  ColumnRun run(6, 0.1, 0.2);
  run.w.tracers =
      std::make_unique<ColumnTracers>(6, std::vector<ColumnTracerKind>{{}, kind(true)});
  ColumnTracers& t = *run.w.tracers;
  t.input[1] = 3.0;
  for (int hour = 0; hour < 24; ++hour) {
    run.s.waterInput = 5.0;
    run.step();
  }
  EXPECT_DOUBLE_EQ(t.C[1][0], 3.0);
  EXPECT_GT(t.C[1][1], 2.5);
  EXPECT_LE(t.C[1][1], 3.0 + 1e-12);
  EXPECT_GT(t.C[1][2], 0.0);
}

}  // namespace
