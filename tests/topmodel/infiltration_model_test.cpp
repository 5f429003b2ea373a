// The infiltration model: the Green-Ampt step against values computed by
// hand, its section and failures, and its step in front of the soil model
// on the 3x4 basin.
#include <gtest/gtest.h>

#include <string>

#include "topmodel/infiltration_model.h"
#include "topmodel_fixture.h"

namespace topmodel_test {
namespace {

TEST(GreenAmptStep, MatchesHandComputedValues) {
  // suction 1 mm, so the fillable porosity v is F itself.
  struct Case {
    double D, E, F, macropores;
    bool wasSaturated;
    double excess, waterInput;
    bool saturated;
  };
  const Case cases[] = {
      // t = (5/10)/(10/5 - 1) = 0.5; X = 1.25 + sqrt(1.5625 + 2.5 * 15 + 25) = 9.25390
      {10, 5, 5, 0.0, false, 0.7461, 9.2539, true},
      // t = 5 > 1: the surface does not saturate in the step
      {10, 5, 50, 0.0, false, 0.0, 10.0, false},
      // t = 1/60; X = 4.66214
      {20, 2, 3, 0.0, false, 15.3379, 4.6621, true},
      // input equal to the conductivity: no excess
      {5, 5, 5, 0.0, false, 0.0, 5.0, false},
      // saturated before: t = 0, X = 2.5 + sqrt(6.25 + 5 * 10) = 10
      {10, 5, 5, 0.0, true, 0.0, 10.0, true},
      {12, 5, 5, 0.0, true, 2.0, 10.0, true},
      // all of the excess seeps through macropores; a quarter of it
      {10, 5, 5, 1.0, false, 0.0, 10.0, true},
      {10, 5, 5, 0.25, false, 0.5596, 9.4404, true},
      // no conductivity or no fillable pores: nothing happens
      {10, 0, 5, 0.0, false, 0.0, 10.0, false},
      {10, 5, 0, 0.0, false, 0.0, 10.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("D " + std::to_string(c.D) + " E " + std::to_string(c.E) + " F " +
                 std::to_string(c.F));
    const GreenAmptResult g = greenAmptStep(c.D, c.E, c.F, 1.0, c.wasSaturated, c.macropores);
    EXPECT_NEAR(g.excess, c.excess, 5e-5);
    EXPECT_NEAR(g.waterInput, c.waterInput, 5e-5);
    EXPECT_NEAR(g.excess + g.waterInput, c.D, 1e-12);  // no water lost or made
    EXPECT_EQ(g.saturated, c.saturated);
  }
}

// [infiltration_model] after its head.
std::string infiltrationSection(int onOff, int interval = 60, double macropores = 0.0) {
  return "[infiltration_model]\n" + std::to_string(onOff) + " switch\n" +
         std::to_string(interval) + " interval\ninfex.asc\n0\ninfex.sta 0\nsat.asc\n0\n" +
         std::to_string(macropores) + " macropores\n[end]\n";
}

class InfiltrationModelTest : public TopmodelTest {
 protected:
  InfiltrationModelTest() {
    soilTypes[1].suction = 100.0;  // [mm]
    addGrid("fillable_porosity", masked(0.0));
  }
  std::unique_ptr<infiltrationsmodellklasse> buildInfiltration(const SoilSection& soil,
                                                               const std::string& own,
                                                               int& error) {
    return build<infiltrationsmodellklasse>(soil, error, "infiltration_model", own);
  }
};

TEST_F(InfiltrationModelTest, SetUpFailures) {
  struct Case {
    const char* what;
    int soilFlowControl;
    std::string own;
    bool withFillablePorosity;
    int code;
  };
  const Case cases[] = {
      {"on without the soil model", 0, infiltrationSection(1), true, 47},
      {"grids only without the soil model", 0, infiltrationSection(2), true, 0},
      {"section missing", 1, "", true, 17},
      {"fillable porosity missing", 1, infiltrationSection(1), false, 33},
      {"unreadable macropore fraction", 1,
       "[infiltration_model]\n1\n60\na.asc\n0\nb.sta 0\nc.asc\n0\nmany\n", true, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TopmodelBasin basin;
    basin.soilTypes[1].suction = 100.0;
    if (c.withFillablePorosity) basin.addGrid("fillable_porosity", basin.masked(0.0));
    SoilSection soil;
    soil.flowControl = c.soilFlowControl;
    int error = -1;
    basin.build<infiltrationsmodellklasse>(soil, error, "infiltration_model", c.own);
    EXPECT_EQ(error, c.code) << basin.diagnostics.text();
  }
}

TEST_F(InfiltrationModelTest, ADifferentIntervalIsReportedAndTheSoilModelsIsKept) {
  int error = -1;
  auto model = buildInfiltration(SoilSection{}, infiltrationSection(1, 1440), error);
  ASSERT_EQ(error, 0) << diagnostics.text();
  EXPECT_EQ(model->timeInterval, 60.0);
  EXPECT_TRUE(halvo_test::contains(diagnostics.text(), "differs from that of [soil_model]"));
}

TEST_F(InfiltrationModelTest, HeavyRainSaturatesTheSurfaceAndItsExcessBecomesDirectFlow) {
  // Cell (1,1) lies on a glacier.
  std::vector<double> ice(kRows * kCols, N);
  ice[0] = 1.0;
  addGrid("ice_firn", ice);
  int error = -1;
  auto model = buildInfiltration(SoilSection{}, infiltrationSection(1), error);
  ASSERT_EQ(error, 0) << diagnostics.text();
  model->selectWaterInputGrid(false);
  GridMatrix rain = grid("precipitation");
  GridMatrix excess = grid("infiltration_excess");
  GridMatrix marker = grid("infiltration_saturation");
  GridMatrix porosity = grid("fillable_porosity");
  ASSERT_NE(excess, nullptr);
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(excess[2][4], N);  // outside the basin

  // 3.6 mm per step conductivity. Step 1 saturates after part of the step,
  // step 2 starts saturated.
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c)
        if (rain[r][c] != N) rain[r][c] = 40.0;
    std::vector<double> v(kRows * kCols);
    const double E = model->conductivity[2][1];
    EXPECT_NEAR(E, 3.6, 1e-12);
    // What the step must find, from the state before it.
    std::vector<GreenAmptResult> expected;
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        expected.push_back(greenAmptStep(40.0, E, 0.0, 0.0, false, 0.0));
        if (rain[r][c] == N || (r == 1 && c == 1)) continue;
        const double sd = model->SD.data[r][c];
        const double p = 0.1;  // drainable porosity
        const double vCell = (sd > 0 ? (1 - model->SUZ.data[r][c] / sd) * p : 0.0) +
                             (1 - model->soilStorage[r][c]) * 100.0 / 1000.0 / 0.5;
        expected.back() = greenAmptStep(40.0, E, vCell, 100.0, n == 2, 0.0);
        v[static_cast<std::size_t>((r - 1) * kCols + c - 1)] = vCell;
      }
    }
    std::vector<double> directFlowBefore = cells(model->QDgrid.data);
    step(*model, n);
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        if (rain[r][c] == N) continue;
        const std::size_t i = static_cast<std::size_t>((r - 1) * kCols + c - 1);
        if (r == 1 && c == 1) {
          EXPECT_EQ(excess[r][c], 0.0);
          EXPECT_EQ(marker[r][c], 0.0);
          continue;
        }
        EXPECT_NEAR(porosity[r][c], v[i], 1e-12);
        EXPECT_GT(expected[i].excess, 1.0);
        EXPECT_NEAR(excess[r][c], expected[i].excess, 1e-12) << r << "," << c;
        EXPECT_EQ(marker[r][c], 1.0);
        // The surface runoff leaves the cell as direct flow in the same step.
        EXPECT_GE(model->QDgrid.data[r][c], excess[r][c] - 1e-12);
      }
    }
  }
}

TEST_F(InfiltrationModelTest, SwitchTwoMakesTheGridsButComputesNothing) {
  int error = -1;
  auto model = buildInfiltration(SoilSection{}, infiltrationSection(2), error);
  ASSERT_EQ(error, 0) << diagnostics.text();
  model->selectWaterInputGrid(false);
  GridMatrix rain = grid("precipitation");
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c)
      if (rain[r][c] != N) rain[r][c] = 40.0;
  step(*model);
  EXPECT_EQ(grid("infiltration_excess")[1][1], 0.0);
  EXPECT_EQ(grid("infiltration_saturation")[1][1], 0.0);
  model->deleteModule();
  EXPECT_EQ(indexOf("infiltration_excess"), 0);
  EXPECT_EQ(indexOf("infiltration_saturation"), 0);
}

}  // namespace
}  // namespace topmodel_test
