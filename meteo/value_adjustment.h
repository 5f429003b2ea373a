#pragma once
// What follows every interpolated value: the scaling factor, the limits with
// their replacements, the climate-scenario change and the scaling grid.
// A value goes through these steps exactly once per time step.

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/memory_handling.h"

// One row of a scenario table: a location and its monthly changes.
struct ScenarioRow {
  double x = 0.0;                     // [m]
  double y = 0.0;                     // [m]
  std::array<double, 13> monthValue{};  // [1..12] January..December, index 0 unused
  double dayValue = 0.0;              // change on the current day (interpolated between months)
};

// Climate-scenario changes of an interpolator. Methods 1 and 6 add the
// change, the others multiply by it; methods 5 and 6 take it from a monthly
// grid, the others from the nearest row of the table.
struct ScenarioSettings {
  int use = 0;     // 1: scenarios on
  int method = 0;  // scenario method
  std::vector<ScenarioRow> rows;
  GridMatrix grid = nullptr;  // methods 5 and 6: the grid of the current month
};

struct ValueAdjustment {
  double scalingFactor = 1.0;  // [-]
  // A value below lowerLimit becomes lowerReplacement, one above upperLimit
  // becomes upperReplacement (variable's unit).
  double lowerLimit = -std::numeric_limits<double>::max();
  double lowerReplacement = -std::numeric_limits<double>::max();
  double upperLimit = std::numeric_limits<double>::max();
  double upperReplacement = std::numeric_limits<double>::max();
  const ScenarioSettings* scenario = nullptr;  // null: no scenario
  GridMatrix scalingGrid = nullptr;            // null: none
};

// Scaling and limits.
double scaleAndLimit(double value, const ValueAdjustment& adjustment);

// Recomputes the day value of every table row for the given day and month:
// a linear blend of the row's values of the neighbouring months, weighted by
// the day's distance to the middle of the months (February of 28 days,
// December and January neighbours).
void updateScenarioDayValues(std::vector<ScenarioRow>& rows, std::int64_t day, std::int64_t month);

// The scenario change at a cell: the grid value (methods 5, 6) or the day
// value of the table row nearest to (x, y) (squared distances up to 1e15,
// later rows winning ties; 0 without a qualifying row).
double scenarioValueAt(const ScenarioSettings& scenario, double x, double y, int row, int col);

// Applies a change: added for scenario methods 1 and 6, a factor otherwise.
double applyScenario(double value, int scenarioMethod, double change);

// The whole adjustment of one cell value: scaling, limits, scenario change
// at the cell (x, y, row, col) and the scaling grid. The limits come before
// the scenario, so a scenario may move a value past them.
double adjustValue(double value, const ValueAdjustment& adjustment, double x, double y, int row,
                   int col);
