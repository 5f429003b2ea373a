// The door of the meteorological inputs: what each quantity a sub-model
// takes accepts, what an interpolation's overshoot of a fraction is clipped
// to, and what a refusal names (the input, the value, the cell, the data's
// date and hour, the takers, the replacement that produced the value, the
// unit the value looks like); what a station value is for each quantity.

#include "core/meteo_values.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/grid_registry.h"
#include "core/model_object.h"
#include "core/run_files.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"
#include "support/zone_grids.h"

namespace {

using halvo_test::CapturedDiagnostics;
using halvo_test::gridOfCells;
using halvo_test::thrownCode;

using halvo_test::N;
const double nan = std::numeric_limits<double>::quiet_NaN();

// An input of 2 x 3 cells whose cell (2, 3) lies outside the model area,
// with the example's section places.
MeteoInputRecord inputRecord(GridMatrix zones, MeteoQuantity quantity) {
  MeteoInputRecord input;
  input.name = "air_humidity";
  input.sectionPlace =
      "control file x.ctl, section [air_humidity], line 224 (interpolation method)";
  input.methodText = "bicubic spline (method 7)";
  input.below = {-9999.0, "control file x.ctl, section [air_humidity], line 238 (replacement below "
                          "the lower limit)"};
  input.above = {2.0, "control file x.ctl, section [air_humidity], line 240 (replacement above the "
                      "upper limit)"};
  input.firstRow = 1;
  input.lastRow = 2;
  input.ncols = 3;
  input.zoneGrid = zones;
  input.nodata = N;
  input.takers = {"snow_model", "interception_model"};
  input.takenAs = quantity;
  input.valuesDate = ModelDate{24, 2, 1, 2003};
  input.valuesVersion = 1;
  return input;
}

TEST(MeteoValues, EachQuantityTakesWhatTheEarthsSurfaceSeesAndRefusalsNameTheirPlace) {
  using Q = MeteoQuantity;
  struct Case {
    const char* what;
    Q quantity;
    std::vector<double> cells;  // 2 x 3; the last one lies outside the model area
    std::vector<double> after;  // the cells as the sub-models take them; empty: refused
    std::vector<const char*> message;
  };
  const Case cases[] = {
      {"precipitation from 0 on; below 0 outside the model area", Q::precipitation,
       {0, 12.5, 300, 0, 1e-9, -5}, {0, 12.5, 300, 0, 1e-9, -5}, {}},
      {"the replacement below the lower limit where the sub-models take it", Q::precipitation,
       {0, 1, 2, 3, -9999, 0}, {},
       {"the meteorological input air_humidity holds -9999 in row 2, column 2 on 2.1.2003 "
        "24 h, where snow_model and interception_model take it as the precipitation: accepted "
        "are finite values from 0 mm per step",
        "(bicubic spline (method 7); control file x.ctl, section [air_humidity], line 224",
        "; the value is the replacement below the lower limit, control file x.ctl, section "
        "[air_humidity], line 238 (replacement below the lower limit), and a replacement that a "
        "sub-model takes must lie within what it accepts"}},
      {"the replacement above the upper limit", Q::relativeHumidity, {0.5, 2, 0.5, 0, 0, 0},
       {}, {"holds 2 in row 1, column 2", "the value is the replacement above the upper limit"}},
      {"the first refused cell in row order", Q::windSpeed, {0, 3, -0.1, -1, 0, 0}, {},
       {"holds -0.1 in row 1, column 3", "as the wind speed: accepted are finite values from 0 "
                                         "m/s"}},
      {"air temperatures of the records and beyond", Q::airTemperature,
       {-95, 70, -89.2, 56.7, 0, 99}, {-95, 70, -89.2, 56.7, 0, 99}, {}},
      // A logger's marker is no air at the ground.
      {"-99.9 deg C", Q::airTemperature, {-5, 0, -1, -99.9, 0, 0}, {},
       {"holds -99.9 in row 2, column 1", "accepted are values from -95 to 70 deg C"}},
      {"a temperature in kelvin", Q::airTemperature, {-5, 273.15, 0, 0, 0, 0}, {},
       {"holds 273.15 in row 1, column 2", "accepted are values from -95 to 70 deg C",
        "; the input looks like kelvin: give it in deg C"}},
      {"vapour pressure in pascal", Q::vapourPressure, {8, 12, 1200, 0, 0, 0}, {},
       {"holds 1200 in row 1, column 3", "accepted are values from 0 to 100 hPa",
        "; the input looks like Pa: give it in hPa"}},
      {"air pressure in kilopascal", Q::airPressure, {1013, 101.3, 900, 0, 0, 0}, {},
       {"holds 101.3 in row 1, column 2", "accepted are values from 250 to 1100 hPa",
        "; the input looks like kPa: give it in hPa"}},
      {"air pressure in pascal", Q::airPressure, {101300, 1013, 900, 0, 0, 0}, {},
       {"holds 101300 in row 1, column 1", "; the input looks like Pa: give it in hPa"}},
      {"air pressure from the highest summit to the deepest valley", Q::airPressure,
       {250, 1100, 314, 1085, 1013, 0}, {250, 1100, 314, 1085, 1013, 0}, {}},
      {"global radiation below 0", Q::globalRadiation, {0, 500, 0, -1, 0, 0}, {},
       {"holds -1 in row 2, column 1", "as the global radiation"}},
      {"net radiation of a night", Q::netRadiation, {-50, 300, 0, 0, 0, 0},
       {-50, 300, 0, 0, 0, 0}, {}},
      {"no number", Q::netRadiation, {0, nan, 0, 0, 0, 0}, {}, {"holds nan in row 1, column 2"}},
      {"a fraction's round-off is its bound", Q::relativeHumidity,
       {1, 1 + 1e-12, 0.3, -1e-12, 0, 0}, {1, 1, 0.3, 0, 0, 0}, {}},
      // An elevation regression near saturation, inverse distance of a
      // foggy station: no value from -1 to 2 can be percent.
      {"a fraction a little beyond its bounds is taken as the bound", Q::relativeHumidity,
       {1.104, -0.05, 0.7, 1.0014, 0, 9}, {1, 0, 0.7, 1, 0, 9}, {}},
      {"1.99 cannot be percent", Q::relativeHumidity, {0.9, 1, 1.99, -0.99, 0, 0},
       {0.9, 1, 1, 0, 0, 0}, {}},
      {"2 can", Q::relativeSunshine, {0.9, 1, 0.5, 2.5, 0, 0}, {},
       {"holds 2.5 in row 2, column 1", "values from -1 to 2 (no percent) are taken as the nearer "
                                      "bound", "the input looks like percent"}},
      {"humidity in percent", Q::relativeHumidity, {77, 69, 77, 80, 80, 0}, {},
       {"holds 77 in row 1, column 1",
        "; the input looks like percent: give it as a fraction (0.77 for 77 %)"}},
      {"relative sunshine", Q::relativeSunshine, {0, 1, 0.4, 0, 0, 0}, {0, 1, 0.4, 0, 0, 0},
       {}},
      {"sunshine in hours", Q::relativeSunshine, {0, 7.5, 0.4, 0, 0, 0}, {},
       {"holds 7.5 in row 1, column 2", "as the relative sunshine duration (hours of sunshine per "
                                        "hour of daylight): accepted are values from 0 to 1"}},
  };
  const OwnedGrid zones = gridOfCells(2, 3, {1, 1, 2, 1, 2, N});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnedGrid values = gridOfCells(2, 3, c.cells);
    MeteoInputRecord input = inputRecord(zones.get(), c.quantity);
    CapturedDiagnostics diagnostics;
    const int code =
        thrownCode([&] { requireMeteoValues(diagnostics.get(), values.get(), input); });
    if (c.after.empty()) {
      EXPECT_EQ(code, kMeteoValueOutOfBounds);
      for (const char* fragment : c.message) {
        EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, fragment)) << fragment << "\n"
                                                                 << diagnostics.text();
      }
      continue;
    }
    EXPECT_EQ(code, -1) << diagnostics.text();
    EXPECT_EQ(input.checkedVersion, input.valuesVersion);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(values[i / 3 + 1][i % 3 + 1], c.after[i]) << i;
  }
}

// Cells of a fraction taken as its bound are counted for the input's
// warning, with the value farthest beyond a bound; round-off is not.
TEST(MeteoValues, AFractionTakenAsItsBoundIsCountedWithItsFarthestValue) {
  const OwnedGrid zones = gridOfCells(2, 3, {1, 1, 2, 1, 2, N});
  MeteoInputRecord input = inputRecord(zones.get(), MeteoQuantity::relativeHumidity);
  CapturedDiagnostics diagnostics;
  OwnedGrid first = gridOfCells(2, 3, {1.104, -0.05, 0.7, 1.0014, 1 + 1e-12, 1.9});
  requireMeteoValues(diagnostics.get(), first.get(), input);
  EXPECT_EQ(input.clipped.values, 3);  // the cell outside the model area is not looked at
  EXPECT_EQ(input.clipped.steps, 1);
  EXPECT_EQ(input.clipped.farthest, 1.104);
  OwnedGrid second = gridOfCells(2, 3, {0.5, 0.5, 0.5, 0.5, 0.5, 0.5});
  input.valuesDate = ModelDate{24, 3, 1, 2003};
  requireMeteoValues(diagnostics.get(), second.get(), input);
  EXPECT_EQ(input.clipped.steps, 1);  // a step without one is none
  OwnedGrid third = gridOfCells(2, 3, {0.5, -0.2, 1.1, 0.5, 0.5, 0.5});
  input.valuesDate = ModelDate{24, 4, 1, 2003};
  requireMeteoValues(diagnostics.get(), third.get(), input);
  EXPECT_EQ(input.clipped.values, 5);
  EXPECT_EQ(input.clipped.steps, 2);
  EXPECT_EQ(input.clipped.farthest, -0.2);
  EXPECT_EQ(input.clipped.farthestDate.day, 4);
  EXPECT_EQ(input.clipped.first.day, 2);

  // A grid of fractions from stations alone: an elevation line through two
  // stations passes 2 at the summits, and is taken as its bound too; a grid
  // read from a file that holds 2.0077 stops, as percent.
  const std::vector<double> summitCells = {0.9, 1.6, 2.0077, -0.9, 0.4, 9};
  OwnedGrid read = gridOfCells(2, 3, summitCells);
  input.valuesDate = ModelDate{24, 5, 1, 2003};
  ++input.valuesVersion;
  EXPECT_EQ(thrownCode([&] { requireMeteoValues(diagnostics.get(), read.get(), input); }),
            kMeteoValueOutOfBounds);
  input.fromStationsOnly = true;
  OwnedGrid summits = gridOfCells(2, 3, summitCells);
  EXPECT_EQ(thrownCode([&] { requireMeteoValues(diagnostics.get(), summits.get(), input); }), -1);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(summits[i / 3 + 1][i % 3 + 1], (std::vector<double>{0.9, 1, 1, 0, 0.4})[i]) << i;
  }
  EXPECT_EQ(input.clipped.farthest, 2.0077);
  EXPECT_EQ(input.clipped.values, 8);
}

// What a station's value is before its section's limits: within what the
// quantity can be (the valid side: records of cold, calm, high mountains,
// fog), a fraction a little above 1 taken as 1, or beyond; and the unit a
// value beyond is mistaken for.
TEST(MeteoValues, AStationValueIsWhatItsQuantityCanBeOrBeyondInAUnitItIsMistakenFor) {
  using Q = MeteoQuantity;
  using K = StationValueKind;
  struct Case {
    Q quantity;
    double value;
    K kind;
    const char* unit;  // null: none explains it
  };
  const Case cases[] = {
      {Q::airTemperature, -65.0, K::accepted, nullptr},
      {Q::airTemperature, -89.2, K::accepted, nullptr},
      {Q::airTemperature, 56.7, K::accepted, nullptr},
      {Q::airTemperature, 273.15, K::beyond, "kelvin"},
      {Q::airTemperature, 228.0, K::beyond, "kelvin"},  // -45 deg C
      {Q::airTemperature, 999.0, K::beyond, nullptr},
      {Q::airTemperature, -150.0, K::beyond, nullptr},
      {Q::windSpeed, 0.0, K::accepted, nullptr},
      {Q::windSpeed, -0.1, K::beyond, nullptr},
      {Q::precipitation, -1.0, K::beyond, nullptr},
      {Q::globalRadiation, -1.0, K::beyond, nullptr},
      {Q::relativeHumidity, 1.03, K::overshoot, nullptr},
      {Q::relativeHumidity, 1.1, K::overshoot, nullptr},
      {Q::relativeHumidity, 1.2, K::beyond, "percent"},
      {Q::relativeHumidity, 77.0, K::beyond, "percent"},
      {Q::relativeHumidity, 103.0, K::beyond, "percent"},  // fog, in percent
      {Q::relativeHumidity, 120.0, K::beyond, nullptr},
      {Q::relativeHumidity, -0.01, K::beyond, nullptr},
      {Q::relativeSunshine, 1.05, K::overshoot, nullptr},
      {Q::relativeSunshine, 62.0, K::beyond, "percent"},
      {Q::vapourPressure, 0.4, K::accepted, nullptr},  // a dew point of -35 deg C
      {Q::vapourPressure, 650.0, K::beyond, "Pa"},
      {Q::airPressure, 330.0, K::accepted, nullptr},  // the highest summits
      {Q::airPressure, 96.3, K::beyond, "kPa"},
      {Q::airPressure, 96300.0, K::beyond, "Pa"},
      {Q::airPressure, 760.0, K::accepted, nullptr},
      {Q::airPressure, 1500.0, K::beyond, nullptr},
      {Q::netRadiation, -80.0, K::accepted, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(meteoBounds(c.quantity).name) + " " + std::to_string(c.value));
    const MeteoBounds& bounds = meteoBounds(c.quantity);
    EXPECT_EQ(stationValueKind(bounds, c.value), c.kind);
    const MistakenUnit* unit = mistakenUnitOf(bounds, c.value);
    EXPECT_EQ(unit == nullptr ? std::string("none") : std::string(unit->name),
              c.unit == nullptr ? std::string("none") : std::string(c.unit));
  }
}

// What a station can read narrows with what is known of it: the pressures
// of its altitude, the radiation that reaches the top of the atmosphere
// over its step, the saturation at its temperature (and for a series, what
// its humidity gives), the hours of daylight of its step; the unit that
// explains a value is the one that brings it there, none where none does.
TEST(MeteoValues, WhatAStationCanReadNarrowsWithItsAltitudeStepAndAir) {
  using Q = MeteoQuantity;
  using K = StationValueKind;
  const auto at = [](double altitude, double ceiling, double daylight, double temperature,
                     double humidity) {
    StationConditions c;
    c.altitude = altitude;
    c.radiationCeiling = ceiling;
    c.daylightHours = daylight;
    c.temperature = temperature;
    c.humidity = humidity;
    return c;
  };
  const auto altitude = [&](double z) { return at(z, nan, nan, nan, nan); };
  const auto ceiling = [&](double c) { return at(nan, c, nan, nan, nan); };
  const auto daylight = [&](double h) { return at(nan, nan, h, nan, nan); };
  const auto air = [&](double t, double rh) { return at(nan, nan, nan, t, rh); };
  // A day (or a step of `hours`) whose top of the atmosphere gets `top`
  // Wh/m2 at the least; the air interpolated where no thermometer stands.
  const auto sky = [&](double ceiling, double top, double hours = 24.0) {
    StationConditions c = at(nan, ceiling, nan, nan, nan);
    c.leastRadiationAtTop = top;
    c.stepHours = hours;
    return c;
  };
  const auto place = [&](double t, double rh) {
    StationConditions c = at(nan, nan, nan, nan, rh);
    c.placeTemperature = t;
    return c;
  };
  struct Case {
    Q quantity;
    double value;
    StationConditions conditions;
    K station;         // as a measurement
    K series;          // in a series judged for its unit
    const char* unit;  // null: none explains it
  };
  const Case cases[] = {
      {Q::airPressure, 957.7, altitude(410), K::accepted, K::accepted, nullptr},
      {Q::airPressure, 870.0, altitude(0), K::accepted, K::accepted, nullptr},  // a typhoon
      {Q::airPressure, 1084.0, altitude(0), K::accepted, K::accepted, nullptr},
      {Q::airPressure, 1095.0, altitude(-400), K::accepted, K::accepted, nullptr},
      {Q::airPressure, 560.0, altitude(4500), K::accepted, K::accepted, nullptr},
      {Q::airPressure, 330.0, altitude(8848), K::accepted, K::accepted, nullptr},
      {Q::airPressure, 9577.0, altitude(410), K::beyond, K::beyond, "tenths of hPa"},
      {Q::airPressure, 28.3, altitude(410), K::beyond, K::beyond, "inches of mercury"},
      {Q::airPressure, 283.0, altitude(410), K::beyond, K::beyond, nullptr},
      {Q::airPressure, 718.0, altitude(410), K::beyond, K::beyond, "mm of mercury"},
      {Q::airPressure, 95.8, altitude(410), K::beyond, K::beyond, "kPa"},
      {Q::airPressure, 95770.0, altitude(410), K::beyond, K::beyond, "Pa"},
      {Q::airPressure, 1013.0, altitude(2500), K::beyond, K::beyond, nullptr},  // at sea level
      {Q::airPressure, 28.3, altitude(nan), K::beyond, K::beyond, "inches of mercury"},
      {Q::globalRadiation, 3000.0, ceiling(3245), K::accepted, K::accepted, nullptr},
      {Q::globalRadiation, 4946.0, ceiling(3245), K::beyond, K::beyond, "kJ/m2"},
      {Q::globalRadiation, 20000.0, ceiling(3245), K::beyond, K::beyond, nullptr},
      {Q::globalRadiation, 4946.0, ceiling(nan), K::accepted, K::accepted, nullptr},
      {Q::globalRadiation, -1.0, ceiling(3245), K::beyond, K::beyond, nullptr},
      // 2 January at 48.5 degrees north: 2070 Wh/m2 at the top at the least.
      // A dark day's 3 % is a measurement, but no series of them; the day's
      // mean in W/m2 of a clear day reads as such a day, as does a sum in
      // MJ/m2; a cloudy day's 10 % is one.
      {Q::globalRadiation, 207.0, sky(3245, 2070), K::accepted, K::accepted, nullptr},
      {Q::globalRadiation, 62.0, sky(3245, 2070), K::accepted, K::beyond, "W/m2 (the mean of the step)"},
      {Q::globalRadiation, 5.0, sky(3245, 2070), K::beyond, K::beyond, "MJ/m2"},
      {Q::globalRadiation, 0.25, sky(3245, 2070), K::beyond, K::beyond, "kWh/m2"},  // a dull day
      {Q::globalRadiation, 0.0, sky(3245, 2070), K::beyond, K::beyond, nullptr},
      // The sun low all day (under 40 W/m2 on the day's mean at the top),
      // the polar night, an hour in a mountain's shade: no floor.
      {Q::globalRadiation, 0.0, sky(900, 700), K::accepted, K::accepted, nullptr},
      {Q::globalRadiation, 0.0, sky(240, 0), K::accepted, K::accepted, nullptr},
      {Q::globalRadiation, 0.0, sky(300, nan, 1.0), K::accepted, K::accepted, nullptr},
      {Q::vapourPressure, 0.3, air(-30, 0.7), K::accepted, K::accepted, nullptr},
      {Q::vapourPressure, 45.0, air(-30, 0.7), K::beyond, K::beyond, "Pa"},
      {Q::vapourPressure, 0.036, air(-30, 0.7), K::accepted, K::beyond, "kPa"},
      {Q::vapourPressure, 0.036, air(-30, nan), K::accepted, K::accepted, nullptr},
      {Q::vapourPressure, 0.05, air(-30, 0.1), K::accepted, K::accepted, nullptr},  // dry air
      {Q::vapourPressure, 20.0, air(45, 0.2), K::accepted, K::accepted, nullptr},
      {Q::vapourPressure, 6.8, air(0, 1.0), K::accepted, K::accepted, nullptr},  // fog
      {Q::vapourPressure, 45.0, air(nan, nan), K::accepted, K::accepted, nullptr},
      {Q::vapourPressure, 45.0, air(300, 0.7), K::accepted, K::accepted, nullptr},  // kelvin
      // Dew points beside the air: -5 deg C in K, 1.5 deg C far below what
      // the humidity gives as a vapour pressure.
      {Q::vapourPressure, 268.0, air(2, 0.8), K::beyond, K::beyond, "dew points in K"},
      {Q::vapourPressure, 1.5, air(8, 0.8), K::accepted, K::beyond, "dew points in deg C"},
      // Below what the driest air holds: 3 % of saturation on most steps,
      // half a percent on one, nothing where a file's 0.1 hPa cannot tell
      // it from 0 (cold air).
      {Q::vapourPressure, 0.1, air(-3, nan), K::accepted, K::beyond, "kPa"},
      {Q::vapourPressure, 0.0, air(4, nan), K::accepted, K::beyond, nullptr},
      {Q::vapourPressure, 3.0, air(40, nan), K::accepted, K::accepted, nullptr},  // a desert
      {Q::vapourPressure, 1.0, air(45, nan), K::accepted, K::beyond, "kPa"},  // its hottest hour
      {Q::vapourPressure, 0.3, air(45, nan), K::beyond, K::beyond, "kPa"},
      {Q::vapourPressure, 0.0, air(-20, nan), K::accepted, K::accepted, nullptr},
      {Q::vapourPressure, 0.14, air(-10, 0.05), K::accepted, K::accepted, nullptr},  // a summit
      // A dew point in the vapour file: negative, and what it gives fits
      // the air; a vapour pressure of 0.6 hPa is none.
      {Q::vapourPressure, -5.4, air(2, 0.77), K::beyond, K::beyond, "dew points in deg C"},
      {Q::vapourPressure, -5.4, air(nan, nan), K::beyond, K::beyond, nullptr},
      {Q::vapourPressure, -25.0, air(2, 0.77), K::beyond, K::beyond, nullptr},
      {Q::vapourPressure, 0.6, air(2, 0.77), K::accepted, K::beyond, "kPa"},
      // The air interpolated where no thermometer stands is judged 10 K
      // colder (a valley's cold pool), for the floors only.
      {Q::vapourPressure, 0.5, place(4.2, 0.77), K::accepted, K::beyond, "kPa"},
      {Q::vapourPressure, 1.5, place(4.2, 0.77), K::accepted, K::accepted, nullptr},
      {Q::vapourPressure, 20.0, place(4.2, 0.77), K::accepted, K::accepted, nullptr},
      {Q::vapourPressure, 0.1, place(4.2, nan), K::accepted, K::beyond, "kPa"},
      {Q::vapourPressure, 0.2, place(4.2, nan), K::accepted, K::accepted, nullptr},
      {Q::relativeSunshine, 5.0, daylight(8.4), K::beyond, K::beyond, "hours"},
      {Q::relativeSunshine, 62.0, daylight(8.4), K::beyond, K::beyond, "percent"},
      {Q::relativeSunshine, 14.9, daylight(24), K::beyond, K::beyond, "hours"},
      {Q::relativeSunshine, 5.0, daylight(0), K::beyond, K::beyond, "percent"},
      {Q::relativeSunshine, 5.0, daylight(nan), K::beyond, K::beyond, "percent"},
      {Q::relativeSunshine, 1.05, daylight(8.4), K::overshoot, K::overshoot, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(meteoBounds(c.quantity).name) + " " + std::to_string(c.value));
    const MeteoBounds& bounds = meteoBounds(c.quantity);
    EXPECT_EQ(stationValueKind(bounds, c.value, c.conditions), c.station);
    EXPECT_EQ(seriesValueKind(bounds, c.value, c.conditions), c.series);
    const MistakenUnit* unit = mistakenUnitOf(bounds, c.value, c.conditions);
    EXPECT_EQ(unit == nullptr ? std::string("none") : std::string(unit->name),
              c.unit == nullptr ? std::string("none") : std::string(c.unit));
  }
  // What messages say of the narrowed range.
  const ModelDate day{24, 1, 1, 2003};
  EXPECT_EQ(stationRangeClause(meteoBounds(Q::airPressure), altitude(410),
                               StationRangeUse::measurement, day, ""),
            " at its altitude of 410 m (accepted are values from 772 to 1100 hPa; the standard "
            "atmosphere has 965 hPa there)");
  EXPECT_EQ(stationRangeClause(meteoBounds(Q::globalRadiation), ceiling(3245.3),
                               StationRangeUse::measurement, day, ""),
            " over its step (accepted are values from 0 to 3245 Wh/m2 per step on 1.1.2003 24 h: "
            "what reaches the top of the atmosphere there and then, with a sensor's margin)");
  EXPECT_EQ(stationRangeClause(meteoBounds(Q::vapourPressure), air(-30, 0.7),
                               StationRangeUse::series, day, ""),
            " beside the air temperature and humidity of the same station (accepted are values "
            "from 0.1171 to 0.6362 hPa at -30 deg C and a humidity of 0.7 on 1.1.2003 24 h: up to "
            "saturation with a sensor's margin, and from a third of what its humidity and "
            "temperature give)");
  EXPECT_EQ(stationRangeClause(meteoBounds(Q::vapourPressure), air(-3, nan),
                               StationRangeUse::series, day, ""),
            " beside the air temperature of the same station (accepted are values from 0.1469 to "
            "6.02 hPa at -3 deg C on 1.1.2003 24 h: up to saturation with a sensor's margin, and "
            "from 3 % of saturation, what the driest air holds)");
  EXPECT_EQ(stationRangeClause(meteoBounds(Q::vapourPressure), place(4.2, 0.77),
                               StationRangeUse::series, day, ""),
            " beside the air temperature interpolated at its place and the humidity of the same "
            "station, no thermometer standing there (accepted are values from 1.017 to 100 hPa at "
            "-5.8 deg C, 10 K below the 4.2 deg C interpolated there (a valley's cold pool), and "
            "a humidity of 0.77 on 1.1.2003 24 h: from a third of what its humidity and "
            "temperature give)");
  EXPECT_EQ(stationRangeClause(meteoBounds(Q::globalRadiation), sky(3245.3, 2070),
                               StationRangeUse::series, day, ""),
            " over its step (accepted are values from 82.8 to 3245 Wh/m2 per step on 1.1.2003 24 "
            "h: from a dark sky's share of what reaches the top of the atmosphere there and then "
            "up to all of it, with a sensor's margin)");
  // A grid of sunshine in hours, where the step's hours of daylight are known.
  const OwnedGrid zones = gridOfCells(2, 3, {1, 1, 2, 1, 2, N});
  OwnedGrid hours = gridOfCells(2, 3, {0.5, 7.5, 3.0, 0, 0, 0});
  MeteoInputRecord input = inputRecord(zones.get(), Q::relativeSunshine);
  input.daylightHours = 8.4;
  CapturedDiagnostics diagnostics;
  EXPECT_EQ(thrownCode([&] { requireMeteoValues(diagnostics.get(), hours.get(), input); }),
            kMeteoValueOutOfBounds);
  EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, "holds 7.5 in row 1, column 2"));
  EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, "; the input looks like hours: give it as hours "
                                                "of sunshine per hour of daylight"))
      << diagnostics.text();
  EXPECT_EQ(stationRangeClause(meteoBounds(Q::airTemperature), altitude(410),
                               StationRangeUse::measurement, day,
                               ", after the scaling factor 0.1"),
            " (accepted are values from -95 to 70 deg C, after the scaling factor 0.1)");
}

// The lapse rates air can have: temperature from the autoconvective lapse
// rate to a strong inversion, pressure falling with height.
TEST(MeteoValues, LapseRatesAreThoseAirCanHave) {
  const ValueRange& temperature = meteoBounds(MeteoQuantity::airTemperature).lapseRate;
  for (double rate : {-0.0098, -0.0065, 0.0, 0.004, 0.1}) EXPECT_TRUE(temperature.accepts(rate));
  for (double rate : {-0.065, -0.65, 0.5, 1000.0, 100.0}) EXPECT_FALSE(temperature.accepts(rate));
  const ValueRange& pressure = meteoBounds(MeteoQuantity::airPressure).lapseRate;
  for (double rate : {-0.112, -0.04, -0.16}) EXPECT_TRUE(pressure.accepts(rate));
  for (double rate : {0.01, -11.2, -1000.0}) EXPECT_FALSE(pressure.accepts(rate));
  EXPECT_TRUE(meteoBounds(MeteoQuantity::precipitation).lapseRate.accepts(0.05));
}

// The sub-models take an input through one door: what they take is checked
// once per step, also when a sub-model takes it only after the step's
// check; an input none of them takes keeps whatever marks its cells.
TEST(MeteoValues, OnlyWhatASubModelTakesIsCheckedOncePerStep) {
  CapturedDiagnostics diagnostics;
  GridRegistry registry;
  const OwnedGrid zones = gridOfCells(2, 3, {1, 1, 1, 1, 1, 1});
  OwnedGrid precipitation = gridOfCells(2, 3, {0, 1, 2, 3, 4, -9999});
  OwnedGrid canopy = gridOfCells(2, 3, {5, 5, 5, 5, 5, 5});  // a derived grid, no input's
  MeteoInputRecord input = inputRecord(zones.get(), MeteoQuantity::precipitation);
  input.name = "precipitation";
  input.takers.clear();
  registry[3].data = precipitation.get();
  registry[3].internalName = "precipitation";
  registry[3].meteoInput = &input;
  registry[4].data = canopy.get();
  registry[4].internalName = "throughfall0";

  // Written out only: the marker -9999 stands.
  EXPECT_EQ(thrownCode([&] { checkTakenMeteoInputs(diagnostics.get(), registry); }), -1);
  EXPECT_EQ(input.checkedVersion, 0u);

  RunFiles outsideRun;
  modelobject snow(diagnostics.get(), "", outsideRun);
  snow.moduleName = "snow_model";
  snow.gridRegistry = &registry;
  EXPECT_EQ(snow.takeMeteoInput(4, MeteoQuantity::precipitation), canopy.get());
  EXPECT_EQ(snow.takeMeteoInput(0, MeteoQuantity::precipitation), nullptr);
  // Taken after the step's values were made: checked at once.
  EXPECT_EQ(thrownCode([&] { snow.takeMeteoInput(3, MeteoQuantity::precipitation); }),
            kMeteoValueOutOfBounds);
  EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, "the meteorological input precipitation holds "
                                                "-9999 in row 2, column 3 on 2.1.2003 24 h, "
                                                "where snow_model takes it"))
      << diagnostics.text();

  // The next step's values are checked once for every taker.
  precipitation[2][3] = 0.0;
  input.valuesDate = ModelDate{1, 3, 1, 2003};
  ++input.valuesVersion;
  EXPECT_EQ(thrownCode([&] { checkTakenMeteoInputs(diagnostics.get(), registry); }), -1);
  EXPECT_EQ(input.checkedVersion, input.valuesVersion);
  precipitation[1][1] = -1.0;  // after the check: not looked at again in this step
  EXPECT_EQ(thrownCode([&] { checkTakenMeteoInputs(diagnostics.get(), registry); }), -1);
  ++input.valuesVersion;
  EXPECT_EQ(thrownCode([&] { checkTakenMeteoInputs(diagnostics.get(), registry); }),
            kMeteoValueOutOfBounds);
  EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, "holds -1 in row 1, column 1 on 3.1.2003 1 h"))
      << diagnostics.text();
}

// An input is taken as one quantity: a later taker is added once and does
// not change it, and an input taken as two quantities (a wind grid named as
// a temperature) is a name in the control file that cannot be meant.
TEST(MeteoValues, AnInputIsTakenAsOneQuantity) {
  CapturedDiagnostics diagnostics;
  GridRegistry registry;
  const OwnedGrid zones = gridOfCells(2, 3, {1, 1, 1, 1, 1, 1});
  OwnedGrid wind = gridOfCells(2, 3, {1, 2, 3, 4, 5, 6});
  MeteoInputRecord input = inputRecord(zones.get(), MeteoQuantity::windSpeed);
  input.name = "wind_speed";
  input.takers.clear();
  registry[5].data = wind.get();
  registry[5].internalName = "wind_speed";
  registry[5].meteoInput = &input;
  RunFiles outsideRun;
  const auto moduleNamed = [&](const char* name) {
    auto module = std::make_unique<modelobject>(diagnostics.get(), "", outsideRun);
    module->moduleName = name;
    module->gridRegistry = &registry;
    return module;
  };
  const auto snow = moduleNamed("snow_model");
  const auto interception = moduleNamed("interception_model");
  const auto evaporation = moduleNamed("evapotranspiration");

  EXPECT_EQ(snow->takeMeteoInput(5, MeteoQuantity::windSpeed), wind.get());
  EXPECT_EQ(interception->takeMeteoInput(5, MeteoQuantity::windSpeed), wind.get());
  EXPECT_EQ(snow->takeMeteoInput(5, MeteoQuantity::windSpeed), wind.get());  // once each
  ASSERT_EQ(input.takers.size(), 2u);
  EXPECT_EQ(input.takersText(), "snow_model and interception_model");
  EXPECT_EQ(input.quantity(), MeteoQuantity::windSpeed);

  EXPECT_EQ(thrownCode([&] { evaporation->takeMeteoInput(5, MeteoQuantity::airTemperature); }),
            kMeteoInputTakenAsTwoQuantities);
  EXPECT_TRUE(diagnostics.hasEntry(
      kLevelFatal, "the meteorological input wind_speed is taken by snow_model as the wind speed "
                   "and by evapotranspiration as the air temperature: an input is one quantity"))
      << diagnostics.text();
  // The refused taker changed nothing.
  EXPECT_EQ(input.takers.size(), 2u);
  EXPECT_EQ(input.quantity(), MeteoQuantity::windSpeed);
}

}  // namespace
