#include "meteo/station_interpolation.h"

#include <utility>
#include <vector>

#include "meteo/input_text.h"

namespace {

bool handledHere(int method) {
  return method == kMethodIdw || method == kMethodRegression || method == kMethodIdwRegression ||
         method == kMethodThiessen || method == kMethodReadGrid ||
         method == kMethodThiessenLapseRate;
}

bool usesInverseDistance(int method) {
  return method == kMethodIdw || method == kMethodIdwRegression;
}

void checkStep(const InterpolationStep& step) {
  checkInterpolationMethod(step.diagnostics, step.method);
  if (!handledHere(step.method)) {
    throwFatal(step.diagnostics, 53, "FATAL: interpolation method ", step.method, " of ", step.name,
               " is not available in this version (available: 1, 2, 3, 4, 9 and 12)");
  }
  if (usesInverseDistance(step.method) && step.anisotropyRatio < 1.0) {
    throwFatal(step.diagnostics, 53, "FATAL: anisotropic inverse distance weighting (b/a = ",
               step.anisotropyRatio, ") of ", step.name,
               " is not available in this version: set the anisotropy b/a to 1");
  }
  const bool needsStations = step.method != kMethodRegression && step.method != kMethodReadGrid;
  const bool needsRegression =
      step.method == kMethodRegression || step.method == kMethodIdwRegression;
  if ((needsStations && step.stations == nullptr) ||
      (needsRegression && step.regression == nullptr)) {
    throwFatal(step.diagnostics, 53, "FATAL: interpolation method ", step.method, " of ",
               step.name, " has no ", needsStations && step.stations == nullptr
                                          ? "station data"
                                          : "regression parameters");
  }
}

// The common value of a record whose valid values are all equal: the first
// valid value; false when no value is valid.
bool commonStationValue(const StationTable& stations, double nodataValue, double& value) {
  for (int s = 1; s <= stations.count; ++s) {
    const double v = stations.value[static_cast<std::size_t>(s)];
    if (v >= -nodataValue) {
      value = v;
      return true;
    }
  }
  return false;
}

using CellPositions = std::vector<std::pair<double, double>>;

}  // namespace

void interpolateRows(const InterpolationStep& step, const InterpolationGrid& grid,
                     GridMatrix result) {
  checkStep(step);
  const int method = step.method;
  const double nodataValue = step.nodataValue;
  const double noValue = missingStationValue(nodataValue);

  const bool validRegression =
      step.regression != nullptr && hasValidRegression(*step.regression, nodataValue);
  if (method == kMethodRegression && !validRegression) {
    writeEntry(step.diagnostics, "WARNING: no valid regression for ", step.name, " on ",
               meteo_text::dayMonthYear(step.date), " ", step.date.hour,
               " h (intercept1 below -nodataValue): the grid keeps the values of the previous step");
    return;
  }

  // When every valid station value is the same, that value is the result
  // of every cell (the lapse-rate method still carries it to the cell's
  // elevation). Without any valid value the method itself runs and returns
  // its own result for missing data.
  double common = 0.0;
  const bool useCommon = step.stations != nullptr && step.stations->allEqual &&
                         method != kMethodRegression && method != kMethodReadGrid &&
                         method != kMethodThiessenLapseRate &&
                         commonStationValue(*step.stations, nodataValue, common);

  const bool warn = step.noStationWarning && usesInverseDistance(method) && !useCommon;
  std::vector<CellPositions> noStationCells(warn ? static_cast<std::size_t>(grid.lastRow + 1) : 0);

#pragma omp parallel for schedule(runtime)
  for (int row = grid.firstRow; row <= grid.lastRow; ++row) {
    const int firstCol = grid.validColumnRange != nullptr ? grid.validColumnRange[row].first : 1;
    const int lastCol = grid.validColumnRange != nullptr ? grid.validColumnRange[row].last : grid.ncols;
    for (int col = firstCol; col <= lastCol; ++col) {
      const bool own =
          grid.zoneGrid[row][col] != grid.nodata &&
          (grid.processRegions == nullptr || grid.processRegions[row][col] == grid.processRank) &&
          (grid.masterHru == nullptr || grid.masterHru[row][col] != grid.nodata);
      if (!own) {
        result[row][col] = grid.nodata;
        continue;
      }
      const double x = grid.coordX[row][col];
      const double y = grid.coordY[row][col];
      double v = noValue;
      switch (method) {
        case kMethodIdw:
          v = useCommon ? common : idwValue(*step.stations, x, y, step.idw, nodataValue);
          if (warn && v < -nodataValue) noStationCells[row].emplace_back(x, y);
          break;
        case kMethodRegression:
          v = regressionValue(*step.regression, x, y, grid.elevation[row][col], nodataValue,
                              grid.nodata);
          break;
        case kMethodIdwRegression: {
          if (useCommon) {
            v = common;
            break;
          }
          const double idw = idwValue(*step.stations, x, y, step.idw, nodataValue);
          if (warn && idw < -nodataValue) noStationCells[row].emplace_back(x, y);
          if (!validRegression) {
            v = idw;
          } else {
            const double regression = regressionValue(*step.regression, x, y,
                                                      grid.elevation[row][col], nodataValue,
                                                      grid.nodata);
            // Without a station in reach the regression stands alone.
            v = idw < -nodataValue
                    ? regression
                    : (1.0 - step.idwFraction) * regression + step.idwFraction * idw;
          }
          break;
        }
        case kMethodThiessen:
          v = useCommon ? common : nearestStationValue(*step.stations, x, y, nodataValue);
          break;
        case kMethodReadGrid:
          v = result[row][col];
          break;
        case kMethodThiessenLapseRate:
          v = nearestStationLapseRateValue(*step.stations, x, y, grid.elevation[row][col],
                                           step.lapseRate, nodataValue);
          break;
        default:
          break;
      }
      result[row][col] = adjustValue(v, step.adjustment, x, y, row, col);
    }
  }

  if (warn) {
    const char* prefix = method == kMethodIdw ? "WARNING:  at x=" : "WARNING: at x=";
    for (const auto& cells : noStationCells) {
      for (const auto& [x, y] : cells) {
        writeEntry(step.diagnostics, prefix, x, ", y=", y, " ",
                   "no station within the specified search radius!");
      }
    }
  }
}
