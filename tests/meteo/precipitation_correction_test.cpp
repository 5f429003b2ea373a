// Gauge-catch correction of precipitation: the factor for rain and snow by
// wind speed, at the stations and on the grid, the choice between the two,
// and the refit of the precipitation input's elevation regression.
#include "meteo/precipitation_correction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "interpolator_basin.h"

namespace {

using meteo_test::dayEnd;
using meteo_test::InterpolatorBasin;
using meteo_test::SectionSpec;

// Threshold 0.5 °C, rain 1.05 + 0.015 W, snow 1.2 + 0.08 W.
const std::string kOn = "1\n0.5\n1.05\n0.015\n1.2\n0.08\n";
const std::string kOff = "0\n0.5\n1.05\n0.015\n1.2\n0.08\n";

// One value per station (A, B) of an input, the same on every day.
using StationValues = std::map<std::string, std::pair<double, double>>;

// The inputs of `values` (nearest station unless `methods` says otherwise),
// each registered in the basin, and the correction built on them.
class CorrectionRun {
 public:
  CorrectionRun(const StationValues& values, const std::string& section,
                const std::map<std::string, std::string>& methods = {}) {
    std::vector<SectionSpec> specs;
    names_.push_back("");
    for (const auto& [name, v] : values) {
      std::string records;
      for (int day = 1; day <= 3; ++day) {
        records += "2000 1 " + std::to_string(day) + " 24 " + number(v.first) + " " +
                   number(v.second) + "\n";
      }
      basin.writeFile(name + ".dat", meteo_test::kTwoStationHeading + records);
      SectionSpec spec;
      spec.name = name;
      spec.inputLines = {name + ".dat"};
      spec.resultGrid = name + ".grd";
      spec.statistics = name + ".stat 0";
      const auto method = methods.find(name);
      if (method != methods.end()) spec.method = method->second;
      if (spec.method == "10") spec.methodLine = "500 1000 100 0 50";
      specs.push_back(spec);
      names_.push_back(name);
    }
    basin.writeControlFile(specs);
    halvo_test::writeTextFile(basin.settings.controlFilePath,
                              halvo_test::readTextFile(basin.settings.controlFilePath) +
                                  "[precipitation_correction]\n" + section);
    inputs.resize(1);
    int index = 10;
    for (std::size_t i = 1; i < names_.size(); ++i) {
      int error = -1;
      inputs.push_back(basin.build(names_[i], error, index++));
      EXPECT_EQ(error, 0) << basin.diagnostics.text();
    }
    correction = std::make_unique<precicorrclass>(error, basin.diagnostics.get(), &inputs, &names_,
                                                  basin.settings);
  }

  meteointerpol& input(const std::string& name) {
    for (std::size_t i = 1; i < names_.size(); ++i) {
      if (names_[i] == name) return *inputs[i];
    }
    throw 0;
  }
  // The station values of the precipitation input after the station
  // correction.
  std::pair<double, double> correctedStations() {
    correction->correctStationData();
    const StationTable& t = input("precipitation").input()->stationTables.front();
    return {t.value[1], t.value[2]};
  }
  // Interpolates every input for `day` (the record each input holds).
  void interpolateAll(int day = 1) {
    for (std::size_t i = 1; i < inputs.size(); ++i) inputs[i]->interpolate(24, day, 1, 2000);
  }
  // Every input takes its next record.
  void advanceAll() {
    for (std::size_t i = 1; i < inputs.size(); ++i) inputs[i]->advanceRecord();
  }

  InterpolatorBasin basin;
  std::vector<std::unique_ptr<meteointerpol>> inputs;
  std::unique_ptr<precicorrclass> correction;
  int error = -1;

 private:
  static std::string number(double v) { return std::to_string(v); }
  std::vector<std::string> names_;
};

TEST(PrecipitationCorrection, StationValuesGetTheRainOrSnowFactorOfTheirWind) {
  struct Case {
    const char* name;
    std::pair<double, double> temperature, wind;  // stations A, B
    std::pair<double, double> expected;           // 10 mm at both
  };
  const Case cases[] = {
      {"rain, 3 m/s; snow at the threshold, 3 m/s", {5, 0.5}, {3, 3}, {10.95, 14.4}},
      {"snow at -3 degrees, 6 m/s; calm rain", {-3, 20}, {6, 0}, {16.8, 10.5}},
      {"calm snow just below the threshold", {0.49, 0.51}, {0, 0}, {12.0, 10.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CorrectionRun run(
        {{"precipitation", {10, 10}}, {"temperature", c.temperature}, {"wind_speed", c.wind}}, kOn);
    ASSERT_EQ(run.error, 0) << run.basin.diagnostics.text();
    EXPECT_EQ(run.correction->gridOnly, 0);
    const auto p = run.correctedStations();
    EXPECT_NEAR(p.first, c.expected.first, 1e-9);
    EXPECT_NEAR(p.second, c.expected.second, 1e-9);
  }
}

// Gauges that read the same are corrected each by the temperature and wind
// at its own place, on the first day of a run and on every later one, and
// each gauge's corrected value reaches the cells nearest to it: A's cells
// (row 1, column 1) and B's (row 3, column 4).
TEST(PrecipitationCorrection, GaugesThatReadTheSameAreCorrectedByTheirOwnWeatherOnEveryDay) {
  struct Case {
    const char* name;
    std::pair<double, double> temperature, wind;  // stations A, B
    std::pair<double, double> expected;           // 10 mm at both
  };
  const Case cases[] = {
      {"rain by 3 and 9.2 m/s", {5, 8}, {3, 9.2},
       {10 * (1.05 + 0.015 * 3), 10 * (1.05 + 0.015 * 9.2)}},
      {"rain below, snow at -1 degree above", {2, -1}, {9.2, 4},
       {10 * (1.05 + 0.015 * 9.2), 10 * (1.2 + 0.08 * 4)}},
  };
  for (const Case& c : cases) {
    CorrectionRun run(
        {{"precipitation", {10, 10}}, {"temperature", c.temperature}, {"wind_speed", c.wind}}, kOn);
    ASSERT_EQ(run.error, 0) << run.basin.diagnostics.text();
    for (int day = 1; day <= 2; ++day) {
      SCOPED_TRACE(std::string(c.name) + ", day " + std::to_string(day));
      if (day > 1) run.advanceAll();
      const auto p = run.correctedStations();
      EXPECT_NEAR(p.first, c.expected.first, 1e-9);
      EXPECT_NEAR(p.second, c.expected.second, 1e-9);
      run.interpolateAll(day);
      const auto grid = InterpolatorBasin::values(run.input("precipitation").resultGrid());
      EXPECT_NEAR(grid[0][0], c.expected.first, 1e-9);
      EXPECT_NEAR(grid[2][3], c.expected.second, 1e-9);
    }
  }
}

TEST(PrecipitationCorrection, WithoutWindOrTemperatureTheConstantsOrTheRainFactorApply) {
  {
    SCOPED_TRACE("no wind_speed: the constants only");
    CorrectionRun run({{"precipitation", {10, 10}}, {"temperature", {5, -2}}}, kOn);
    ASSERT_EQ(run.error, 0) << run.basin.diagnostics.text();
    EXPECT_EQ(run.correction->noWind, 1);
    const auto p = run.correctedStations();
    EXPECT_NEAR(p.first, 10.5, 1e-9);
    EXPECT_NEAR(p.second, 12.0, 1e-9);
  }
  {
    SCOPED_TRACE("no temperature: rain everywhere");
    CorrectionRun run({{"precipitation", {10, 10}}, {"wind_speed", {2, 4}}}, kOn);
    ASSERT_EQ(run.error, 0) << run.basin.diagnostics.text();
    EXPECT_EQ(run.correction->noTemperature, 1);
    const auto p = run.correctedStations();
    EXPECT_NEAR(p.first, 10.8, 1e-9);
    EXPECT_NEAR(p.second, 11.1, 1e-9);
  }
}

TEST(PrecipitationCorrection, SwitchedOffOrMissingValuesStayAsTheyAre) {
  {
    SCOPED_TRACE("switch 0");
    CorrectionRun run({{"precipitation", {10, 4}}, {"temperature", {-5, 5}}}, kOff);
    ASSERT_EQ(run.error, 0);
    EXPECT_EQ(run.correctedStations(), std::make_pair(10.0, 4.0));
    run.interpolateAll();
    const auto before = InterpolatorBasin::values(run.input("precipitation").resultGrid());
    run.correction->correctGrid();
    EXPECT_EQ(InterpolatorBasin::values(run.input("precipitation").resultGrid()), before);
  }
  {
    SCOPED_TRACE("a missing station value stays missing");
    CorrectionRun run({{"precipitation", {-9999, 4}}, {"temperature", {-5, 5}}}, kOn);
    ASSERT_EQ(run.error, 0);
    const auto p = run.correctedStations();
    EXPECT_EQ(p.first, -1000.0);  // -nodataValue - 1 of the section's 999
    EXPECT_NEAR(p.second, 4.2, 1e-9);
  }
}

TEST(PrecipitationCorrection, ReadyGridsSwitchToTheGridCorrection) {
  // Temperature as a plain grid: the stations cannot be corrected, the
  // interpolated grid is, cell by cell with the cell's temperature and wind.
  CorrectionRun run({{"precipitation", {10, 10}}, {"wind_speed", {5, 5}}}, kOn);
  ASSERT_EQ(run.error, 0);

  InterpolatorBasin& basin = run.basin;
  basin.addGrid("temperature", {{5, 0, 5, 0}, {5, 0, 5, 0}, {5, 0, 5, 0}});
  int error = -1;
  std::vector<std::string> names = {"", "precipitation", "wind_speed"};
  precicorrclass grid(error, basin.diagnostics.get(), &run.inputs, &names, basin.settings);
  ASSERT_EQ(error, 0) << basin.diagnostics.text();
  EXPECT_EQ(grid.gridOnly, 1);
  grid.correctStationData();  // nothing in grid-only mode
  const StationTable& stations = run.input("precipitation").input()->stationTables.front();
  EXPECT_EQ(stations.value[1], 10.0);
  run.interpolateAll();
  grid.correctGrid();
  const auto p = InterpolatorBasin::values(run.input("precipitation").resultGrid());
  const double rain = 10.0 * (1.05 + 0.015 * 5);
  const double snow = 10.0 * (1.2 + 0.08 * 5);
  EXPECT_NEAR(p[0][0], rain, 1e-9);
  EXPECT_NEAR(p[0][1], snow, 1e-9);
  EXPECT_NEAR(p[1][2], rain, 1e-9);
  EXPECT_NEAR(p[2][3], snow, 1e-9);
  EXPECT_EQ(p[2][0], kNodata);  // outside the model
}

TEST(PrecipitationCorrection, MissingPrecipitationGridStopsWith33) {
  CorrectionRun run({{"temperature", {1, 1}}}, kOn);
  EXPECT_EQ(run.error, 33);
}

// A regression band v = i + g h corrected by the constant rain factor 1.05
// (no temperature, no wind) stays a line scaled by 1.05.
TEST(PrecipitationCorrection, RefitScalesTheElevationRegressionBandByBand) {
  struct Case {
    const char* name;
    RegressionRecord before;
    RegressionRecord expected;
  };
  auto record = [](double i1, double g1, double lower, double i2, double g2, double upper,
                   double i3, double g3) {
    RegressionRecord r;
    r.intercept1 = i1;
    r.gradient1 = g1;
    r.lowerElevation = lower;
    r.intercept2 = i2;
    r.gradient2 = g2;
    r.upperElevation = upper;
    r.intercept3 = i3;
    r.gradient3 = g3;
    return r;
  };
  const double f = 1.05;
  // Bands 1 and 3 are fitted; band 2 joins them at 500 m and 1000 m.
  const double g2 = ((1000 * 0.001 + 2.5) * f - (500 * 0.002 + 1.0) * f) / 500.0;
  const Case cases[] = {
      {"three bands", record(1.0, 0.002, 500, 0, 0, 1000, 2.5, 0.001),
       record(f, 0.002 * f, 500, (0.002 * f - g2) * 500 + f, g2, 1000, 2.5 * f, 0.001 * f)},
      // Both inversions at 0 m: band 2 has the single sample 0 m, keeps its
      // gradient and the upper inversion moves to the crossing of 2 and 3.
      {"inversions at 0 m", record(1.0, 0.002, 0, 2.0, 0.003, 0, 4.0, 0.001),
       record(1.0, 0.002, 0, 2.0 * f, 0.003, (2.0 * f - 4.0 * f) / (0.001 * f - 0.003), 4.0 * f,
              0.001 * f)},
      // An upper inversion below 0 m: band 2 is not fitted and stays a
      // number.
      {"upper inversion below 0 m", record(1.0, 0.002, 0, 2.0, 0.001, -10, 4.0, 0.001),
       record(1.0, 0.002, 0, 2.0, 0.001, -10, 4.0 * f, 0.001 * f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CorrectionRun run({{"precipitation", {10, 10}}}, kOn, {{"precipitation", "10"}});
    ASSERT_EQ(run.error, 0) << run.basin.diagnostics.text();
    run.correction->setMaximumElevation(2000.0);
    RegressionRecord& r = run.input("precipitation").activeRegression();
    r = c.before;
    run.correction->correctStationData();
    const RegressionRecord& e = c.expected;
    for (auto [got, want] : {std::pair{r.intercept1, e.intercept1},
                             {r.gradient1, e.gradient1},
                             {r.intercept2, e.intercept2},
                             {r.gradient2, e.gradient2},
                             {r.upperElevation, e.upperElevation},
                             {r.intercept3, e.intercept3},
                             {r.gradient3, e.gradient3}}) {
      ASSERT_TRUE(std::isfinite(got));
      EXPECT_NEAR(got, want, 1e-9 * (1.0 + std::fabs(want)));
    }
    EXPECT_EQ(r.lowerElevation, e.lowerElevation);
  }
}

TEST(PrecipitationCorrection, RegressionSamplesEndAlsoForAZeroStep) {
  EXPECT_EQ(regressionSamples(0.0, 0.0, 0.0), std::vector<double>{0.0});
  EXPECT_EQ(regressionSamples(0.0, 100.0, 300.0), (std::vector<double>{0, 100, 200, 300}));
  EXPECT_TRUE(regressionSamples(10.0, 1.0, -5.0).empty());
}

}  // namespace
