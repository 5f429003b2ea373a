#pragma once
// Operating rules of reservoirs and abstractions: a control table gives a
// flow (or volume) as a piecewise-linear function of a first column, in one
// or more rule columns that apply from given days of the year, on given
// week days and hours, with an optional cap.
//
// A rule section of the control file:
//   [abstraction_rule_reservoir_3]
//   3 1 182               N points, then the day of the year of every column
//   0      0   0           first column, then one value per rule column
//   1e6    5   8
//   2e6   20  25
//   TargetCap = 30 40      optional key lines, one value per column
//   WeekDays = 12345 67    week days 1 = Monday .. 7 = Sunday
//   start_hour = 6 0
//   stop_hour = 18 24
//   TableIndex = Flow      the first column holds flows, the columns volumes
// The key lines end at a line with "[" (the next section) or the end of the
// file; empty lines between them are passed over, and a line without one of
// the five keys stops the run.
// A column without WeekDays applies on every day, one without hours at
// every hour; an hour window lies within one day (start_hour <= stop_hour).
// A step stamped with hour h spans the hours from h minus its length to h,
// so the window covers the hours stamped start_hour to stop_hour: from
// start_hour - 1 to stop_hour o'clock (6 and 8: from 5 to 8 h). A step
// applies a column for the share of its span that the window covers: an
// hourly step inside the window wholly, a daily step for 3/24 of the day
// with the window 6 to 8, so that both release the same water.
// Days of the year count February with 28 days in every year.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class DiagnosticsStream;

// When one rule column applies, and its cap.
struct RuleColumn {
  int dayOfYear = 1;           // first day of the year of the column
  std::int64_t weekDays = -1;  // digits 1..7 of the week days; -1 = not given
  int startHour = -1;          // -1 = not given
  int stopHour = -1;           // -1 = not given
  double targetCap = -1.0;     // [m³/s]; below 0 = not given
  bool hasCap() const { return targetCap >= 0.0; }
};

struct ControlTable {
  int N = 0;                               // points
  int K = 0;                               // rule columns
  std::vector<double> F;                   // [1..N] first column: volume [m³] or flow [m³/s]
  std::vector<std::vector<double>> C;      // [1..K][1..N] rule columns: flow or volume
  std::vector<std::vector<double>> slope;  // [1..K][1..N], slope[k][N] = 0
  std::vector<RuleColumn> columns;         // [1..K]
  bool flowIndex = false;                  // TableIndex = Flow: the columns swap roles

  // Column k (2..K) weighted w and column k-1 weighted 1-w; k = 1 alone with w = 1.
  struct Selection {
    int k = 1;
    double w = 1.0;
  };
  Selection select(int dayOfYear) const;
  // Value of the rule columns at point j, blended by the selection.
  double blended(const std::vector<std::vector<double>>& table, const Selection& s, int j) const;
  // Piecewise-linear lookup with x; 0 at or below the first point; above the
  // last point the last segment goes on (callers treat that range apart).
  double lookup(const Selection& s, double x) const;
  // The share (0..1) of the step of `stepHours` hours that ends at the
  // given date for which column k applies: 0 at a date with month < 1 and
  // on the days its week days leave out (none left out without them);
  // otherwise the share of the step its hour window covers (stepWindowShare).
  double activeShare(int k, std::int64_t year, std::int64_t month, std::int64_t day,
                     std::int64_t hour, double stepHours) const;
  // The rule columns (1..K) whose hour window no step of `stepHours` hours
  // can overlap, whatever whole hour of the day (1..24) it ends at.
  std::vector<int> columnsNeverApplying(double stepHours) const;
  // The rule columns (1..K) that some step of `stepHours` hours, ending at
  // a whole hour of the day, applies for a part of its span only.
  std::vector<int> columnsAppliedInPart(double stepHours) const;
  void computeSlopes();
};

// The hours of the day [h] the window of `column` covers: from start_hour
// - 1 (0 without a start hour) to stop_hour (24 without a stop hour).
struct HourWindow {
  double begin = 0.0;
  double end = 0.0;
};
HourWindow hourWindowOf(const RuleColumn& column);

// The share of the step of `stepHours` hours ending at `hour` that the hour
// window of `column` covers: the step spans (hour - stepHours, hour], a
// step of a day or more its days, each of which the window covers for its
// length.
double stepWindowShare(const RuleColumn& column, std::int64_t hour, double stepHours);

// The set-up's WARNINGs about the hour windows of `table` (read from
// `section`) in a run of steps of `stepMinutes` minutes: one for every rule
// column that can never apply, and one for every column that a step applies
// for a part of its span only (a window shorter than the step).
void warnOfWindowsNeverApplying(DiagnosticsStream* diagnostics, const ControlTable& table,
                                const std::string& section, double stepMinutes);

// Day of the year with February counted as 28 days in every year.
int ruleDayOfYear(std::int64_t month, std::int64_t day);
// Week day (1 = Monday .. 7 = Sunday) of the hour before (year, month, day, hour).
int ruleWeekDay(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour);

// Positions `file` just behind the line whose first word is `section`;
// "FATAL: section <name> not found in control file" and code 34 otherwise.
void findRuleSection(std::FILE* file, DiagnosticsStream* diagnostics, const std::string& section);

// The first line of a rule section (the file stands behind its head): the
// number of points N; `line` keeps the line. A line without a leading
// integer stops with code 17.
int readRulePointCount(std::FILE* file, DiagnosticsStream* diagnostics, const std::string& section,
                       std::string& line);

// Reads the rest of a rule section whose first line `firstLine` gave N >= 1
// points: the days of the columns, the N table lines and the key lines, then
// the slopes. A line holding anything but numbers where numbers belong, or a
// section that ends inside the table, stops with code 17 naming the section.
// Volumes of the table lie from 0 to 1e13 m3, outflows and caps from 0 to
// 1e6 m3/s (a cap may be -1: not given); a value outside stops with code 17
// and its place in the user's control file, `copyPath` being the copy the
// file reads (empty: the place names the section only).
void readControlTable(std::FILE* file, DiagnosticsStream* diagnostics, const std::string& section,
                      int N, const std::string& firstLine, ControlTable& table,
                      const std::string& copyPath = std::string());
