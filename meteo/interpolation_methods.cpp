/*
 * Computes a value at a point, or along a row of points, from station values or regression
 * parameters. StationTable arrays are read from index 1 with 0 meaning no station, whereas
 * IdwStationSet packs the valid stations from index 0. For rows, IdwStationSet::assign has to run
 * first with the step's values; inverseDistanceRow then forms the same sums as
 * inverseDistanceWeighted with the loops exchanged. A point without a usable station gets
 * missingStationValue, which lies below -nodataValue and so fails the validity test wherever it is
 * read again.
 */
#include "meteo/interpolation_methods.h"

#include <cmath>

namespace {

// Nearest-station searches consider squared distances up to this [m^2].
constexpr double kMaxSquaredSearchDistance = 1e20;

// Lapse-rate settings at or below this count as not given.
constexpr double kNotGivenBound = -9998.0;

}  // namespace

void checkInterpolationMethod(DiagnosticsStream* diagnostics, int method) {
  // The enum has no gaps, so two bounds are enough. A method added at the end has to move the
  // upper bound here and in interpolationMethodText.
  if (method < kMethodIdw || method > kMethodThiessenLapseRate) {
    throwFatal(diagnostics, 53, "FATAL: error! interpolation method has to range from 1..12 (here: ",
               method, ")\n");
  }
}

std::string interpolationMethodText(int method) {
  // The method number is the index, and slot 0 only fills the place before method 1. A new method
  // needs its text at its own number.
  static const char* const names[] = {
      "",
      "inverse distance",
      "regression file",
      "inverse distance and regression file",
      "nearest station",
      "bilinear station mesh",
      "bilinear gradients and residuals",
      "bicubic spline",
      "spline gradients and residuals",
      "ready grids of a grid list",
      "elevation regression of the station values",
      "inverse distance and elevation regression",
      "nearest station with lapse rate",
  };
  // An unknown number must not index the table; 13 gives "interpolation (method 13)".
  const bool known = method >= kMethodIdw && method <= kMethodThiessenLapseRate;
  return std::string(known ? names[method] : "interpolation") + " (method " +
         std::to_string(method) + ")";
}

double inverseDistanceWeighted(int count, const double* sx, const double* sy, const double* sv,
                               double x, double y, double xStretch, const IdwSettings& idw,
                               double nodataValue) {
  double weightSum = 0.0;
  double weightedSum = 0.0;
  // The common exponents avoid the power function: p = 2 works on squared
  // distances against the squared radius, p = 1 takes one square root.
  if (idw.power == 2.0) {
    const double maxSquared = idw.maxDistance * idw.maxDistance;
    for (int s = 1; s <= count; ++s) {
      // nodataValue enters negated: with 9999, a station value of -10000 is left out.
      if (sv[s] < -nodataValue) continue;
      const double dx = xStretch * (sx[s] - x);
      double d2 = dx * dx + (sy[s] - y) * (sy[s] - y);
      // Avoids a division by zero and keeps the other stations in the mean. With p = 2, a value of
      // 10 on the point and 20 at 2 m give weights 1 and 0.25, hence 15 / 1.25 = 12.
      if (d2 == 0.0) d2 = 1.0;
      // The radius is tested after the replacement above, so a radius below 1 m leaves out even a
      // station on the point.
      if (d2 > maxSquared) continue;
      const double w = 1.0 / d2;
      weightSum += w;
      weightedSum += w * sv[s];
    }
  } else {
    for (int s = 1; s <= count; ++s) {
      if (sv[s] < -nodataValue) continue;
      const double dx = xStretch * (sx[s] - x);
      double d2 = dx * dx + (sy[s] - y) * (sy[s] - y);
      if (d2 == 0.0) d2 = 1.0;
      const double d = std::sqrt(d2);
      if (d > idw.maxDistance) continue;
      const double w = idw.power == 1.0 ? 1.0 / d : std::pow(d, -idw.power);
      weightSum += w;
      weightedSum += w * sv[s];
    }
  }
  // No valid station lay within the radius, and the quotient would be 0 / 0.
  if (weightSum == 0.0) return missingStationValue(nodataValue);
  return weightedSum / weightSum;
}

void IdwStationSet::assign(int count, const double* sx, const double* sy, const double* sv,
                           double nodataValue) {
  // clear keeps the capacity, so a set that is filled again at each step seldom allocates.
  x.clear();
  y.clear();
  value.clear();
  for (int s = 1; s <= count; ++s) {
    // inverseDistanceRow does not test values, so invalid ones have to be dropped here. The
    // station order is kept because it decides how the sums round.
    if (sv[s] < -nodataValue) continue;
    x.push_back(sx[s]);
    y.push_back(sy[s]);
    value.push_back(sv[s]);
  }
}

namespace {

// Adds one station's weights to the sums of n points. Every branch of the
// single-point form becomes a selection, so the loop has no jumps and
// vectorises: the weight is formed for every point (d2 is at least 1e-300
// here, never 0), and a station beyond the search radius adds a weight of
// exactly 0, which leaves both sums as they were (they never hold -0).
template <class Weight>
inline void addStationWeights(double sx, double sy, double sv, const double* __restrict cx,
                              const double* __restrict cy, int n, double xStretch,
                              double* __restrict weightSum, double* __restrict weightedSum,
                              Weight weight) {
  // The __restrict pointers promise that coordinates and sums do not overlap, so cx and cy must
  // not point into the work arrays.
  for (int i = 0; i < n; ++i) {
    const double dx = xStretch * (sx - cx[i]);
    const double dy = sy - cy[i];
    double d2 = dx * dx + dy * dy;
    d2 = d2 == 0.0 ? 1.0 : d2;  // a station on the point counts as 1 m away
    const double w = weight(d2);
    weightSum[i] += w;
    weightedSum[i] += w * sv;
  }
}

}  // namespace

// Compiled for the common vector widths; the processor picks its own at load
// time. Every variant rounds each operation the same way (no fused
// multiply-adds), so the results do not depend on the processor.
__attribute__((target_clones("avx512f", "avx2", "default")))
void inverseDistanceRow(const IdwStationSet& stations, const double* cx, const double* cy, int n,
                        double xStretch, const IdwSettings& idw, double nodataValue, double* out,
                        IdwRowWork& work) {
  // Comes before the conversion to size_t, which would turn a negative n into a huge size. The out
  // array is left untouched.
  if (n <= 0) return;
  const auto size = static_cast<std::size_t>(n);
  // The sums accumulate over the stations and must start at 0 in every call. The data pointers are
  // taken afterwards because assign may move the storage.
  work.weightSum.assign(size, 0.0);
  work.weightedSum.assign(size, 0.0);
  double* weightSum = work.weightSum.data();
  double* weightedSum = work.weightedSum.data();
  const std::size_t count = stations.value.size();
  // The power is chosen once, outside the loops, so each branch runs the point loop with its own
  // weight function and no test of the power per point.
  if (idw.power == 2.0) {
    const double maxSquared = idw.maxDistance * idw.maxDistance;
    const auto weight = [maxSquared](double d2) {
      const double w = 1.0 / d2;
      return d2 > maxSquared ? 0.0 : w;
    };
    for (std::size_t s = 0; s < count; ++s) {
      addStationWeights(stations.x[s], stations.y[s], stations.value[s], cx, cy, n, xStretch,
                        weightSum, weightedSum, weight);
    }
  } else if (idw.power == 1.0) {
    const double maxDistance = idw.maxDistance;
    const auto weight = [maxDistance](double d2) {
      const double d = std::sqrt(d2);
      const double w = 1.0 / d;
      return d > maxDistance ? 0.0 : w;
    };
    for (std::size_t s = 0; s < count; ++s) {
      addStationWeights(stations.x[s], stations.y[s], stations.value[s], cx, cy, n, xStretch,
                        weightSum, weightedSum, weight);
    }
  } else {
    const double maxDistance = idw.maxDistance;
    const double power = idw.power;
    const auto weight = [maxDistance, power](double d2) {
      const double d = std::sqrt(d2);
      // Here the power is evaluated only within the radius, while the two branches above form the
      // quotient first and then select.
      return d > maxDistance ? 0.0 : std::pow(d, -power);
    };
    for (std::size_t s = 0; s < count; ++s) {
      addStationWeights(stations.x[s], stations.y[s], stations.value[s], cx, cy, n, xStretch,
                        weightSum, weightedSum, weight);
    }
  }
  const double missing = missingStationValue(nodataValue);
  for (std::size_t i = 0; i < size; ++i) {
    out[i] = weightSum[i] == 0.0 ? missing : weightedSum[i] / weightSum[i];
  }
}

double idwValue(const StationTable& stations, double x, double y, const IdwSettings& idw,
                double nodataValue) {
  // The arrays are handed over from slot 0, since the callee itself starts at 1. A stretch of 1
  // leaves the x distances as they are.
  return inverseDistanceWeighted(stations.count, stations.x.data(), stations.y.data(),
                                 stations.value.data(), x, y, 1.0, idw, nodataValue);
}

double nearestStationValue(const StationTable& stations, double x, double y, double nodataValue) {
  double best = kMaxSquaredSearchDistance;
  int nearest = 0;
  for (int s = 1; s <= stations.count; ++s) {
    const auto i = static_cast<std::size_t>(s);
    if (stations.value[i] < -nodataValue) continue;
    const double d2 = (stations.x[i] - x) * (stations.x[i] - x) +
                      (stations.y[i] - y) * (stations.y[i] - y);
    // With stations 2 and 5 both 300 m away, <= ends at station 5; the strict < in
    // nearestStationLapseRateValue stays at station 2.
    if (d2 <= best) {
      best = d2;
      nearest = s;
    }
  }
  if (nearest == 0) return missingStationValue(nodataValue);
  return stations.value[static_cast<std::size_t>(nearest)];
}

double nearestStationLapseRateValue(const StationTable& stations, double x, double y, double z,
                                    double lapseRate, double inversionHeight,
                                    double upperLapseRate, bool pType, double nodataValue) {
  double best = kMaxSquaredSearchDistance;
  int nearest = 0;
  for (int s = 1; s <= stations.count; ++s) {
    const auto i = static_cast<std::size_t>(s);
    if (stations.value[i] < -nodataValue) continue;
    const double d2 = (stations.x[i] - x) * (stations.x[i] - x) +
                      (stations.y[i] - y) * (stations.y[i] - y);
    if (d2 < best) {
      best = d2;
      nearest = s;
    }
  }
  if (nearest == 0) return missingStationValue(nodataValue);
  const double v = stations.value[static_cast<std::size_t>(nearest)];
  const double hs = stations.altitude[static_cast<std::size_t>(nearest)];  // [m]
  // Returned before any lapse term is added: a rate of 0.01 per m would otherwise turn a 0 into 5
  // at a point 500 m above the station.
  if (pType && v == 0.0) return 0.0;
  // Without an inversion height one rate covers the whole way from station to point, and
  // upperLapseRate is not read.
  if (inversionHeight <= kNotGivenBound) return v + (z - hs) * lapseRate;
  if (hs > inversionHeight) {
    if (z <= inversionHeight) {
      // Downwards through the inversion, each rate applies to its own part of the way. With v = 7,
      // hs = 1500, z = 200, inversion 1000, upper rate 0.002 and lower rate -0.005 this gives 7 -
      // 1 + 4 = 10.
      return v + (inversionHeight - hs) * upperLapseRate + (z - inversionHeight) * lapseRate;
    }
    return v + (z - hs) * upperLapseRate;
  }
  // A point exactly at the inversion height takes the single-rate form below; both forms agree
  // there, so the profile has no step.
  if (z > inversionHeight) {
    return v + (inversionHeight - hs) * lapseRate + (z - inversionHeight) * upperLapseRate;
  }
  return v + (z - hs) * lapseRate;
}

double nearestStationLapseRateValue(const StationTable& stations, double x, double y, double z,
                                    const LapseRateSettings& settings, double nodataValue) {
  const bool upperGiven = settings.upperLapseRate > kNotGivenBound;
  // The station's value is in the file's unit; the rates, in the variable's,
  // are carried into it so that the scaling factor applies to both alike.
  const double perFileUnit = settings.scalingFactor != 0.0 ? 1.0 / settings.scalingFactor : 1.0;
  // With a scaling factor of 0.1, a rate of -0.006 is passed as -0.06 and is -0.006 again once the
  // factor is applied. Without an upper rate the inversion height is withheld too, so the marker
  // -9999 is never multiplied as a rate.
  return nearestStationLapseRateValue(stations, x, y, z, settings.lapseRate * perFileUnit,
                                      upperGiven ? settings.inversionHeight : -9999.0,
                                      upperGiven ? settings.upperLapseRate * perFileUnit : -9999.0,
                                      settings.pType, nodataValue);
}

double regressionValue(const RegressionRecord& r, double x, double y, double z, double nodataValue,
                       double gridNodata) {
  // Only intercept1 decides whether the record is usable, whichever band z falls into.
  if (!hasValidRegression(r, nodataValue)) return missingStationValue(nodataValue);
  const int band = z < r.lowerElevation ? 1 : (z > r.upperElevation ? 3 : 2);
  const bool withTrend = r.trendConstant >= -nodataValue && x != gridNodata && y != gridNodata;
  if (!withTrend) {
    if (band == 1) return r.intercept1 + r.gradient1 * z;
    if (band == 2) return r.intercept2 + r.gradient2 * z;
    return r.intercept3 + r.gradient3 * z;
  }
  // In every band the trend shifts the result by trend - intercept1. With trend 12, intercept1 10,
  // intercept2 14, gradient2 -0.002 and z = 1000, the middle band gives 12 - 10 + 14 - 2 = 14
  // instead of 12.
  const double trend = r.trendConstant + r.trendX * x + r.trendY * y;
  if (band == 1) return trend + r.gradient1 * z;
  if (band == 2) return trend - r.intercept1 + r.intercept2 + r.gradient2 * z;
  return trend - r.intercept1 + r.intercept3 + r.gradient3 * z;
}
