#include "core/value_checks.h"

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
  const std::string units = unit.empty() ? "" : " " + unit;
  if (lowest <= -unbounded && highest >= unbounded) return "accepted are finite values";
  if (highest >= unbounded) return "accepted are finite values from " + number(lowest) + units;
  if (lowest <= -unbounded) return "accepted are finite values up to " + number(highest) + units;
  return "accepted are values from " + number(lowest) + " to " + number(highest) + units;
}

}  // namespace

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

void requireValueInRange(DiagnosticsStream* diagnostics, int code, double value, double lowest,
                         double highest, const std::string& what, const std::string& where,
                         const std::string& unit) {
  if (value >= lowest && value <= highest) return;
  throwFatal(diagnostics, code, "FATAL: ", what, " in ", where, " is ", value, "; ",
             acceptedRange(lowest, highest, unit));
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

// The first cell of `area` (row by row) whose value `accepted` refuses stops
// the run with `code`; `range` ends the message.
template <class Accepted>
void requireGridValues(DiagnosticsStream* diagnostics, int code, GridMatrix grid,
                       const GridArea& area, int nrows, int ncols, double nodata,
                       const std::string& fileName, const std::string& internalName,
                       Accepted&& accepted, const std::string& range) {
  if (grid == nullptr || area.grid == nullptr) return;
  for (int r = 1; r <= nrows; ++r) {
    if (grid[r] == nullptr || area.grid[r] == nullptr) continue;
    for (int c = 1; c <= ncols; ++c) {
      const double value = grid[r][c];
      if (area.grid[r][c] == nodata || (value != nodata && accepted(value))) continue;
      std::string cell = area.what;
      if (!area.name.empty()) {
        cell += " (" + area.name + " holds " + number(area.grid[r][c]) + " there)";
      }
      throwFatal(diagnostics, code, "FATAL: grid ", fileName, " (", internalName, ") holds ",
                 value == nodata ? "no value (" : "", value, value == nodata ? ")" : "",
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

void requireGridValuesPresent(DiagnosticsStream* diagnostics, int code, GridMatrix grid,
                              const GridArea& area, int nrows, int ncols, double nodata,
                              const std::string& fileName, const std::string& internalName) {
  requireGridValues(
      diagnostics, code, grid, area, nrows, ncols, nodata, fileName, internalName,
      [](double value) { return std::isfinite(value); },
      acceptedRange(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), ""));
}
