#pragma once
// Reading the irrigation table from [irrigation_table]. Per entry the control
// file holds: code, name (one word), method, origin; then min(ETR/ETP) for
// method 4 or psi_dry and psi_wet for the others; then for method 1 the row
// count and that many rows "month day amount", for method 2 the rest of the
// line with one or more rules separated by ";":
//   starting from MM DD with XX mm to MM DD with YY mm every ZZ day
//   starting from MM DD with XX mm AA times every ZZ days
// The first form makes a row every ZZ days from the start date up to the end
// date, with amounts from XX to YY linearly interpolated; the second makes AA
// rows of XX mm every ZZ days. Schedules run in a year of 365 days and may
// pass the end of the year.

#include <cstdio>
#include <string>

#include "core/irrigation_table.h"

class DiagnosticsStream;

// Month lengths of a schedule year (no leap day), index 1..12.
inline constexpr int kScheduleMonthLength[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
inline constexpr int kScheduleYearLength = 365;
// Longest name of an entry.
inline constexpr std::size_t kMaxIrrigationNameLength = 50;
// Longest rule line (without its line end).
inline constexpr std::size_t kMaxIrrigationRuleLineLength = 2399;

// The FATAL entry for rules of the entry at `entryPosition` that cannot be
// read, with a description of the two rule forms; throws 29.
[[noreturn]] void reportBadIrrigationRule(DiagnosticsStream* diagnostics, int entryPosition);

// Fills the schedule rows (month, day, amount, tabcnt) of `entry` from the
// rules in `rules`. Unreadable rules, a step below 1 day and a repeat count
// outside 1..365 are reported by reportBadIrrigationRule. A month outside
// 1..12 or a day outside its month is limited to the calendar with a
// WARNING that names `place` (where the rules stand), the date and the one
// taken.
void parseIrrigationRules(DiagnosticsStream* diagnostics, const std::string& rules,
                          int entryPosition, IrrigationTableEntry& entry,
                          const std::string& place = std::string());

// Reads the entry count and the entries from the current position of `file`
// (the line after [irrigation_table]) of the control-file copy at `copyPath`.
// Unreadable entries and values outside their ranges end with code 29, the
// latter naming the user's control file, line, entry and key; an over-long
// name or rule line ends with code 17.
IrrigationTable readIrrigationTableEntries(DiagnosticsStream* diagnostics, std::FILE* file,
                                           const std::string& copyPath);
