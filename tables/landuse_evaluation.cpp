// A land use's vegetation parameters on a given day, in a given cell and at a
// given altitude: the day of the year, the fixpoint days shifted by altitude
// (and, for the stage-driven methods, by each cell's stage start), the
// fixpoint interval holding a day, linear interpolation between fixpoints or
// between forcing sums, the monthly resistances of the old one-line form, the
// vegetation period of the balance and the n-factor of frozen soil.
//
// Nothing here writes to the record: the shifted days are formed on the fly
// for the evaluation at hand, so evaluations of one record may run at the
// same time from the rows of a parallel loop.

#include <cmath>
#include <sstream>
#include <string>
#include <utility>

#include "core/diagnostics_stream.h"
#include "tables/landuse_record.h"

namespace {

// Computes a land use's vegetation value for a day or date in one cell. The work runs in layers: a
// get method calls an evaluate method inside reported, locateDay places the day between two
// fixpoints, and valueAt interpolates the chosen row there. The inner layers signal failure with
// LanduseEvaluationError, which reported turns into diagnostics entries and a plain int code for
// the caller. The vegetation period checks share the fixpoint search but return a day or a mark
// instead of a row value. The n-factor stands apart and uses the unshifted days.
constexpr int kDaysPerYear = 366;  // fixpoint days of the year before: day - 366
constexpr int kDaysPerCommonYear = 365;
constexpr int kMonths = 12;
constexpr int kMidMonthDay = 15;      // monthly values belong to the 15th
constexpr double kBaseAltitude = 400.0;  // [m] altitude without fixpoint shift
constexpr int kLastDayCode = 150;     // day of the year outside 0..366
constexpr int kIntervalCode = 151;    // fixpoint index outside 1..n + 1
constexpr int kShiftCode = 152;       // shifted fixpoint day outside -1..366
constexpr int kDaySplitCode = 153;    // old form: day of month or month out of range
constexpr int kMonthCode = 154;       // old form: month index outside 1..12
constexpr int kEntryErrorCode = 29;   // an entry the evaluation cannot use

// Linear interpolation between (x0, y0) and (x1, y1) at x; y0 when x1 = x0.
double interpolate(double x0, double y0, double x1, double y1, double x) {
  // Two fixpoints on the same day leave no width to divide by. Otherwise the weights add up to 1:
  // between (10, 2) and (20, 4), x = 15 gives 4 * 0.5 + 2 * 0.5 = 3. x is not held to the
  // interval, so a value outside it extrapolates.
  if (x1 == x0) return y0;
  return y1 * (x - x0) / (x1 - x0) + y0 * (x1 - x) / (x1 - x0);
}

// Runs an evaluation; a failure writes its report (if any) to `diag` and
// throws the code.
template <class Evaluation>
double reported(DiagnosticsStream* diag, Evaluation&& evaluation) {
  // Only LanduseEvaluationError is translated. Anything else, such as the plain int from
  // getDayOfYear, passes through without a diagnostics entry.
  try {
    return evaluation();
  } catch (const LanduseEvaluationError& error) {
    reportEvaluationError(diag, error);
    throw error.code;
  }
}

// With an empty report the caller gets the code and nothing is written; the errors of the monthly
// form use it that way.
[[noreturn]] void fail(int code, std::string report = std::string()) {
  throw LanduseEvaluationError{code, std::move(report), std::string()};
}

}  // namespace

// The general report comes first and the details of the cell follow. Each is skipped when empty.
void reportEvaluationError(DiagnosticsStream* diag, const LanduseEvaluationError& error) {
  if (!error.report.empty()) writeEntry(diag, error.report);
  if (!error.cellReport.empty()) writeEntry(diag, error.cellReport);
}

// 2024 and 2000 have 29 days; 1900 has 28, since it is divisible by 100 but not by 400.
int februaryLength(int year) {
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return leap ? 29 : 28;
}

// --- day of the year and fixpoints ------------------------------------------------

int LanduseRecord::getDayOfYear(int day, int month, int year) const {
  // Sums the months before this one: 10 March 2024 gives 31 + 29 + 10 = 70. A month above 12 is
  // treated as December, and one below 1 adds nothing.
  const int last = month < kMonths ? month : kMonths;
  int sum = 0;
  for (int m = 1; m < last; ++m) sum += m == 2 ? februaryLength(year) : monthLength[m];
  const int dayOfYear = day + sum;
  // 0 and 366 pass in any year. The code is thrown as a plain int, not as a
  // LanduseEvaluationError, so an evaluation that calls this has to convert it, as evaluateForDate
  // does.
  if (dayOfYear < 0 || dayOfYear > kDaysPerYear) throw kLastDayCode;
  return dayOfYear;
}

// These methods put one fixpoint on the cell's stage start. DynamicPhenology_3 is not among them,
// as it can interpolate over forcing sums instead.
bool LanduseRecord::isStageDriven() const {
  return method == kLanduseDynamicPhenology1 || method == kLanduseDynamicPhenology2 ||
         method == kLanduseDynamicPhenology4;
}

// Methods whose fixpoint days can come from cellFixpointDays. DynamicPhenology_4 is stage-driven
// as well, so without that array it falls back to the cell's stage start.
bool LanduseRecord::hasPerCellFixpoints() const {
  return method == kLanduseDynamicPhenology3 || method == kLanduseDynamicPhenology4;
}

int LanduseRecord::latestStageStart() const {
  // The fixpoint after the stage one lies its JulDays value after the start and must not pass day
  // 366. With 30 days the latest start is 336; checkShiftedDays would reject 337, as it leads to
  // 367.
  const int after = julianDayAt(stageFixpoint + 1);
  return after > 0 ? kDaysPerYear - after : kDaysPerYear;
}

// An index outside 0..n gives -1. A stage fixpoint can hold -1 too, so the value alone does not
// tell the two cases apart.
int LanduseRecord::julianDayAt(int i) const {
  return i < 0 || i > fixpointCount ? -1 : JulDays[static_cast<std::size_t>(i)];
}

double LanduseRecord::altitudeShiftAt(int i) const {
  return i < 0 || i > fixpointCount ? 0.0 : AltDep[static_cast<std::size_t>(i)];
}

// The method is tested before the vector is indexed, because only DynamicPhenology_3 reads this
// row. -1 fits the rule in locateDay that a threshold of 0 or less means interpolation by day.
double LanduseRecord::forcingThresholdAt(int i) const {
  if (i < 0 || i > fixpointCount || method != kLanduseDynamicPhenology3) return -1.0;
  return ForcingThreshold[static_cast<std::size_t>(i)];
}

// Gives the day of fixpoint i for one cell; i must lie in 0..n, as the vectors are indexed
// untested. Fixpoint 0 is the last one a year back. The stage fixpoint falls on stageStart, and
// the next one counts from there: start 100 with a JulDays value of 30 gives 130. Neither of these
// two is shifted by altitude.
int LanduseRecord::shiftedDay(int i, int stageStart, double altitude) const {
  const int n = fixpointCount;
  if (i == 0) return JulDays[static_cast<std::size_t>(n)] - kDaysPerYear;
  if (isStageDriven()) {
    if (i == stageFixpoint) return stageStart;
    if (i == stageFixpoint + 1) return stageStart + JulDays[static_cast<std::size_t>(i)];
  }
  const auto k = static_cast<std::size_t>(i);
  // trunc cuts toward zero: at 700 m, 0.025 day/m gives 7.5 and so 7 days later, and -0.025 gives
  // 7 days earlier. Below 400 m the directions swap.
  return JulDays[k] + static_cast<int>(std::trunc((altitude - kBaseAltitude) * AltDep[k]));
}

void LanduseRecord::checkShiftedDays(int stageStart, double altitude) const {
  // The reader rejects a stage-driven entry without a stage fixpoint; a
  // record that reaches an evaluation without one cannot be evaluated.
  if (isStageDriven() && (stageFixpoint < 1 || stageFixpoint >= fixpointCount)) {
    fail(kEntryErrorCode, "FATAL: land use " + std::to_string(code) +
                              ": a stage-driven entry needs a stage fixpoint, a negative "
                              "JulDays value before the last one");
  }
  // Day -1 passes, because it stands for a stage start that is not there yet. A late stage start
  // fails at the fixpoint after it: 350 with 30 days gives 380.
  for (int i = 1; i <= fixpointCount; ++i) {
    const int day = shiftedDay(i, stageStart, altitude);
    if (day < -1 || day > kDaysPerYear) {
      fail(kShiftCode, "FATAL: \n---ERROR--\naltitude correction resulted in a Julian day of " +
                           std::to_string(day) + " for fix point " + std::to_string(i) +
                           " (JD should be between 1 and 366)");
    }
  }
}

std::vector<int> LanduseRecord::shiftFixpointsByAltitude(DiagnosticsStream* diag, int stageStart,
                                                         double altitude) const {
  // Checking first means that no list is built from days out of range. The lambda returns 0.0 only
  // because reported returns a double; the value is dropped.
  reported(diag, [&] {
    checkShiftedDays(stageStart, altitude);
    return 0.0;
  });
  std::vector<int> days(static_cast<std::size_t>(fixpointCount) + 1);
  for (int i = 0; i <= fixpointCount; ++i) {
    days[static_cast<std::size_t>(i)] = shiftedDay(i, stageStart, altitude);
  }
  return days;
}

// Finds the first fixpoint that does not lie before the day, so the result names the upper end of
// the interval, and a day on a fixpoint belongs to the interval it closes. With fixpoints on 50,
// 100, 200 and 300, day 100 gives 2, day 120 gives 3 and day 310 gives 5, which is n + 1. A
// negative fixpoint day also ends the search, as that fixpoint is not reached yet; this is how a
// stage start of -1 keeps a cell before its stage fixpoint.
int LanduseRecord::fixpointIntervalOf(int day, int stageStart, double altitude) const {
  checkShiftedDays(stageStart, altitude);
  const int n = fixpointCount;
  if (n <= 0) return 1;
  const int first = shiftedDay(1, stageStart, altitude);
  if (day <= first || first < 0) return 1;
  for (int i = 2; i <= n; ++i) {
    const int s = shiftedDay(i, stageStart, altitude);
    if (s >= day || s < 0) return i;
  }
  return n + 1;
}

int LanduseRecord::findFixpointInterval(DiagnosticsStream* diag, int day, int stageStart,
                                        double altitude) const {
  // The index passes through a double because reported returns one; whole numbers of this size
  // survive that exactly.
  return static_cast<int>(
      reported(diag, [&] { return static_cast<double>(fixpointIntervalOf(day, stageStart, altitude)); }));
}

int LanduseRecord::cellStageStartOf(const Cell& cell) const {
  // Without the array every cell counts as not started: -1 is the negative day at which
  // fixpointIntervalOf stops.
  if (cellStageStart == nullptr) return -1;
  return static_cast<int>(cellStageStart[cell.layer][cell.row][cell.col]);
}

// --- evaluation by day ---------------------------------------------------------------

namespace {

// Ties a row to the two rules in which rows differ. values points into the record, so a RowChoice
// must not outlive it.
struct RowChoice {
  const std::vector<double>* values;
  bool holdsForSix;  // the hold before the stage start applies to method 6 too
  bool monthly;      // old one-line form: monthly values
};

// The three resistances are the monthly rows of the one-line form. The canopy resistance alone
// does not hold its value before the stage start under method 6.
RowChoice chooseRow(const LanduseRecord& e, VegetationRow row) {
  switch (row) {
    case VegetationRow::canopyResistance:
      return {&e.rsc, false, true};
    case VegetationRow::interceptionResistance:
      return {&e.rs_interception, true, true};
    case VegetationRow::evaporationResistance:
      return {&e.rs_evaporation, true, true};
    case VegetationRow::roughnessLength:
      return {&e.Z0, true, false};
    case VegetationRow::leafAreaIndex:
      return {&e.LAI, true, false};
    case VegetationRow::vegetationCoverage:
      return {&e.VCF, true, false};
    case VegetationRow::rootDepth:
      return {&e.RootDepth, true, false};
    case VegetationRow::albedo:
      return {&e.Albedo, true, false};
    case VegetationRow::stemDiameter:
      return {&e.SR_StemDiameter, true, false};
    case VegetationRow::residueCoverage:
      return {&e.SR_ResidCovrg, true, false};
  }
  // Reached only by a value outside the enumerators handled above.
  return {&e.LAI, true, false};
}

// Old one-line form: the value of the monthly row on day `day` of month
// `month`, each month's value standing on its 15th; `february` [days].
double monthlyValue(const std::vector<double>& v, const int (&monthLength)[13], int february,
                    int day, int month) {
  // Tested before the month is used as an index. Months 1 to 12 then touch elements 0 to 13 of the
  // row, which is why the reader copies December and January to the ends.
  if (month < 1 || month > kMonths) fail(kMonthCode);
  int m = month;
  int p = day;
  // Before the 15th the day lies between the previous month's value and this month's, so m steps
  // back one month and p goes on counting from there.
  if (day < kMidMonthDay) {
    m = month - 1;
    p = day + (m == 2 ? february : monthLength[m]) - 1;
  }
  const int length = m == 2 ? february : monthLength[m];
  const auto k = static_cast<std::size_t>(m);
  // Keeps the division below from a zero length. For 1 to 14 January m is 0 and the length is
  // monthLength[0]; a zero there would return element 0, the copy of December.
  if (length == 0) return v[k];
  // On 20 March, April's value weighs 5/31 and March's 26/31. The product with the double comes
  // before the division, so the whole-number operands lose no fraction.
  return v[k + 1] * (p - kMidMonthDay) / length + v[k] * (length + kMidMonthDay - p) / length;
}

}  // namespace

// Returns the index i of the upper fixpoint and the positions x0, x and x1 for the interpolation.
// With per-cell days the cell's own list q decides and the altitude is not used; otherwise the
// days come from shiftedDay. Positions are days, except under DynamicPhenology_3 with a positive
// threshold and a forcing array, where x is a forcing sum.
LanduseRecord::DayPosition LanduseRecord::locateDay(int day, const Cell& cell,
                                                     double altitude) const {
  const int n = fixpointCount;
  DayPosition p;
  // Per-cell fixpoint days of the methods that move them cell by cell.
  if (hasPerCellFixpoints() && cellFixpointDays != nullptr) {
    const double* q = cellFixpointDays[cell.layer][cell.row][cell.col];
    const double d = day;
    int i = 1;
    // A fixpoint day of 0 or less counts as not reached. Unlike in fixpointIntervalOf, a day on a
    // fixpoint opens the next interval here: with 50, 100 and 200, day 100 gives 3. Days past the
    // last fixpoint stay in interval n.
    if (!(d < q[1] || n <= 1 || q[1] <= 0)) {
      i = n;
      for (int j = 2; j <= n; ++j) {
        if (d < q[j] || q[j] <= 0) {
          i = j;
          break;
        }
      }
    }
    p.i = i;
    // The forcing sum takes the place of the day: with q[0] = 0, a threshold of 200 and a sum of
    // 50, the value lies a quarter of the way from fixpoint i - 1 to i.
    if (method == kLanduseDynamicPhenology3 && i <= n &&
        ForcingThreshold[static_cast<std::size_t>(i)] > 0 && cellForcingSum != nullptr) {
      p.x0 = q[0];
      p.x1 = ForcingThreshold[static_cast<std::size_t>(i)];
      p.x = cellForcingSum[cell.layer][cell.row][cell.col];
    } else {
      p.x0 = q[i - 1];
      p.x1 = q[i];
      p.x = d;
    }
    return p;
  }

  const int stageStart = isStageDriven() ? cellStageStartOf(cell) : -1;
  int i = fixpointIntervalOf(day, stageStart, altitude);
  if (i > n + 1) {
    fail(kIntervalCode, "FATAL: Julian-day-fixpoint at " + std::to_string(i) +
                            " is outside of the allowed range of 1 to " + std::to_string(n + 1));
  }
  p.x = day;
  // Past the last fixpoint the day is seen from the next year. With the last fixpoint on 350 and
  // the first on 20, day 360 becomes -6 between -16 and 20, so 10/36 of the way.
  if (i == n + 1) {
    p.x = day - kDaysPerYear;
    i = 1;
  }
  p.i = i;
  // Marks the interval that ends at the stage start, the one in which valueAt may hold the value
  // instead of interpolating.
  p.atStageFixpoint = i == stageFixpoint;
  p.x0 = shiftedDay(i - 1, stageStart, altitude);
  p.x1 = shiftedDay(i, stageStart, altitude);
  return p;
}

// p.i is at least 1, so i - 1 reaches down to element 0 at most, the copy of the row's last value.
double LanduseRecord::valueAt(const DayPosition& p, VegetationRow row) const {
  const RowChoice choice = chooseRow(*this, row);
  const std::vector<double>& v = *choice.values;
  const auto at = [&](int i) { return v[static_cast<std::size_t>(i)]; };
  // The hold before the stage start: the value of the fixpoint before it.
  const bool holds =
      method == kLanduseDynamicPhenology1 || method == kLanduseDynamicPhenology2 ||
      (choice.holdsForSix && method == kLanduseDynamicPhenology4);
  // The stage start may still be -1 here, which gives no usable end point, so the value stays flat
  // until the stage begins.
  if (holds && p.atStageFixpoint) return at(p.i - 1);
  return interpolate(p.x0, at(p.i - 1), p.x1, at(p.i), p.x);
}

// v and monthly serve the monthly branch, while valueAt picks its row again from the enumerator.
// The arguments must therefore describe the same row.
double LanduseRecord::valueForDay(const std::vector<double>& v, bool monthly, int day,
                                  VegetationRow row, const Cell& cell, double altitude) const {
  // Old one-line form: monthly resistances. Without a year, February has 28
  // days here.
  if (monthly && method < kLanduseVariableDayCount) {
    // Day 60 becomes 60 - 31 = 29, then 29 - 28 = 1 in month 3. Day 366 folds to day 1.
    int rest = day > kDaysPerCommonYear ? day % kDaysPerCommonYear : day;
    int month = 1;
    while (month <= kMonths && rest > monthLength[month]) {
      rest -= monthLength[month];
      ++month;
    }
    if (rest == 0) rest = 1;
    // The month is tested before monthLength is indexed with it, as that array ends at 12.
    if (rest < 0 || month > kMonths || rest > monthLength[month]) fail(kDaySplitCode);
    return monthlyValue(v, monthLength, monthLength[2], rest, month);
  }
  return valueAt(locateDay(day, cell, altitude), row);
}

double LanduseRecord::evaluateForDay(VegetationRow row, int day, const Cell& cell,
                                     double altitude) const {
  const RowChoice choice = chooseRow(*this, row);
  return valueForDay(*choice.values, choice.monthly, day, row, cell, altitude);
}

double LanduseRecord::evaluateForDate(VegetationRow row, int day, int month, int year,
                                      const Cell& cell, double altitude) const {
  const RowChoice choice = chooseRow(*this, row);
  // The date already gives month and day, so no day of the year is needed, and February has its
  // length in that year.
  if (choice.monthly && method < kLanduseVariableDayCount) {
    return monthlyValue(*choice.values, monthLength, februaryLength(year), day, month);
  }
  int dayOfYear = 0;
  // The int is turned into a LanduseEvaluationError so that the evaluate methods fail with one
  // type, which reported understands.
  try {
    dayOfYear = getDayOfYear(day, month, year);
  } catch (int code) {
    fail(code);
  }
  return valueForDay(*choice.values, choice.monthly, dayOfYear, row, cell, altitude);
}

// --- vegetation period of the balance ----------------------------------------------

namespace {

// Latest reached per-cell fixpoint k (at most n - 1); -1 when the day lies
// before the first one.
int latestReachedFixpoint(const double* q, int n, double d) {
  if (d < q[1] || n <= 1 || q[1] <= 0) return -1;
  // With 50, 100 and 200, day 120 gives 2; day 250 gives 2 as well, because j == n ends the
  // search.
  for (int j = 2; j <= n; ++j) {
    if (d < q[j] || q[j] <= 0 || j == n) return j - 1;
  }
  return n - 1;
}

}  // namespace

// Returns 0 when the entry has no balance period, the day when the tests for the period hold, and
// -1 otherwise, so callers have to tell three outcomes apart.
double LanduseRecord::evaluateVegetationPeriod(int day, const Cell& cell, double altitude) const {
  const int start = StartVegetationPeriodForBalance;
  const int stop = StopVegetationPeriodForBalance;
  if (start == 0) return 0.0;
  if (hasPerCellFixpoints() && cellFixpointDays != nullptr) {
    const double* q = cellFixpointDays[cell.layer][cell.row][cell.col];
    const double d = day;
    int k = latestReachedFixpoint(q, fixpointCount, d);
    // Index 0 keeps q[k] inside the list; a start of 1 or more then rules the day out.
    if (k < 0) k = 0;
    // With stop before start the upper bound falls away: start 4 and stop 2 accept k = 4 and
    // above.
    return k >= start && (k < stop || stop < start) && d >= q[k] ? d : -1.0;
  }
  const int stageStart = isStageDriven() ? cellStageStartOf(cell) : -1;
  int i = fixpointIntervalOf(day, stageStart, altitude);
  int x = day;
  if (i == fixpointCount + 1) {
    x = day - kDaysPerYear;
    i = 1;
  }
  const int s = shiftedDay(i, stageStart, altitude);
  return i >= start && (i < stop || stop < start) && x >= s && s > 0 ? x : -1.0;
}

// Looks for the single day on which the stop fixpoint falls and returns that day. Other days give
// -1, and an entry without a stop fixpoint gives 0.
double LanduseRecord::evaluateVegetationPeriodEnd(int day, const Cell& cell,
                                                  double altitude) const {
  const int stop = StopVegetationPeriodForBalance;
  if (stop == 0) return 0.0;
  if (hasPerCellFixpoints() && cellFixpointDays != nullptr) {
    const double* q = cellFixpointDays[cell.layer][cell.row][cell.col];
    const double d = day;
    const int k = latestReachedFixpoint(q, fixpointCount, d);
    if (k < 0) return -1.0;
    // d is a whole number, so a stop day with a fraction would match no day.
    return k == stop && d == q[stop] ? d : -1.0;
  }
  const int stageStart = isStageDriven() ? cellStageStartOf(cell) : -1;
  int i = fixpointIntervalOf(day, stageStart, altitude);
  int x = day;
  if (i == fixpointCount + 1) {
    x = day - kDaysPerYear;
    i = 1;
  }
  // The interval closes at its upper fixpoint, so on the stop day itself i equals stop.
  if (i != stop || stop > fixpointCount) return -1.0;
  return shiftedDay(stop, stageStart, altitude) == x ? x : -1.0;
}

// --- the get* forms --------------------------------------------------------------------

#define HALVO_LANDUSE_EVALUATIONS(NAME, ROW)                                                   \
  double LanduseRecord::get##NAME##ForDay(DiagnosticsStream* diag, int day, int layer, int row, \
                                          int col, double altitude) const {                     \
    return reported(diag, [&] { return evaluateForDay(ROW, day, {layer, row, col}, altitude); }); \
  }                                                                                             \
  double LanduseRecord::get##NAME##ForDate(DiagnosticsStream* diag, int day, int month,         \
                                           int year, int layer, double altitude, int row,       \
                                           int col) const {                                     \
    return reported(diag, [&] {                                                                 \
      return evaluateForDate(ROW, day, month, year, {layer, row, col}, altitude);               \
    });                                                                                         \
  }

// Each line defines a ForDay and a ForDate method that run the evaluation inside reported. Mind
// the argument order: ForDay takes layer, row, col, altitude, while ForDate takes layer, altitude,
// row, col. Root depth is written out below because its failures also carry a report on the cell.
HALVO_LANDUSE_EVALUATIONS(Rsc, VegetationRow::canopyResistance)
HALVO_LANDUSE_EVALUATIONS(RsInterception, VegetationRow::interceptionResistance)
HALVO_LANDUSE_EVALUATIONS(RsEvaporation, VegetationRow::evaporationResistance)
HALVO_LANDUSE_EVALUATIONS(Z0, VegetationRow::roughnessLength)
HALVO_LANDUSE_EVALUATIONS(LAI, VegetationRow::leafAreaIndex)
HALVO_LANDUSE_EVALUATIONS(VCF, VegetationRow::vegetationCoverage)
HALVO_LANDUSE_EVALUATIONS(Albedo, VegetationRow::albedo)
HALVO_LANDUSE_EVALUATIONS(SRStemDiameter, VegetationRow::stemDiameter)
HALVO_LANDUSE_EVALUATIONS(SRResidCovrg, VegetationRow::residueCoverage)
#undef HALVO_LANDUSE_EVALUATIONS

std::string LanduseRecord::rootDepthCellReport(int day, const Cell& cell, double altitude) const {
  // TStart is the record's own member, not the stage start stored for this cell.
  std::ostringstream text;
  text << "FATAL: Coordinates: i=" << cell.row << ", j=" << cell.col << "\nLayer=" << cell.layer
       << "\nAltitude=" << altitude << "m\nJulday=" << day << "\nLanduse Code=" << code
       << "\nTStart=" << TStart;
  return text.str();
}

// Caught by non-const reference and rethrown with a bare throw, so the cell report travels on with
// the same error object and reported can write both texts.
double LanduseRecord::evaluateRootDepthForDay(int day, const Cell& cell, double altitude) const {
  try {
    return evaluateForDay(VegetationRow::rootDepth, day, cell, altitude);
  } catch (LanduseEvaluationError& error) {
    error.cellReport = rootDepthCellReport(day, cell, altitude);
    throw;
  }
}

double LanduseRecord::getRootDepthForDay(DiagnosticsStream* diag, int day, int layer, int row,
                                         int col, double altitude) const {
  return reported(diag, [&] { return evaluateRootDepthForDay(day, {layer, row, col}, altitude); });
}

double LanduseRecord::getRootDepthForDate(DiagnosticsStream* diag, int day, int month, int year,
                                          int layer, double altitude, int row, int col) const {
  // Runs outside reported, so a date out of range reaches the caller as a bare code, with no
  // diagnostics entry and no cell report. The date forms of the period checks and of the n-factor
  // behave the same way.
  const int dayOfYear = getDayOfYear(day, month, year);
  return getRootDepthForDay(diag, dayOfYear, layer, row, col, altitude);
}

double LanduseRecord::checkVegetationPeriodForDay(DiagnosticsStream* diag, int day, int layer,
                                                  int row, int col, double altitude) const {
  return reported(diag, [&] { return evaluateVegetationPeriod(day, {layer, row, col}, altitude); });
}

double LanduseRecord::checkVegetationPeriodForDate(DiagnosticsStream* diag, int day, int month,
                                                   int year, int layer, double altitude, int row,
                                                   int col) const {
  const int dayOfYear = getDayOfYear(day, month, year);
  return checkVegetationPeriodForDay(diag, dayOfYear, layer, row, col, altitude);
}

double LanduseRecord::checkVegetationPeriodEndForDay(DiagnosticsStream* diag, int day, int layer,
                                                     int row, int col, double altitude) const {
  return reported(diag,
                  [&] { return evaluateVegetationPeriodEnd(day, {layer, row, col}, altitude); });
}

double LanduseRecord::checkVegetationPeriodEndForDate(DiagnosticsStream* diag, int day, int month,
                                                      int year, int layer, double altitude,
                                                      int row, int col) const {
  const int dayOfYear = getDayOfYear(day, month, year);
  return checkVegetationPeriodEndForDay(diag, dayOfYear, layer, row, col, altitude);
}

// --- n-factor ----------------------------------------------------------------------------

double LanduseRecord::getNFactorForDay(DiagnosticsStream* diag, int day) const {
  const int n = fixpointCount;
  // A row that is too short, or an entry without fixpoints, gives the mark for not given instead
  // of an index out of range.
  if (nFactor.size() < static_cast<std::size_t>(n) + 1 || n <= 0) return kNotGivenNFactor;
  int i = n + 1;
  // Same search rule as in fixpointIntervalOf, but on the plain JulDays: the n-factor depends on
  // neither altitude nor cell. A negative stage mark ends the search.
  if (day <= JulDays[1] || JulDays[1] < 0) {
    i = 1;
  } else {
    for (int j = 2; j <= n; ++j) {
      const int s = JulDays[static_cast<std::size_t>(j)];
      if (s >= day || s < 0) {
        i = j;
        break;
      }
    }
  }
  if (i > n + 1) {
    // This method does not go through reported, so it writes its entry and throws the int code
    // itself.
    writeEntry(diag, "FATAL: Julian-day-fixpoint for n-factor at ", i,
               " is outside of the allowed range of ", 1, " to ", n + 1);
    throw kIntervalCode;
  }
  int x = day;
  if (i == n + 1) {
    x = day - kDaysPerYear;
    i = 1;
  }
  const auto k = static_cast<std::size_t>(i);
  return interpolate(JulDays[k - 1], nFactor[k - 1], JulDays[k], nFactor[k], x);
}

double LanduseRecord::getNFactorForDate(DiagnosticsStream* diag, int day, int month,
                                        int year) const {
  return getNFactorForDay(diag, getDayOfYear(day, month, year));
}

// --- stage start at set-up ---------------------------------------------------------------

void LanduseRecord::prepareStageStart(int startDay, int startMonth, int startYear) {
  // Writes to the record, unlike the const evaluations, so it must not run at the same time as
  // they do. Other methods need no stage start and are left untouched.
  if (!isStageDriven()) return;
  forcingActive = true;
  const int startDayOfYear = getDayOfYear(startDay, startMonth, startYear);
  // A run that begins after the latest allowed stage start gets a start derived from that limit:
  // limit 150 with 30 days to the next fixpoint gives TStart = 120. Otherwise TStart keeps its
  // value, -1 after reading.
  if (maxStartJDforDP1 < startDayOfYear) {
    TStart = maxStartJDforDP1 - julianDayAt(stageFixpoint + 1);
  }
}
