#include "meteo/interpolation_methods.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "meteo_test_support.h"

namespace {

using meteo_test::Diagnostics;
using meteo_test::thrownCode;

using meteo_test::kNodataValue;
using meteo_test::kNoValue;

using meteo_test::Station;
using meteo_test::stationTable;

// Three stations around the point (0, 100): A and C 100 m away, B 100·√2 m.
const StationTable kTriangle = stationTable({{0, 0, 0, 10}, {100, 0, 0, 20}, {0, 200, 0, 40}});

TEST(InverseDistance, PowersAndMaximumDistanceByHand) {
  const double r2 = std::sqrt(2.0);
  struct Case {
    const char* name;
    IdwSettings idw;
    double expected;
  };
  const std::vector<Case> cases = {
      // p = 2: weights 1/100², 1/(2·100²), 1/100²
      {"p 2", {2.0, 1e6}, (10.0 + 20.0 / 2 + 40.0) / (1.0 + 0.5 + 1.0)},
      // p = 1: weights 1/100, 1/(100√2), 1/100
      {"p 1", {1.0, 1e6}, (10.0 + 20.0 / r2 + 40.0) / (2.0 + 1.0 / r2)},
      // p = 3: weights 1/100³, 1/(100√2)³, 1/100³
      {"p 3", {3.0, 1e6}, (10.0 + 20.0 / (2 * r2) + 40.0) / (2.0 + 1.0 / (2 * r2))},
      // p = 0.5: weights 100^-0.5, (100√2)^-0.5, 100^-0.5
      {"p 0.5", {0.5, 1e6},
       (10.0 + 20.0 * std::pow(2.0, -0.25) + 40.0) / (2.0 + std::pow(2.0, -0.25))},
      // B beyond the radius; the radius itself (100 m) is still in reach
      {"p 2 radius 120", {2.0, 120.0}, 25.0},
      {"p 1 radius 100", {1.0, 100.0}, 25.0},
      {"p 3 radius 100", {3.0, 100.0}, 25.0},
      {"p 2 radius 100", {2.0, 100.0}, 25.0},
      {"p 2 radius 99", {2.0, 99.0}, kNoValue},
      {"p 1.5 radius 99", {1.5, 99.0}, kNoValue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(idwValue(kTriangle, 0, 100, c.idw, kNodataValue), c.expected, 1e-9);
  }
}

TEST(InverseDistance, StationAtTheCellCountsAsOneMetreAway) {
  // Weights 1 and 1/2² for p = 2, 1 and 1/2 for p = 1.
  const StationTable stations = stationTable({{0, 0, 0, 10}, {2, 0, 0, 20}});
  EXPECT_DOUBLE_EQ(idwValue(stations, 0, 0, {2.0, 100.0}, kNodataValue), (10 + 20 / 4.0) / 1.25);
  EXPECT_DOUBLE_EQ(idwValue(stations, 0, 0, {1.0, 100.0}, kNodataValue), (10 + 20 / 2.0) / 1.5);
}

TEST(InverseDistance, RadiusInMetresForEveryPower) {
  // A station exactly 50 km away is used; one a little farther is not. An
  // exponent close to 2 keeps the radius in metres.
  for (double power : {2.0, 2.0005, 1.0, 1.0004, 3.0}) {
    SCOPED_TRACE(power);
    const StationTable atRadius = stationTable({{50000, 0, 0, 7}});
    const StationTable within = stationTable({{0, 30000, 0, 8}});
    const StationTable beyond = stationTable({{50000.5, 0, 0, 9}});
    EXPECT_NEAR(idwValue(atRadius, 0, 0, {power, 50000.0}, kNodataValue), 7, 1e-12);
    EXPECT_NEAR(idwValue(within, 0, 0, {power, 50000.0}, kNodataValue), 8, 1e-12);
    EXPECT_EQ(idwValue(beyond, 0, 0, {power, 50000.0}, kNodataValue), kNoValue);
  }
}

TEST(InverseDistance, MissingStationsHaveNoWeight) {
  // A is missing; B (100·√2 m) and C (100 m) share the weight as 1/2 : 1.
  const StationTable stations =
      stationTable({{0, 0, 0, kNoValue}, {100, 0, 0, 20}, {0, 200, 0, 40}});
  EXPECT_DOUBLE_EQ(idwValue(stations, 0, 100, {2.0, 1e6}, kNodataValue), (20 * 0.5 + 40) / 1.5);
  const StationTable allMissing = stationTable({{0, 0, 0, kNoValue}, {1, 1, 0, -20000}});
  EXPECT_EQ(idwValue(allMissing, 0, 0, {2.0, 1e6}, kNodataValue), kNoValue);
}

// The row form gives every point exactly (bit for bit) what the single-point
// form gives: the same weights added in the same station order, whatever the
// vector width the processor runs it with. Rows of 1, 3 and 37 points cover
// the vector tails; one station lies on a point, one beyond some radii, one
// is missing.
TEST(InverseDistanceRow, EqualsTheSinglePointFormBitForBit) {
  const double nodataValue = 9999.0;
  const double missing = -nodataValue - 1.0;
  // 1-based like a station table; station 3 is missing.
  const std::vector<double> sx = {0, 1000.0, 5200.0, 300.0, 2500.0, 8000.0, 50.0};
  const std::vector<double> sy = {0, 2000.0, 100.0, 4000.0, 2500.0, 7000.0, 3.0};
  const std::vector<double> sv = {0, 4.25, -1.5, missing, 0.0, 17.125, 3.0};
  struct Case {
    double power;
    double maxDistance;  // [m]
    double xStretch;
  };
  const Case cases[] = {{2.0, 1e30, 1.0}, {2.0, 3000.0, 1.0}, {1.0, 1e30, 1.0},
                        {1.0, 2500.0, 0.5}, {1.5, 1e30, 1.0},  {3.0, 4000.0, 0.25},
                        {2.0, 1.0, 1.0},    {2.0, 3000.0, 0.7}};
  for (const Case& c : cases) {
    const IdwSettings idw{c.power, c.maxDistance};
    IdwStationSet set;
    set.assign(6, sx.data(), sy.data(), sv.data(), nodataValue);
    ASSERT_EQ(set.value.size(), 5u);
    IdwRowWork work;
    for (int n : {1, 3, 37}) {
      std::vector<double> px(static_cast<std::size_t>(n));
      std::vector<double> py(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) {
        px[static_cast<std::size_t>(i)] = 50.0 + 233.0 * i;
        py[static_cast<std::size_t>(i)] = 3.0 + 97.5 * i;
      }
      std::vector<double> row(static_cast<std::size_t>(n), -1.0);
      inverseDistanceRow(set, px.data(), py.data(), n, c.xStretch, idw, nodataValue, row.data(),
                         work);
      for (int i = 0; i < n; ++i) {
        const double single =
            inverseDistanceWeighted(6, sx.data(), sy.data(), sv.data(), px[i], py[i], c.xStretch,
                                    idw, nodataValue);
        EXPECT_EQ(std::memcmp(&row[static_cast<std::size_t>(i)], &single, sizeof(double)), 0)
            << "power " << c.power << " radius " << c.maxDistance << " stretch " << c.xStretch
            << " point " << i << ": " << row[static_cast<std::size_t>(i)] << " vs " << single;
      }
    }
  }
  // Without a valid station in reach every point gets the missing value.
  IdwStationSet none;
  none.assign(6, sx.data(), sy.data(), std::vector<double>(7, missing).data(), nodataValue);
  EXPECT_TRUE(none.value.empty());
  IdwRowWork work;
  const double px[2] = {0.0, 10.0};
  const double py[2] = {0.0, 10.0};
  double out[2] = {0.0, 0.0};
  inverseDistanceRow(none, px, py, 2, 1.0, IdwSettings{2.0, 1e30}, nodataValue, out, work);
  EXPECT_EQ(out[0], missing);
  EXPECT_EQ(out[1], missing);
}

TEST(NearestStation, NearestValidStationAndTies) {
  // Two stations 100 m left and right of the origin; the third is missing.
  const StationTable stations =
      stationTable({{-100, 0, 200, 1}, {100, 0, 300, 2}, {0, 10, 400, kNoValue}});
  // Thiessen: on equal distances the later station wins.
  EXPECT_EQ(nearestStationValue(stations, 0, 0, kNodataValue), 2);
  EXPECT_EQ(nearestStationValue(stations, -60, 1000, kNodataValue), 1);
  // With lapse rates the earlier one wins (lapse rate 0: the plain value).
  EXPECT_EQ(nearestStationLapseRateValue(stations, 0, 0, 0, 0.0, -9999, -9999, false, kNodataValue),
            1);
  const StationTable none = stationTable({{0, 0, 0, kNoValue}});
  EXPECT_EQ(nearestStationValue(none, 0, 0, kNodataValue), kNoValue);
  EXPECT_EQ(nearestStationLapseRateValue(none, 0, 0, 0, 0.0, -9999, -9999, false, kNodataValue),
            kNoValue);
}

TEST(NearestStationLapseRate, BelowAndAboveTheInversionByHand) {
  struct Case {
    const char* name;
    double stationAltitude, stationValue, cellElevation;
    LapseRateSettings settings;
    double expected;
  };
  const LapseRateSettings inversion{-0.0065, 1000.0, 0.002, false};
  const std::vector<Case> cases = {
      {"no inversion", 500, 10, 1500, {-0.0065, -9999, -9999, false}, 10 - 1000 * 0.0065},
      {"inversion height without upper rate is ignored", 500, 10, 1500,
       {-0.0065, 1000, -9999, false}, 10 - 1000 * 0.0065},
      {"station and cell below", 500, 10, 800, inversion, 10 - 300 * 0.0065},
      {"station below, cell above", 500, 10, 1500, inversion, 10 - 500 * 0.0065 + 500 * 0.002},
      {"station above, cell below", 1200, 10, 800, inversion, 10 - 200 * 0.002 + 200 * 0.0065},
      {"station above, cell above", 1200, 10, 1400, inversion, 10 + 200 * 0.002},
      {"station at the inversion, cell at it", 1000, 10, 1000, inversion, 10},
      {"P-type keeps a zero", 500, 0, 1500, {0.0005, -9999, -9999, true}, 0},
      {"P-type changes other values", 500, 2, 1500, {0.0005, -9999, -9999, true}, 2.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StationTable station = stationTable({{0, 0, c.stationAltitude, c.stationValue}});
    EXPECT_NEAR(nearestStationLapseRateValue(station, 10, 10, c.cellElevation, c.settings,
                                             kNodataValue),
                c.expected, 1e-12);
  }
}

// The rates are in the variable's unit per m, the station values in the
// file's: under a scaling factor the carried value, scaled, is the scaled
// station value carried by the rates (pressure in tenths of hPa, factor 0.1:
// 930.5 hPa at 410 m is 919.86 hPa at 505 m with -0.112 hPa/m).
TEST(NearestStationLapseRate, RatesActOnTheValuesTheScalingFactorMakes) {
  struct Case {
    const char* name;
    double stationValue;  // as the file writes it
    LapseRateSettings settings;
    double expectedScaled;  // the result times the factor
  };
  const std::vector<Case> cases = {
      {"hPa", 930.5, {-0.112, -9999, -9999, false, 1.0}, 930.5 - 95 * 0.112},
      {"tenths of hPa", 9305, {-0.112, -9999, -9999, false, 0.1}, 930.5 - 95 * 0.112},
      {"hundredths of a degree with an inversion at 450 m", 150,
       {-0.0065, 450, 0.004, false, 0.01}, 1.5 - 40 * 0.0065 + 55 * 0.004},
      {"no factor (0): the rates as given", 10, {-0.5, -9999, -9999, false, 0.0}, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StationTable station = stationTable({{0, 0, 410, c.stationValue}});
    const double v =
        nearestStationLapseRateValue(station, 10, 10, 505, c.settings, kNodataValue);
    EXPECT_NEAR(v * c.settings.scalingFactor, c.expectedScaled, 1e-9);
  }
}

TEST(Regression, ThreeElevationBandsAndTrendByHand) {
  RegressionRecord r;
  r.intercept1 = 10;
  r.gradient1 = -0.005;
  r.lowerElevation = 500;
  r.intercept2 = 12;
  r.gradient2 = -0.008;
  r.upperElevation = 1500;
  r.intercept3 = 5;
  r.gradient3 = -0.003;
  r.trendConstant = -10000;  // no trend
  r.trendX = 0.001;
  r.trendY = -0.002;
  struct Case {
    const char* name;
    double trendConstant, x, y, z, expected;
  };
  const std::vector<Case> cases = {
      {"band 1", -10000, 0, 0, 400, 10 - 400 * 0.005},
      {"lower inversion is band 2", -10000, 0, 0, 500, 12 - 500 * 0.008},
      {"upper inversion is band 2", -10000, 0, 0, 1500, 12 - 1500 * 0.008},
      {"band 3", -10000, 0, 0, 1600, 5 - 1600 * 0.003},
      // Trend 20 + 0.001·1000 - 0.002·500 = 20 takes the place of intercept1.
      {"trend band 1", 20, 1000, 500, 400, 20 - 400 * 0.005},
      {"trend band 2", 20, 1000, 500, 1000, 20 - 10 + 12 - 1000 * 0.008},
      {"trend band 3", 20, 1000, 500, 2000, 20 - 10 + 5 - 2000 * 0.003},
      {"trend without coordinates", 20, -9999, 500, 1000, 12 - 1000 * 0.008},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    r.trendConstant = c.trendConstant;
    EXPECT_NEAR(regressionValue(r, c.x, c.y, c.z, kNodataValue, -9999.0), c.expected, 1e-12);
  }
  r.intercept1 = -10000;
  EXPECT_EQ(regressionValue(r, 0, 0, 100, kNodataValue, -9999.0), kNoValue);
}

TEST(InterpolationMethodNumber, OutsideOneToTwelveIsFatal) {
  for (int method : {0, 13, -1}) {
    SCOPED_TRACE(method);
    Diagnostics diagnostics;
    EXPECT_EQ(thrownCode([&] { checkInterpolationMethod(diagnostics.get(), method); }), 53);
    EXPECT_TRUE(diagnostics.hasEntry(
        kLevelFatal, "interpolation method has to range from 1..12 (here: " + std::to_string(method)));
  }
  EXPECT_EQ(thrownCode([] {
              for (int method = 1; method <= 12; ++method) checkInterpolationMethod(nullptr, method);
            }),
            -1);
}

}  // namespace
