#pragma once
// The elevation regression of methods 10 and 11, fitted to the current
// station values every step: a piecewise linear profile of the variable
// over elevation in up to three bands separated by a lower and an upper
// inversion, and a plane in x and y fitted to what the profile leaves over.
// The result is a RegressionRecord that `regressionValue` evaluates like
// one read from a regression file.
//
// Degenerate station sets never give NaN: stations of one band at a single
// altitude count as one point; a single point exactly at the lower
// inversion joins the other band's line; a middle band of zero height takes
// the lower band's line; stations on one line (the trend's normal matrix
// singular to within rounding) give no trend. Without any valid station
// every value is -nodataValue - 1.

#include <array>

#include "meteo/station_input.h"

// The regression line of an interpolator's section.
struct StationRegressionSettings {
  double lowerInversion = 0.0;    // L [m]
  double upperInversion = 0.0;    // U [m]
  double tolerance = 0.0;         // [m] window around L..U for the crossing of the two lines
  int overlap = 0;                // > 0: the stations next to L also count in the other band
  double clusterRange = 0.0;      // [m] a band spanning less altitude counts as one point
  double lapseRateAbove = -9999.0;  // variable's unit per m above U; -9999: not given
  // The section's scaling factor [-]: the station values are fitted in the
  // file's unit, lapseRateAbove is in the variable's (after the factor); 0:
  // as given.
  double scalingFactor = 1.0;
};

// Fits the regression to the stations of `stations` whose value is above
// -nodataValue. The date of the record is left unset.
RegressionRecord fitStationRegression(const StationTable& stations,
                                      const StationRegressionSettings& settings,
                                      double nodataValue);

// Determinant of the 3 x 3 matrix with the given rows.
double determinant3x3(const std::array<double, 3>& first, const std::array<double, 3>& second,
                      const std::array<double, 3>& third);
