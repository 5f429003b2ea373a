// Station values judged against what the sub-models take them as: a series
// in a unit a quantity is mistaken for stops the run, naming the file, the
// station and the unit, while every real series runs (cold winters, high
// mountains, calm days, fog, a few glitches, the file's own marker); a
// value beyond what the quantity can be is missing, a fraction a little
// above 1 is 1.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "core/meteo_values.h"
#include "core/run_files.h"
#include "meteo/station_input.h"
#include "meteo_test_support.h"

namespace {

using meteo_test::date;
using meteo_test::Diagnostics;
using meteo_test::ruleFor;
using meteo_test::stationFileOfDays;
using meteo_test::thrownCode;

struct UnitCase {
  const char* what;
  MeteoQuantity quantity;
  std::vector<std::vector<std::string>> days;  // the first six days are the run's
  std::vector<const char*> fatal;              // empty: the series runs
  double nodataValue = 9999.0;
  double scalingFactor = 1.0;
  int method = 1;
  std::string altitudes = "500 900 1400";
};

TEST(StationValues, ASeriesInAMistakenUnitStopsNamingItsFileStationAndUnit) {
  RunFiles outsideRun;
  using Q = MeteoQuantity;
  const UnitCase cases[] = {
      {"temperatures in kelvin under the limits 60 / 60",
       Q::airTemperature,
       {{"271.2", "-2.1", "-4.0"}, {"270.4", "-2.8", "-4.6"}, {"268.9", "-4.2", "-5.9"},
        {"272.0", "-1.0", "-3.3"}, {"274.6", "1.2", "-0.5"}, {"276.1", "2.5", "0.9"}},
       {"st.txt, station 1 (A): 6 of the 6 values of the run from 1.1.2000 24 h to "
                   "6.1.2000 24 h lie beyond what the air temperature can be (accepted are "
                   "values from -95 to 70 deg C), from 268.9 to 276.1: the series looks like "
                   "kelvin; give it in deg C ([test]: control file t.ctl, section [test], line 3"}},
      {"vapour pressure in Pa, a cold day below 100 Pa",
       Q::vapourPressure,
       {{"6.4", "650", "5.0"}, {"4.1", "410", "3.4"}, {"3.5", "95", "2.9"},
        {"3.6", "362", "3.0"}, {"5.0", "498", "4.1"}, {"6.1", "610", "5.2"}},
       {"station 2 (B): 5 of the 6 values", "from 362 to 650",
        "the series looks like Pa; give it in hPa"}},
      {"air pressure in kPa",
       Q::airPressure,
       {{"957.7", "93.14", "908.0"}, {"955.1", "92.88", "905.4"}, {"959.3", "93.31", "909.6"},
        {"950.0", "92.5", "900.2"}, {"949.5", "92.4", "899.9"}, {"951.2", "92.6", "901.0"}},
       {"station 2 (B): 6 of the 6 values", "looks like kPa; give it in hPa"}},
      // Pa lies beyond the missing-value bound of 9999, but varies as no
      // marker does; -9999 is within the bound, but no pressure.
      {"air pressure in Pa beyond the missing-value bound",
       Q::airPressure,
       {{"95770", "931.4", "908.0"}, {"95510", "928.8", "905.4"}, {"95930", "933.1", "909.6"},
        {"-9999", "931.0", "907.0"}, {"95000", "926.0", "903.0"}, {"95120", "927.0", "904.0"}},
       {"station 1 (A): 5 of the 6 values", "from 95000 to 95930", "looks like Pa"}},
      {"relative humidity in percent under the limits 1 / 1",
       Q::relativeHumidity,
       {{"0.77", "0.69", "77"}, {"0.77", "0.75", "75"}, {"0.74", "0.71", "75"},
        {"0.8", "0.8", "80"}, {"0.9", "0.85", "100"}, {"0.6", "0.65", "58"}},
       {"station 3 (C): 6 of the 6 values", "looks like percent; give it as a fraction"}},
      // Cloudy days read 0 in either unit and tell nothing.
      {"relative sunshine in percent on mostly cloudy days",
       Q::relativeSunshine,
       {{"0", "0", "0"}, {"0", "0", "0"}, {"0", "0", "0"}, {"0", "0", "0"},
        {"0.4", "0.42", "40"}, {"0.6", "0.62", "62"}},
       {"station 3 (C): 2 of the 2 values", "looks like percent"}},
      // Kelvin after the end date is none of the run's business.
      {"kelvin only after the run's last record",
       Q::airTemperature,
       {{"-1.8", "-2.8", "-4.0"}, {"-3.6", "-4.2", "-5.9"}, {"-3.0", "-4.0", "-5.0"},
        {"-2.0", "-3.0", "-4.0"}, {"-1.0", "-2.0", "-3.0"}, {"-1.0", "-2.0", "-3.0"},
        {"271.2", "270.2", "269.3"}, {"270.4", "269.2", "268.3"}},
       {}},
      {"a cold winter", Q::airTemperature,
       {{"-45.2", "-47.0", "-51.3"}, {"-65.0", "-63.1", "-62.0"}, {"-38.0", "-40.0", "-41.0"},
        {"-20.5", "-22.0", "-24.0"}, {"-30.0", "-31.0", "-33.0"}, {"-41.0", "-43.0", "-45.0"}},
       {}},
      // 228 K is -45 deg C, but one value of six is a glitch, not a unit.
      {"a few glitches", Q::airTemperature,
       {{"-1.8", "-2.8", "228"}, {"-3.6", "-4.2", "-5.9"}, {"-3.0", "-4.0", "-5.0"},
        {"-2.0", "999", "-4.0"}, {"-1.0", "-2.0", "-3.0"}, {"-1.0", "-2.0", "-3.0"}},
       {}},
      {"high mountain pressure", Q::airPressure,
       {{"702.1", "650.2", "601.5"}, {"700.3", "648.0", "598.8"}, {"705.0", "653.1", "603.3"},
        {"699.9", "647.4", "598.0"}, {"701.0", "649.0", "600.0"}, {"703.0", "651.0", "602.0"}},
       {}, 9999.0, 1.0, 1, "3000 3600 4200"},
      // The same values at 500 to 1400 m are no pressure of there; the
      // mercury column of a barometer in mm reads 0.75 of it in hPa.
      {"pressure in mm of mercury", Q::airPressure,
       {{"702.1", "650.2", "601.5"}, {"700.3", "648.0", "598.8"}, {"705.0", "653.1", "603.3"},
        {"699.9", "647.4", "598.0"}, {"701.0", "649.0", "600.0"}, {"703.0", "651.0", "602.0"}},
       {"st.txt, station 1 (A): 6 of the 6 values", "can be at its altitude of 500 m",
        "the series looks like mm of mercury; give it in hPa"}},
      {"pressure that no unit explains", Q::airPressure,
       {{"283.1", "931.4", "908.0"}, {"282.4", "928.8", "905.4"}, {"284.0", "933.1", "909.6"},
        {"283.0", "931.0", "907.0"}, {"280.0", "926.0", "903.0"}, {"281.0", "927.0", "904.0"}},
       {"st.txt, station 1 (A): 6 of the 6 values", "from 280 to 284",
        "the series fits none of the units it is mistaken for (Pa, tenths of hPa, inches of "
        "mercury, kPa, mm of mercury); check the unit"}},
      // A station out of service writes its marker: no series.
      {"a marker within the missing-value bound", Q::airPressure,
       {{"-999", "931.4", "908.0"}, {"-999", "928.8", "905.4"}, {"-999", "933.1", "909.6"},
        {"-999", "931.0", "907.0"}, {"-999", "926.0", "903.0"}, {"-999", "927.0", "904.0"}},
       {}},
      // ... or two markers, and a glitch below 0.
      {"two markers and a glitch", Q::airPressure,
       {{"-999", "931.4", "908.0"}, {"-9999", "928.8", "905.4"}, {"-99", "933.1", "909.6"},
        {"-1", "931.0", "907.0"}, {"0", "926.0", "903.0"}, {"-0.3", "927.0", "904.0"}},
       {}},
      // A file in tenths (scaling factor 0.1) writes its markers as any
      // file does: -1, -99, -999 are markers as written, not -0.1, -9.9 and
      // -99.9 of its quantity; -3 (-0.3 mm) is one glitch.
      {"precipitation in tenths of mm with its markers", Q::precipitation,
       {{"-999", "12", "0"}, {"-1", "0", "35"}, {"-99", "4", "0"}, {"-1", "0", "0"},
        {"0", "7", "2"}, {"-3", "0", "0"}},
       {}, 9999.0, 0.1},
      {"vapour pressure in tenths of hPa with its markers", Q::vapourPressure,
       {{"64", "50", "-999"}, {"41", "34", "-1"}, {"35", "29", "-9999"}, {"36", "30", "-99"},
        {"50", "41", "52"}, {"61", "52", "-1"}},
       {}, 9999.0, 0.1},
      // A logger writes -99.9 for a failed reading; with one glitch beside
      // the markers the station still has no series.
      {"a logger's -99.9 on most days and a glitch", Q::airTemperature,
       {{"-99.9", "-2.8", "-4.0"}, {"-99.9", "-4.2", "-5.9"}, {"-99.9", "-4.0", "-5.0"},
        {"-99", "-3.0", "-4.0"}, {"228", "-2.0", "-3.0"}, {"-1.0", "-2.0", "-3.0"}},
       {}},
      // Tenths of a degree read as degrees: -9.5 to -9.8 deg C are no air
      // at -95 to -98 deg C.
      {"tenths of a degree without the scaling factor", Q::airTemperature,
       {{"-96", "-2.8", "-4.0"}, {"-98", "-4.2", "-5.9"}, {"-97", "-4.0", "-5.0"},
        {"-96", "-3.0", "-4.0"}, {"-98", "-2.0", "-3.0"}, {"-97", "-2.0", "-3.0"}},
       {"st.txt, station 1 (A): 6 of the 6 values", "from -98 to -96",
        "the series fits none of the units it is mistaken for (kelvin); check the unit"}},
      // Air at Vostok's record, night zeros and -1 deg C, in degrees and in
      // tenths.
      {"Antarctic winter air", Q::airTemperature,
       {{"-89.2", "-85.0", "-80.1"}, {"-88.0", "-86.4", "-83.3"}, {"-75.5", "-77.0", "-79.9"},
        {"-81.0", "-83.0", "-84.0"}, {"-89.0", "-88.0", "-87.0"}, {"-70.0", "-72.0", "-73.0"}},
       {}},
      {"night zeros and -1 deg C in tenths", Q::airTemperature,
       {{"0", "-10", "-10"}, {"-10", "0", "-99"}, {"0", "0", "-1"},
        {"-10", "-10", "0"}, {"0", "-1", "-10"}, {"-1", "0", "0"}},
       {}, 9999.0, 0.1},
      // Negative values that vary as measurements do are a series.
      {"a series below 0", Q::airPressure,
       {{"-9.5", "931.4", "908.0"}, {"-9.1", "928.8", "905.4"}, {"-8.2", "933.1", "909.6"},
        {"-7.7", "931.0", "907.0"}, {"-7.0", "926.0", "903.0"}, {"-6.4", "927.0", "904.0"}},
       {"st.txt, station 1 (A): 6 of the 6 values", "from -9.5 to -6.4",
        "the series fits none of the units"}},
      {"calm days", Q::windSpeed,
       {{"0.0", "0.0", "1.2"}, {"0.0", "0.3", "2.0"}, {"0.0", "0.0", "0.0"},
        {"0.0", "0.0", "0.0"}, {"0.0", "0.1", "0.4"}, {"0.0", "0.0", "0.0"}},
       {}},
      {"foggy humidity a little above 1", Q::relativeHumidity,
       {{"1.03", "1.01", "0.98"}, {"1.04", "1.02", "0.99"}, {"1.02", "1.0", "0.97"},
        {"1.03", "1.01", "1.0"}, {"1.01", "0.99", "0.95"}, {"1.04", "1.03", "1.0"}},
       {}},
      // The file writes 9999 where B has no value; its section says that
      // values beyond 999 are missing.
      {"the file's marker beyond the missing-value bound", Q::vapourPressure,
       {{"6.4", "9999", "5.0"}, {"4.1", "9999", "3.4"}, {"3.5", "9999", "2.9"},
        {"3.6", "9999", "3.0"}, {"5.0", "9999", "4.1"}, {"6.1", "9999", "5.2"}},
       {}, 999.0},
      {"Pa scaled to hPa by the section", Q::vapourPressure,
       {{"640", "490", "500"}, {"410", "370", "340"}, {"350", "320", "290"},
        {"360", "330", "300"}, {"500", "410", "400"}, {"610", "520", "510"}},
       {}, 9999.0, 0.01},
      // Method 6 reads gradients and residuals, no values of the quantity.
      {"the gradients of method 6", Q::airTemperature,
       {{"271.2", "270.2", "269.3"}, {"270.4", "269.2", "268.3"}, {"268.9", "267.2", "266.3"},
        {"272.0", "271.0", "270.0"}, {"274.6", "273.6", "272.6"}, {"276.1", "275.1", "274.1"}},
       {}, 9999.0, 1.0, 6},
  };
  for (const UnitCase& c : cases) {
    SCOPED_TRACE(c.what);
    halvo_test::TempDir dir;
    halvo_test::writeTextFile(dir.file("st.txt"), stationFileOfDays(c.days, c.altitudes));
    Diagnostics diagnostics;
    MeteoInput input(diagnostics.get(), "test", c.method, c.nodataValue, date(2000, 1, 1, 24),
                     date(2000, 1, 6, 24), outsideRun);
    std::vector<StationFileName> files{{dir.file("st.txt"), 0}};
    if (c.method == 6) files.push_back(files.front());
    input.setUp(files, {});
    const int code = thrownCode(
        [&] { input.takeStationValuesAs(ruleFor(c.quantity, c.scalingFactor)); });
    if (c.fatal.empty()) {
      EXPECT_EQ(code, -1) << diagnostics.text();
      continue;
    }
    EXPECT_EQ(code, kMeteoValueOutOfBounds);
    for (const char* fragment : c.fatal) {
      EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, fragment)) << fragment << "\n"
                                                               << diagnostics.text();
    }
  }
}

// Every value taken, the start record's too: beyond what the quantity can
// be is missing (said once a station at the end, with the first value),
// a fraction a little above 1 is 1 (counted with the largest); whether
// the valid values agree is decided after.
TEST(StationValues, ValuesBeyondTheQuantityAreMissingAndAFractionsLittleOvershootIsOne) {
  RunFiles outsideRun;
  halvo_test::TempDir dir;
  halvo_test::writeTextFile(dir.file("st.txt"), stationFileOfDays({{"-0.2", "0.7", "0.7"},
                                                                   {"1.03", "0.7", "0.6"},
                                                                   {"0.5", "1.08", "-99999"},
                                                                   {"-0.1", "0.8", "0.8"}}));
  Diagnostics diagnostics;
  MeteoInput input(diagnostics.get(), "air_humidity", 1, 9999.0, date(2000, 1, 1, 24),
                   date(2000, 1, 4, 24), outsideRun);
  input.setUp({{dir.file("st.txt"), 0}}, {});
  input.takeStationValuesAs(ruleFor(MeteoQuantity::relativeHumidity));
  const StationTable& table = input.stationTables.front();
  const double missing = missingStationValue(9999.0);
  const std::vector<std::vector<double>> expected = {{missing, 0.7, 0.7},
                                                     {1.0, 0.7, 0.6},
                                                     {0.5, 1.0, missing},
                                                     {missing, 0.8, 0.8}};
  for (std::size_t day = 0; day < expected.size(); ++day) {
    SCOPED_TRACE(day + 1);
    if (day > 0) input.advanceRecord();
    for (int s = 1; s <= 3; ++s) {
      const auto i = static_cast<std::size_t>(s);
      EXPECT_EQ(table.value[i], expected[day][i - 1]) << s;
    }
    if (day == 3) {
      EXPECT_TRUE(table.allEqual);
    }
  }
  EXPECT_TRUE(input.everyFileHasAValue());
  EXPECT_EQ(input.stationClips().values, 2);
  EXPECT_EQ(input.stationClips().steps, 2);
  EXPECT_EQ(input.stationClips().farthest, 1.08);
  EXPECT_EQ(input.farthestClipPlace(), "station 2 (B) of " + dir.file("st.txt"));
  input.reportMissingValues();
  EXPECT_TRUE(diagnostics.hasEntry(
      kLevelWarning, "st.txt: 2 values of station 1 (A) lie beyond what the relative air "
                     "humidity as a fraction can be (accepted are values from 0 to 1) and are "
                     "taken as missing for air_humidity, the first -0.2 on 1.1.2000 24 h"))
      << diagnostics.text();
  EXPECT_TRUE(diagnostics.hasEntry(kLevelWarning,
                                   "st.txt: 1 values of station 3 (C) are missing (beyond plus "
                                   "or minus 9999 or not a finite number)"))
      << diagnostics.text();
}

// A record without any valid value is said by the interpolator; the
// input tells it which records those are.
TEST(StationValues, ARecordWithoutAnyValidValueIsOneWithoutStations) {
  RunFiles outsideRun;
  halvo_test::TempDir dir;
  halvo_test::writeTextFile(dir.file("st.txt"), stationFileOfDays({{"0.0", "1.2", "-1"},
                                                                   {"-9999", "-1", "-9999"}}));
  MeteoInput input(nullptr, "precipitation", 1, 9999.0, date(2000, 1, 1, 24),
                   date(2000, 1, 2, 24), outsideRun);
  input.setUp({{dir.file("st.txt"), 0}}, {});
  input.takeStationValuesAs(ruleFor(MeteoQuantity::precipitation));
  EXPECT_TRUE(input.everyFileHasAValue());
  input.advanceRecord();
  EXPECT_FALSE(input.everyFileHasAValue());
}

// The steps of the example basin's data on the sun's path: 48.5 degrees
// north, its clock an hour ahead of the data, steps of `minutes`.
DataSteps stepsOfMinutes(double minutes) {
  DataSteps steps;
  steps.sun.latitude = 48.5;
  steps.sun.longitude = 9.5;
  steps.sun.referenceMeridian = 15.0;
  steps.localTimeShift = 1.0;
  steps.stepMinutes = minutes;
  return steps;
}

// Whether the station values of `file` taken as `rule` stop the run; the
// fragments of its FATAL entry when they do (empty: they run, and every
// value of every record is taken as the file gives it).
struct SeriesRun {
  int code = -1;
  std::string diagnostics;
  bool everyValueTaken = true;
};

SeriesRun takeSeries(const std::string& file, const StationValueRule& rule, const ModelDate& start,
                     const ModelDate& end, int records) {
  SeriesRun result;
  Diagnostics diagnostics;
  RunFiles outsideRun;
  MeteoInput input(diagnostics.get(), "test", 1, 9999.0, start, end, outsideRun);
  input.setUp({{file, 0}}, {});
  result.code = thrownCode([&] { input.takeStationValuesAs(rule); });
  result.diagnostics = diagnostics.text();
  if (result.code != -1) return result;
  RunRecords run;
  input.openRunRecords(run, input.stationTables.front());
  for (int r = 0; r < records && input.nextRunRecord(run, input.stationTables.front()); ++r) {
    if (r > 0) input.advanceRecord();
    for (int s = 1; s <= input.stationTables.front().count; ++s) {
      const auto i = static_cast<std::size_t>(s);
      result.everyValueTaken =
          result.everyValueTaken && input.stationTables.front().value[i] == run.values[i];
    }
  }
  return result;
}

// Hourly global radiation on a clear summer day: the hours after sunrise
// and before sunset, the hour before the sun rises where a sensor reads a
// little light, a clock set to the step's start; the same day in kJ/m2.
TEST(StationValues, HourlyRadiationIsJudgedByTheSunOverEachStep) {
  const DataSteps steps = stepsOfMinutes(60.0);
  StationValueRule rule = ruleFor(MeteoQuantity::globalRadiation);
  rule.steps = steps;
  struct Case {
    const char* what;
    double factor;  // on the clear sky's hourly values
    int clockShift;  // [h] of the stamps
    bool stops;
  };
  const Case cases[] = {{"a clear day", 1.0, 0, false},
                        {"stamps at the step's start", 1.0, -1, false},
                        {"a clear day in kJ/m2", 3.6, 0, true},
                        {"a dull day in kJ/m2", 3.6 * 0.5, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text =
        "hourly global radiation\nYY MM DD HH 400 700 1000\nYY MM DD HH 1000 2000 3000\n"
        "YY MM DD HH 5000 6000 7000\nYY MM DD HH A B C\n";
    for (int hour = 1; hour <= 24; ++hour) {
      const double end = hour + c.clockShift + steps.localTimeShift;
      const double sky = 0.75 * steps.sun.topOfAtmosphereRadiation(21, 6, end - 1.0, end, 48.5);
      const double next = steps.sun.topOfAtmosphereRadiation(21, 6, end, end + 1.0, 48.5);
      // Dawn: a little light an hour before the sun's centre rises.
      const double value = sky > 0.0 ? c.factor * sky : next > 0.0 ? 4.0 : 0.0;
      text += "2000 6 21 " + std::to_string(hour);
      for (double share : {1.0, 0.9, 0.8}) text += " " + std::to_string(share * value);
      text += "\n";
    }
    halvo_test::TempDir dir;
    halvo_test::writeTextFile(dir.file("rad.txt"), text);
    const SeriesRun run = takeSeries(dir.file("rad.txt"), rule, date(2000, 6, 21, 1),
                                     date(2000, 6, 21, 24), 24);
    if (!c.stops) {
      EXPECT_EQ(run.code, -1) << run.diagnostics;
      EXPECT_TRUE(run.everyValueTaken) << run.diagnostics;
      continue;
    }
    EXPECT_EQ(run.code, kMeteoValueOutOfBounds);
    EXPECT_NE(run.diagnostics.find("rad.txt, station 1 (A): "), std::string::npos)
        << run.diagnostics;
    EXPECT_NE(run.diagnostics.find("the series looks like kJ/m2"), std::string::npos)
        << run.diagnostics;
  }
}

// Whether a FATAL entry names `unit` as what explains a series, alone or
// first of several causes.
bool namesUnitFirst(const std::string& diagnostics, const std::string& unit) {
  return diagnostics.find("the series looks like " + unit + "; give it") != std::string::npos ||
         diagnostics.find(" causes: it looks like " + unit + ": give it") != std::string::npos;
}

// Relative sunshine given in hours of sunshine fits the hours of daylight
// of its days; given in percent it passes them on the sunny days.
TEST(StationValues, SunshineInHoursIsToldFromPercentByTheHoursOfDaylight) {
  StationValueRule rule = ruleFor(MeteoQuantity::relativeSunshine);
  rule.steps = stepsOfMinutes(1440.0);
  struct Case {
    const char* what;
    int month;
    std::vector<std::vector<std::string>> days;
    const char* unit;  // null: runs
  };
  const Case cases[] = {
      {"hours in January", 1,
       {{"5.2", "8.0", "3.4"}, {"0", "7.1", "0.5"}, {"2.2", "6.0", "8.1"}}, "hours"},
      {"hours in June", 6,
       {{"15.2", "14.0", "3.4"}, {"0", "11.1", "0.5"}, {"12.2", "6.0", "8.1"}}, "hours"},
      {"percent in June", 6,
       {{"95", "88", "40"}, {"0", "71", "5"}, {"12", "60", "81"}}, "percent"},
      {"fractions", 6,
       {{"0.95", "0.88", "0.40"}, {"0", "0.71", "0.05"}, {"0.12", "0.6", "1.02"}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text =
        "sunshine\nYY MM DD HH 400 700 1000\nYY MM DD HH 1000 2000 3000\n"
        "YY MM DD HH 5000 6000 7000\nYY MM DD HH A B C\n";
    for (std::size_t d = 0; d < c.days.size(); ++d) {
      text += "2000 " + std::to_string(c.month) + " " + std::to_string(d + 10) + " 24";
      for (const auto& v : c.days[d]) text += " " + v;
      text += "\n";
    }
    halvo_test::TempDir dir;
    halvo_test::writeTextFile(dir.file("ssd.txt"), text);
    const SeriesRun run = takeSeries(dir.file("ssd.txt"), rule, date(2000, c.month, 10, 24),
                                     date(2000, c.month, 12, 24), 3);
    if (c.unit == nullptr) {
      EXPECT_EQ(run.code, -1) << run.diagnostics;
      continue;
    }
    EXPECT_EQ(run.code, kMeteoValueOutOfBounds);
    EXPECT_TRUE(namesUnitFirst(run.diagnostics, c.unit)) << run.diagnostics;
  }
}

// Daily global radiation judged against what reaches the top of the
// atmosphere, above and below: a basin south of the equator whose latitude
// lost its sign is told so, as is a sum in MJ/m2 or kWh/m2 or the day's mean
// in W/m2 over a run longer than a dark spell, and over a short run of a
// high sun, where no dark spell keeps every day at every station below 4 %;
// the other hemisphere is offered only where its sun shines. The real dull
// days of either hemisphere run, and so do three winter days at 2.9 %, which
// a dark spell can give as a day's mean in W/m2 does (said); a polar summer
// runs, and kWh/m2 with the scaling factor 1000.
TEST(StationValues, DailyRadiationIsJudgedBetweenADarkSkyAndTheSunOfItsHemisphere) {
  struct Case {
    const char* what;
    double latitude;  // of [coordinates]
    double share;     // of what reaches the top of the atmosphere at `valuesLatitude`
    std::vector<const char*> fatal;  // empty: runs
    int days = 3;                    // of the run, from the 1st of `month`
    const char* warning = nullptr;   // of a run that goes on
    std::vector<const char*> absent = {};  // from the diagnostics
    int month = 1;
    double valuesLatitude = -33.9;  // where the values' sun shines
    double scalingFactor = 1.0;
  };
  const Case cases[] = {
      {"a clear southern summer", -33.9, 0.7, {}},
      {"a cloudy southern week", -33.9, 0.1, {}},
      {"its latitude without its sign", 33.9, 0.7,
       {"rad.txt, station 1 (A): 3 of the 3 values",
        "the series fits each of 2 causes: it fits the sun at 33.9 degrees south, not at the "
        "latitude 33.9 (33.9 degrees north) of [coordinates]: a latitude south of the equator is "
        "given negative, one north of it positive; check its sign; or it looks like kJ/m2"}},
      {"the mean of the day in W/m2", -33.9, 0.7 / 24.0,
       {"rad.txt, station 1 (A): 15 of the 15 values",
        "causes: it looks like W/m2 (the mean of the step): give it in Wh/m2 per step"},
       15},
      // A southern summer's sun: no dark spell gives three days at 2.9 %
      // at every station.
      {"three days of a southern summer at 2.9 %", -33.9, 0.7 / 24.0,
       {"rad.txt, station 1 (A): 3 of the 3 values",
        "it looks like W/m2 (the mean of the step): give it in Wh/m2 per step"}},
      {"three winter days at 2.9 %", 48.5, 0.7 / 24.0, {}, 3,
       "rad.txt: stations 1 (A), 2 (B) and 3 (C) of the run from 1.1.2000 24 h to 3.1.2000 24 h "
       "give on most days less than 4 % of what reaches the top of the atmosphere there and "
       "then, which most days of a longer run let through (station 1: 3 of the 3 values",
       {}, 1, 48.5},
      {"the day's mean in W/m2 over four July days", 48.5, 0.7 / 24.0,
       {"rad.txt, station 1 (A): 4 of the 4 values",
        "it looks like W/m2 (the mean of the step): give it in Wh/m2 per step"},
       4, nullptr, {"give on most days"}, 7, 48.5},
      {"the day's mean in W/m2 over a polar June week", 70.0, 0.6 / 24.0,
       {"rad.txt, station 1 (A): 7 of the 7 values",
        "the series looks like W/m2 (the mean of the step); give it in Wh/m2 per step"},
       7, nullptr, {"give on most days", "degrees south"}, 6, 70.0},
      {"kWh/m2 in a polar summer", 70.0, 0.6 / 1000.0,
       {"rad.txt, station 1 (A): 3 of the 3 values", "it looks like kWh/m2: give it"}, 3,
       nullptr, {"70 degrees south"}, 6, 70.0},
      {"a polar summer in Wh/m2", 70.0, 0.6, {}, 7, nullptr, {}, 6, 70.0},
      {"kWh/m2 with the scaling factor 1000", 70.0, 0.6 / 1000.0, {}, 7, nullptr, {}, 6, 70.0,
       1000.0},
      {"MJ/m2", -33.9, 0.7 * 0.0036,
       {"rad.txt, station 1 (A): 3 of the 3 values", "causes: it looks like MJ/m2: give it"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StationValueRule rule = ruleFor(MeteoQuantity::globalRadiation, c.scalingFactor);
    rule.steps = stepsOfMinutes(1440.0);
    rule.steps.sun.latitude = c.latitude;
    std::vector<std::vector<std::string>> days;
    for (int day = 1; day <= c.days; ++day) {
      const double top =
          rule.steps.sun.topOfAtmosphereRadiation(day, c.month, 1.0, 25.0, c.valuesLatitude);
      days.push_back({std::to_string(c.share * top), std::to_string(0.9 * c.share * top),
                      std::to_string(0.8 * c.share * top)});
    }
    halvo_test::TempDir dir;
    halvo_test::writeTextFile(dir.file("rad.txt"),
                              stationFileOfDays(days, "500 900 1400", c.month));
    const SeriesRun run = takeSeries(dir.file("rad.txt"), rule, date(2000, c.month, 1, 24),
                                     date(2000, c.month, c.days, 24), c.days);
    for (const char* fragment : c.absent) {
      EXPECT_EQ(run.diagnostics.find(fragment), std::string::npos) << fragment << "\n"
                                                                   << run.diagnostics;
    }
    if (c.fatal.empty()) {
      EXPECT_EQ(run.code, -1) << run.diagnostics;
      EXPECT_TRUE(run.everyValueTaken) << run.diagnostics;
      EXPECT_EQ(run.diagnostics.find("give on most days less than") == std::string::npos,
                c.warning == nullptr)
          << run.diagnostics;
      if (c.warning != nullptr) {
        EXPECT_NE(run.diagnostics.find(c.warning), std::string::npos) << run.diagnostics;
      }
      continue;
    }
    EXPECT_EQ(run.code, kMeteoValueOutOfBounds);
    for (const char* fragment : c.fatal) {
      EXPECT_NE(run.diagnostics.find(fragment), std::string::npos) << fragment << "\n"
                                                                   << run.diagnostics;
    }
  }
}


// The air temperature, humidity and vapour pressure of 1 to 3 January 2000
// at the stations of the files t.txt, rh.txt and e.txt of `dir`.
struct AirAndVapourStations {
  // The stations' files t.txt, rh.txt and e.txt of `dir`, days 1 to `days`.
  explicit AirAndVapourStations(const halvo_test::TempDir& dir, int days = 3)
      : temperature(diagnostics.get(), "temperature", 1, 999.0, date(2000, 1, 1, 24),
                    date(2000, 1, days, 24), outsideRun),
        humidity(diagnostics.get(), "air_humidity", 1, 9999.0, date(2000, 1, 1, 24),
                 date(2000, 1, days, 24), outsideRun),
        vapour(diagnostics.get(), "vapor_pressure", 1, 9999.0, date(2000, 1, 1, 24),
               date(2000, 1, days, 24), outsideRun) {
    temperature.setUp({{dir.file("t.txt"), 0}}, {});
    humidity.setUp({{dir.file("rh.txt"), 0}}, {});
    vapour.setUp({{dir.file("e.txt"), 0}}, {});
  }
  Diagnostics diagnostics;
  RunFiles outsideRun;
  MeteoInput temperature, humidity, vapour;
};

// The vapour pressure beside the air temperature and humidity of the same
// stations: a winter series in Pa lies far above saturation, one in kPa far
// below what the humidity gives; dry winter air runs; a value above
// saturation on one step is missing; where no station of the other inputs
// stands at the vapour station's place, or their values are no temperature
// or humidity, the vapour pressure keeps its own range alone.
TEST(StationValues, VapourPressureIsJudgedBesideTheAirOfTheSameStations) {
  // Three winter days at -24 to -34 deg C, humidity 0.8.
  const std::vector<std::vector<std::string>> temperatures = {
      {"-24", "-26", "-28"}, {"-28", "-30", "-32"}, {"-30", "-32", "-34"}};
  const std::vector<std::vector<std::string>> humidities = {
      {"0.8", "0.8", "0.8"}, {"0.8", "0.8", "0.8"}, {"0.8", "0.8", "0.8"}};
  const auto vapourOf = [&](double factor) {
    std::vector<std::vector<std::string>> days;
    for (const auto& day : temperatures) {
      days.emplace_back();
      for (const auto& t : day) {
        days.back().push_back(
            std::to_string(factor * 0.8 * saturationVapourPressureOverWater(std::stod(t))));
      }
    }
    return days;
  };
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> vapour;
    const char* fatal;  // null: runs
    std::string vapourAltitudes = "500 900 1400";
    std::vector<std::vector<std::string>> humidity = {};
  };
  const Case cases[] = {
      {"Pa in a cold winter", vapourOf(100.0), "the series looks like Pa; give it in hPa"},
      {"kPa beside the humidity", vapourOf(0.1), "the series looks like kPa; give it in hPa"},
      {"hPa", vapourOf(1.0), nullptr},
      {"very dry air", vapourOf(0.4), nullptr},
      {"Pa where no thermometer stands", vapourOf(100.0), nullptr, "200 600 1100"},
      {"kPa beside humidity in percent", vapourOf(0.1), nullptr, "500 900 1400",
       {{"80", "80", "80"}, {"80", "80", "80"}, {"80", "80", "80"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    halvo_test::TempDir dir;
    halvo_test::writeTextFile(dir.file("t.txt"), stationFileOfDays(temperatures));
    halvo_test::writeTextFile(dir.file("rh.txt"),
                              stationFileOfDays(c.humidity.empty() ? humidities : c.humidity));
    halvo_test::writeTextFile(dir.file("e.txt"), stationFileOfDays(c.vapour, c.vapourAltitudes));
    AirAndVapourStations stations(dir);
    Diagnostics& diagnostics = stations.diagnostics;
    MeteoInput& temperature = stations.temperature;
    MeteoInput& humidity = stations.humidity;
    MeteoInput& vapour = stations.vapour;
    StationValueRule rule = ruleFor(MeteoQuantity::vapourPressure);
    rule.temperature = {&temperature, 1.0, "[temperature]: control file t.ctl"};
    rule.humidity = {&humidity, 1.0, "[air_humidity]: control file t.ctl"};
    const int code = thrownCode([&] { vapour.takeStationValuesAs(rule); });
    if (c.fatal == nullptr) {
      EXPECT_EQ(code, -1) << diagnostics.text();
      continue;
    }
    EXPECT_EQ(code, kMeteoValueOutOfBounds);
    EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, "e.txt, station 1 (A): 3 of the 3 values"))
        << diagnostics.text();
    EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, c.fatal)) << diagnostics.text();
  }

  // One value above saturation at its step's temperature is missing, with
  // its warning; the station's others stay.
  halvo_test::TempDir dir;
  std::vector<std::vector<std::string>> vapour = vapourOf(1.0);
  vapour[1][1] = "4.1";  // at -30 deg C
  halvo_test::writeTextFile(dir.file("t.txt"), stationFileOfDays(temperatures));
  halvo_test::writeTextFile(dir.file("e.txt"), stationFileOfDays(vapour));
  Diagnostics diagnostics;
  const ModelDate start = date(2000, 1, 1, 24);
  const ModelDate end = date(2000, 1, 3, 24);
  RunFiles outsideRun;
  MeteoInput temperature(diagnostics.get(), "temperature", 1, 999.0, start, end, outsideRun);
  MeteoInput input(diagnostics.get(), "vapor_pressure", 1, 9999.0, start, end, outsideRun);
  temperature.setUp({{dir.file("t.txt"), 0}}, {});
  input.setUp({{dir.file("e.txt"), 0}}, {});
  StationValueRule rule = ruleFor(MeteoQuantity::vapourPressure);
  rule.temperature = {&temperature, 1.0, "[temperature]: control file t.ctl"};
  input.takeStationValuesAs(rule);
  const StationTable& table = input.stationTables.front();
  for (int day = 1; day <= 3; ++day) {
    if (day > 1) {
      temperature.advanceRecord();
      input.advanceRecord();
    }
    input.screenBesideOtherInputs();
    EXPECT_EQ(table.value[2] < -9999.0, day == 2) << day;
    EXPECT_GE(table.value[1], 0.0) << day;
  }
  input.reportMissingValues();
  EXPECT_TRUE(diagnostics.hasEntry(
      kLevelWarning, "e.txt: 1 values of station 2 (B) lie beyond what the vapour pressure can "
                     "be beside the air temperature of the same station (accepted are values "
                     "from 0 to "))
      << diagnostics.text();
  EXPECT_TRUE(diagnostics.hasEntry(kLevelWarning, "the first 4.1 on 2.1.2000 24 h"))
      << diagnostics.text();
}

// Tropical air at 31 to 32 deg C and a humidity of 0.8 gives 36 to 39 hPa;
// dew points of 27 to 28 deg C in the vapour file lie within what the
// quantity can be, but a quarter below what the humidity gives on every day,
// and read as dew points on it: named, with the humidity's and the
// temperature's files. The valid side runs: the series in hPa, one a
// hygrometer reading a sixth too high lies beside, a wet hygrometer at 1.0
// beside a dry day's vapour (which no unit reads near it), two such days.
TEST(StationValues, AVapourSeriesFarFromTheHumidityBesideItIsNamedDewPointsFirst) {
  const std::vector<std::vector<std::string>> temperatures = {{"31.0", "31.5", "32.0"},
                                                              {"31.5", "32.0", "31.0"},
                                                              {"32.0", "31.0", "31.5"},
                                                              {"31.0", "32.0", "31.5"}};
  // The dew point [deg C] of a vapour pressure [hPa] (Magnus).
  const auto dewPoint = [](double e) {
    const double x = std::log(e / 6.1078);
    return 237.3 * x / (17.269 - x);
  };
  // Each day's vapour at every station from its temperature and `share` of
  // saturation, written as `written` makes it.
  const auto vapourOf = [&](double share, const std::function<double(double)>& written) {
    std::vector<std::vector<std::string>> days;
    for (const auto& day : temperatures) {
      days.emplace_back();
      for (const auto& t : day) {
        const double e = share * saturationVapourPressureOverWater(std::stod(t));
        std::ostringstream text;
        text << std::fixed << std::setprecision(1) << written(e);
        days.back().push_back(text.str());
      }
    }
    return days;
  };
  const auto hPa = [](double e) { return e; };
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> vapour;
    std::string humidity;  // of every station and day
    std::vector<const char*> fatal;  // empty: runs
    int days = 4;
  };
  const Case cases[] = {
      {"dew points in deg C in tropical air", vapourOf(0.8, dewPoint), "0.8",
       {"e.txt, station 1 (A): 4 of the 4 values of the run from 1.1.2000 24 h to 4.1.2000 24 h "
        "beside the air temperature and humidity of the same station lie more than 25 % from "
        "the vapour pressure these give (accepted are values from 28.75 to 44.92 hPa on "
        "1.1.2000 24 h, where 31 deg C and a humidity of 0.8 give 35.94 hPa; the value there "
        "is 27.1), from 27.1 to 28.1: the series looks like dew points "
        "in deg C, which read so lie within 25 % of it on nearly all of them; give it as the "
        "vapour pressure in hPa (6.1 hPa at a dew point of 0 deg C) ([test]",
        "; unless the air temperature of ", "t.txt, station 1 (A) or the humidity of ",
        "rh.txt, station 1 (A) is in another unit or wrong"}},
      {"the same in hPa", vapourOf(0.8, hPa), "0.8", {}},
      {"a hygrometer a sixth too high", vapourOf(0.8 / 1.16, hPa), "0.8", {}},
      {"a wet hygrometer on dry days", vapourOf(0.6, hPa), "1.0", {}},
      {"two days of dew points", vapourOf(0.8, dewPoint), "0.8", {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    halvo_test::TempDir dir;
    const std::vector<std::vector<std::string>> humidities(
        temperatures.size(), std::vector<std::string>(3, c.humidity));
    halvo_test::writeTextFile(dir.file("t.txt"), stationFileOfDays(temperatures));
    halvo_test::writeTextFile(dir.file("rh.txt"), stationFileOfDays(humidities));
    halvo_test::writeTextFile(dir.file("e.txt"), stationFileOfDays(c.vapour));
    AirAndVapourStations stations(dir, c.days);
    StationValueRule rule = ruleFor(MeteoQuantity::vapourPressure);
    rule.temperature = {&stations.temperature, 1.0, "[temperature]: control file t.ctl"};
    rule.humidity = {&stations.humidity, 1.0, "[air_humidity]: control file t.ctl"};
    const int code = thrownCode([&] { stations.vapour.takeStationValuesAs(rule); });
    const std::string text = stations.diagnostics.text();
    EXPECT_EQ(code, c.fatal.empty() ? -1 : kMeteoValueOutOfBounds) << text;
    for (const char* fragment : c.fatal) {
      EXPECT_TRUE(stations.diagnostics.hasEntry(kLevelFatal, fragment)) << fragment << "\n"
                                                                         << text;
    }
  }
}

// Mild days on which a vapour pressure in hPa reads as well as a dew point
// in deg C tell the two apart by none of their values; a glitch among them
// that only the dew point's reading explains is one value, missing with its
// WARNING, not a series in another unit. Three such values stop the run.
TEST(StationValues, OneGlitchAmongValuesThatFitEitherReadingIsNoUnit) {
  const std::vector<std::string> mild = {"10", "10", "10"};
  const std::vector<std::vector<std::string>> temperatures(6, mild);
  std::vector<std::vector<std::string>> humidities(6, {"0.8", "0.8", "0.8"});
  std::vector<std::vector<std::string>> vapour = {{"7.5", "8.0", "8.5"}, {"7.0", "7.5", "8.0"},
                                                  {"8.5", "9.0", "8.0"}, {"7.5", "8.5", "9.0"},
                                                  {"8.0", "7.0", "7.5"}, {"9.0", "8.5", "8.0"}};
  struct Case {
    const char* what;
    int glitches;  // days 1.. of station 1 at 4.0 hPa beside a humidity of 1
    bool stops;
  };
  const Case cases[] = {{"one glitch", 1, false}, {"two glitches", 2, false},
                        {"three values", 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int day = 0; day < c.glitches; ++day) {
      vapour[static_cast<std::size_t>(day)][0] = "4.0";
      humidities[static_cast<std::size_t>(day)][0] = "1.0";
    }
    halvo_test::TempDir dir;
    halvo_test::writeTextFile(dir.file("t.txt"), stationFileOfDays(temperatures));
    halvo_test::writeTextFile(dir.file("rh.txt"), stationFileOfDays(humidities));
    halvo_test::writeTextFile(dir.file("e.txt"), stationFileOfDays(vapour));
    AirAndVapourStations stations(dir, 6);
    StationValueRule rule = ruleFor(MeteoQuantity::vapourPressure);
    rule.temperature = {&stations.temperature, 1.0, "[temperature]: control file t.ctl"};
    rule.humidity = {&stations.humidity, 1.0, "[air_humidity]: control file t.ctl"};
    const int code = thrownCode([&] { stations.vapour.takeStationValuesAs(rule); });
    EXPECT_EQ(code, c.stops ? kMeteoValueOutOfBounds : -1) << stations.diagnostics.text();
    if (c.stops) {
      EXPECT_TRUE(stations.diagnostics.hasEntry(kLevelFatal, "looks like dew points in deg C"))
          << stations.diagnostics.text();
    }
  }
}

// A failed reading of the air temperature written as a logger's marker
// (-99, -99.9, or -999 in a file of tenths of a degree) on two of three
// days is missing, said once for the temperature's file, station and first
// day; the vapour pressure beside it is judged without it and kept. The
// same numbers that are air (-9.9 deg C as -99 in tenths, -1 and 0 deg C,
// Antarctic air) are taken, and the vapour pressure judged beside them.
TEST(StationValues, AnAirTemperaturesMarkerIsMissingAndTheVapourBesideItIsKept) {
  struct Case {
    const char* what;
    const char* written;  // station A's value on days 2 and 3
    double factor;        // the temperature section's scaling factor
    double air;           // [deg C] what it is; NaN: a marker
    // [deg C] of stations B and C: a cold place is cold at its neighbours
    // too (a value far beyond what they read is missing beside them).
    double neighbourB = -3.0;
    double neighbourC = -5.0;
  };
  const double marker = std::nan("");
  const Case cases[] = {
      {"-999 in tenths", "-999", 0.1, marker},
      {"-99.9", "-99.9", 1.0, marker},
      {"-99", "-99", 1.0, marker},
      {"-99 in tenths", "-99", 0.1, -9.9},
      {"-1 deg C", "-1", 1.0, -1.0},
      {"-1 deg C in tenths", "-10", 0.1, -1.0},
      {"0 deg C", "0", 1.0, 0.0},
      {"Antarctic air", "-89", 1.0, -89.0, -86.0, -88.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Stations B and C at -3 and -5 deg C (or as cold as Antarctic air); A
    // 1 K above B on day 1.
    const auto written = [&](double t) { return roundedText(t / c.factor); };
    std::vector<std::vector<std::string>> temperatures;
    std::vector<std::vector<std::string>> vapour;
    for (int day = 1; day <= 3; ++day) {
      const double first = c.neighbourB + 1.0;  // A on day 1
      const double a = day == 1 || std::isnan(c.air) ? first : c.air;
      temperatures.push_back(
          {day == 1 ? written(a) : c.written, written(c.neighbourB), written(c.neighbourC)});
      vapour.emplace_back();
      for (double t : {a, c.neighbourB, c.neighbourC}) {
        vapour.back().push_back(numberText(0.8 * saturationVapourPressureOverWater(t)));
      }
    }
    halvo_test::TempDir dir;
    halvo_test::writeTextFile(dir.file("t.txt"), stationFileOfDays(temperatures));
    halvo_test::writeTextFile(dir.file("rh.txt"), stationFileOfDays({{"0.8", "0.8", "0.8"},
                                                                     {"0.8", "0.8", "0.8"},
                                                                     {"0.8", "0.8", "0.8"}}));
    halvo_test::writeTextFile(dir.file("e.txt"), stationFileOfDays(vapour));
    AirAndVapourStations stations(dir);
    Diagnostics& diagnostics = stations.diagnostics;
    StationValueRule rule = ruleFor(MeteoQuantity::vapourPressure);
    rule.temperature = {&stations.temperature, c.factor, "[temperature]: control file t.ctl"};
    rule.humidity = {&stations.humidity, 1.0, "[air_humidity]: control file t.ctl"};
    const int code = thrownCode([&] {
      stations.temperature.takeStationValuesAs(ruleFor(MeteoQuantity::airTemperature, c.factor));
      stations.humidity.takeStationValuesAs(ruleFor(MeteoQuantity::relativeHumidity));
      stations.vapour.takeStationValuesAs(rule);
    });
    ASSERT_EQ(code, -1) << diagnostics.text();
    const StationTable& air = stations.temperature.stationTables.front();
    const StationTable& table = stations.vapour.stationTables.front();
    for (int day = 1; day <= 3; ++day) {
      if (day > 1) {
        for (MeteoInput* input : {&stations.temperature, &stations.humidity, &stations.vapour}) {
          input->advanceRecord();
        }
      }
      stations.vapour.screenBesideOtherInputs();
      EXPECT_EQ(air.value[1] < -999.0, day > 1 && std::isnan(c.air)) << day;
      if (day > 1 && !std::isnan(c.air)) {
        EXPECT_NEAR(air.value[1] * c.factor, c.air, 1e-9) << day;
      }
      for (int s = 1; s <= 3; ++s) {
        EXPECT_EQ(table.value[static_cast<std::size_t>(s)], std::stod(vapour[day - 1][s - 1]))
            << day << " " << s;
      }
    }
    for (MeteoInput* input : {&stations.temperature, &stations.humidity, &stations.vapour}) {
      input->reportMissingValues();
    }
    EXPECT_FALSE(diagnostics.hasEntry(kLevelWarning, "e.txt")) << diagnostics.text();
    if (!std::isnan(c.air)) {
      EXPECT_FALSE(diagnostics.hasEntry(kLevelWarning, "lie beyond")) << diagnostics.text();
      continue;
    }
    EXPECT_TRUE(diagnostics.hasEntry(
        kLevelWarning, "t.txt: 2 values of station 1 (A) lie beyond what the air temperature "
                       "can be (accepted are values from "))
        << diagnostics.text();
    EXPECT_TRUE(diagnostics.hasEntry(kLevelWarning, std::string(" and are taken as missing for "
                                                                "temperature, the first ") +
                                                        c.written + " on 2.1.2000 24 h"))
        << diagnostics.text();
  }
}

// The vapour pressure below what the air beside it holds: a series of 0 to
// 0.1 hPa beside air of -3 to +5 deg C, dew points written in the vapour
// file, kPa where no thermometer stands (the air interpolated there) stop;
// where the air temperature is in deg F (and the humidity agrees) the
// temperature's file is named first, else second. Dry air runs, also where
// the interpolated air is 8 K too warm.
TEST(StationValues, AVapourPressureBelowWhatItsAirHoldsStopsNamingBothFiles) {
  const std::vector<std::vector<std::string>> temperatures = {
      {"-3.0", "1.5", "5.0"}, {"2.2", "-1.0", "0.4"}, {"4.8", "3.3", "-2.5"}};
  const auto scaled = [](const std::vector<std::vector<std::string>>& days,
                         const std::function<std::string(double)>& value) {
    std::vector<std::vector<std::string>> result;
    for (const auto& day : days) {
      result.emplace_back();
      for (const auto& t : day) result.back().push_back(value(std::stod(t)));
    }
    return result;
  };
  // The air at a humidity of `humidity`, its vapour pressure times `factor`.
  const auto vapourOf = [&](double factor, double humidity = 0.8) {
    return scaled(temperatures, [=](double t) {
      return std::to_string(factor * humidity * saturationVapourPressureOverWater(t));
    });
  };
  const auto dewPoints = scaled(temperatures, [](double t) {
    const double x = std::log(0.6 * saturationVapourPressureOverWater(t) / 6.1078);
    return std::to_string(237.3 * x / (17.269 - x));
  });
  const auto fahrenheit =
      scaled(temperatures, [](double t) { return std::to_string(1.8 * t + 32.0); });
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> vapour;
    std::vector<const char*> fatal;             // empty: runs
    std::vector<std::vector<std::string>> air;  // the thermometers' values
    bool humidity = true;                       // a hygrometer stands beside
    bool thermometer = true;  // ... and a thermometer (else interpolated: 8 K too warm)
  };
  const Case cases[] = {
      {"0 to 0.1 hPa",
       {{"0.0", "0.1", "0.0"}, {"0.1", "0.0", "0.0"}, {"0.0", "0.05", "0.1"}},
       {"e.txt, station 1 (A): 3 of the 3 values", "from 0 to 0.1",
        "from 3 % of saturation, what the driest air holds",
        "the series fits none of the units it is mistaken for (dew points in K, Pa, kPa, dew "
        "points in deg C); check the unit ([test]",
        "; unless the air temperature of ", "t.txt, station 1 (A), from -3 to 4.8 deg C, is in "
        "another unit than deg C ([temperature]: control file t.ctl)"},
       temperatures, false},
      {"dew points", dewPoints,
       {"e.txt, station 1 (A): 3 of the 3 values",
        "the series looks like dew points in deg C; give it as the vapour pressure in hPa"},
       temperatures},
      {"the air in deg F", vapourOf(1.0),
       {"e.txt, station 1 (A): 3 of the 3 values",
        "t.txt, station 1 (A), from 26.6 to 40.64 deg C, looks like "
        "deg F (in deg C from -3 to 4.8, beside which the vapour pressure fits as it is): give "
        "it in deg C ([temperature]: control file t.ctl); or the vapour pressure is in another "
        "unit: the series looks like kPa"},
       fahrenheit},
      {"kPa where no thermometer stands", vapourOf(0.1),
       {"e.txt, station 1 (A): 3 of the 3 values",
        "beside the air temperature interpolated at its place and the humidity of the same "
        "station, no thermometer standing there",
        "the series fits each of 2 causes: it looks like kPa: give it in hPa; or it looks like "
        "dew points in deg C: give it as the vapour pressure in hPa (6.1 hPa at a dew point of 0 "
        "deg C) ([test]",
        "; or the air temperature interpolated at the station", "place from "},
       temperatures, true, false},
      {"dry winter air", vapourOf(1.0, 0.3), {}, temperatures},
      {"dry air where no thermometer stands", vapourOf(1.0, 0.3), {}, temperatures, true, false},
      {"5 % of saturation where neither stands", vapourOf(1.0, 0.05), {}, temperatures, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    halvo_test::TempDir dir;
    // The thermometers 60 m above the vapour stations where none stands
    // there; the hygrometers beside the vapour stations.
    halvo_test::writeTextFile(dir.file("t.txt"),
                              stationFileOfDays(c.air, c.thermometer ? "500 900 1400"
                                                                     : "560 960 1460"));
    halvo_test::writeTextFile(
        dir.file("rh.txt"),
        stationFileOfDays({{"0.8", "0.8", "0.8"}, {"0.8", "0.8", "0.8"}, {"0.8", "0.8", "0.8"}}));
    halvo_test::writeTextFile(dir.file("e.txt"), stationFileOfDays(c.vapour));
    AirAndVapourStations stations(dir);
    Diagnostics& diagnostics = stations.diagnostics;
    MeteoInput& temperature = stations.temperature;
    MeteoInput& humidity = stations.humidity;
    MeteoInput& vapour = stations.vapour;
    StationValueRule rule = ruleFor(MeteoQuantity::vapourPressure);
    rule.temperature = {&temperature, 1.0, "[temperature]: control file t.ctl"};
    if (c.humidity) rule.humidity = {&humidity, 1.0, "[air_humidity]: control file t.ctl"};
    // The interpolation: each place takes the station of its number, 8 K
    // warmer (a valley's cold pool the stations above do not see).
    int interpolated = 0;
    rule.temperatureAtPlaces = [&](const std::vector<double>& values,
                                   const std::vector<StationPlace>& places,
                                   std::vector<double>& results) {
      results.assign(places.size(), 0.0);
      for (std::size_t k = 0; k < places.size(); ++k) results[k] = values[k + 1] + 8.0;
      ++interpolated;
    };
    const int code = thrownCode([&] { vapour.takeStationValuesAs(rule); });
    EXPECT_EQ(interpolated > 0, !c.thermometer);
    if (c.fatal.empty()) {
      EXPECT_EQ(code, -1) << diagnostics.text();
      continue;
    }
    EXPECT_EQ(code, kMeteoValueOutOfBounds);
    for (const char* fragment : c.fatal) {
      EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, fragment)) << fragment << "\n"
                                                               << diagnostics.text();
    }
  }
}

// The example basin's station file of `input` written to `dir`, each value
// as `value` makes it of its month, day and the example's value.
void writeExampleStations(const halvo_test::TempDir& dir, const std::string& input,
                          const std::function<double(int, int, double)>& value) {
  std::istringstream lines(
      halvo_test::readTextFile((halvo_test::kExampleBasin / (input + ".dat")).string()));
  std::string text;
  int lineNumber = 0;
  for (std::string line; std::getline(lines, line);) {
    if (++lineNumber > 5 && value) {
      std::istringstream words(line);
      int year = 0, month = 0, day = 0, hour = 0;
      words >> year >> month >> day >> hour;
      std::ostringstream record;
      record << year << ' ' << month << ' ' << day << ' ' << hour << std::setprecision(8);
      for (double v = 0.0; words >> v;) record << ' ' << value(month, day, v);
      line = record.str();
    }
    text += line + "\n";
  }
  halvo_test::writeTextFile(dir.file(input + ".dat"), text);
}

// Where several causes explain a station's series they are named as equals,
// the one that explains the whole series first, told as a hydrologist tells
// them: a latitude that lost its sign shifts the season, a unit scales
// every day (a year of kJ/m2 fits the other hemisphere's sun only in its
// winter); a run's clearest days come near a clear sky's share of what
// reaches the top of the atmosphere (kWh/m2, read as MJ/m2, would make
// them dull); the vapour pressure lies near what the humidity beside it
// gives (dew points in K, read as Pa, do not). A dew point of a few degrees
// reads as hPa within a hygrometer's error: a year of dew points in deg C is
// told by its cold days. Days of a dark spell are measurements: a run
// shorter than two spells is not refused for them, but said. The example's
// station files over the run of each case.
TEST(StationValues, CausesThatExplainASeriesAlikeAreNamedAsEqualsTheBestFirst) {
  using Q = MeteoQuantity;
  const DataSteps steps = stepsOfMinutes(1440.0);
  // A day's global radiation at `share` of what reaches the top of the
  // atmosphere [Wh/m2].
  const auto ofTop = [&](int month, int day, double share) {
    return share * steps.sun.topOfAtmosphereRadiation(day, month, 1.0, 25.0, steps.sun.latitude);
  };
  // The dew point [deg C] of a vapour pressure [hPa] (Magnus).
  const auto dewPoint = [](double e) {
    const double x = std::log(e / 6.1078);
    return 237.3 * x / (17.269 - x);
  };
  const auto dewPointInTenths = [&](int, int, double e) {
    return std::round(10.0 * dewPoint(e)) / 10.0;
  };
  const auto darkDays = [&](int month, int day, double v) {
    return month == 1 && day <= 4 ? ofTop(month, day, 0.025 + 0.00125 * (day - 1)) : v;
  };
  struct Case {
    const char* what;
    Q quantity;  // of the example's input changed
    std::function<double(int, int, double)> value;  // of its month, day and value
    ModelDate start, end;
    std::vector<const char*> fatal;   // empty: runs
    std::vector<const char*> absent = {};  // from the diagnostics
    const char* warning = nullptr;    // of a run that goes on
  };
  const Case cases[] = {
      {"kJ/m2 in January", Q::globalRadiation,
       [](int, int, double v) { return 3.6 * v; }, date(2003, 1, 1, 24), date(2003, 1, 3, 24),
       {"global_radiation.dat, station 1 (RadA1): 3 of the 3 values",
        "the series fits each of 2 causes: it looks like kJ/m2: give it in Wh/m2 per step; or "
        "it fits the sun at 48.5 degrees south, not at the latitude 48.5 (48.5 degrees north) "
        "of [coordinates]"}},
      {"a year in kJ/m2", Q::globalRadiation, [](int, int, double v) { return 3.6 * v; },
       date(2003, 1, 1, 24), date(2003, 12, 31, 24),
       {"global_radiation.dat, station 1 (RadA1): ",
        "the series looks like kJ/m2; give it in Wh/m2 per step ([test]"},
       {"fits the sun at"}},
      {"the day's mean in W/m2 in July", Q::globalRadiation,
       [](int, int, double v) { return v / 24.0; }, date(2003, 7, 1, 24),
       date(2003, 7, 31, 24),
       {"global_radiation.dat, station 1 (RadA1): 31 of the 31 values",
        "the series fits each of 2 causes: it looks like W/m2 (the mean of the step): give it in "
        "Wh/m2 per step (the mean in W/m2 times the hours of the step); or it fits the sun at "
        "48.5 degrees south"}},
      {"kWh/m2 in January", Q::globalRadiation, [](int, int, double v) { return v / 1000.0; },
       date(2003, 1, 1, 24), date(2003, 1, 3, 24),
       {"global_radiation.dat, station 1 (RadA1): 3 of the 3 values",
        "the series fits each of 2 causes: it looks like kWh/m2: give it in Wh/m2 per step; or it "
        "looks like MJ/m2: give it in Wh/m2 per step ([test]"}},
      {"kWh/m2 in July", Q::globalRadiation, [](int, int, double v) { return v / 1000.0; },
       date(2003, 7, 1, 24), date(2003, 7, 31, 24),
       {"global_radiation.dat, station 1 (RadA1): 31 of the 31 values",
        "causes: it looks like kWh/m2: give it in Wh/m2 per step; or it looks like MJ/m2"}},
      {"four dark snowstorm days", Q::globalRadiation, darkDays, date(2003, 1, 1, 24),
       date(2003, 1, 4, 24), {}, {"lie beyond what", "give it"},
       "of the run from 1.1.2003 24 h to 4.1.2003 24 h give on most days less than 4 % of what "
       "reaches the top of the atmosphere there and then, which most days of a longer run let "
       "through (station 1: 4 of the 4 values, from 59.93"},
      {"four dark days in January", Q::globalRadiation, darkDays, date(2003, 1, 1, 24),
       date(2003, 1, 31, 24), {}, {"lie beyond what", "give on most days"}},
      {"the day's mean in W/m2 over January", Q::globalRadiation,
       [](int, int, double v) { return v / 24.0; }, date(2003, 1, 1, 24),
       date(2003, 1, 31, 24),
       {"global_radiation.dat, station 1 (RadA1): 31 of the 31 values",
        "the series looks like W/m2 (the mean of the step); give it in Wh/m2 per step"}},
      {"dew points in K in January", Q::vapourPressure,
       [&](int, int, double e) { return dewPoint(e) + 273.15; }, date(2003, 1, 1, 24),
       date(2003, 1, 3, 24),
       {"vapor_pressure.dat, station 1 (Valley): 3 of the 3 values",
        "the series fits each of 2 causes: it looks like dew points in K: give it as the vapour "
        "pressure in hPa (6.1 hPa at a dew point of 273.15 K); or it looks like Pa: give it in "
        "hPa ([test]"}},
      {"a year of dew points in K", Q::vapourPressure,
       [&](int, int, double e) { return dewPoint(e) + 273.15; }, date(2003, 1, 1, 24),
       date(2003, 12, 31, 24),
       {"vapor_pressure.dat, station 1 (Valley): 365 of the 365 values",
        "the series looks like dew points in K; give it as the vapour pressure in hPa"}},
      // The valley's: 143 of its days tell, the others fit as either.
      {"a year of dew points in deg C", Q::vapourPressure, dewPointInTenths,
       date(2003, 1, 1, 24), date(2003, 12, 31, 24),
       {"vapor_pressure.dat, station 1 (Valley): ",
        "the series looks like dew points in deg C; give it as the vapour pressure in hPa"}},
      // Its days from 0 to 2.3 deg C would fit beside the air read as deg F,
      // those below 0 beside none.
      {"dew points in deg C in April", Q::vapourPressure, dewPointInTenths,
       date(2003, 4, 1, 24), date(2003, 4, 30, 24),
       {"vapor_pressure.dat, station 1 (Valley): ",
        "the series looks like dew points in deg C; give it as the vapour pressure in hPa"},
       {"in deg F"}},
      {"a year of vapour pressure in hPa", Q::vapourPressure, nullptr, date(2003, 1, 1, 24),
       date(2003, 12, 31, 24), {}, {"lie beyond what"}},
      {"a year of radiation in Wh/m2", Q::globalRadiation, nullptr, date(2003, 1, 1, 24),
       date(2003, 12, 31, 24), {}, {"lie beyond what", "give on most days"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    halvo_test::TempDir dir;
    const bool radiation = c.quantity == Q::globalRadiation;
    const std::string input = radiation ? "global_radiation" : "vapor_pressure";
    for (const char* air : {"temperature", "air_humidity"}) writeExampleStations(dir, air, nullptr);
    writeExampleStations(dir, input, c.value);
    Diagnostics diagnostics;
    RunFiles outsideRun;
    MeteoInput temperature(diagnostics.get(), "temperature", 1, 9999.0, c.start, c.end,
                           outsideRun);
    MeteoInput humidity(diagnostics.get(), "air_humidity", 1, 9999.0, c.start, c.end,
                        outsideRun);
    MeteoInput series(diagnostics.get(), input, 1, 9999.0, c.start, c.end, outsideRun);
    temperature.setUp({{dir.file("temperature.dat"), 0}}, {});
    humidity.setUp({{dir.file("air_humidity.dat"), 0}}, {});
    series.setUp({{dir.file(input + ".dat"), 0}}, {});
    StationValueRule rule = ruleFor(c.quantity);
    if (radiation) {
      rule.steps = steps;
    } else {
      rule.temperature = {&temperature, 1.0, "[temperature]: control file t.ctl"};
      rule.humidity = {&humidity, 1.0, "[air_humidity]: control file t.ctl"};
    }
    const int code = thrownCode([&] { series.takeStationValuesAs(rule); });
    series.reportMissingValues();
    const std::string text = diagnostics.text();
    EXPECT_EQ(code, c.fatal.empty() ? -1 : kMeteoValueOutOfBounds) << text;
    for (const char* fragment : c.fatal) {
      EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, fragment)) << fragment << "\n" << text;
    }
    for (const char* fragment : c.absent) {
      EXPECT_EQ(text.find(fragment), std::string::npos) << fragment << "\n" << text;
    }
    if (c.warning != nullptr) {
      EXPECT_TRUE(diagnostics.hasEntry(kLevelWarning, c.warning)) << text;
      EXPECT_TRUE(diagnostics.hasEntry(
          kLevelWarning, "either they are days of a dark spell (heavy cloud and snowfall let "
                         "through 2 to 3 %), or values in W/m2 (the mean of the step); a run "
                         "with fewer than 14 days of the sun above 40 W/m2 does not tell which"))
          << text;
    }
  }
}

}  // namespace
