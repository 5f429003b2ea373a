#include "meteo/station_interpolation.h"

#include <utility>
#include <vector>

#include "core/model_date.h"
#include "core/parallel_rows.h"
#include "meteo/station_geometry.h"

namespace {

// Methods whose cell value comes from the regression alone, and those that
// mix it with inverse distance.
bool isRegressionOnly(int method) {
  return method == kMethodRegression || method == kMethodStationRegression;
}
bool isRegressionMix(int method) {
  return method == kMethodIdwRegression || method == kMethodIdwStationRegression;
}

bool usesInverseDistance(int method) { return method == kMethodIdw || isRegressionMix(method); }

bool isMeshMethod(int method) {
  return method >= kMethodBilinear && method <= kMethodSplineResiduals;
}

void checkStep(const InterpolationStep& step) {
  checkInterpolationMethod(step.diagnostics, step.method);
  const int method = step.method;
  const char* missing = nullptr;
  if (method != kMethodRegression && method != kMethodReadGrid && step.stations == nullptr) {
    missing = "station data";
  } else if ((isRegressionOnly(method) || isRegressionMix(method)) && step.regression == nullptr) {
    missing = "regression parameters";
  } else if (isMeshMethod(method) &&
             (step.geometry == nullptr || !step.geometry->isPreparedFor(method))) {
    missing = "station geometry";
  } else if ((method == kMethodBigres || method == kMethodSplineResiduals) &&
             step.secondStations == nullptr) {
    missing = "second station file";
  } else if (step.geometry != nullptr && usesStationGeometry(method) &&
             (step.geometry->positions().count != step.stations->count ||
              (step.secondStations != nullptr &&
               step.secondStations->count != step.stations->count))) {
    // The geometry holds the positions of other stations.
    missing = "station geometry of its stations";
  }
  if (missing != nullptr) {
    throwFatal(step.diagnostics, 53, "FATAL: interpolation method ", method, " of ", step.name,
               " has no ", missing);
  }
}

// Where inverse distance of station file 1 measures its distances: in the
// geometry's frame (station positions and cell coordinates rotated, x
// distances stretched) when that is rotated, else at the stations' own
// positions and the geometry's or the grid's cell coordinates.
struct IdwFrame {
  IdwStationSet stations;      // the valid stations of this step
  GridMatrix cellX = nullptr;  // [m]
  GridMatrix cellY = nullptr;  // [m]
  double xStretch = 1.0;       // [-]
};

IdwFrame idwFrame(const InterpolationStep& step, const InterpolationGrid& grid) {
  IdwFrame frame;
  const StationTable& stations = *step.stations;
  const double* sx = stations.x.data();
  const double* sy = stations.y.data();
  frame.cellX = grid.coordX;
  frame.cellY = grid.coordY;
  if (step.geometry != nullptr) {
    frame.cellX = step.geometry->cellX();
    frame.cellY = step.geometry->cellY();
    if (step.geometry->frame().isRotated()) {
      sx = step.geometry->positions().x.data();
      sy = step.geometry->positions().y.data();
      frame.xStretch = step.geometry->frame().ratio;
    }
  }
  frame.stations.assign(stations.count, sx, sy, stations.value.data(), step.nodataValue);
  return frame;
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
  if (isRegressionOnly(method) && !validRegression) {
    writeEntry(step.diagnostics, "WARNING: no valid regression for ", step.name, " on ",
               dateWithHourText(step.date),
               " (intercept1 below -nodataValue): the grid keeps the values of the previous step");
    return;
  }

  // When every valid station value is the same, that value is the result
  // of every cell (the lapse-rate method still carries it to the cell's
  // elevation). Without any valid value the method itself runs and returns
  // its own result for missing data.
  double common = 0.0;
  const bool useCommon = step.stations != nullptr && step.stations->allEqual &&
                         !isRegressionOnly(method) && method != kMethodReadGrid &&
                         method != kMethodThiessenLapseRate &&
                         commonStationValue(*step.stations, nodataValue, common);

  const bool warn = step.noStationWarning && usesInverseDistance(method) && !useCommon;
  std::vector<CellPositions> noStationCells(warn ? static_cast<std::size_t>(grid.lastRow + 1) : 0);

  // Inverse distance is formed a row at a time, before the cells of the row
  // take their values.
  const bool rowIdw = usesInverseDistance(method) && !useCommon;
  IdwFrame idwSet;
  if (rowIdw) idwSet = idwFrame(step, grid);

  forEachRow(grid.firstRow, grid.lastRow, [&](int row) {
    const int firstCol = grid.validColumnRange != nullptr ? grid.validColumnRange[row].first : 1;
    const int lastCol = grid.validColumnRange != nullptr ? grid.validColumnRange[row].last : grid.ncols;
    thread_local IdwRowWork work;
    thread_local std::vector<double> idwRow;
    if (rowIdw && lastCol >= firstCol) {
      idwRow.resize(static_cast<std::size_t>(lastCol - firstCol + 1));
      inverseDistanceRow(idwSet.stations, &idwSet.cellX[row][firstCol], &idwSet.cellY[row][firstCol],
                         lastCol - firstCol + 1, idwSet.xStretch, step.idw, nodataValue,
                         idwRow.data(), work);
    }
    const auto inverseDistance = [&](int col) {
      return idwRow[static_cast<std::size_t>(col - firstCol)];
    };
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
          v = useCommon ? common : inverseDistance(col);
          if (warn && v < -nodataValue) noStationCells[row].emplace_back(x, y);
          break;
        case kMethodRegression:
        case kMethodStationRegression:
          v = regressionValue(*step.regression, x, y, grid.elevation[row][col], nodataValue,
                              grid.nodata);
          break;
        case kMethodIdwRegression:
        case kMethodIdwStationRegression: {
          if (useCommon) {
            v = common;
            break;
          }
          const double idw = inverseDistance(col);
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
        case kMethodBilinear:
        case kMethodBigres:
        case kMethodBicubicSpline:
        case kMethodSplineResiduals:
          // Methods 7 and 8 find their spline value in the cell.
          v = useCommon ? common
                        : step.geometry->meshMethodCellValue(
                              method, *step.stations, step.secondStations, row, col,
                              grid.elevation[row][col], result[row][col], step.idw, nodataValue);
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
  });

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
