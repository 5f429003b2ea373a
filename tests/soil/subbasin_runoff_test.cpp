// Runoff per subbasin: the linear storages against hand values, the
// flow-time zones' travel to the outlet, and on the fixture basin the soil
// model's runoff volume per subbasin equal to what it hands to routing plus
// what its subbasin stores still hold.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "soil/subbasin_runoff.h"
#include "soil_model_fixture.h"

namespace soil_test {
namespace {

// One subbasin of `zones` flow-time zones and one cell per zone, as after
// set-up (zone j starts with the weight of the cells of zone j or farther);
// storage constants in minutes, hourly steps.
struct OneSubbasin {
  explicit OneSubbasin(int zones, double kd = 1440.0, double ki = 1440.0)
      : kelsqd{0.0, kd}, kelsqi{0.0, ki} {
    runoff.allocate(1, 0, {0.0, static_cast<double>(zones)});
    runoff.setCellWeight(1, zones);
    for (int j = 1; j <= zones; ++j) {
      runoff.directZone(0, 1, j).RelCellSum = zones - j + 1;
      runoff.interflowZone(0, 1, j).RelCellSum = zones - j + 1;
    }
  }
  // One model step: the zones move on, every cell adds its flows [mm]
  // (flows[j - 1] from the cell of zone j), zone 1 is routed.
  void step(const std::vector<double>& direct, double interflow = 0.0, double baseflow = 0.0,
            bool retention = true) {
    runoff.shiftZones();
    for (std::size_t j = 0; j < direct.size(); ++j) {
      runoff.addCell(1, static_cast<int>(j) + 1, direct[j], interflow, 1.0, 1.0);
    }
    runoff.addBaseflow(1, baseflow);
    runoff.route(60.0, kelsqd, kelsqi, retention, glacier);
  }
  double held(bool retention = true) const {
    return runoff.heldWater(1, 60.0, kelsqd, kelsqi, retention);
  }
  SubbasinRunoff runoff;
  std::vector<double> kelsqd, kelsqi;
  std::vector<unsigned char> glacier{0, 0};
};

TEST(SubbasinStores, ImpulseLeavesTheDirectFlowStorageExponentially) {
  // Storage constant 24 h, hourly steps, 10 mm at once.
  OneSubbasin b(1);
  b.step({10.0});
  EXPECT_NEAR(b.runoff.QD[0][1], 10.0, 1e-12);
  EXPECT_NEAR(b.runoff.QDd[0][1], 0.40811, 5e-6);
  double out = b.runoff.QDd[0][1];
  for (int k = 2; k <= 404; ++k) {
    b.step({0.0});
    out += b.runoff.QDd[0][1];
    if (k == 2) {
      EXPECT_NEAR(b.runoff.QDd[0][1], 0.39145, 5e-6);
    }
  }
  EXPECT_NEAR(out, 10.0, 5e-7);
  // What is left in the storage is what has not come out.
  EXPECT_NEAR(out + b.held(), 10.0, 1e-9);
}

TEST(SubbasinStores, RoutedRunoffCases) {
  struct Case {
    const char* name;
    bool retention;
    bool glacierSubbasin;
    double baseflow;    // baseflow of the step [mm]
    double expectedQg;  // direct 4 + interflow 2 [mm]; glacier runoff 1.5 in Qg before
  };
  const double e = std::exp(-60.0 / 1440.0);
  const double retained = (4.0 + 2.0) * (1.0 - e);
  const std::vector<Case> cases = {
      {"storages retain", true, false, 0.3, retained + 0.3},
      {"surface routing retains: storages pass through", false, false, 0.3, 6.3},
      {"negative baseflow is none", false, false, -0.7, 6.0},
      {"glacier runoff of the snow model is added", false, true, 0.0, 7.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneSubbasin b(1);
    b.glacier[1] = c.glacierSubbasin ? 1 : 0;
    b.runoff.Qg[0][1] = 1.5;
    b.step({4.0}, 2.0, c.baseflow, c.retention);
    EXPECT_NEAR(b.runoff.Qg[0][1], c.expectedQg, 1e-12);
    if (!c.retention) {
      EXPECT_EQ(b.runoff.QDd[0][1], b.runoff.QD[0][1]);
      EXPECT_EQ(b.runoff.QIi[0][1], b.runoff.QI[0][1]);
      EXPECT_EQ(b.held(false), 0.0);
    }
  }
}

TEST(SubbasinStores, FlowTimeZonesReachTheOutletOneStepApart) {
  // Three cells in zones 1, 2 and 3; only the first step brings water, 6, 0
  // and 9 mm; no retention so the arrival shows directly.
  OneSubbasin b(3);
  std::vector<double> arrivals;
  std::vector<double> held;
  for (int k = 0; k < 4; ++k) {
    b.step(k == 0 ? std::vector<double>{6.0, 0.0, 9.0} : std::vector<double>{0.0, 0.0, 0.0}, 0.0,
           0.0, false);
    arrivals.push_back(b.runoff.QD[0][1]);
    held.push_back(b.held(false));
  }
  // Each arrival is a mean over the subbasin's three cells.
  const std::vector<double> expected = {2.0, 0.0, 3.0, 0.0};
  const std::vector<double> expectedHeld = {3.0, 3.0, 0.0, 0.0};
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_NEAR(arrivals[k], expected[k], 1e-12) << "step " << k;
    EXPECT_NEAR(held[k], expectedHeld[k], 1e-12) << "step " << k;
  }
}

// A tracer rides with the water: zone 1 brings the concentration of what
// its cells released (whatever share of them is glacierized), the
// storages release all the tracer that entered, and the total runoff mixes
// the three flows by their water.
TEST(SubbasinStores, TracerConcentrationsFollowTheWater) {
  OneSubbasin b(2);
  b.runoff.allocate(1, 1, {0.0, 2.0});
  b.runoff.setCellWeight(1, 2.0);
  for (int j = 1; j <= 2; ++j) {
    b.runoff.directZone(0, 1, j).RelCellSum = 3 - j;
    b.runoff.interflowZone(0, 1, j).RelCellSum = 3 - j;
  }
  // Cell of zone 1: half glacierized, 2 mm direct flow at concentration 3,
  // 1 mm interflow at 2; cell of zone 2: 4 mm direct flow at 1. Loads are
  // concentration x mm.
  b.runoff.shiftZones();
  b.runoff.addCell(1, 1, 2.0, 1.0, 1.0, 0.5);
  b.runoff.addCell(1, 2, 4.0, 0.0, 1.0, 1.0);
  b.runoff.addTracerCell(1, 1, 1, 6.0, 2.0, 2.0, 1.0, 1.0, 0.5);
  b.runoff.addTracerCell(1, 1, 2, 4.0, 4.0, 0.0, 0.0, 1.0, 1.0);
  const double inWater = (0.5 * 2.0 + 4.0 + 0.5 * 1.0) / 2.0;  // [mm] over the subbasin
  const double inTracer = (0.5 * 6.0 + 4.0 + 0.5 * 2.0) / 2.0;
  b.runoff.route(60.0, b.kelsqd, b.kelsqi, true, b.glacier);
  EXPECT_NEAR(b.runoff.QD[1][1], 3.0, 1e-12);
  EXPECT_NEAR(b.runoff.QI[1][1], 2.0, 1e-12);
  EXPECT_NEAR(b.runoff.QDd[1][1], 3.0, 1e-12);  // the storage held nothing before

  // Baseflow 0.2 mm at concentration 0.5.
  b.runoff.QBb[0][1] = 0.2;
  b.runoff.mixTracer(1, 1, 0.5);
  const double d = b.runoff.QDd[0][1], i = b.runoff.QIi[0][1];
  EXPECT_NEAR(b.runoff.Qg[1][1], (3.0 * d + 2.0 * i + 0.5 * 0.2) / (d + i + 0.2), 1e-12);

  double water = d + i;
  double tracer = d * b.runoff.QDd[1][1] + i * b.runoff.QIi[1][1];
  for (int k = 0; k < 1000; ++k) {
    b.runoff.shiftZones();
    b.runoff.addCell(1, 1, 0.0, 0.0, 1.0, 0.5);
    b.runoff.addCell(1, 2, 0.0, 0.0, 1.0, 1.0);
    b.runoff.route(60.0, b.kelsqd, b.kelsqi, true, b.glacier);
    if (k == 0) {
      EXPECT_NEAR(b.runoff.QD[1][1], 1.0, 1e-12);
    }
    water += b.runoff.QDd[0][1] + b.runoff.QIi[0][1];
    tracer += b.runoff.QDd[0][1] * b.runoff.QDd[1][1] + b.runoff.QIi[0][1] * b.runoff.QIi[1][1];
  }
  EXPECT_NEAR(water, inWater, 1e-9);
  EXPECT_NEAR(tracer, inTracer, 1e-9);

  // No runoff at all: the total runoff carries no concentration.
  b.runoff.QBb[0][1] = 0.0;
  b.runoff.QDd[0][1] = b.runoff.QIi[0][1] = 0.0;
  b.runoff.mixTracer(1, 1, 0.5);
  EXPECT_EQ(b.runoff.Qg[1][1], 0.0);
}

// The fixture basin with two subbasins of four cells (codes 1 and 8).
class SubbasinRunoffModel : public SoilModelTest {
 protected:
  SubbasinRunoffModel() {
    rain = registered("precipitation");
    setZones({1, 1, 1, 1, 8, 8, 8, 8});
  }
  double cell(const unsatzonmodellklasse& m, const char* name, int r, int c) const {
    return m.findOwnGrid(name)->data()[r][c];
  }
  GridMatrix rain = nullptr;
};

TEST_F(SubbasinRunoffModel, RunoffVolumeReachesRoutingOrStaysInTheStores) {
  // Flow times [s] give zones 1..3 in hourly steps; without a grid one zone.
  for (bool flowTimes : {false, true}) {
    SCOPED_TRACE(flowTimes ? "flow-time zones" : "one zone");
    if (flowTimes) addGrid("flow_times", {0, 3600, 7200, 10800, 3600, 100, 7200, 3000});
    SoilSection section;
    section.head = "1\n60\n";
    section.rows = {"2 1", "3 5", "0.02 0.02", "2 2", "0.05 0.05", "0.5 0.5"};
    auto model = buildOk(section);
    model->selectWaterInputGrid(false);
    double** qg = model->getTotalRunoffArray();
    ASSERT_NE(qg, nullptr);
    std::vector<double> soil(3, 0.0), routed(3, 0.0);
    for (int step = 0; step < 24; ++step) {
      for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c) rain[r][c] = step % 6 < 3 ? 8.0 + r + c : 0.0;
      }
      model->beginTimeStep(step % 24, 1 + step / 24, 5, 2003);
      model->runTimeStep(step % 24, 1 + step / 24, 5, 2003);
      for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c) {
          soil[static_cast<std::size_t>(r)] +=
              0.25 * (cell(*model, "directflow", r, c) + cell(*model, "interflow", r, c) +
                      cell(*model, "baseflow", r, c));
        }
      }
      model->routeSubbasinRunoff(step % 24, 1 + step / 24, 5, 2003);
      for (int s = 1; s <= 2; ++s) routed[static_cast<std::size_t>(s)] += qg[0][s];
    }
    for (int s = 1; s <= 2; ++s) {
      const double held =
          model->subbasinRunoff.heldWater(s, 60.0, model->kelsqd, model->kelsqi, true);
      EXPECT_GT(soil[static_cast<std::size_t>(s)], 5.0);  // water did run off
      EXPECT_GT(held, 1e-3);
      EXPECT_NEAR(routed[static_cast<std::size_t>(s)] + held, soil[static_cast<std::size_t>(s)],
                  1e-9 * soil[static_cast<std::size_t>(s)])
          << "subbasin " << s;
    }
    model->finishRun(false);
  }
}

TEST_F(SubbasinRunoffModel, EmptyFirstFlowTimeZoneStops) {
  // Subbasin 8's cells all lie two hours from its outlet.
  addGrid("flow_times", {0, 0, 0, 0, 7200, 7200, 7200, 7200});
  SoilSection section;
  section.head = "1\n60\n";
  int error = 0;
  auto model = build(section, error);
  EXPECT_EQ(error, 61);
  EXPECT_TRUE(halvo_test::contains(diagnostics.text(),
                                  "the first time zone of subbasin 8 has no cells!"))
      << diagnostics.text();
}

}  // namespace
}  // namespace soil_test
