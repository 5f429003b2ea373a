/*
 * Decides whether numbers, grid cells and array sizes taken from input files are acceptable, and
 * stops the run through throwFatal when a number or a cell is not. A ValueRange holds both the
 * test and its wording, so the range that refuses a value also supplies the end of the message. A
 * GridPlace settles which cells are looked at. The grid and stack overloads of requireValue end in
 * requireCells, which asks cellLookedAt, then cellAccepted, and hands the first refused cell to
 * refuseCell. The size checks stand apart: they answer by return value, and bytesLeftInFile
 * supplies the byte count they take.
 */
#include "core/value_checks.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/diagnostics_stream.h"

namespace {

// Six significant digits, so coarser than numberText: 1234567 becomes 1.23457e+06. refuseCell uses
// it for the area grid's value and the no-data value, not for the refused value itself.
std::string number(double value) {
  char text[32] = {};
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

// The not-given value is tested first and by exact equality, so it passes even where it lies
// outside the bounds or breaks the whole-number rule.
bool ValueRange::accepts(double value) const {
  if (hasNotGiven && value == notGiven) return true;
  // A range without a bound still takes finite values only.
  if (!std::isfinite(value)) return false;
  if (wholeNumbers && value != std::floor(value)) return false;
  const bool aboveLowest = lowestIncluded ? value >= lowest : value > lowest;
  const bool belowHighest = highestIncluded ? value <= highest : value < highest;
  return aboveLowest && belowHighest;  // false for NaN
}

// A bound of 12.34567 written with six digits reads back as 12.3457, about 0.00003 too high; the
// bound is widened by about 0.00006, so the value passes. A bound of 0 gets no widening, and an
// infinite one stays infinite.
bool ValueRange::acceptsWrittenValue(double value) const {
  if (accepts(value)) return true;
  if (wholeNumbers || !std::isfinite(value)) return false;
  // Half a unit of the sixth significant digit of a value near the bound.
  constexpr double kSixDigitRounding = 5.0e-6;
  // The copy keeps the open or closed ends and the not-given value, so accepts applies the same
  // rules to the wider interval.
  ValueRange widened = *this;
  widened.lowest -= kSixDigitRounding * std::fabs(lowest);
  widened.highest += kSixDigitRounding * std::fabs(highest);
  return widened.accepts(value);
}

// Chooses the wording by which bounds are finite: between(0, 1).in("m") gives "accepted are values
// from 0 to 1 m".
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
    // The longer phrase must be tried first, because "values" is also found inside "finite values"
    // and would leave "finite whole numbers". Stopping after one replacement leaves the rest of
    // the text, such as the unit, alone.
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

// Works on a copy, so a shared range is unchanged. There is room for one such value: a second call
// replaces the first.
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
// Needs lowest <= highest; otherwise no number meets both comparisons.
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
ValueRange snowWaterEquivalent() {
  constexpr double kLargestWaterEquivalent = 1.0e7;  // [mm]
  return between(0.0, kLargestWaterEquivalent).in("mm (snow water equivalent)");
}
}  // namespace range

// NaN is handled apart so that its sign or a platform's spelling does not reach the message.
// std::to_chars writes no terminating zero, so the string is built up to result.ptr.
std::string numberText(double value) {
  if (std::isnan(value)) return "nan";
  char text[64] = {};
  const auto result = std::to_chars(text, text + sizeof text - 1, value);
  return std::string(text, result.ptr);
}

// Rounds by way of text: twelve digits are printed, read back as a double, and that double is
// shown in its shortest form, which also drops trailing zeros.
std::string scaledNumberText(double value) {
  if (!std::isfinite(value)) return numberText(value);
  char text[32];
  std::snprintf(text, sizeof text, "%.12g", value);
  return numberText(std::strtod(text, nullptr));
}

// Large numbers switch to exponent form: 123456 becomes 1.235e+05.
std::string roundedText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

// Uses accepts, not acceptsWrittenValue, so a single value gets no rounding allowance at the
// bounds.
void requireValue(DiagnosticsStream* diagnostics, int code, double value, const ValueRange& range,
                  const std::string& place) {
  if (range.accepts(value)) return;
  throwFatal(diagnostics, code, "FATAL: ", place, ": the value ", numberText(value),
             " is out of range; ", range.text());
}

bool isUsableNumber(double value) { return std::isfinite(value); }

double parseFiniteNumber(const char* text, char** end) {
  char* stop = nullptr;
  const double value = std::strtod(text, &stop);
  if (!std::isfinite(value)) {
    // Pointing back at the start is also how std::strtod reports that it converted nothing, so
    // callers need one test for both cases.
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
  // The old position is restored before the size is judged, so a failed second std::ftell (-1)
  // still leaves the file where the caller had it.
  if (std::fseek(file, position, SEEK_SET) != 0 || size < position) return -1;
  return static_cast<std::int64_t>(size - position);
}

bool sizeFitsFile(std::int64_t bytesLeft, double count, int valueSize) {
  return count <= kValuesAllocatedUnchecked || fileCanHoldValues(bytesLeft, count, valueSize);
}

bool fileCanHoldValues(std::int64_t bytesLeft, double count, int valueSize) {
  if (bytesLeft < 0) return true;
  // Written as a negation so that a NaN count is refused too.
  if (!(count >= 0.0)) return false;
  const double bytes = static_cast<double>(bytesLeft);
  if (valueSize > 0) return count * valueSize <= bytes;
  // n text values need n characters and n - 1 separators, 2n - 1 bytes in all: 9 bytes hold at
  // most 5 values.
  return count <= (bytes + 1.0) / 2.0;
}

// The kind of place is not stored as such: a set startStateArea_ marks a start state, a set
// area_.grid a parameter grid, and neither a place without cells. The named constructors keep the
// two from being set together.
GridPlace::GridPlace(std::string fileName, std::string internalName, GridArea area,
                     bool noDataAccepted, std::function<bool(int, int)> startStateArea)
    : fileName_(std::move(fileName)),
      internalName_(std::move(internalName)),
      area_(std::move(area)),
      noDataAccepted_(noDataAccepted),
      startStateArea_(std::move(startStateArea)) {}

GridPlace GridPlace::parameterGrid(std::string fileName, std::string internalName, GridArea area,
                                   bool noDataAccepted) {
  if (area.grid == nullptr) {
    throw std::logic_error("GridPlace::parameterGrid of " + internalName +
                           " without an area: a grid without a model area is "
                           "GridPlace::withoutZoneGrid");
  }
  return GridPlace(std::move(fileName), std::move(internalName), std::move(area), noDataAccepted,
                   {});
}

// The false passed for noDataAccepted has no effect on the check: for a start state cellAccepted
// goes by the range's not-given value instead.
GridPlace GridPlace::startState(std::string fileName, std::string internalName,
                                std::function<bool(int, int)> inArea) {
  if (!inArea) {
    throw std::logic_error("GridPlace::startState of " + internalName + " without its area");
  }
  return GridPlace(std::move(fileName), std::move(internalName), GridArea{}, false,
                   std::move(inArea));
}

GridPlace GridPlace::withoutZoneGrid(std::string fileName, std::string internalName) {
  return GridPlace(std::move(fileName), std::move(internalName), GridArea{}, false, {});
}

namespace {

// The no-data value grid files usually hold.
constexpr double kUsualNodata = -9999.0;

// The start state must be asked first, since its area has no grid to index. A missing row of the
// area grid counts as outside the area.
bool cellLookedAt(const GridPlace& place, double nodata, int r, int c) {
  if (place.isStartState()) return place.inStartStateArea(r, c);
  const GridArea& area = place.area();
  return area.grid[r] != nullptr && area.grid[r][c] != nodata;
}

// For a parameter grid the flag alone decides on no-data, even if the range would include that
// number. For a start state, no-data needs a range with a not-given value and must still pass that
// range: with no-data -9999 and a not-given value of -1, atLeast(0) refuses -9999.
bool cellAccepted(const GridPlace& place, double nodata, double value, const ValueRange& range) {
  if (place.isStartState()) {
    return (value != nodata || range.hasNotGiven) && range.acceptsWrittenValue(value);
  }
  return value == nodata ? place.noDataAccepted() : range.accepts(value);
}

// The FATAL of a refused cell; `level` is -1 for a grid.
[[noreturn]] void refuseCell(DiagnosticsStream* diagnostics, int code, const GridPlace& place,
                             double nodata, double value, int r, int c, int level,
                             const ValueRange& range) {
  const std::string held =
      (value == nodata ? "no value (" : "") + numberText(value) + (value == nodata ? ")" : "");
  // Has to leave before the area is used below, because a start state's area grid is null. The
  // level is named in this message but not in the one for parameter grids.
  if (place.isStartState()) {
    const std::string cell = "row " + std::to_string(r) + ", col " + std::to_string(c) +
                             (level >= 0 ? ", level " + std::to_string(level) : std::string());
    throwFatal(diagnostics, code, "FATAL: start state ", place.fileName(), " (",
               place.internalName(), ") holds ", held, " in ", cell,
               ", a cell of the model area; a start state needs a value there, ", range.text());
  }
  const GridArea& area = place.area();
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
  throwFatal(diagnostics, code, "FATAL: grid ", place.fileName(), " (", place.internalName(),
             ") holds ", held, " in row ", r, ", col ", c, ", ", cell, "; ", range.text());
}

// Every looked-at cell of rows 1..nrows, columns 1..ncols, levels
// firstLevel..lastLevel (one pass with level -1 for a grid) by `valueAt`.
template <class RowPresent, class ValueAt, class RangeAt>
void requireCells(DiagnosticsStream* diagnostics, int code, const GridShape& shape, int firstLevel,
                  int lastLevel, const GridPlace& place, RowPresent&& rowPresent, ValueAt&& valueAt,
                  RangeAt&& rangeAt) {
  // Without this return, cellLookedAt would index the null area grid of such a place.
  if (place.looksAtNoCell()) return;
  for (int r = 1; r <= shape.nrows; ++r) {
    if (!rowPresent(r)) continue;
    for (int c = 1; c <= shape.ncols; ++c) {
      if (!cellLookedAt(place, shape.nodata, r, c)) continue;
      // The area is tested once per cell, above this loop, and holds for all its levels. If
      // firstLevel exceeds lastLevel, nothing is checked.
      for (int level = firstLevel; level <= lastLevel; ++level) {
        const double value = valueAt(r, c, level);
        const ValueRange range = rangeAt(r, c, level);
        if (cellAccepted(place, shape.nodata, value, range)) continue;
        refuseCell(diagnostics, code, place, shape.nodata, value, r, c, level, range);
      }
    }
  }
}

}  // namespace

void requireValue(DiagnosticsStream* diagnostics, int code, GridMatrix grid, const GridShape& shape,
                  const GridPlace& place, const ValueRange& range) {
  // Wraps the fixed range as one that ignores the cell, so both grid overloads share one path. The
  // reference captured here is used only until this call returns.
  requireValue(diagnostics, code, grid, shape, place,
               std::function<ValueRange(int, int)>([&](int, int) { return range; }));
}

void requireValue(DiagnosticsStream* diagnostics, int code, GridMatrix grid, const GridShape& shape,
                  const GridPlace& place, const std::function<ValueRange(int, int)>& rangeAt) {
  if (grid == nullptr) return;
  requireCells(
      diagnostics, code, shape, -1, -1, place, [&](int r) { return grid[r] != nullptr; },
      [&](int r, int c, int) { return grid[r][c]; },
      [&](int r, int c, int) { return rangeAt(r, c); });
}

void requireValue(DiagnosticsStream* diagnostics, int code, StackMatrix stack,
                  const GridShape& shape, int firstLevel, int lastLevel, const GridPlace& place,
                  const std::function<ValueRange(int, int, int)>& rangeAt) {
  // A null stack has nothing to check, and null rows are skipped, but stack[r][c] is not tested:
  // it must be set for each cell the place looks at.
  if (stack == nullptr) return;
  requireCells(
      diagnostics, code, shape, firstLevel, lastLevel, place,
      [&](int r) { return stack[r] != nullptr; },
      [&](int r, int c, int level) { return stack[r][c][level]; }, rangeAt);
}
