#include "meteo/value_adjustment.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/memory_handling.h"

namespace {

ValueAdjustment limits(double factor, double lower, double lowerReplacement, double upper,
                       double upperReplacement) {
  ValueAdjustment a;
  a.scalingFactor = factor;
  a.lowerLimit = lower;
  a.lowerReplacement = lowerReplacement;
  a.upperLimit = upper;
  a.upperReplacement = upperReplacement;
  return a;
}

TEST(ScalingAndLimits, ScaledValueIsComparedWithTheLimits) {
  const ValueAdjustment a = limits(2.0, 0.0, 0.0, 100.0, 100.0);
  struct Case {
    double value, expected;
  };
  const std::vector<Case> cases = {
      {60, 100},  // scaled to 120, above the upper limit
      {-5, 0},    // scaled to -10, below the lower limit
      {30, 60},   {50, 100},  // the limits themselves stay
      {0, 0},     {-10000, 0},  // a method's no-value result is replaced like any value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(scaleAndLimit(c.value, a), c.expected);
  }
  // Replacements need not equal the limits.
  EXPECT_EQ(scaleAndLimit(-1, limits(1.0, 0.0, -0.5, 10.0, 9.0)), -0.5);
  EXPECT_EQ(scaleAndLimit(11, limits(1.0, 0.0, -0.5, 10.0, 9.0)), 9.0);
}

// January 1 .. December 12: the day value blends the neighbouring months.
TEST(ScenarioDayValue, BlendOfNeighbouringMonthsByHand) {
  std::vector<ScenarioRow> rows(1);
  for (int m = 1; m <= 12; ++m) rows[0].monthValue[m] = m;
  struct Case {
    const char* name;
    int day, month;
    double expected;
  };
  const std::vector<Case> cases = {
      {"16 January: towards February", 16, 1, (1.0 / 31) * 2 + (30.0 / 31) * 1},
      {"15 March: towards February of 28 days", 15, 3, (27.0 / 28) * 3 + (1.0 / 28) * 2},
      {"16 March", 16, 3, (1.0 / 31) * 4 + (30.0 / 31) * 3},
      {"1 January: towards December", 1, 1, (16.0 / 31) * 1 + (15.0 / 31) * 12},
      {"31 December: towards January", 31, 12, (16.0 / 31) * 1 + (15.0 / 31) * 12},
      {"29 February of a leap year", 29, 2, (14.0 / 28) * 3 + (14.0 / 28) * 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    updateScenarioDayValues(rows, c.day, c.month);
    EXPECT_NEAR(rows[0].dayValue, c.expected, 1e-12);
  }
}

TEST(ScenarioValue, NearestRowOrMonthlyGridAddedOrMultiplied) {
  ScenarioSettings scenario;
  scenario.use = 1;
  scenario.rows = {{0, 0, {}, 1.1}, {1000, 0, {}, 1.2}, {0, 2e8, {}, 5.0}};
  // (500, 0) lies half-way: the later row wins. Rows beyond 1e15 m² are not used.
  EXPECT_EQ(scenarioValueAt(scenario, 500, 0, 1, 1), 1.2);
  EXPECT_EQ(scenarioValueAt(scenario, 100, 0, 1, 1), 1.1);
  ScenarioSettings far;
  far.rows = {{0, 4e7, {}, 3.0}};
  EXPECT_EQ(scenarioValueAt(far, 0, 0, 1, 1), 0.0);

  OwnedGrid grid(nullptr, 2, 2);
  grid[2][1] = 0.5;
  ScenarioSettings monthly;
  monthly.use = 1;
  monthly.method = 5;
  monthly.grid = grid.get();
  EXPECT_EQ(scenarioValueAt(monthly, 0, 0, 2, 1), 0.5);

  struct Case {
    int method;
    double expected;
  };
  // Methods 1 and 6 add the change; the others multiply by it.
  const std::vector<Case> cases = {{1, 12.0}, {6, 12.0}, {2, 20.0}, {3, 20.0}, {4, 20.0}, {5, 20.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(applyScenario(10.0, c.method, 2.0), c.expected);
  }
}

TEST(ValueAdjustmentOrder, LimitsBeforeScenarioThenScalingGrid) {
  ScenarioSettings scenario;
  scenario.use = 1;
  scenario.method = 3;
  scenario.rows = {{0, 0, {}, 1.2}};
  OwnedGrid scaling(nullptr, 1, 1);
  scaling[1][1] = 0.5;
  ValueAdjustment a = limits(1.0, 0.0, 0.0, 50.0, 50.0);
  a.scenario = &scenario;
  // 60 is limited to 50, the scenario moves it past the limit to 60.
  EXPECT_DOUBLE_EQ(adjustValue(60.0, a, 0, 0, 1, 1), 60.0);
  a.scalingGrid = scaling.get();
  EXPECT_DOUBLE_EQ(adjustValue(60.0, a, 0, 0, 1, 1), 30.0);
  scenario.use = 0;  // switched off: no change
  EXPECT_DOUBLE_EQ(adjustValue(60.0, a, 0, 0, 1, 1), 25.0);
}

}  // namespace
