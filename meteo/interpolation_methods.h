#pragma once
// The point methods of the meteorological interpolation: the value of a
// variable at a point from the current station values or regression
// parameters. Each returns -nodataValue - 1 when it has no usable station
// (or no valid regression). A station value counts as valid when it is not
// below -nodataValue.

#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "meteo/station_input.h"

// The interpolation methods of an interpolator's section.
enum InterpolationMethod : int {
  kMethodIdw = 1,                   // inverse distance weighting
  kMethodRegression = 2,            // regression parameters from a regression file
  kMethodIdwRegression = 3,         // inverse distance mixed with the regression file
  kMethodThiessen = 4,              // nearest station
  kMethodBilinear = 5,              // bilinear on the station mesh
  kMethodBigres = 6,                // bilinear gradients and residuals
  kMethodBicubicSpline = 7,         // bicubic spline on the station mesh
  kMethodSplineResiduals = 8,       // spline gradients and residuals
  kMethodReadGrid = 9,              // ready grids named in a grid list
  kMethodStationRegression = 10,    // elevation regression from the station values
  kMethodIdwStationRegression = 11, // inverse distance mixed with that regression
  kMethodThiessenLapseRate = 12,    // nearest station with elevation lapse rates
};

// Methods 10 and 11 fit an elevation regression to the station values of
// every step.
inline bool fitsStationRegression(int method) {
  return method == kMethodStationRegression || method == kMethodIdwStationRegression;
}

// Stops with code 53 unless method is one of 1..12.
void checkInterpolationMethod(DiagnosticsStream* diagnostics, int method);

// The method as messages name it: "inverse distance (method 1)".
std::string interpolationMethodText(int method);

// Inverse distance weighting: w = d^-power over the stations within
// maxDistance (the distance itself included); a station at the point counts
// as 1 m away.
struct IdwSettings {
  double power = 2.0;        // weight exponent p [-]
  double maxDistance = 0.0;  // search radius [m]
};

// Weighted mean of the valid station values sv[1..count] at (sx, sy) around
// (x, y) [m]; distances along x are stretched by xStretch (1 = isotropic).
double inverseDistanceWeighted(int count, const double* sx, const double* sy, const double* sv,
                               double x, double y, double xStretch, const IdwSettings& idw,
                               double nodataValue);

// The valid stations of one step in contiguous arrays, in station order:
// the row form below reads them once per row instead of testing every
// station at every cell.
struct IdwStationSet {
  std::vector<double> x;      // [m]
  std::vector<double> y;      // [m]
  std::vector<double> value;  // variable's unit
  // Takes the stations 1..count of sx, sy, sv whose value is valid.
  void assign(int count, const double* sx, const double* sy, const double* sv,
              double nodataValue);
};

// Work arrays of inverseDistanceRow, kept between calls of one thread.
struct IdwRowWork {
  std::vector<double> weightSum;
  std::vector<double> weightedSum;
};

// inverseDistanceWeighted at the n points (cx[i], cy[i]) into out[i], with
// the same result for every point: each point adds its stations' weights in
// station order, so only the loop order differs (stations outside, points
// inside, which the compiler can vectorise across points).
void inverseDistanceRow(const IdwStationSet& stations, const double* cx, const double* cy, int n,
                        double xStretch, const IdwSettings& idw, double nodataValue, double* out,
                        IdwRowWork& work);

// Weighted mean of the valid stations of `stations` around (x, y) [m].
double idwValue(const StationTable& stations, double x, double y, const IdwSettings& idw,
                double nodataValue);

// Value of the nearest valid station (plain distance, no search radius; on
// equal distances the later station wins).
double nearestStationValue(const StationTable& stations, double x, double y, double nodataValue);

// Elevation lapse rates of the nearest-station method.
struct LapseRateSettings {
  double lapseRate = 0.0;            // variable's unit per m
  double inversionHeight = -9999.0;  // [m]; -9999: no inversion
  double upperLapseRate = -9999.0;   // variable's unit per m above the inversion; -9999: none
  bool pType = false;                // a station value of 0 stays 0 (precipitation-like)
  // The section's scaling factor [-]: the station values are in the file's
  // unit, the rates in the variable's (after the factor); 0: as given.
  double scalingFactor = 1.0;
};

// Value of the nearest valid station (on equal distances the earlier one)
// carried from the station's altitude to the elevation z [m] with the lapse
// rates: the lower rate below the inversion height, the upper one above it.
double nearestStationLapseRateValue(const StationTable& stations, double x, double y, double z,
                                    double lapseRate, double inversionHeight,
                                    double upperLapseRate, bool pType, double nodataValue);

// The lapse rates as the grid methods hand them on: the inversion height
// and upper rate only when an upper rate is given.
double nearestStationLapseRateValue(const StationTable& stations, double x, double y, double z,
                                    const LapseRateSettings& settings, double nodataValue);

// Elevation regression at elevation z [m] and cell centre (x, y) [m]: the
// band below lowerElevation, between the two (both bounds included) or
// above upperElevation; a valid trend (trendConstant not below -nodataValue
// and both coordinates known) takes the place of intercept1, the band
// intercepts then act as offsets to it. gridNodata marks unknown
// coordinates.
double regressionValue(const RegressionRecord& regression, double x, double y, double z,
                       double nodataValue, double gridNodata);

// Whether a regression record holds a usable regression.
inline bool hasValidRegression(const RegressionRecord& regression, double nodataValue) {
  return regression.intercept1 >= -nodataValue;
}
