#pragma once
// One interpolation step of every method: 1 inverse distance, 2 regression
// file, 3 inverse distance mixed with the regression file, 4 nearest
// station, 5 and 6 bilinear on the station mesh, 7 and 8 splines on the
// station mesh, 9 ready grids (already in the result), 10 and 11 the
// elevation regression fitted to the station values (alone and mixed with
// inverse distance), 12 nearest station with lapse rates: every own cell of
// the grid gets its value and the value adjustment, in parallel over rows.
//
// Before the call, methods 7 and 8 evaluate their spline surfaces
// (`StationGeometry::evaluateSplineStep`, which writes the spline of the
// first file into the result), and methods 10 and 11 fit their regression
// (`fitStationRegression`) and hand it as `regression`.

#include <string>

#include "core/diagnostics_stream.h"
#include "core/memory_handling.h"
#include "core/model_date.h"
#include "core/model_object.h"
#include "meteo/interpolation_methods.h"
#include "meteo/station_input.h"
#include "meteo/value_adjustment.h"

class StationGeometry;

// The model grid as the interpolation sees it.
struct InterpolationGrid {
  int nrows = 0;
  int ncols = 0;
  int firstRow = 1;  // rows of this process
  int lastRow = 0;
  const ColumnRange* validColumnRange = nullptr;  // [row]; null: columns 1..ncols
  GridMatrix zoneGrid = nullptr;                  // nodata outside the model
  GridMatrix elevation = nullptr;                 // [m]
  GridMatrix coordX = nullptr;                    // cell-centre easting [m]
  GridMatrix coordY = nullptr;                    // cell-centre northing [m]
  GridMatrix processRegions = nullptr;            // process number per cell; null: all own
  int processRank = 0;
  GridMatrix masterHru = nullptr;  // with the SpinUp switch: nodata where the cell is no master cell
  double nodata = kNodata;
};

// What one step of one interpolator needs.
struct InterpolationStep {
  int method = kMethodIdw;
  const StationTable* stations = nullptr;        // station file 1 (methods 1, 3, 4, 12)
  const RegressionRecord* regression = nullptr;  // methods 2, 3, 10, 11
  double nodataValue = 9999.0;                   // station values below -nodataValue are missing
  IdwSettings idw;
  // Station geometry of the interpolator (methods 5-8; for the others it
  // selects anisotropic inverse distance when its frame is rotated); null:
  // plain inverse distance.
  const StationGeometry* geometry = nullptr;
  const StationTable* secondStations = nullptr;  // station file 2 (methods 6, 8)
  double idwFraction = 0.0;      // methods 3, 11: share of inverse distance [-]
  LapseRateSettings lapseRate;   // method 12
  ValueAdjustment adjustment;
  bool noStationWarning = false;  // warn about cells without a station within the radius
  DiagnosticsStream* diagnostics = nullptr;
  std::string name;  // the interpolator's name
  ModelDate date;    // the step's date
};

// Fills the own cells of rows firstRow..lastRow of `result`: cells that are
// not the process's own (or no HRU master cell) get nodata. Without a valid
// regression, methods 2 and 10 leave every cell at the previous step's
// value and write one WARNING with the date. Warnings about cells without a
// station in reach are written after the parallel loop, in row order.
// A method outside 1..12, or without the inputs it needs (stations,
// regression, a geometry prepared for it, a second station file), stops
// with code 53.
void interpolateRows(const InterpolationStep& step, const InterpolationGrid& grid,
                     GridMatrix result);
