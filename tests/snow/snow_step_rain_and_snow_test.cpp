// Snow and rain of a step on the 3 x 4 test basin: the snowfall and rain
// grids (the p_snow and p_rain tables) report what the night and the day
// part of a long step put into the cell's storages, the deposition methods
// raise the precipitation by the snow of each part, and rain on bare ground
// does not freeze into a snow cover.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "snow/point_snow.h"
#include "snow_model_fixture.h"

namespace snow_test {
namespace {

// The fixture's section: T0R 0.5 and transzone 1 (snow at or below -0.5,
// rain above +1.5 deg C), T0 0, CWH 0.1, C0 2.5 mm/(deg C d).
constexpr double kT0R = 0.5;
constexpr double kTranszone = 1.0;
constexpr double kC0 = 2.5;
constexpr double kCWH = 0.1;

struct GroundCase {
  double mean;    // [deg C] of the day; night 1.5 K colder, day 1.5 K warmer
  double solid;   // [mm] snow on the ground at the start
  double liquid;  // [mm] held in it
};

std::vector<GroundCase> groundCases() {
  std::vector<GroundCase> cases;
  for (double mean = -2.0; mean <= 4.0; mean += 0.5) {
    cases.push_back({mean, 0.0, 0.0});
    cases.push_back({mean, 40.0, 2.0});
  }
  return cases;
}

class SnowStepRainAndSnowTest : public SnowModelTest {
 protected:
  GridMatrix T = nullptr;
  GridMatrix night = nullptr;
  GridMatrix P = nullptr;
  void SetUp() override {
    T = registry[indexOf("temperature")].data;
    night = registry[indexOf("temperature_night")].data;
    P = registry[indexOf("precipitation")].data;
  }
  void setEverywhere(GridMatrix grid, double value) {
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) grid[r][c] = value;
    }
  }
  static void startCell(schneemodellklasse& model, int r, int c, const GroundCase& g) {
    model.solidStorage.data[r][c] = g.solid;
    model.liquidStorage.data[r][c] = g.liquid;
    model.totalStorage.data[r][c] = g.solid + g.liquid;
    model.snowAge.data[r][c] = 3.0;
  }
};

TEST_F(SnowStepRainAndSnowTest, DailyStepReportsTheSnowAndRainOfItsNightAndItsDay) {
  // Degree-day method 1 over a day of 20 mm, from -2 to +4 deg C, on bare
  // ground and on 40 mm of snow: the night falls as snow or rain by its
  // temperature, the day by its own, each with its share of the day. The
  // snowfall grid is the snow the storages took, and the solid storage is
  // that snow less the day's melt, so tables and storage tell one story.
  auto model = build(SnowSection(1));
  for (const GroundCase& g : groundCases()) {
    SCOPED_TRACE("mean " + std::to_string(g.mean) + " deg C, snow " + std::to_string(g.solid));
    const double Tn = g.mean - 1.5, Td = g.mean + 1.5;  // [deg C]
    setEverywhere(night, Tn);
    setEverywhere(T, Td);
    setEverywhere(P, 20.0);
    startCell(*model, 1, 1, g);
    model->runTimeStep(24, 15, 2, 2003);
    const double fn = model->solar.nightFraction, fd = model->solar.daylightFraction;
    ASSERT_GT(fn, 0.3);
    ASSERT_GT(fd, 0.3);
    const double snow = 20.0 * (fn * snowShare(Tn, kT0R, kTranszone, false) +
                                fd * snowShare(Td, kT0R, kTranszone, false));  // [mm]
    const double melt = kC0 * (fn * std::max(Tn, 0.0) + fd * std::max(Td, 0.0));  // [mm]
    const double solid = std::max(0.0, g.solid + snow - melt);                    // [mm]
    EXPECT_NEAR(model->snowFraction.data[1][1], snow, 1e-12);
    EXPECT_NEAR(model->rainFraction.data[1][1], 20.0 - snow, 1e-12);
    EXPECT_NEAR(model->solidStorage.data[1][1], solid, 1e-12);
    EXPECT_NEAR(model->liquidStorage.data[1][1], std::min(kCWH * solid, g.solid + g.liquid +
                                                                           20.0 - solid),
                1e-12);
    // What the cover does not hold leaves it: the day's water is all there.
    EXPECT_NEAR(model->totalStorage.data[1][1] + model->snowOutflow.data[1][1],
                g.solid + g.liquid + 20.0, 1e-12);
    EXPECT_NEAR(model->snowFraction.data[1][1] + model->rainFraction.data[1][1],
                P[1][1], 1e-12);
  }
}

TEST_F(SnowStepRainAndSnowTest, EveryMethodReportsTheSnowOfBothPartsAndKeepsNoneWithoutIt) {
  // The wind-dependent degree days (method 2), the example's method 4
  // (rain-on-snow melt, refreezing) and the energy balance (method 5) on
  // bare ground through daily means from -2 to +4 deg C, 20 mm a day: the
  // snowfall grid holds the night's and the day's snow, a day without
  // reported snow leaves no snow cover, and the cover's water closes with
  // the sublimation the energy balance reports for the whole day.
  GridMatrix evaporation = addGrid("snow_evaporation", 0.0);
  addGrid("air_humidity", 0.8);
  addGrid("AspectCorrectedGlobalRadiation", 1500.0);
  addGrid("cloudiness", 0.8);
  for (const int method : {2, 4, 5}) {
    SCOPED_TRACE("method " + std::to_string(method));
    auto model = build(SnowSection(method));
    for (const GroundCase& g : groundCases()) {
      if (g.solid > 0.0) continue;
      SCOPED_TRACE("mean " + std::to_string(g.mean) + " deg C");
      const double Tn = g.mean - 1.5, Td = g.mean + 1.5;  // [deg C]
      setEverywhere(night, Tn);
      setEverywhere(T, Td);
      setEverywhere(P, 20.0);
      setEverywhere(evaporation, 0.0);
      for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c) {
          if (zoneGrid[r][c] != N) startCell(*model, r, c, g);
        }
      }
      model->runTimeStep(24, 15, 2, 2003);
      const double fn = model->solar.nightFraction, fd = model->solar.daylightFraction;
      const double expected = 20.0 * (fn * snowShare(Tn, kT0R, kTranszone, false) +
                                      fd * snowShare(Td, kT0R, kTranszone, false));  // [mm]
      for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c) {
          if (zoneGrid[r][c] == N) continue;
          SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
          const double snow = model->snowFraction.data[r][c];  // [mm]
          EXPECT_NEAR(snow, expected, 1e-12);
          EXPECT_NEAR(snow + model->rainFraction.data[r][c], 20.0, 1e-12);
          if (snow == 0.0) {
            EXPECT_EQ(model->totalStorage.data[r][c], 0.0);
          }
          const double sublimated = method == 5 ? evaporation[r][c] : 0.0;  // [mm]
          EXPECT_NEAR(model->totalStorage.data[r][c] + model->snowOutflow.data[r][c] + sublimated,
                      20.0, 1e-12);
        }
      }
    }
    model->deleteModule();  // frees its registry entries for the next model
  }
}

TEST_F(SnowStepRainAndSnowTest, DepositionRaisesTheDailyPrecipitationByTheSnowOfEachPart) {
  // Method 9 with a deposition index of 0.5: a night of snow and a day of
  // rain gain half the night's snow, not half of the whole day's water.
  addGrid("deposition_index", 0.5);
  for (const char* name :
       {"slidefraction1", "slidefraction2", "slidefraction3", "slidefraction4"}) {
    addGrid(name, 0.0);
  }
  addGrid("slope_angle", 0.0);
  auto model = build(SnowSection(9));
  setEverywhere(night, -3.0);
  setEverywhere(T, 3.0);
  setEverywhere(P, 10.0);
  startCell(*model, 1, 1, {0.0, 40.0, 0.0});
  model->runTimeStep(24, 15, 2, 2003);
  const double fn = model->solar.nightFraction, fd = model->solar.daylightFraction;
  EXPECT_NEAR(P[1][1], 10.0 + 0.5 * fn * 10.0, 1e-12);
  EXPECT_NEAR(model->snowFraction.data[1][1], 1.5 * fn * 10.0, 1e-12);
  EXPECT_NEAR(model->rainFraction.data[1][1], fd * 10.0, 1e-12);
  // The cover took in the raised precipitation, no more.
  EXPECT_NEAR(model->totalStorage.data[1][1] + model->snowOutflow.data[1][1], 40.0 + P[1][1],
              1e-12);
}

TEST_F(SnowStepRainAndSnowTest, RainOnOpenWaterDoesNotFreezeIntoACoverButRefreezesInAPack) {
  // A lake cell with ponding water takes its precipitation as rain. Under
  // method 4 at -5 deg C day and night the liquid water held in a snow pack
  // refreezes; on the open water there is no pack, and the rain leaves the
  // cover as it came, in daily and in hourly steps.
  addGrid("lake_codes", {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, N});
  addGrid("ponding_storage_top", 50.0);
  for (const double interval : {1440.0, 60.0}) {
    SCOPED_TRACE(interval);
    SnowSection section(4);
    section.interval = interval;
    auto model = build(section);
    halvo_test::writeTextFile(settings.controlFilePath,
                              section.text() + "[lake_model]\n1 flow control\n");
    model->linkLakeModel("[lake_model]");
    ASSERT_EQ(model->lakeFlowControl, 1);
    setEverywhere(night, -5.0);
    setEverywhere(T, -5.0);
    setEverywhere(P, 4.0);
    startCell(*model, 1, 1, {-5.0, 0.0, 0.0});   // open water without snow
    startCell(*model, 1, 2, {-5.0, 40.0, 2.0});  // snow on the lake
    startCell(*model, 1, 3, {-5.0, 0.0, 0.0});   // land: snow
    model->runTimeStep(24, 15, 2, 2003);
    EXPECT_EQ(model->snowFraction.data[1][1], 0.0);
    EXPECT_EQ(model->solidStorage.data[1][1], 0.0);
    EXPECT_EQ(model->totalStorage.data[1][1], 0.0);
    EXPECT_DOUBLE_EQ(model->snowOutflow.data[1][1], 4.0);
    // The pack on the lake refreezes its liquid water and the rain.
    EXPECT_GT(model->solidStorage.data[1][2], 40.0);
    EXPECT_NEAR(model->totalStorage.data[1][2] + model->snowOutflow.data[1][2], 46.0, 1e-12);
    EXPECT_DOUBLE_EQ(model->snowFraction.data[1][3], 4.0);
    EXPECT_DOUBLE_EQ(model->solidStorage.data[1][3], 4.0);
    model->deleteModule();
  }
}

}  // namespace
}  // namespace snow_test
