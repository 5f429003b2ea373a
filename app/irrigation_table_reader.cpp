#include "app/irrigation_table_reader.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "core/control_file_origin.h"
#include "core/control_file_scan.h"
#include "core/diagnostics_stream.h"
#include "core/value_checks.h"
#include "tables/soil_type_record.h"

namespace {

constexpr const char* kStartKeyword = "starting from";

// ---- numbers inside a rule text ----------------------------------------------

// Reads an integer at text[pos] (leading white space skipped) and moves pos
// behind it.
bool readLongAt(const std::string& text, std::size_t& pos, long& value) {
  if (pos >= text.size()) return false;
  const char* begin = text.c_str() + pos;
  char* end = nullptr;
  errno = 0;
  value = std::strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE) return false;
  pos += static_cast<std::size_t>(end - begin);
  return true;
}

bool readDoubleAt(const std::string& text, std::size_t& pos, double& value) {
  if (pos >= text.size()) return false;
  const char* begin = text.c_str() + pos;
  char* end = nullptr;
  value = parseFiniteNumber(begin, &end);
  if (end == begin) return false;
  pos += static_cast<std::size_t>(end - begin);
  return true;
}

// ---- dates of a schedule year --------------------------------------------------

struct ScheduleDate {
  long month = 1;
  long day = 1;
};

// Where a rule stands, for its messages.
struct RulePlace {
  DiagnosticsStream* diagnostics;
  const std::string& place;
  int entryPosition;
};

// Month limited to 1..12, then the day to the month's length; a date moved
// so is said, since the user meant another day.
ScheduleDate limitDate(const RulePlace& at, long month, long day) {
  ScheduleDate date;
  date.month = month < 1 ? 1 : (month > 12 ? 12 : month);
  const long length = kScheduleMonthLength[date.month];
  date.day = day < 1 ? 1 : (day > length ? length : day);
  if (date.month != month || date.day != day) {
    writeEntry(at.diagnostics, "WARNING: ", at.place.empty() ? "[irrigation_table]" : at.place,
               ": irrigation entry ", at.entryPosition, ": the date ", month, " ", day,
               " (month, day) of a rule lies outside the calendar and is taken as ", date.month,
               " ", date.day);
  }
  return date;
}

// Day of the year 0..364.
long dayOfYear(const ScheduleDate& date) {
  long days = date.day - 1;
  for (long m = 1; m < date.month; ++m) days += kScheduleMonthLength[m];
  return days;
}

ScheduleDate dateOfDay(long dayIndex) {
  ScheduleDate date;
  long rest = dayIndex % kScheduleYearLength;
  date.month = 1;
  while (rest >= kScheduleMonthLength[date.month]) {
    rest -= kScheduleMonthLength[date.month];
    ++date.month;
  }
  date.day = rest + 1;
  return date;
}

void appendRow(IrrigationTableEntry& entry, const ScheduleDate& date, double amount) {
  entry.month.push_back(date.month);
  entry.day.push_back(date.day);
  entry.amount.push_back(amount);
}

// ---- one rule ------------------------------------------------------------------

// `rule` begins with "starting from" and ends before the next rule's.
void parseRule(DiagnosticsStream* diagnostics, const std::string& rule, int entryPosition,
               IrrigationTableEntry& entry, const std::string& place) {
  const RulePlace at{diagnostics, place, entryPosition};
  auto bad = [&]() { reportBadIrrigationRule(diagnostics, entryPosition); };
  if (rule.find("to") == std::string::npos && rule.find("times") == std::string::npos) bad();

  std::size_t pos = std::char_traits<char>::length(kStartKeyword);
  long month = 0;
  long day = 0;
  if (!readLongAt(rule, pos, month) || !readLongAt(rule, pos, day)) bad();
  const ScheduleDate start = limitDate(at, month, day);

  const std::size_t with = rule.find("with");
  if (with == std::string::npos) bad();
  pos = with + 4;
  double firstAmount = 0.0;  // [mm/day]
  if (!readDoubleAt(rule, pos, firstAmount)) bad();

  const std::size_t first = entry.month.size();  // position of the rule's first row
  const long startDay = dayOfYear(start);

  if (const std::size_t to = rule.find("to", with); to != std::string::npos) {
    pos = to + 2;
    if (!readLongAt(rule, pos, month) || !readLongAt(rule, pos, day)) bad();
    const ScheduleDate end = limitDate(at, month, day);
    const std::size_t secondWith = rule.find("with", to);
    if (secondWith == std::string::npos) bad();
    pos = secondWith + 4;
    double lastAmount = 0.0;  // [mm/day]
    if (!readDoubleAt(rule, pos, lastAmount)) bad();
    const std::size_t every = rule.find("every", secondWith);
    if (every == std::string::npos) bad();
    pos = every + 5;
    long step = 0;  // [days]
    if (!readLongAt(rule, pos, step) || step < 1) bad();

    // Rows every `step` days from the start up to the end date, which may lie
    // in the next year; a start after the end within one month gives the
    // start date alone.
    long span = 0;
    if (!(start.month == end.month && start.day > end.day)) {
      span = (dayOfYear(end) - startDay + kScheduleYearLength) % kScheduleYearLength;
    }
    for (long offset = 0;; offset += step) {
      appendRow(entry, dateOfDay(startDay + offset), 0.0);
      if (step > span - offset) break;
    }
    const std::size_t last = entry.month.size() - 1;
    entry.amount[last] = lastAmount;
    if (last > first) {
      entry.amount[first] = firstAmount;
      const double width = static_cast<double>(last - first);
      for (std::size_t j = first + 1; j < last; ++j) {
        entry.amount[j] = static_cast<double>(j - first) / width * lastAmount +
                          static_cast<double>(last - j) / width * firstAmount;
      }
    }
  } else if (rule.find("times", with) != std::string::npos) {
    const std::size_t mm = rule.find("mm", with);
    if (mm == std::string::npos) bad();
    pos = mm + 2;
    long repeats = 0;
    if (!readLongAt(rule, pos, repeats) || repeats < 1 || repeats > kScheduleYearLength) bad();
    const std::size_t every = rule.find("every", pos);
    if (every == std::string::npos) bad();
    pos = every + 5;
    long step = 0;  // [days]
    if (!readLongAt(rule, pos, step) || step < 1) bad();
    long dayIndex = startDay;
    for (long k = 0; k < repeats; ++k) {
      appendRow(entry, dateOfDay(dayIndex), firstAmount);
      dayIndex = (dayIndex + step % kScheduleYearLength) % kScheduleYearLength;
    }
  } else {
    writeEntry(diagnostics, "FATAL: none of the keywords \"to\" or \"times\" could be found!\n");
    bad();
  }
}

// ---- reading from the control file ---------------------------------------------

bool readInt(std::FILE* file, int& value) {
  std::int64_t read = 0;
  std::string digits;
  if (control_file::readInteger(file, std::numeric_limits<int>::min(),
                                std::numeric_limits<int>::max(), read, digits) !=
      control_file::ScanStatus::ok) {
    return false;
  }
  value = static_cast<int>(read);
  return true;
}

bool readInt64(std::FILE* file, std::int64_t& value) {
  std::string digits;
  return control_file::readInteger(file, std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::max(), value, digits) ==
         control_file::ScanStatus::ok;
}

bool readDouble(std::FILE* file, double& value) {
  return control_file::readReal(file, value) == control_file::ScanStatus::ok;
}

[[noreturn]] void throwBadEntry(DiagnosticsStream* diagnostics, int entryPosition,
                                const char* what) {
  throwFatal(diagnostics, 29, "FATAL: for irrigation code ", entryPosition, what);
}

// ---- ranges of the table's values ------------------------------------------------
// The entry code is any int (the code check maps the grid's codes onto the
// entries); the name is a word.

// Counts of entries and of schedule rows: none below 0, and no more than can
// be allocated without asking the file.
const ValueRange kCounts = range::between(0.0, kValuesAllocatedUnchecked).whole();
// The four irrigation methods (kIrrigationFixedSchedule .. kIrrigationByEtRatio).
const ValueRange kMethods = range::between(1, 4).whole();
// Groundwater or surface water: an origin without a source would irrigate
// water taken from nowhere.
const ValueRange kOrigins = range::between(1, 2).whole();
// Suctions up to ten times the soil's largest: beyond that, where every
// soil holds its residual water, a threshold still starts irrigation there
// (the wilting point of pF 4.2, 158 m, means a dry soil); ten times beyond
// it lies only a suction in other units (the wilting point in cm or hPa,
// 15000). Irrigation ends (psi_wet) at a suction not above the one at which
// it starts (psi_dry).
const ValueRange kStartSuctions =
    range::between(0.0, 10.0 * kLargestSuction)
        .in("m (ten times the soil's largest suction, " + numberText(kLargestSuction) +
            " m, where every soil holds its residual water)");
ValueRange endSuctions(double startSuction) { return range::between(0.0, startSuction).in("m"); }
const ValueRange kEtRatios = range::fraction();
// Rows of a fixed schedule: calendar dates (February 29 irrigates in leap
// years) and amounts that add water.
const ValueRange kMonths = range::between(1, 12).whole();
ValueRange daysOf(std::int64_t month) {
  const int days = month == 2 ? 29 : kScheduleMonthLength[static_cast<std::size_t>(month)];
  return range::between(1, days).whole();
}
const ValueRange kAmounts = range::nonNegative().in("mm/d");

// Stops the run with code 29 unless `range` accepts `value`, naming the
// user's control file, the line of `position` in the copy at `copyPath`, the
// entry and `key`.
class EntryRangeCheck {
 public:
  EntryRangeCheck(DiagnosticsStream* diagnostics, std::FILE* file, const std::string& copyPath,
                  const std::string& entry)
      : diagnostics_(diagnostics), file_(file), copyPath_(copyPath), entry_(entry) {}

  // The value read last, on the line of the file's position.
  void require(const std::string& key, double value, const ValueRange& range) const {
    require(key, value, range, std::ftell(file_));
  }
  void require(const std::string& key, double value, const ValueRange& range,
               long position) const {
    if (range.accepts(value)) return;
    const std::string item = entry_.empty() ? key : entry_ + ", " + key;
    requireValue(diagnostics_, 29, value, range,
                 controlFilePlace(copyPath_, "[irrigation_table]", position, item));
  }

 private:
  DiagnosticsStream* diagnostics_;
  std::FILE* file_;
  const std::string& copyPath_;
  std::string entry_;
};

void readEntry(DiagnosticsStream* diagnostics, std::FILE* file, const std::string& copyPath,
               int i, IrrigationTableEntry& entry) {
  bool read = readInt(file, entry.code);
  const control_file::ScanStatus name =
      read ? control_file::readWord(file, entry.name, kMaxIrrigationNameLength)
           : control_file::ScanStatus::noMatch;
  read = read && (name == control_file::ScanStatus::ok || name == control_file::ScanStatus::tooLong);
  if (!read || !readInt(file, entry.method) || !readInt(file, entry.origin)) {
    throwBadEntry(diagnostics, i, ": code, name, method, or origin could not be read correctly\n");
  }
  if (name == control_file::ScanStatus::tooLong) {
    throwFatal(diagnostics, 17, "FATAL: error in control file: name of irrigation entry ", i,
               " in [irrigation_table] is longer than ",
               static_cast<int>(kMaxIrrigationNameLength), " characters: ", entry.name, "\n");
  }
  const EntryRangeCheck check(diagnostics, file, copyPath,
                              "entry " + std::to_string(i) + " " + entry.name);
  check.require("method", entry.method, kMethods);
  check.require("origin", entry.origin, kOrigins);

  if (entry.method == kIrrigationByEtRatio) {
    if (!readDouble(file, entry.minEtrEtp)) {
      throwBadEntry(diagnostics, i, ": min(ETR/ETP) could not be read correctly\n");
    }
    check.require("min(ETR/ETP)", entry.minEtrEtp, kEtRatios);
    entry.psi_dry = 20.0;
    entry.psi_wet = 3.45;
  } else {
    if (!readDouble(file, entry.psi_dry) || !readDouble(file, entry.psi_wet)) {
      throwBadEntry(diagnostics, i, ": psi_dry or psi_wet could not be read correctly\n");
    }
    check.require("psi_dry", entry.psi_dry, kStartSuctions);
    check.require("psi_wet, not above psi_dry", entry.psi_wet, endSuctions(entry.psi_dry));
  }

  if (entry.method == kIrrigationFixedSchedule) {
    if (!readInt(file, entry.tabcnt)) {
      throwBadEntry(diagnostics, i, ": tabcnt could not be read correctly\n");
    }
    check.require("tabcnt", entry.tabcnt, kCounts);
    const std::size_t rows = static_cast<std::size_t>(entry.tabcnt) + 1;
    entry.month.assign(rows, 0);
    entry.day.assign(rows, 0);
    entry.amount.assign(rows, 0.0);
    for (int j = 1; j <= entry.tabcnt; ++j) {
      if (!readInt64(file, entry.month[j]) || !readInt64(file, entry.day[j]) ||
          !readDouble(file, entry.amount[j])) {
        throwFatal(diagnostics, 29, "FATAL: for irrigation code ", i, " month[", j, "] or day[", j,
                   "] or amount[", j, "] could not be read\n");
      }
      const std::string row = " of row " + std::to_string(j);
      check.require("month" + row, static_cast<double>(entry.month[j]), kMonths);
      check.require("day" + row, static_cast<double>(entry.day[j]), daysOf(entry.month[j]));
      check.require("amount" + row, entry.amount[j], kAmounts);
    }
  } else if (entry.method == kIrrigationRuleSchedule) {
    const long line = std::ftell(file);
    std::string rules;
    if (control_file::readRestOfLine(file, rules, kMaxIrrigationRuleLineLength) ==
        control_file::ScanStatus::tooLong) {
      throwFatal(diagnostics, 17, "FATAL: error in control file: the rules of irrigation entry ",
                 i, " in [irrigation_table] are longer than ",
                 static_cast<int>(kMaxIrrigationRuleLineLength), " characters\n");
    }
    parseIrrigationRules(diagnostics, rules, i, entry,
                         controlFilePlace(copyPath, "[irrigation_table]", line,
                                          "entry " + std::to_string(i) + " " + entry.name));
    // The rules' months and days are limited to the calendar as they are
    // parsed; their amounts are checked in the rows they made.
    for (int j = 1; j <= entry.tabcnt; ++j) {
      check.require("amount of row " + std::to_string(j), entry.amount[j], kAmounts, line);
    }
  }
}

}  // namespace

void reportBadIrrigationRule(DiagnosticsStream* diagnostics, int entryPosition) {
  throwFatal(
      diagnostics, 29, "FATAL: irrigation description for irrigation type ", entryPosition,
      " is wrong ", "there are 4 possible ways to define irrigation rules:\n",
      "two schedule variants:\n",
      "1.: \"starting from MM DD with XX mm to MM DD with YY mm every ZZ day\"\n",
      "2.: \"starting from MM DD with XX mm AA times every ZZ days\"\n",
      " where MM and DD are Month and day, XX is the first irrigation amount \n",
      " per irrigation event in mm/day, ZZ is the time step (e.g. every 4 days..),\n",
      " YY is the last irrigation amount in mm/day (it is linearly interpolated)\n",
      " and AA is a repeat counter (only in the secound format).\n",
      " The model recognises both formats by the different formats by analysing the\n",
      " key-words \"starting from\", \"to\" and \"times\"\n",
      " note: there may be defined multiple irrigation schemes in one row,\n",
      " but they have to be of the same type (1. or 2.) \n",
      " and they have to be seperated by a semicolon (;)\n",
      " 3.: irrigation control by demand (1): suction (psi) for start and end of irrigation must "
      "be provided\n",
      " 4.: irrigation control by demand (2): ratio between ETR and ETP for irrigation start must "
      "be provided\n");
}

void parseIrrigationRules(DiagnosticsStream* diagnostics, const std::string& rules,
                          int entryPosition, IrrigationTableEntry& entry,
                          const std::string& place) {
  entry.month.assign(1, 0);
  entry.day.assign(1, 0);
  entry.amount.assign(1, 0.0);
  std::size_t start = rules.find(kStartKeyword);
  if (start == std::string::npos) reportBadIrrigationRule(diagnostics, entryPosition);
  // Each rule is read within its own text, up to the next "starting from".
  while (start != std::string::npos) {
    const std::size_t next = rules.find(kStartKeyword, start + 1);
    parseRule(diagnostics, rules.substr(start, next == std::string::npos ? next : next - start),
              entryPosition, entry, place);
    start = next;
  }
  entry.tabcnt = static_cast<int>(entry.month.size()) - 1;
}

IrrigationTable readIrrigationTableEntries(DiagnosticsStream* diagnostics, std::FILE* file,
                                           const std::string& copyPath) {
  int count = 0;
  if (!readInt(file, count)) {
    throwFatal(diagnostics, 29,
               "FATAL: the number of entries in [irrigation_table] could not be read correctly\n");
  }
  EntryRangeCheck(diagnostics, file, copyPath, "").require("number of entries", count, kCounts);
  IrrigationTable table;
  table.entries.resize(static_cast<std::size_t>(count) + 1);
  table.entries[0].code = count;
  for (int i = 1; i <= count; ++i) table.entries[i].code = i;
  for (int i = 1; i <= count; ++i) readEntry(diagnostics, file, copyPath, i, table.entries[i]);
  return table;
}
