#include "meteo/interpolation_methods.h"

#include <cmath>

namespace {

// Nearest-station searches consider squared distances up to this [m^2].
constexpr double kMaxSquaredSearchDistance = 1e20;

// Lapse-rate settings at or below this count as not given.
constexpr double kNotGivenBound = -9998.0;

}  // namespace

void checkInterpolationMethod(DiagnosticsStream* diagnostics, int method) {
  if (method < kMethodIdw || method > kMethodThiessenLapseRate) {
    throwFatal(diagnostics, 53, "FATAL: error! interpolation method has to range from 1..12 (here: ",
               method, ")\n");
  }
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
      if (sv[s] < -nodataValue) continue;
      const double dx = xStretch * (sx[s] - x);
      double d2 = dx * dx + (sy[s] - y) * (sy[s] - y);
      if (d2 == 0.0) d2 = 1.0;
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
  if (weightSum == 0.0) return missingStationValue(nodataValue);
  return weightedSum / weightSum;
}

double idwValue(const StationTable& stations, double x, double y, const IdwSettings& idw,
                double nodataValue) {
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
  if (pType && v == 0.0) return 0.0;
  if (inversionHeight <= kNotGivenBound) return v + (z - hs) * lapseRate;
  if (hs > inversionHeight) {
    if (z <= inversionHeight) {
      return v + (inversionHeight - hs) * upperLapseRate + (z - inversionHeight) * lapseRate;
    }
    return v + (z - hs) * upperLapseRate;
  }
  if (z > inversionHeight) {
    return v + (inversionHeight - hs) * lapseRate + (z - inversionHeight) * upperLapseRate;
  }
  return v + (z - hs) * lapseRate;
}

double nearestStationLapseRateValue(const StationTable& stations, double x, double y, double z,
                                    const LapseRateSettings& settings, double nodataValue) {
  const bool upperGiven = settings.upperLapseRate > kNotGivenBound;
  return nearestStationLapseRateValue(stations, x, y, z, settings.lapseRate,
                                      upperGiven ? settings.inversionHeight : -9999.0,
                                      upperGiven ? settings.upperLapseRate : -9999.0,
                                      settings.pType, nodataValue);
}

double regressionValue(const RegressionRecord& r, double x, double y, double z, double nodataValue,
                       double gridNodata) {
  if (!hasValidRegression(r, nodataValue)) return missingStationValue(nodataValue);
  const int band = z < r.lowerElevation ? 1 : (z > r.upperElevation ? 3 : 2);
  const bool withTrend = r.trendConstant >= -nodataValue && x != gridNodata && y != gridNodata;
  if (!withTrend) {
    if (band == 1) return r.intercept1 + r.gradient1 * z;
    if (band == 2) return r.intercept2 + r.gradient2 * z;
    return r.intercept3 + r.gradient3 * z;
  }
  const double trend = r.trendConstant + r.trendX * x + r.trendY * y;
  if (band == 1) return trend + r.gradient1 * z;
  if (band == 2) return trend - r.intercept1 + r.intercept2 + r.gradient2 * z;
  return trend - r.intercept1 + r.intercept3 + r.gradient3 * z;
}
