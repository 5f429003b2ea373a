#include "meteo/station_regression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry_test_support.h"
#include "meteo/interpolation_methods.h"
#include "meteo_test_support.h"

namespace {

using geometry_test::Station;
using geometry_test::stationTable;

using meteo_test::kNodataValue;
constexpr double M = -10000.0;  // missing: -nodataValue - 1

StationRegressionSettings regressionSettings(double lower, double upper, double tolerance,
                                     double clusterRange = 0, double lapseRateAbove = -9999) {
  StationRegressionSettings s;
  s.lowerInversion = lower;
  s.upperInversion = upper;
  s.tolerance = tolerance;
  s.clusterRange = clusterRange;
  s.lapseRateAbove = lapseRateAbove;
  return s;
}

// The fitted record, field by field in the order of the record.
std::vector<double> fields(const RegressionRecord& r) {
  return {r.intercept1, r.gradient1, r.lowerElevation, r.intercept2, r.gradient2,
          r.upperElevation, r.intercept3, r.gradient3, r.trendConstant, r.trendX, r.trendY};
}

// Stations as (x, y, altitude, value); every expected record is worked out
// by hand from the station values in the comment of its case.
TEST(StationRegression, RecordsByHand) {
  struct Case {
    const char* what;
    std::vector<Station> stations;
    StationRegressionSettings settings;
    std::vector<double> expected;
  };
  const std::vector<Case> cases = {
      // Below L = 500 the line 12 - 0.01 h through (200, 10), (400, 8);
      // above it least squares through (600, 7), (1000, 5), (1400, 3):
      // 10 - 0.005 h. They cross at 400, inside 500 - 150 .. 1500 + 150, so
      // the bands shift up below a constant 12; every residual is 12.
      {"least-squares gradients crossing inside the window",
       {{0, 0, 200, 10}, {1000, 0, 400, 8}, {0, 1000, 600, 7}, {1000, 1000, 1000, 5},
        {500, 300, 1400, 3}},
       regressionSettings(500, 1500, 150),
       {12, 0, 0, 12, -0.01, 400, 10, -0.005, 12, 0, 0}},
      // Below: 21 - 0.01 h through (100, 20), (300, 18); above: 7 - 0.002 h
      // through (1000, 5), (2000, 3). They cross at 1750, beyond 1500 + 50:
      // bands at 500 and 1500, the middle one joining 16 at 500 with 4 at
      // 1500. Residuals 21, 21, 16, 21 on the corners of a 1000 m square
      // give the plane 19.75 + 0.0025 x - 0.0025 y.
      {"crossing outside the window joins a middle band; trend plane",
       {{0, 0, 100, 20}, {1000, 0, 300, 18}, {0, 1000, 1000, 5}, {1000, 1000, 2000, 3}},
       regressionSettings(500, 1500, 50),
       {21, -0.01, 500, 22, -0.012, 1500, 7, -0.002, 19.75, 0.0025, -0.0025}},
      // The same with a lapse rate of -0.0065 above 1500 m: band 3 keeps its
      // value 4 at 1500 m; the residual of the highest station becomes
      // 3 - 0.75 + 21 = 23.25.
      {"lapse rate above the upper inversion",
       {{0, 0, 100, 20}, {1000, 0, 300, 18}, {0, 1000, 1000, 5}, {1000, 1000, 2000, 3}},
       regressionSettings(500, 1500, 50, 0, -0.0065),
       {21, -0.01, 500, 22, -0.012, 1500, 4 + 0.0065 * 1500, -0.0065, 19.1875, 0.003625,
        -0.001375}},
      // One valid station above L = 1000 (the one just below L has no value,
      // so none overlaps): band 2 runs from (1500, 0) to band 1's value 2
      // at L: 6 - 0.004 h. Three valid stations: no trend.
      {"one station above the lower inversion",
       {{0, 0, 200, 10}, {1000, 0, 600, 6}, {500, 500, 800, M}, {0, 1000, 1500, 0}},
       regressionSettings(1000, 2000, 100),
       {12, 0, 0, 12, -0.01, 1000, 6, -0.004, M, M, M}},
      {"stations only below the lower inversion",
       {{0, 0, 200, 10}, {1000, 0, 600, 6}},
       regressionSettings(1000, 2000, 100),
       {12, 0, 0, 12, -0.01, 1000, 12, -0.01, M, M, M}},
      // The two stations each overlap into the other band, and each band
      // spans less than the cluster range: one point (500, 7) for both.
      {"two stations closer in altitude than the cluster range",
       {{0, 0, 300, 5}, {100, 0, 700, 9}},
       regressionSettings(500, 1500, 50, 500),
       {7, 0, 0, 7, 0, 500, 7, 0, M, M, M}},
      // A single station exactly at L = 1000 (the one just above has no
      // value): it cannot span a line to L, band 1 takes band 2's line
      // 9 - 0.004 h.
      {"single station at the lower inversion",
       {{0, 0, 1000, 8}, {100, 0, 1200, M}, {200, 0, 1500, 3}, {300, 0, 2000, 1}},
       regressionSettings(1000, 2000, 100),
       {9, 0, 0, 9, -0.004, 1000, 9, -0.004, M, M, M}},
      // Crossing outside the window with both inversions at 500: a middle
      // band of no height takes band 1's line.
      {"upper inversion equal to the lower one",
       {{0, 0, 100, 20}, {1000, 0, 300, 18}, {0, 1000, 1000, 5}, {1000, 1000, 2000, 3}},
       regressionSettings(500, 500, 50),
       {21, -0.01, 500, 21, -0.01, 500, 7, -0.002, 21, 0, 0}},
      // Four stations on the line y = 0.2 + 2.31 x (singular only to within
      // rounding): the plane is not determined, no trend.
      {"stations on one line",
       {{445.4, 0.2 + 2.31 * 445.4, 600, 5},
        {721.5, 0.2 + 2.31 * 721.5, 800, 4},
        {228.8, 0.2 + 2.31 * 228.8, 1000, 4},
        {945.3, 0.2 + 2.31 * 945.3, 1200, 2}},
       regressionSettings(500, 1500, 100),
       {}},
      {"no valid station",
       {{0, 0, 600, M}, {100, 100, 800, -20000}},
       regressionSettings(500, 1500, 100),
       {M, 0, M, M, M, M, M, M, M, M, M}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RegressionRecord r =
        fitStationRegression(stationTable(c.stations), c.settings, kNodataValue);
    const std::vector<double> got = fields(r);
    for (double v : got) EXPECT_TRUE(std::isfinite(v));
    if (c.expected.empty()) {
      EXPECT_EQ(r.trendConstant, M);
      EXPECT_EQ(r.trendX, M);
      EXPECT_EQ(r.trendY, M);
      continue;
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i], c.expected[i], 1e-9) << "field " << i;
    }
  }
}

// The fitted record evaluated like one from a regression file: without a
// valid station the cells get the no-value result; with the trend the
// corner station of the square above is met where its residual was fitted.
TEST(StationRegression, EvaluatedByTheRegressionMethod) {
  const RegressionRecord none =
      fitStationRegression(stationTable({{0, 0, 600, M}}), regressionSettings(500, 1500, 100),
                           kNodataValue);
  EXPECT_FALSE(hasValidRegression(none, kNodataValue));
  EXPECT_EQ(regressionValue(none, 0, 0, 800, kNodataValue, kNodata), M);

  const RegressionRecord r = fitStationRegression(
      stationTable({{0, 0, 100, 20}, {1000, 0, 300, 18}, {0, 1000, 1000, 5}, {1000, 1000, 2000, 3}}),
      regressionSettings(500, 1500, 50), kNodataValue);
  // Station 1 at (0, 0), 100 m: trend 19.75 in place of intercept1 21.
  EXPECT_NEAR(regressionValue(r, 0, 0, 100, kNodataValue, kNodata), 19.75 - 1, 1e-9);
  // Without coordinates the band lines alone: band 2 at 1000 m.
  EXPECT_NEAR(regressionValue(r, kNodata, 0, 1000, kNodataValue, kNodata), 22 - 12, 1e-9);
}

// The lapse rate above the upper inversion is in the variable's unit per m,
// the fit in the file's: temperatures in hundredths of a degree with the
// factor 0.01 give the record of the same temperatures in degrees, in
// hundredths.
TEST(StationRegression, TheLapseRateAboveActsOnTheValuesTheScalingFactorMakes) {
  const std::vector<Station> degrees = {
      {0, 0, 100, 20}, {1000, 0, 300, 18}, {0, 1000, 1000, 5}, {1000, 1000, 2000, 3}};
  std::vector<Station> hundredths = degrees;
  for (Station& s : hundredths) s.value *= 100.0;
  StationRegressionSettings settings = regressionSettings(500, 1500, 50, 0, -0.0065);
  const std::vector<double> inDegrees =
      fields(fitStationRegression(stationTable(degrees), settings, kNodataValue));
  settings.scalingFactor = 0.01;
  const std::vector<double> inHundredths =
      fields(fitStationRegression(stationTable(hundredths), settings, kNodataValue));
  ASSERT_EQ(inDegrees.size(), inHundredths.size());
  for (std::size_t i = 0; i < inDegrees.size(); ++i) {
    const bool elevation = i == 2 || i == 5;  // the band limits [m]
    EXPECT_NEAR(inHundredths[i], elevation ? inDegrees[i] : 100.0 * inDegrees[i], 1e-9) << i;
  }
}

TEST(StationRegression, DeterminantByHand) {
  EXPECT_DOUBLE_EQ(determinant3x3({2, 0, 1}, {1, 3, 2}, {1, 1, 2}), 6.0);
  EXPECT_DOUBLE_EQ(determinant3x3({1, 2, 3}, {2, 4, 6}, {0, 1, 5}), 0.0);
}

}  // namespace
