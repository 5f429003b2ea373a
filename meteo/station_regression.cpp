#include "meteo/station_regression.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// Bound below which the lapse rate above the upper inversion is not given.
constexpr double kNotGivenBound = -9998.0;
// Altitudes outside any station set, as starting points of the searches [m].
constexpr double kNoneAbove = 1e9;
constexpr double kNoneBelow = -1e8;
// The trend plane needs more stations than its three coefficients.
constexpr int kTrendMinimumStations = 4;
// Stations on one line to within rounding: the normal matrix counts as
// singular when its determinant is below this share of n * Sxx * Syy (the
// value it has for stations spread evenly in both directions).
constexpr double kRelativeSingularity = 1e-10;

struct Line {
  double intercept = 0.0;  // variable's unit
  double gradient = 0.0;   // variable's unit per m
  double at(double h) const { return intercept + gradient * h; }
};

// The stations of one elevation band, as (altitude [m], value) points; a
// station may count twice when the overlap adds it.
struct Band {
  std::vector<std::pair<double, double>> points;
  int count() const { return static_cast<int>(points.size()); }
  double lowest() const {
    double h = points.front().first;
    for (const auto& p : points) h = std::min(h, p.first);
    return h;
  }
  double highest() const {
    double h = points.front().first;
    for (const auto& p : points) h = std::max(h, p.first);
    return h;
  }
  std::pair<double, double> mean() const {
    double h = 0.0;
    double v = 0.0;
    for (const auto& p : points) {
      h += p.first;
      v += p.second;
    }
    return {h / count(), v / count()};
  }
  // One point at the mean altitude and value.
  void reduceToMean() {
    const auto m = mean();
    points.assign(1, m);
  }
};

// Least-squares line of a band of more than one point. Points at one
// altitude (no spread to fit a gradient) give the constant at their mean.
Line fitLine(const Band& band) {
  const auto [meanH, meanV] = band.mean();
  double shh = 0.0;
  double svh = 0.0;
  for (const auto& [h, v] : band.points) {
    shh += (h - meanH) * (h - meanH);
    svh += (h - meanH) * (v - meanV);
  }
  if (shh == 0.0) return {meanV, 0.0};
  const double gradient = svh / shh;
  return {meanV - gradient * meanH, gradient};
}

// The line from the single point (h, v) to `other`'s value at the lower
// inversion L, continuous with `other` at L. A point at L itself takes
// `other`'s line.
Line joinAtInversion(std::pair<double, double> point, const Line& other, double L) {
  const auto [h, v] = point;
  if (h == L) return other;
  Line line;
  line.gradient = (other.at(L) - v) / (L - h);
  line.intercept = other.intercept + (other.gradient - line.gradient) * L;
  return line;
}

}  // namespace

double determinant3x3(const std::array<double, 3>& a, const std::array<double, 3>& b,
                      const std::array<double, 3>& c) {
  return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
         a[2] * (b[0] * c[1] - b[1] * c[0]);
}

RegressionRecord fitStationRegression(const StationTable& stations,
                                      const StationRegressionSettings& settings,
                                      double nodataValue) {
  const double missing = missingStationValue(nodataValue);
  const double L = settings.lowerInversion;
  const double U = settings.upperInversion;
  auto valid = [&](int s) { return stations.value[static_cast<std::size_t>(s)] > -nodataValue; };
  auto altitude = [&](int s) { return stations.altitude[static_cast<std::size_t>(s)]; };
  auto value = [&](int s) { return stations.value[static_cast<std::size_t>(s)]; };

  // Bands: 1 up to the lower inversion, 2 above it.
  Band band1;
  Band band2;
  for (int s = 1; s <= stations.count; ++s) {
    if (!valid(s)) continue;
    (altitude(s) <= L ? band1 : band2).points.emplace_back(altitude(s), value(s));
  }

  // Overlap: the stations next to the inversion (over all stations, valid
  // or not) also count in the other band when overlap is asked for or that
  // band has a single station.
  double nearestAbove = kNoneAbove;
  double nearestBelow = kNoneBelow;
  for (int s = 1; s <= stations.count; ++s) {
    if (altitude(s) > L) nearestAbove = std::min(nearestAbove, altitude(s));
    if (altitude(s) < L) nearestBelow = std::max(nearestBelow, altitude(s));
  }
  for (int s = 1; s <= stations.count; ++s) {
    if (!valid(s)) continue;
    if (altitude(s) == nearestBelow && (settings.overlap > 0 || band2.count() == 1)) {
      band2.points.emplace_back(altitude(s), value(s));
    }
    if (altitude(s) == nearestAbove && (settings.overlap > 0 || band1.count() == 1)) {
      band1.points.emplace_back(altitude(s), value(s));
    }
  }

  // Clusters: a band spanning less than the cluster range, or no altitude
  // at all, is one point.
  for (Band* band : {&band1, &band2}) {
    if (band->count() > 1) {
      const double range = band->highest() - band->lowest();
      if (range < settings.clusterRange || range == 0.0) band->reduceToMean();
    }
  }
  // Two single points: one point when they are closer in altitude than the
  // cluster range, else both lines pass through both.
  if (band1.count() == 1 && band2.count() == 1) {
    if (band2.highest() - band1.lowest() < settings.clusterRange) {
      band2.points.clear();
    } else {
      band1.points.push_back(band2.points.front());
      band2.points.insert(band2.points.begin(), band1.points.front());
    }
  }

  RegressionRecord r;
  const int c1 = band1.count();
  const int c2 = band2.count();
  if (c1 == 0 && c2 == 0) {
    // No valid station: nothing to fit, and no trend. The band lines are
    // missing; the lowest band is the (missing) constant.
    r.intercept1 = missing;
    r.gradient1 = 0.0;
    r.intercept2 = r.gradient2 = r.intercept3 = r.gradient3 = missing;
    r.lowerElevation = r.upperElevation = missing;
    r.trendConstant = r.trendX = r.trendY = missing;
    return r;
  }

  // Lines of the bands; a band with too few stations is completed from the
  // other one.
  Line line1;
  Line line2;
  if (c1 > 1) line1 = fitLine(band1);
  if (c2 > 1) line2 = fitLine(band2);
  if (c1 == 0) {
    line1 = c2 == 1 ? Line{band2.points.front().second, 0.0} : line2;
    if (c2 == 1) line2 = line1;
  } else if (c2 == 0) {
    line2 = c1 == 1 ? Line{band1.points.front().second, 0.0} : line1;
    if (c1 == 1) line1 = line2;
  } else if (c1 == 1) {
    line1 = joinAtInversion(band1.points.front(), line2, L);
  } else if (c2 == 1) {
    line2 = joinAtInversion(band2.points.front(), line1, L);
  }

  // Where the two lines cross; the lower inversion when they do not.
  double upper = L;
  if (line2.intercept > -nodataValue && line1.gradient != line2.gradient) {
    upper = (line2.intercept - line1.intercept) / (line1.gradient - line2.gradient);
  }
  double lower = 0.0;
  Line line3;
  bool joined = false;
  if (upper < L - settings.tolerance || upper > U + settings.tolerance) {
    // Crossing outside the window: the inversions are the band limits and a
    // middle band joins the lower line at L with the upper line at U.
    upper = U;
    lower = L;
    if (L > 0.0) {
      line3 = line2;
      if (U == L) {
        line2 = line1;  // a middle band of no height
      } else {
        line2.gradient = (line3.at(U) - line1.intercept - L * line1.gradient) / (U - L);
        line2.intercept = (line1.gradient - line2.gradient) * L + line1.intercept;
      }
      joined = true;
    }
  }
  if (!joined) {
    // The lines shift up a band; below the lowest limit the profile is
    // constant.
    line3 = line2;
    line2 = line1;
    line1.gradient = 0.0;
  }
  if (settings.lapseRateAbove > kNotGivenBound) {
    // The fit is in the file's unit, the rate in the variable's.
    const double rate = settings.scalingFactor != 0.0
                            ? settings.lapseRateAbove / settings.scalingFactor
                            : settings.lapseRateAbove;
    line3.intercept = line3.at(upper) - rate * upper;
    line3.gradient = rate;
  }
  r.intercept1 = line1.intercept;
  r.gradient1 = line1.gradient;
  r.lowerElevation = lower;
  r.intercept2 = line2.intercept;
  r.gradient2 = line2.gradient;
  r.upperElevation = upper;
  r.intercept3 = line3.intercept;
  r.gradient3 = line3.gradient;

  // Trend plane of what the profile leaves over (with intercept1 added back,
  // as the trend takes its place), least squares over the stations' plain
  // coordinates taken about their means.
  r.trendConstant = r.trendX = r.trendY = missing;
  std::vector<std::array<double, 3>> residuals;  // x [m], y [m], residual
  for (int s = 1; s <= stations.count; ++s) {
    if (!valid(s)) continue;
    const double h = altitude(s);
    const Line& band = h < lower ? line1 : (h <= upper ? line2 : line3);
    residuals.push_back({stations.x[static_cast<std::size_t>(s)],
                         stations.y[static_cast<std::size_t>(s)],
                         value(s) - band.at(h) + line1.intercept});
  }
  const int n = static_cast<int>(residuals.size());
  if (n < kTrendMinimumStations) return r;
  double meanX = 0.0;
  double meanY = 0.0;
  double sumR = 0.0;
  for (const auto& [x, y, res] : residuals) {
    meanX += x;
    meanY += y;
    sumR += res;
  }
  meanX /= n;
  meanY /= n;
  double sxx = 0.0;
  double sxy = 0.0;
  double syy = 0.0;
  double sxr = 0.0;
  double syr = 0.0;
  for (const auto& [x, y, res] : residuals) {
    const double dx = x - meanX;
    const double dy = y - meanY;
    sxx += dx * dx;
    sxy += dx * dy;
    syy += dy * dy;
    sxr += dx * res;
    syr += dy * res;
  }
  const std::array<double, 3> row1{static_cast<double>(n), 0.0, 0.0};
  const std::array<double, 3> row2{0.0, sxx, sxy};
  const std::array<double, 3> row3{0.0, sxy, syy};
  const std::array<double, 3> rhs{sumR, sxr, syr};
  const double det = determinant3x3(row1, row2, row3);
  if (!(det > kRelativeSingularity * n * sxx * syy)) return r;  // no trend
  r.trendX = determinant3x3(row1, rhs, row3) / det;
  r.trendY = determinant3x3(row1, row2, rhs) / det;
  r.trendConstant = sumR / n - r.trendX * meanX - r.trendY * meanY;
  return r;
}
