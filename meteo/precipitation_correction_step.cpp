// The two places of the gauge-catch correction: the station values before
// the interpolation (with the refit of the elevation regression) and the
// interpolated grid after it.

#include <algorithm>
#include <cmath>

#include "core/parallel_rows.h"
#include "meteo/interpolation_methods.h"
#include "meteo/meteo_interpolator.h"
#include "meteo/precipitation_correction.h"

namespace {

// Sample elevations of a band: ten steps over its range.
constexpr double kSamplesPerBand = 10.0;
// Bands 2 and 3 meet at a new upper inversion only when their gradients
// differ by more than this [unit per m].
constexpr double kMinGradientDifference = 0.0001;

bool refitsRegression(int method) {
  return method == kMethodRegression || method == kMethodIdwRegression ||
         method == kMethodStationRegression || method == kMethodIdwStationRegression;
}

}  // namespace

double precicorrclass::temperatureAt(double x, double y, double z) const {
  // A missing temperature counts as rain.
  const double rain = correction.Grenztemperatur + 1.0;
  meteointerpol* t = interpolator(temperatureIndex);
  if (noTemperature != 0 || t == nullptr) return rain;
  const double value = t->valueAtPoint(x, y, z);
  return value < -t->section.nodataValue ? rain : value;
}

double precicorrclass::windAt(double x, double y, double z) const {
  // A missing wind speed counts as calm.
  meteointerpol* w = interpolator(windIndex);
  if (noWind != 0 || w == nullptr) return 0.0;
  const double value = w->valueAtPoint(x, y, z);
  return value < -w->section.nodataValue ? 0.0 : value;
}

double precicorrclass::factorAt(double x, double y, double z) const {
  return correction.factor(temperatureAt(x, y, z), windAt(x, y, z));
}

void precicorrclass::correctStationData() {
  if (do_it == 0 || gridOnly != 0) return;
  meteointerpol* p = interpolator(precipitationIndex);
  if (p == nullptr) return;
  const double missing = -p->section.nodataValue;

  const bool regressionOnly =
      precipitationMethod == kMethodRegression || precipitationMethod == kMethodStationRegression;
  StationTable* stations = precipitationStations();
  if (!regressionOnly && stations != nullptr) {
    const int n = std::min(stationCount, stations->count);
    for (int i = 1; i <= n; ++i) {
      stationTemperature[i] = temperatureAt(stations->x[i], stations->y[i], stations->altitude[i]);
      stationWind[i] = windAt(stations->x[i], stations->y[i], stations->altitude[i]);
    }
    for (int i = 1; i <= n; ++i) {
      double& value = stations->value[i];
      if (value < missing) continue;
      // Without any temperature every value is taken as rain.
      value *= noTemperature != 0 ? correction.rainFactor(stationWind[i])
                                  : correction.factor(stationTemperature[i], stationWind[i]);
    }
    // Gauges that read the same may differ once corrected.
    markEqualValues(*stations, p->section.nodataValue);
  }
  if (refitsRegression(precipitationMethod)) refitRegression();
}

void precicorrclass::refitRegression() {
  meteointerpol& p = *interpolator(precipitationIndex);
  RegressionRecord& r = p.activeRegression();
  if (r.intercept1 < -p.section.nodataValue) return;

  const double lower = r.lowerElevation;  // L [m]
  double upper = r.upperElevation;        // U [m]
  double i1 = r.intercept1, g1 = r.gradient1;
  double i2 = r.intercept2, g2 = r.gradient2;
  double i3 = r.intercept3, g3 = r.gradient3;
  // Profile points carry no position: x and y are the model's nodata.
  auto factor = [&](double h) { return factorAt(nodata, nodata, h); };

  if (lower > 0.0 && g1 != 0.0) {
    refitRegressionBand(i1, g1, regressionSamples(0.0, lower / kSamplesPerBand, lower), factor);
  } else if (upper >= 0.0) {
    refitRegressionBand(i2, g2, regressionSamples(0.0, upper / kSamplesPerBand, upper), factor);
  }
  // An upper inversion below 0 m puts every cell in band 3; band 2 is then
  // left as it is.

  if (g3 != 0.0 && maxElevation > upper) {
    const double top = std::max(2.0 * upper, maxElevation);
    refitRegressionBand(
        i3, g3, regressionSamples(upper, (maxElevation - upper) / kSamplesPerBand, top), factor);
  }

  if (lower > 0.0) {
    // Band 2 joins band 1 at L and band 3 at U; with L = U it has no height
    // and keeps its line.
    if (upper != lower) {
      g2 = ((upper * g3 + i3) - (lower * g1 + i1)) / (upper - lower);
      i2 = (g1 - g2) * lower + i1;
    }
  } else if (std::fabs(g3 - g2) > kMinGradientDifference) {
    // The upper inversion moves to where bands 2 and 3 cross.
    upper = (i2 - i3) / (g3 - g2);
  }

  r.intercept1 = i1;
  r.gradient1 = g1;
  r.intercept2 = i2;
  r.gradient2 = g2;
  r.intercept3 = i3;
  r.gradient3 = g3;
  r.upperElevation = upper;
}

void precicorrclass::correctGrid() {
  if (do_it == 0 || precipitationGrid == nullptr) return;
  meteointerpol* p = interpolator(precipitationIndex);
  // Without any input the model's nodata marks the missing cells.
  const double missing = p != nullptr ? -p->section.nodataValue : nodata + 1.0;
  const int regionIndex = isGridPresent("MPIRegions", false);
  const GridMatrix regions = regionIndex > 0 ? (*gridRegistry)[regionIndex].data : nullptr;

  forEachCell(firstGridRow_, lastGridRow_, columns_, ncols, [&](int row, int col) {
    if (regions != nullptr && regions[row][col] != mpiRank) return;
    double& value = precipitationGrid[row][col];
    if (value < missing) return;
    const double wind = windGrid != nullptr ? windGrid[row][col] : 0.0;
    value *= noTemperature != 0 ? correction.rainFactor(wind)
                                : correction.factor(temperatureGrid[row][col], wind);
  });
}
