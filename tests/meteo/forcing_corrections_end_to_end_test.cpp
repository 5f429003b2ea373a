// halvovzo on the example basin, seen from the forcing corrections: the
// gauges' precipitation is raised for wind and snow undercatch, the direct
// radiation of the valley's north and south faces differs in winter and
// hardly in summer, and both come out the same with one and four threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "meteo/example_copy.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::asciiGridValues;
using halvo_test::basinTotals;
using halvo_test::meanOf;
using halvo_test::outputTail;
using halvo_test::readTextFile;
using halvo_test::TempDir;

using meteo_test::ExampleCopy;

// Per record of a station file: the smallest and largest value of the
// stations.
struct DayRange {
  double low = 0.0;
  double high = 0.0;
};
std::vector<DayRange> stationRanges(const std::string& path) {
  std::vector<DayRange> days;
  std::istringstream lines(readTextFile(path));
  std::string line;
  for (int i = 0; i < 5; ++i) std::getline(lines, line);  // title and four heading rows
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    double year = 0, month = 0, day = 0, hour = 0, v = 0;
    if (!(words >> year >> month >> day >> hour)) continue;
    DayRange r{1e300, -1e300};
    while (words >> v) {
      r.low = std::min(r.low, v);
      r.high = std::max(r.high, v);
    }
    days.push_back(r);
  }
  return days;
}

// Mean ratio of the cells facing north (aspect within 45 degrees of north)
// and of those facing south, slopes above 2 degrees.
struct FaceMeans {
  double north = 0.0;
  double south = 0.0;
  int northCells = 0;
  int southCells = 0;
};
FaceMeans faceMeans(const ExampleCopy& basin, const std::string& grid) {
  const auto ratio = asciiGridValues(basin.file("output/" + grid));
  const auto aspect = asciiGridValues(basin.file("output/dem.intern.ex"));
  const auto slope = asciiGridValues(basin.file("output/dem.intern.sl"));
  EXPECT_EQ(ratio.size(), aspect.size());
  EXPECT_EQ(ratio.size(), slope.size());
  std::vector<double> north, south;
  for (std::size_t i = 0; i < ratio.size() && i < aspect.size() && i < slope.size(); ++i) {
    if (ratio[i] == -9999.0 || slope[i] <= 2.0) continue;
    if (aspect[i] >= 315.0 || aspect[i] < 45.0) north.push_back(ratio[i]);
    if (aspect[i] >= 135.0 && aspect[i] < 225.0) south.push_back(ratio[i]);
  }
  return {meanOf(north), meanOf(south), static_cast<int>(north.size()),
          static_cast<int>(south.size())};
}

TEST(ForcingCorrectionsEndToEnd, NorthAndSouthFacesGetDifferentRadiationInWinter) {
  const ExampleCopy basin;
  const auto run = basin.run(1);
  ASSERT_EQ(run.exitCode, 0) << outputTail(run.output);

  for (int month = 1; month <= 12; ++month) {
    const std::string name = std::string("radiation_correction_2003") + (month < 10 ? "0" : "") +
                             std::to_string(month) + ".mit";
    SCOPED_TRACE(name);
    const auto values = halvo_test::validGridValues(basin.file("output/" + name));
    ASSERT_EQ(values.size(), 3398u);  // every model cell
    for (double v : values) {
      ASSERT_TRUE(std::isfinite(v));
      ASSERT_GE(v, 0.0);
      ASSERT_LE(v, 5.0);
    }
  }
  const FaceMeans december = faceMeans(basin, "radiation_correction_200312.mit");
  ASSERT_GT(december.northCells, 100);
  ASSERT_GT(december.southCells, 100);
  EXPECT_LT(december.north, 0.85);
  EXPECT_GT(december.south, 1.3);
  // In June the sun stands high: the faces differ by a few per cent.
  const FaceMeans june = faceMeans(basin, "radiation_correction_200306.mit");
  EXPECT_NEAR(june.north, 1.0, 0.05);
  EXPECT_NEAR(june.south, 1.0, 0.05);
}

TEST(ForcingCorrectionsEndToEnd, GaugePrecipitationIsRaisedByWindAndSnow) {
  ExampleCopy corrected;
  ExampleCopy gauged;
  std::string control = readTextFile(gauged.file("small_basin.ctl"));
  halvo_test::replaceOnce(control, "1               correct the gauges' undercatch",
                          "0               correct the gauges' undercatch");
  halvo_test::writeTextFile(gauged.file("small_basin.ctl"), control);
  ASSERT_EQ(corrected.run(1).exitCode, 0);
  ASSERT_EQ(gauged.run(1).exitCode, 0);

  const auto raised = basinTotals(readTextFile(corrected.file("output/precipitation.sta")));
  const auto measured = basinTotals(readTextFile(gauged.file("output/precipitation.sta")));
  const auto wind = stationRanges(corrected.file("wind_speed.dat"));
  const auto temperature = stationRanges(corrected.file("temperature.dat"));
  ASSERT_EQ(raised.size(), 365u);
  ASSERT_EQ(measured.size(), 365u);
  ASSERT_EQ(wind.size(), 365u);
  ASSERT_EQ(temperature.size(), 365u);

  int wetDays = 0, snowDays = 0, rainDays = 0;
  for (std::size_t d = 0; d < raised.size(); ++d) {
    SCOPED_TRACE(d + 1);
    // The basin mean lies between the smallest and the largest factor of
    // the stations: rain with the weakest wind, snow with the strongest
    // (tables hold four decimals).
    EXPECT_GE(raised[d], measured[d] * (1.05 + 0.015 * wind[d].low) - 1e-4);
    EXPECT_LE(raised[d], measured[d] * (1.2 + 0.08 * wind[d].high) + 1e-4);
    if (measured[d] < 1.0) continue;
    ++wetDays;
    const double ratio = raised[d] / measured[d];
    if (temperature[d].high < -1.0) {
      ++snowDays;
      EXPECT_NEAR(ratio, 1.2 + 0.08 * wind[d].low, 0.08 * (wind[d].high - wind[d].low) + 1e-3);
    }
    if (temperature[d].low > 3.0) {
      ++rainDays;
      EXPECT_LE(ratio, 1.05 + 0.015 * wind[d].high + 1e-3);
    }
  }
  EXPECT_GT(wetDays, 50);
  EXPECT_GT(snowDays, 3);
  EXPECT_GT(rainDays, 20);
}

TEST(ForcingCorrectionsEndToEnd, WithTheRegionalSuperpositionOnThePrecipitationGridIsCorrected) {
  // The superposition copies the interpolated precipitation (one region,
  // weight 1) before the correction; the precipitation grid is corrected
  // after it, on the grid.
  ExampleCopy basin;
  std::string control = readTextFile(basin.file("small_basin.ctl"));
  halvo_test::replaceOnce(
      control,
      "[RegionalSuperposition]\n0               off\n$step           time interval [min]\n",
      "[RegionalSuperposition]\n1\n$step\nNumberOfEntities = 1;\n"
      "gauged { entityinputgrid = precipitation; regions = 1; weights = 1;\n"
      "outputgrid = gauged.asc; writecode = 33;\n"
      "outputtable = gauged.sta; statcode = 2001; }\n");
  halvo_test::writeTextFile(basin.file("small_basin.ctl"), control);
  const auto run = basin.run(1);
  ASSERT_EQ(run.exitCode, 0) << outputTail(run.output);

  // The statistics of both are written before the correction.
  const auto gauged = basinTotals(readTextFile(basin.file("output/gauged.sta")));
  ASSERT_EQ(gauged.size(), 365u);
  EXPECT_EQ(gauged, basinTotals(readTextFile(basin.file("output/precipitation.sta"))));
  // The monthly sums of the grids: corrected against gauged.
  for (const char* month : {"200301", "200307"}) {
    SCOPED_TRACE(month);
    const auto corrected = halvo_test::validGridValues(
        basin.file(std::string("output/precipitation_") + month + ".sum"));
    const auto measured =
        halvo_test::validGridValues(basin.file(std::string("output/gauged_") + month + ".sum"));
    ASSERT_EQ(corrected.size(), measured.size());
    ASSERT_FALSE(measured.empty());
    const double ratio = meanOf(corrected) / meanOf(measured);
    EXPECT_GT(ratio, 1.05);
    EXPECT_LT(ratio, 1.6);
  }
}

TEST(ForcingCorrectionsEndToEnd, CorrectionsAreTheSameWithOneAndFourThreads) {
  const ExampleCopy one;
  const ExampleCopy four;
  ASSERT_EQ(one.run(1).exitCode, 0);
  ASSERT_EQ(four.run(4).exitCode, 0);
  for (const char* name :
       {"radiation_correction.asc", "radiation_correction_200301.mit",
        "radiation_correction_200312.mit", "precipitation.sta", "precipitation.asc",
        "precipitation_200301.sum", "precipitation_200312.sum"}) {
    SCOPED_TRACE(name);
    const std::string a = readTextFile(one.file(std::string("output/") + name));
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, readTextFile(four.file(std::string("output/") + name)));
  }
}

}  // namespace
