// Inflows of ZL items: constant, internal (fed by an abstraction) or read
// step by step from a dated text file.
//
// An inflow file holds header lines, then per model step
//   year month day hour Q [m³/s] ... tracer values ...
// The tracer values stand from the item's first tracer column on (columns
// counted from 0 including the four date columns, so 5 is the column right
// after the discharge). Values of -9998 or less are missing and count as 0.

#include <string>

#include "core/diagnostics_stream.h"
#include "core/model_date.h"
#include "routing/routing_constants.h"
#include "routing/routing_subbasin.h"

namespace {

// Columns of the date in front of the values of a row.
constexpr int kDateColumns = 4;
// Years below this are written without their century.
constexpr int kCenturyLimit = 1000;
constexpr int kCentury = 1900;

double presentOrZero(double value) { return value <= kMissingInflowLimit ? 0.0 : value; }

void readFullDate(const TimeSeriesFile& file, int& year, int& month, int& day, int& hour) {
  file.getRowDate(year, month, day, hour);
  if (year < kCenturyLimit) year += kCentury;
}

}  // namespace

void routingclass::openExternalInflowFile(int j, int number, int mode, const std::string& fileName,
                                          int startRow, double constant, int firstTracerColumn,
                                          const ModelDate& start) {
  const int l = inflowOfChannel(j);
  const auto li = static_cast<std::size_t>(l);
  inflowNumber[li] = number;
  inflowMode[li] = mode;
  inflowTracerColumn[li] = firstTracerColumn;
  if (mode != kInflowExtern) {
    inflowValues[0][li] = mode == kInflowConstant ? constant : 0.0;
    return;
  }

  inflowFiles[li] = std::make_unique<TimeSeriesFile>();
  TimeSeriesFile& file = *inflowFiles[li];
  const int headerLines = file.open(fileName, 0, kInflowFileByteBudget, runFiles, diagnostics);
  if (file.status() == TimeSeriesFile::kOpenFailed) {
    throwFatal(diagnostics, 37, "FATAL: error opening ", fileName, " for inflow ", l);
  }
  for (int row = headerLines; row < startRow - 1; ++row) {
    file.nextRow();
    if (file.status() == TimeSeriesFile::kPastLastRow) {
      throwFatal(diagnostics, 38, "FATAL: error searching in ", fileName, " for row ", startRow,
                 "\nactual reached row: ", row);
    }
  }

  const auto y = static_cast<int>(start.year);
  const auto m = static_cast<int>(start.month);
  const auto d = static_cast<int>(start.day);
  const auto h = static_cast<int>(start.hour);
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  file.setRow(-1);
  while (year != y || month != m || day != d || hour != h) {
    file.nextRow();
    if (file.status() == TimeSeriesFile::kPastLastRow ||
        file.status() == TimeSeriesFile::kUnreadable) {
      throwFatal(diagnostics, 38, "FATAL: starting date ", dateText(start), ", ", h, ". h in ",
                 fileName, " not found (", "search started at row ", startRow, ")");
    }
    readFullDate(file, year, month, day, hour);
  }

  // The discharge column and every tracer column read later must exist.
  const int T = setup.tracerCount;
  const int needed = T > 0 ? std::max(1, firstTracerColumn + T - kDateColumns) : 1;
  if (file.valueCount() < needed) {
    throwFatal(diagnostics, 38, "FATAL: there is not the required number of columns in ", fileName,
               " for reading ZL[", l, "] and the follwoing ", T,
               " tracer values starting from column ", firstTracerColumn);
  }
  inflowValues[0][li] = file.getValue(0);
  for (int k = 1; k <= T; ++k) {
    inflowValues[static_cast<std::size_t>(k)][li] =
        file.getValue(firstTracerColumn - kDateColumns - 1 + k);
  }
}

void routingclass::readExternalInflows(ComponentArrays& flows, std::int64_t y, std::int64_t m,
                                       std::int64_t d, std::int64_t h) {
  for (int l = 1; l <= setup.zlCount; ++l) {
    const auto li = static_cast<std::size_t>(l);
    if (inflowMode[li] != kInflowExtern) continue;
    TimeSeriesFile& file = *inflowFiles[li];
    const int number = inflowNumber[li];
    if (file.status() == TimeSeriesFile::kPastLastRow) {
      throwFatal(diagnostics, 39, "FATAL: error reading from ", file.fileName(),
                 " (or from its buffer) for inflow ", number, "\nreached end of file!");
    }
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    readFullDate(file, year, month, day, hour);
    if (year != y || month != m || day != d || hour != h) {
      throwFatal(diagnostics, 36, "FATAL: error comparing dates in ", file.fileName(),
                 ":\n     read: ", year, ".", month, ".", day, ", ", hour, ". h,\nshould be: ", y,
                 ".", m, ".", d, ", ", h, ". h.\n");
    }
    const auto p = static_cast<std::size_t>(positionOfInflow(number));
    const double discharge = presentOrZero(file.getValue(0));  // [m³/s]
    for (int k = 1; k <= setup.tracerCount; ++k) {
      flows[static_cast<std::size_t>(k)][p] =
          presentOrZero(file.getValue(inflowTracerColumn[li] - kDateColumns - 1 + k));
    }
    const int j = setup.olCount + setup.sumtribCount + l;
    flows[0][p] = cubicMetresToMillimetres(discharge, parameters[static_cast<std::size_t>(j)].area,
                                           setup.timeInterval);
    file.nextRow();
  }
}
