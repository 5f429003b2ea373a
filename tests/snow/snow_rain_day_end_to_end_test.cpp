// halvovzo on the example basin (without the soil model) through a day of
// 30 mm at every station at a temperature from -2 to +4 deg C, on bare
// ground and on the snow of three cold days: the snow and rain tables
// report what the snow cover took in. The snow cover never grows by more
// than the reported snowfall and what its pack can refreeze, a day without
// reported snowfall leaves bare ground bare, and the cover's water closes
// with the tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/station_conditions.h"
#include "snow_example.h"

namespace {

using snow_test::SnowExample;

// Every station's record of the first days of January: three days at
// `before` [deg C] with `snowBefore` mm a day, then 30 mm at `t` on the
// 4th and dry days at `t` to the 6th.
void writeRainDay(const SnowExample& basin, double before, double snowBefore, double t) {
  const auto dayValue = [&](int day, double first, double rainDay, double after) {
    return day <= 3 ? first : (day == 4 ? rainDay : after);
  };
  const auto line = [](int year, int month, int day, int hour, double value) {
    char text[96];
    std::snprintf(text, sizeof text, "%d %2d %2d %2d %.3f %.3f %.3f\n", year, month, day, hour,
                  value, value, value);
    return std::string(text);
  };
  halvo_test::rewriteStationRecords(
      basin.file("temperature.dat"), [&](int y, int m, int d, int h, const std::vector<double>&) {
        return line(y, m, d, h, dayValue(d, before, t, t));
      });
  halvo_test::rewriteStationRecords(
      basin.file("precipitation.dat"),
      [&](int y, int m, int d, int h, const std::vector<double>&) {
        return line(y, m, d, h, dayValue(d, snowBefore, 30.0, 0.0));
      });
  // The air at 80 % of saturation.
  halvo_test::rewriteStationRecords(
      basin.file("vapor_pressure.dat"), [&](int y, int m, int d, int h, const std::vector<double>&) {
        return line(y, m, d, h, 0.8 * saturationVapourPressureOverWater(dayValue(d, before, t, t)));
      });
  halvo_test::rewriteStationRecords(
      basin.file("air_humidity.dat"), [&](int y, int m, int d, int h, const std::vector<double>&) {
        return line(y, m, d, h, 0.8);
      });
}

TEST(SnowRainDayEndToEnd, TablesReportTheSnowAndRainTheCoverTookFromMinusTwoToPlusFour) {
  struct Ground {
    const char* what;
    double temperature;  // [deg C] of the three days before
    double snow;         // [mm a day] on them
  };
  for (const Ground ground : {Ground{"bare ground", 5.0, 0.0}, Ground{"snow", -10.0, 10.0}}) {
    for (const double t : {-2.0, -1.0, 0.0, 0.6, 1.0, 2.0, 3.0, 4.0}) {
      SCOPED_TRACE(std::string(ground.what) + " at " + std::to_string(t) + " deg C");
      SnowExample basin;
      halvo_test::cutExampleInputsAfter(basin.file(""), "2003  1  6 24");
      writeRainDay(basin, ground.temperature, ground.snow, t);
      // The snow the evapotranspiration takes from the cover, in a table.
      basin.replace("evrs.sta 0 ", "evrs.sta 4001 ");
      const auto run = basin.run();
      ASSERT_EQ(run.exitCode, 0) << halvo_test::outputTail(run.output);
      const auto table = [&](const char* name) {
        return halvo_test::subbasinValues(
            halvo_test::readTextFile(basin.file(std::string("output/") + name)));
      };
      const auto snow = table("p_snow.sta"), rain = table("p_rain.sta");
      const auto storage = table("snow_storage.sta"), outflow = table("snow_outflow.sta");
      const auto evaporated = table("evrs.sta");
      ASSERT_EQ(snow.size(), 6u);
      ASSERT_EQ(storage.size(), 6u);
      for (std::size_t z = 0; z < 3; ++z) {
        SCOPED_TRACE("subbasin " + std::to_string(z + 1));
        const double before = storage[2][z];  // [mm] at the end of the 3rd
        const double after = storage[3][z];   // [mm] at the end of the rain day
        EXPECT_GT(snow[3][z] + rain[3][z], 30.0);  // the gauges' catch, corrected
        // The cover's water closes with the tables (three decimals each).
        EXPECT_NEAR(after - before,
                    snow[3][z] + rain[3][z] - outflow[3][z] - evaporated[3][z], 0.005);
        // The cover grows by the reported snow less melt, plus what its
        // pack refreezes (at most 0.8 x 1.5 mm/(K d) at the night's 2 to 3
        // deg C below 0) and the liquid water it holds (10 % of its snow).
        EXPECT_LE(after - before, snow[3][z] + 4.0 + 0.1 * after);
        if (ground.snow == 0.0 && snow[3][z] == 0.0) {
          EXPECT_EQ(after, 0.0);
        }
      }
    }
  }
}

}  // namespace
