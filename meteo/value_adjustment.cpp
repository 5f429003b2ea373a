/*
 * Corrects one interpolated cell value at a time, with adjustValue chaining the other functions.
 * The date enters through updateScenarioDayValues alone: it stores a blended change in each table
 * row, and scenarioValueAt later reads that stored dayValue without looking at the calendar. The
 * day values therefore have to be refreshed before the cells of a new day are adjusted. Grids and
 * settings are borrowed through pointers, and no state is kept here.
 */
#include "meteo/value_adjustment.h"

#include "core/model_date.h"

namespace {

// Scenario rows farther away than this squared distance are not used [m^2].
constexpr double kMaxScenarioSquaredDistance = 1e15;

// Days of a month for the scenario blend: February always has 28.
double scenarioMonthDays(int month) { return daysInMonth(month, 1); }

int wrapMonth(std::int64_t month) {
  // The second modulo keeps the result positive for months below 1: month 0 gives -1, then 11,
  // then 12 (December), and month 13 gives 1.
  return static_cast<int>(((month - 1) % 12 + 12) % 12) + 1;
}

}  // namespace

double scaleAndLimit(double value, const ValueAdjustment& a) {
  double v = value * a.scalingFactor;
  // The replacements are not tested against the limits again, and a NaN fails both comparisons and
  // passes through.
  if (v < a.lowerLimit) {
    v = a.lowerReplacement;
  } else if (v > a.upperLimit) {
    v = a.upperReplacement;
  }
  return v;
}

void updateScenarioDayValues(std::vector<ScenarioRow>& rows, std::int64_t day, std::int64_t month) {
  const int m = wrapMonth(month);
  const int next = wrapMonth(m + 1);
  const int previous = wrapMonth(m - 1);
  const double d = static_cast<double>(day);
  for (auto& row : rows) {
    const auto& v = row.monthValue;
    if (d > 15.0) {
      const double days = scenarioMonthDays(m);
      // The two weights add up to 1: 20 January takes 5/31 of February and 26/31 of January.
      row.dayValue = ((d - 15.0) / days) * v[next] + ((days - d + 15.0) / days) * v[m];
    } else {
      const double days = scenarioMonthDays(previous);
      // Here the span is the length of the previous month: 1 March takes 13/28 of March and 15/28
      // of February.
      row.dayValue = ((d + days - 16.0) / days) * v[m] + ((16.0 - d) / days) * v[previous];
    }
  }
}

double scenarioValueAt(const ScenarioSettings& scenario, double x, double y, int row, int col) {
  if (scenario.method == 5 || scenario.method == 6) {
    return scenario.grid != nullptr ? scenario.grid[row][col] : 0.0;
  }
  double best = kMaxScenarioSquaredDistance;
  const ScenarioRow* nearest = nullptr;
  for (const auto& r : scenario.rows) {
    const double d2 = (r.x - x) * (r.x - x) + (r.y - y) * (r.y - y);
    if (d2 <= best) {
      best = d2;
      nearest = &r;
    }
  }
  return nearest != nullptr ? nearest->dayValue : 0.0;
}

double applyScenario(double value, int scenarioMethod, double change) {
  if (scenarioMethod == 1 || scenarioMethod == 6) return value + change;
  return value * change;
}

double adjustValue(double value, const ValueAdjustment& a, double x, double y, int row, int col) {
  double v = scaleAndLimit(value, a);
  if (a.scenario != nullptr && a.scenario->use == 1) {
    v = applyScenario(v, a.scenario->method, scenarioValueAt(*a.scenario, x, y, row, col));
  }
  if (a.scalingGrid != nullptr) v *= a.scalingGrid[row][col];
  return v;
}
