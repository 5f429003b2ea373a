// Control tables of reservoirs and abstractions: reading a rule section,
// choosing the rule column of the day, the table lookup and the week-day
// and hour test.

#include "routing/control_table.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "core/control_file_origin.h"
#include "core/control_file_scan.h"
#include "core/diagnostics_stream.h"
#include "core/key_lines.h"
#include "core/model_date.h"
#include "core/physical_constants.h"
#include "core/text_helpers.h"
#include "core/value_checks.h"

namespace {

// Longest line of a rule section read as one piece [characters].
constexpr std::size_t kRuleLineLength = 2400;
constexpr double kLargestVolume = 1e13;  // [m3] more than the largest reservoirs hold
constexpr double kLargestFlow = 1e6;     // [m3/s] more than any river carries
constexpr double kNoTargetCap = -1.0;    // a rule column without a cap
// The keys of the lines after the table, for the message about a misspelt one.
const std::vector<std::string> kRuleKeys = {"TargetCap", "WeekDays", "start_hour", "stop_hour",
                                            "TableIndex"};

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> result;
  std::string word;
  while (in >> word) result.push_back(word);
  return result;
}

// The whole word as a number; false for anything else.
bool wholeNumber(const std::string& word, double& value) {
  const char* start = word.c_str();
  char* end = nullptr;
  errno = 0;
  value = parseFiniteNumber(start, &end);
  return end != start && *end == '\0' && errno != ERANGE;
}

bool wholeInteger(const std::string& word, std::int64_t& value) {
  const char* start = word.c_str();
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(start, &end, 10);
  return end != start && *end == '\0' && errno != ERANGE;
}

// Days since 1970-01-01 of a proleptic Gregorian date (Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// A table value as the table holds it: 300000, not 3e+05.
std::string tableNumber(double value) {
  char text[32] = {};
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

}  // namespace

int ruleDayOfYear(std::int64_t month, std::int64_t day) {
  if (month < 1 || month > 12) return static_cast<int>(day);
  return static_cast<int>(dayOfCommonYear(day, month));
}

int ruleWeekDay(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour) {
  std::int64_t days = daysFromCivil(year, month, day);
  std::int64_t h = hour - 1;
  while (h < 0) {
    h += 24;
    --days;
  }
  days += h / 24;
  // 1970-01-01 was a Thursday (4).
  const std::int64_t weekday = ((days % 7) + 7 + 3) % 7;  // 0 = Monday
  return static_cast<int>(weekday) + 1;
}

ControlTable::Selection ControlTable::select(int dayOfYear) const {
  Selection s;
  if (K > 1 && dayOfYear > columns[1].dayOfYear) {
    s.k = K;
    for (int k = 2; k <= K; ++k) {
      if (columns[static_cast<std::size_t>(k)].dayOfYear >= dayOfYear) {
        s.k = k;
        break;
      }
    }
    const double lower = columns[static_cast<std::size_t>(s.k - 1)].dayOfYear;
    const double upper = columns[static_cast<std::size_t>(s.k)].dayOfYear;
    s.w = upper != lower ? (dayOfYear - lower) / (upper - lower) : 1.0;
  }
  return s;
}

double ControlTable::blended(const std::vector<std::vector<double>>& table, const Selection& s,
                             int j) const {
  const auto jj = static_cast<std::size_t>(j);
  const double value = table[static_cast<std::size_t>(s.k)][jj];
  if (s.k == 1) return value;
  return s.w * value + (1.0 - s.w) * table[static_cast<std::size_t>(s.k - 1)][jj];
}

double ControlTable::lookup(const Selection& s, double x) const {
  for (int j = N - 1; j >= 1; --j) {
    const double fj = F[static_cast<std::size_t>(j)];
    if (!flowIndex) {
      if (fj < x) return (x - fj) * blended(slope, s, j) + blended(C, s, j);
    } else {
      const double cj = blended(C, s, j);
      if (cj < x) return blended(slope, s, j) * (x - cj) + fj;
    }
  }
  return 0.0;
}

HourWindow hourWindowOf(const RuleColumn& column) {
  HourWindow window;
  window.begin = column.startHour >= 0 ? std::max(0.0, column.startHour - 1.0) : 0.0;
  const double stop = column.stopHour >= 0 ? column.stopHour : kHoursPerDay;
  window.end = std::min(kHoursPerDay, stop);
  window.end = std::max(window.end, window.begin);
  return window;
}

double stepWindowShare(const RuleColumn& column, std::int64_t hour, double stepHours) {
  const HourWindow w = hourWindowOf(column);
  if (stepHours >= kHoursPerDay) return (w.end - w.begin) / kHoursPerDay;
  if (stepHours <= 0.0) return 0.0;
  // The step's span, and the window on its day and on the day before (a
  // step ending early in the day began on the day before).
  const double end = static_cast<double>(hour);
  const double begin = end - stepHours;
  double covered = 0.0;
  for (const double shift : {-kHoursPerDay, 0.0}) {
    covered += std::max(0.0, std::min(end, w.end + shift) - std::max(begin, w.begin + shift));
  }
  return std::min(1.0, covered / stepHours);
}

std::vector<int> ControlTable::columnsNeverApplying(double stepHours) const {
  std::vector<int> never;
  for (int k = 1; k <= K; ++k) {
    bool applies = false;
    for (std::int64_t hour = 1; hour <= kWholeHoursPerDay && !applies; ++hour) {
      applies = stepWindowShare(columns[static_cast<std::size_t>(k)], hour, stepHours) > 0.0;
    }
    if (!applies) never.push_back(k);
  }
  return never;
}

std::vector<int> ControlTable::columnsAppliedInPart(double stepHours) const {
  std::vector<int> inPart;
  for (int k = 1; k <= K; ++k) {
    bool part = false;
    for (std::int64_t hour = 1; hour <= kWholeHoursPerDay && !part; ++hour) {
      const double share = stepWindowShare(columns[static_cast<std::size_t>(k)], hour, stepHours);
      part = share > 0.0 && share < 1.0;
    }
    if (part) inPart.push_back(k);
  }
  return inPart;
}

void warnOfWindowsNeverApplying(DiagnosticsStream* diagnostics, const ControlTable& table,
                                const std::string& section, double stepMinutes) {
  const double stepHours = stepMinutes / kMinutesPerHour;
  for (int k : table.columnsNeverApplying(stepHours)) {
    const RuleColumn& c = table.columns[static_cast<std::size_t>(k)];
    writeEntry(diagnostics, "WARNING: ", section, ": rule column ", k, " (start_hour ",
               c.startHour, ", stop_hour ", c.stopHour, ") never applies: no step of ",
               stepMinutes, " min overlaps its hours");
  }
  for (int k : table.columnsAppliedInPart(stepHours)) {
    const RuleColumn& c = table.columns[static_cast<std::size_t>(k)];
    const HourWindow w = hourWindowOf(c);
    std::string share;
    if (stepHours >= kHoursPerDay) {
      share = " (" + numberText(w.end - w.begin) + "/24 of each day)";
    }
    writeEntry(diagnostics, "WARNING: ", section, ": rule column ", k, " (start_hour ",
               c.startHour, ", stop_hour ", c.stopHour, ") applies from ", numberText(w.begin),
               " to ", numberText(w.end),
               " h, a window that does not cover whole steps of ", stepMinutes,
               " min: a step applies the column for the share of its time that the window "
               "covers", share);
  }
}

double ControlTable::activeShare(int k, std::int64_t year, std::int64_t month, std::int64_t day,
                                 std::int64_t hour, double stepHours) const {
  if (month < 1) return 0.0;
  const RuleColumn& c = columns[static_cast<std::size_t>(k)];
  // Week days and hours are tested apart: what a column does not give
  // restricts nothing.
  if (c.weekDays != -1) {
    const char digit = static_cast<char>('0' + ruleWeekDay(year, month, day, hour));
    if (std::to_string(c.weekDays).find(digit) == std::string::npos) return 0.0;
  }
  return stepWindowShare(c, hour, stepHours);
}

void ControlTable::computeSlopes() {
  slope.assign(static_cast<std::size_t>(K) + 1,
               std::vector<double>(static_cast<std::size_t>(N) + 1, 0.0));
  for (int k = 1; k <= K; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    for (int j = 1; j < N; ++j) {
      const auto jj = static_cast<std::size_t>(j);
      const double dF = F[jj + 1] - F[jj];
      const double dC = C[kk][jj + 1] - C[kk][jj];
      const double numerator = flowIndex ? dF : dC;
      const double denominator = flowIndex ? dC : dF;
      slope[kk][jj] = denominator != 0.0 ? numerator / denominator : 0.0;
    }
  }
}

void findRuleSection(std::FILE* file, DiagnosticsStream* diagnostics, const std::string& section) {
  std::rewind(file);
  for (;;) {
    std::string word;
    if (control_file::readWord(file, word, std::string::npos) != control_file::ScanStatus::ok) {
      throwFatal(diagnostics, 34, "FATAL: section ", section, " not found in control file");
    }
    control_file::skipRestOfLine(file);
    if (word == section) return;
  }
}

int readRulePointCount(std::FILE* file, DiagnosticsStream* diagnostics, const std::string& section,
                       std::string& line) {
  control_file::readRestOfLine(file, line, kRuleLineLength);
  const std::vector<std::string> tokens = words(line);
  std::int64_t N = 0;
  if (tokens.empty() || !wholeInteger(tokens[0], N) || N > 1000000) {
    throwFatal(diagnostics, 17, "FATAL: ", section,
               ": the first line must begin with the number of table points: \"", line, "\"");
  }
  return static_cast<int>(N);
}

void readControlTable(std::FILE* file, DiagnosticsStream* diagnostics, const std::string& section,
                      int N, const std::string& firstLine, ControlTable& table,
                      const std::string& copyPath) {
  // Ranges of the table: volumes beyond the largest reservoirs are none;
  // outflows beyond the floods of any river neither.
  const ValueRange volumes = range::between(0.0, kLargestVolume).in("m3");
  const ValueRange flows = range::between(0.0, kLargestFlow).in("m3/s");
  const auto require = [&](double value, const ValueRange& accepted, long position,
                           const std::string& item) {
    if (accepted.accepts(value)) return;
    const std::string place = copyPath.empty()
                                  ? "section " + section + " (" + item + ")"
                                  : controlFilePlace(copyPath, section, position, item);
    requireValue(diagnostics, 17, value, accepted, place);
  };
  const auto reject = [&](const std::string& what, const std::string& line) {
    throwFatal(diagnostics, 17, "FATAL: ", section, ": ", what, ": \"", line, "\"");
  };
  // Head: N and the day of the year of every rule column; the first word
  // after them that is no number begins the line's description, as on
  // every count line ("4   points of the rule").
  const std::vector<std::string> head = words(firstLine);
  std::vector<int> days;
  for (std::size_t i = 1; i < head.size(); ++i) {
    double number = 0.0;
    if (control_file::realOfWord(head[i], number) == control_file::ScanStatus::noMatch) break;
    std::int64_t day = 0;
    if (!wholeInteger(head[i], day) || day < 0 || day > 366) {
      reject("the days of the year of the rule columns must be whole numbers 0..366", firstLine);
    }
    days.push_back(static_cast<int>(day));
  }
  table.N = N;
  table.K = days.empty() ? 1 : static_cast<int>(days.size());
  if (days.empty()) days.push_back(1);
  const auto K = static_cast<std::size_t>(table.K);
  const auto points = static_cast<std::size_t>(N);
  table.F.assign(points + 1, 0.0);
  table.C.assign(K + 1, std::vector<double>(points + 1, 0.0));
  table.columns.assign(K + 1, RuleColumn{});
  for (std::size_t k = 1; k <= K; ++k) table.columns[k].dayOfYear = days[k - 1];

  std::string line;
  std::vector<long> pointLines(points + 1, -1);  // where each table line starts
  for (std::size_t j = 1; j <= points; ++j) {
    pointLines[j] = std::ftell(file);
    control_file::readRestOfLine(file, line, kRuleLineLength);
    // The values come first; what follows them is a description, as on
    // every other line of the control file ("600000  3.0  full lake: flood
    // release").
    std::vector<std::string> values = words(line);
    if (values.empty() || values.front().front() == '[') {
      reject("the section ends before table point " + std::to_string(j), line);
    }
    const auto rejectPoint = [&](const std::string& what) {
      const std::string item = "table point " + std::to_string(j);
      const std::string place = copyPath.empty()
                                    ? "section " + section + " (" + item + ")"
                                    : controlFilePlace(copyPath, section, pointLines[j], item);
      throwFatal(diagnostics, 17, "FATAL: ", place, ": the line \"", trimBlanks(line), "\" ",
                 what);
    };
    // A value missing from a line would be read as 0: every line holds the
    // first column and one value per rule column.
    if (values.size() < K + 1) {
      rejectPoint("holds " + std::to_string(values.size()) + " values; a table line holds the "
                  "first column and one value per rule column, " + std::to_string(K + 1) +
                  " values, before any description");
    }
    values.resize(K + 1);
    for (std::size_t i = 0; i < values.size(); ++i) {
      double value = 0.0;
      if (!wholeNumber(values[i], value)) {
        rejectPoint("holds \"" + values[i] + "\", which is no number; " + kWholeWordNumbers);
      }
      if (i == 0) {
        table.F[j] = value;
      } else {
        table.C[i][j] = value;
      }
    }
  }

  // Key lines: "<key> = <one value per rule column>".
  const auto readColumnValues = [&](const std::string& keyLine, const std::string& value,
                                    const std::string& key, auto store) {
    const std::vector<std::string> values = words(value);
    if (values.size() != K) {
      reject("\"" + key + "\" needs one value per rule column (" + std::to_string(K) + ")",
             keyLine);
    }
    for (std::size_t k = 1; k <= K; ++k) {
      if (!store(values[k - 1], table.columns[k])) {
        reject("\"" + key + "\" holds a value it cannot use", keyLine);
      }
    }
  };
  const auto readHour = [](const std::string& w, int& target) {
    std::int64_t hour = 0;
    if (!wholeInteger(w, hour) || hour < 0 || hour > 24) return false;
    target = static_cast<int>(hour);
    return true;
  };
  // Key lines up to the next section or the end of the file, across empty
  // lines. Each item of a line is a key as a whole word before its "=" (as
  // every reader of keys finds them): a key that is none of the rule keys
  // stops the run, since a misspelt key would leave its rule at the default,
  // and so does a key given a second time, since one of its lines would be
  // passed over.
  KeyLines keyLines(diagnostics, copyPath, section);
  long capLine = -1;
  for (;;) {
    if (std::feof(file)) break;
    const long lineStart = std::ftell(file);
    control_file::readRestOfLine(file, line, kRuleLineLength);
    if (line.empty()) break;
    // Comments never reach a run (the control file's copy has none), but a
    // control file read as it stands may hold them: a comment names no key.
    const std::string keyLine = withoutLineEnd(line.substr(0, line.find('#')));
    if (words(keyLine).empty()) continue;
    if (keyLine.find('[') != std::string::npos) break;
    // The line begins with its key: a word that is no rule key, or text
    // before the key, stops as a misspelt key does.
    const std::size_t first = firstNonBlank(keyLine);
    const std::string firstWord =
        keyLine.substr(first, keyLine.find_first_of(std::string(kBlankCharacters) + "=", first) -
                                  first);
    std::optional<KeyItem> unknown = firstUnknownKey(keyLine, kRuleKeys);
    if (!unknown && keyItemPosition(keyLine, firstWord) != first) {
      if (std::find(kRuleKeys.begin(), kRuleKeys.end(), firstWord) != kRuleKeys.end()) {
        reject("\"" + firstWord + "\" needs an \"=\" before its values", keyLine);
      }
      unknown = KeyItem{firstWord, first, trimBlanks(keyLine)};
    }
    if (unknown) {
      const std::string place = copyPath.empty()
                                    ? "section " + section
                                    : controlFilePlace(copyPath, section, lineStart, "");
      throwFatal(diagnostics, 17, "FATAL: ", place, ": ",
                 unknownKeyText(unknown->key, trimBlanks(keyLine), kRuleKeys));
    }
    for (const KeyItem& item : keyItemsOf(keyLine, kRuleKeys)) {
      keyLines.note(item.key, lineStart + static_cast<long>(item.position), item.value,
                    RepeatedKey::stops);
      if (item.key == "TargetCap") {
        capLine = lineStart;
        readColumnValues(keyLine, item.value, item.key, [](const std::string& w, RuleColumn& c) {
          return wholeNumber(w, c.targetCap);
        });
      } else if (item.key == "WeekDays") {
        readColumnValues(keyLine, item.value, item.key, [](const std::string& w, RuleColumn& c) {
          return w.find_first_not_of("1234567") == std::string::npos && w.size() <= 18 &&
                 wholeInteger(w, c.weekDays);
        });
      } else if (item.key == "start_hour") {
        readColumnValues(keyLine, item.value, item.key, [&](const std::string& w, RuleColumn& c) {
          return readHour(w, c.startHour);
        });
      } else if (item.key == "stop_hour") {
        readColumnValues(keyLine, item.value, item.key, [&](const std::string& w, RuleColumn& c) {
          return readHour(w, c.stopHour);
        });
      } else {
        table.flowIndex = item.value.find("Flow") != std::string::npos;
      }
    }
  }
  // The first column holds volumes, the rule columns outflows, or the other
  // way round (TableIndex = Flow).
  const ValueRange& first = table.flowIndex ? flows : volumes;
  const ValueRange& rules = table.flowIndex ? volumes : flows;
  for (std::size_t j = 1; j <= points; ++j) {
    const std::string point = "table point " + std::to_string(j);
    require(table.F[j], first, pointLines[j], point + ", first column");
    for (std::size_t k = 1; k <= K; ++k) {
      require(table.C[k][j], rules, pointLines[j], point + ", rule column " + std::to_string(k));
    }
  }
  // The lookup interpolates between neighbouring points of its key column
  // (the first column, or with TableIndex = Flow every rule column): a key
  // that falls from one point to the next would pick a wrong segment. Two
  // equal neighbours make a step (their segment's slope is 0).
  const auto requireRising = [&](auto keyOf, const std::string& column) {
    for (std::size_t j = 2; j <= points; ++j) {
      if (keyOf(j) >= keyOf(j - 1)) continue;
      const std::string item = "table point " + std::to_string(j) + ", " + column;
      const std::string place = copyPath.empty()
                                    ? "section " + section + " (" + item + ")"
                                    : controlFilePlace(copyPath, section, pointLines[j], item);
      throwFatal(diagnostics, 17, "FATAL: ", place, ": the value ", tableNumber(keyOf(j)),
                 " is below ", tableNumber(keyOf(j - 1)), " of table point ", j - 1,
                 "; the values of the ", column,
                 " are interpolated between and must not fall from point to point");
    }
  };
  if (!table.flowIndex) {
    requireRising([&](std::size_t j) { return table.F[j]; }, "first column");
  } else {
    for (std::size_t k = 1; k <= K; ++k) {
      requireRising([&](std::size_t j) { return table.C[k][j]; },
                    "rule column " + std::to_string(k));
    }
  }
  for (std::size_t k = 1; k <= K; ++k) {
    require(table.columns[k].targetCap, flows.orNotGiven(kNoTargetCap), capLine,
            "TargetCap of rule column " + std::to_string(k));
  }
  // An hour window lies within one day; one whose start follows its stop
  // would never apply.
  for (std::size_t k = 1; k <= K; ++k) {
    const RuleColumn& c = table.columns[k];
    if (c.startHour >= 0 && c.stopHour >= 0 && c.startHour > c.stopHour) {
      throwFatal(diagnostics, 17, "FATAL: ", section, ": rule column ", k, " starts at hour ",
                 c.startHour, " and stops at hour ", c.stopHour,
                 "; a column applies from start_hour to stop_hour of the same day, so "
                 "start_hour must not be greater than stop_hour (hours 0..24)");
    }
  }
  table.computeSlopes();
}
