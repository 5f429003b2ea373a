#include "core/value_checks.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/diagnostics_stream.h"

namespace {

std::string number(double value) {
  char text[32] = {};
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// "accepted are ..." of a range; a bound at the largest double is no bound.
std::string acceptedRange(double lowest, double highest, const std::string& unit) {
  const double unbounded = std::numeric_limits<double>::max();
  ValueRange range = range::between(lowest, highest).in(unit);
  if (lowest <= -unbounded) range.lowest = -std::numeric_limits<double>::infinity();
  if (highest >= unbounded) range.highest = std::numeric_limits<double>::infinity();
  return range.text();
}

}  // namespace

bool ValueRange::accepts(double value) const {
  if (hasNotGiven && value == notGiven) return true;
  // A range without a bound still takes finite values only.
  if (!std::isfinite(value)) return false;
  if (wholeNumbers && value != std::floor(value)) return false;
  const bool aboveLowest = lowestIncluded ? value >= lowest : value > lowest;
  const bool belowHighest = highestIncluded ? value <= highest : value < highest;
  return aboveLowest && belowHighest;  // false for NaN
}

bool ValueRange::acceptsWrittenValue(double value) const {
  if (accepts(value)) return true;
  if (wholeNumbers || !std::isfinite(value)) return false;
  // Half a unit of the sixth significant digit of a value near the bound.
  constexpr double kSixDigitRounding = 5.0e-6;
  ValueRange widened = *this;
  widened.lowest -= kSixDigitRounding * std::fabs(lowest);
  widened.highest += kSixDigitRounding * std::fabs(highest);
  return widened.accepts(value);
}

std::string ValueRange::text() const {
  const bool bottom = std::isfinite(lowest);
  const bool top = std::isfinite(highest);
  const std::string units = unit.empty() ? "" : " " + unit;
  std::string result;
  if (!bottom && !top) {
    result = "accepted are finite values";
  } else if (!top) {
    result = (lowestIncluded ? "accepted are finite values from " : "accepted are finite values above ") +
             numberText(lowest) + units;
  } else if (!bottom) {
    result = (highestIncluded ? "accepted are finite values up to " : "accepted are values below ") +
             numberText(highest) + units;
  } else {
    result = std::string("accepted are values ") + (lowestIncluded ? "from " : "above ") +
             numberText(lowest) + (highestIncluded ? " to " : " and below ") + numberText(highest) +
             units;
  }
  if (wholeNumbers) {
    for (const char* values : {"finite values", "values"}) {
      const std::size_t at = result.find(values);
      if (at != std::string::npos) {
        result.replace(at, std::string(values).size(), "whole numbers");
        break;
      }
    }
  }
  if (hasNotGiven) result += ", or " + numberText(notGiven) + " (not given)";
  return result;
}

ValueRange ValueRange::orNotGiven(double value) const {
  ValueRange range = *this;
  range.hasNotGiven = true;
  range.notGiven = value;
  return range;
}

ValueRange ValueRange::in(const std::string& unitText) const {
  ValueRange range = *this;
  range.unit = unitText;
  return range;
}

ValueRange ValueRange::whole() const {
  ValueRange range = *this;
  range.wholeNumbers = true;
  return range;
}

namespace range {
ValueRange finite() { return ValueRange{}; }
ValueRange atLeast(double lowest) {
  ValueRange range;
  range.lowest = lowest;
  return range;
}
ValueRange above(double lowest) {
  ValueRange range = atLeast(lowest);
  range.lowestIncluded = false;
  return range;
}
ValueRange atMost(double highest) {
  ValueRange range;
  range.highest = highest;
  return range;
}
ValueRange between(double lowest, double highest) {
  ValueRange range = atLeast(lowest);
  range.highest = highest;
  return range;
}
ValueRange aboveUpTo(double lowest, double highest) {
  ValueRange range = between(lowest, highest);
  range.lowestIncluded = false;
  return range;
}
ValueRange fraction() { return between(0.0, 1.0); }
ValueRange positive() { return above(0.0); }
ValueRange nonNegative() { return atLeast(0.0); }
ValueRange writeCode() { return atLeast(0.0).whole(); }
ValueRange elevation() { return between(-1000.0, 9000.0).in("m"); }
}  // namespace range

std::string numberText(double value) {
  if (std::isnan(value)) return "nan";
  char text[64] = {};
  const auto result = std::to_chars(text, text + sizeof text - 1, value);
  return std::string(text, result.ptr);
}

void requireInRange(DiagnosticsStream* diagnostics, int code, double value,
                    const ValueRange& range, const std::string& place) {
  if (range.accepts(value)) return;
  throwFatal(diagnostics, code, "FATAL: ", place, ": the value ", numberText(value),
             " is out of range; ", range.text());
}

bool isUsableNumber(double value) { return std::isfinite(value); }

double parseFiniteNumber(const char* text, char** end) {
  char* stop = nullptr;
  const double value = std::strtod(text, &stop);
  if (!std::isfinite(value)) {
    if (end != nullptr) *end = const_cast<char*>(text);
    return 0.0;
  }
  if (end != nullptr) *end = stop;
  return value;
}

std::int64_t bytesLeftInFile(std::FILE* file) {
  if (file == nullptr) return -1;
  const long position = std::ftell(file);
  if (position < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(file);
  if (std::fseek(file, position, SEEK_SET) != 0 || size < position) return -1;
  return static_cast<std::int64_t>(size - position);
}

bool sizeFitsFile(std::int64_t bytesLeft, double count, int valueSize) {
  return count <= kValuesAllocatedUnchecked || fileCanHoldValues(bytesLeft, count, valueSize);
}

bool fileCanHoldValues(std::int64_t bytesLeft, double count, int valueSize) {
  if (bytesLeft < 0) return true;
  if (!(count >= 0.0)) return false;
  const double bytes = static_cast<double>(bytesLeft);
  if (valueSize > 0) return count * valueSize <= bytes;
  return count <= (bytes + 1.0) / 2.0;
}

namespace {

// The no-data value grid files usually hold.
constexpr double kUsualNodata = -9999.0;

// The first cell of `area` (row by row) whose value `accepted` refuses stops
// the run with `code`; `range` ends the message.
template <class Accepted>
void requireGridValues(DiagnosticsStream* diagnostics, int code, GridMatrix grid,
                       const GridArea& area, int nrows, int ncols, double nodata,
                       const std::string& fileName, const std::string& internalName,
                       Accepted&& accepted, const std::string& range,
                       bool noDataAccepted = false) {
  if (grid == nullptr || area.grid == nullptr) return;
  for (int r = 1; r <= nrows; ++r) {
    if (grid[r] == nullptr || area.grid[r] == nullptr) continue;
    for (int c = 1; c <= ncols; ++c) {
      const double value = grid[r][c];
      if (area.grid[r][c] == nodata) continue;
      if (value == nodata ? noDataAccepted : accepted(value)) continue;
      std::string cell = area.what;
      if (!area.name.empty()) {
        cell += " (" + area.name + " holds " + number(area.grid[r][c]) + " there";
        // A zone grid whose nodata_value is not the usual -9999 takes -9999
        // for a zone code: say so, and that "no value" above means the
        // model's no-data value, its nodata_value.
        if (area.grid[r][c] == kUsualNodata && nodata != kUsualNodata) {
          cell += ", which it does not mark as no-data: its nodata_value is " + number(nodata) +
                  ", the value every grid's empty cells take in the model";
        }
        cell += ")";
      }
      throwFatal(diagnostics, code, "FATAL: grid ", fileName, " (", internalName, ") holds ",
                 value == nodata ? "no value (" : "", numberText(value), value == nodata ? ")" : "",
                 " in row ", r, ", col ", c, ", ", cell, "; ", range);
    }
  }
}

}  // namespace

void requireGridValuesInRange(DiagnosticsStream* diagnostics, int code, GridMatrix grid,
                              const GridArea& area, int nrows, int ncols, double nodata,
                              double lowest, double highest, const std::string& fileName,
                              const std::string& internalName, const std::string& unit) {
  requireGridValues(
      diagnostics, code, grid, area, nrows, ncols, nodata, fileName, internalName,
      [&](double value) { return value >= lowest && value <= highest; },
      acceptedRange(lowest, highest, unit));
}

void requireGridCellsInRange(DiagnosticsStream* diagnostics, int code, GridMatrix grid,
                             const GridArea& area, int nrows, int ncols, double nodata,
                             const ValueRange& range, bool noDataAccepted,
                             const std::string& fileName, const std::string& internalName) {
  requireGridValues(
      diagnostics, code, grid, area, nrows, ncols, nodata, fileName, internalName,
      [&](double value) { return range.accepts(value); }, range.text(), noDataAccepted);
}

void requireGridValuesPresent(DiagnosticsStream* diagnostics, int code, GridMatrix grid,
                              const GridArea& area, int nrows, int ncols, double nodata,
                              const std::string& fileName, const std::string& internalName) {
  requireGridValues(
      diagnostics, code, grid, area, nrows, ncols, nodata, fileName, internalName,
      [](double value) { return std::isfinite(value); },
      acceptedRange(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), ""));
}

namespace {

[[noreturn]] void refuseStateValue(DiagnosticsStream* diagnostics, int code,
                                   const StateValues& state, double value, double nodata, int r,
                                   int c, int level, const ValueRange& range) {
  const std::string place = "row " + std::to_string(r) + ", col " + std::to_string(c) +
                            (level >= 0 ? ", level " + std::to_string(level) : std::string());
  throwFatal(diagnostics, code, "FATAL: start state ", state.fileName, " (", state.internalName,
             ") holds ", value == nodata ? "no value (" : "", numberText(value),
             value == nodata ? ")" : "", " in ", place,
             ", a cell of the model area; a start state needs a value there, ", range.text());
}

}  // namespace

void requireStateGridValues(DiagnosticsStream* diagnostics, int code, GridMatrix grid, int nrows,
                            int ncols, double nodata, const StateValues& state,
                            const std::function<ValueRange(int, int)>& rangeAt) {
  if (grid == nullptr) return;
  for (int r = 1; r <= nrows; ++r) {
    if (grid[r] == nullptr) continue;
    for (int c = 1; c <= ncols; ++c) {
      if (!state.inArea(r, c)) continue;
      const double value = grid[r][c];
      const ValueRange range = rangeAt(r, c);
      if ((value != nodata || range.hasNotGiven) && range.acceptsWrittenValue(value)) continue;
      refuseStateValue(diagnostics, code, state, value, nodata, r, c, -1, range);
    }
  }
}

void requireStateStackValues(DiagnosticsStream* diagnostics, int code, StackMatrix stack,
                             int nrows, int ncols, int firstLevel, int lastLevel, double nodata,
                             const StateValues& state,
                             const std::function<ValueRange(int, int, int)>& rangeAt) {
  if (stack == nullptr) return;
  for (int r = 1; r <= nrows; ++r) {
    if (stack[r] == nullptr) continue;
    for (int c = 1; c <= ncols; ++c) {
      if (!state.inArea(r, c)) continue;
      for (int level = firstLevel; level <= lastLevel; ++level) {
        const double value = stack[r][c][level];
        const ValueRange range = rangeAt(r, c, level);
        if ((value != nodata || range.hasNotGiven) && range.acceptsWrittenValue(value)) continue;
        refuseStateValue(diagnostics, code, state, value, nodata, r, c, level, range);
      }
    }
  }
}
