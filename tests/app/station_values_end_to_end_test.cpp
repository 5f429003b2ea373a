// The example basin's stations as real station files give them, run by
// both programs over three days: a measurement beyond a section's limit is
// replaced, not dropped; a series in another unit stops, naming its file,
// station and unit, while cold winters, high mountains, calm days and fog
// run; a fraction a little above 1 is taken as 1 with one warning; a lapse
// rate beyond what air can have stops, naming its line; a step without any
// station value is said.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "app/bad_input_basin.h"
#include "support/test_support.h"

namespace {

using halvo_test::BadInputBasin;
using halvo_test::BadInputRun;
using halvo_test::contains;
using halvo_test::Program;
using halvo_test::readTextFile;
using halvo_test::replaceSectionLine;
using halvo_test::tableDay;
using halvo_test::writeTextFile;

// Rewrites every record of a station file of the basin: `value` gets the
// day (1..3), the station (1..) and the value as written, and returns the
// value to write.
void rewriteStationValues(
    BadInputBasin& basin, const std::string& file,
    const std::function<std::string(int, int, const std::string&)>& value) {
  std::istringstream lines(readTextFile(basin.file(file)));
  std::string text;
  int lineNumber = 0;
  for (std::string line; std::getline(lines, line);) {
    if (++lineNumber > 5) {
      std::istringstream words(line);
      std::string year, month, day, hour;
      words >> year >> month >> day >> hour;
      std::string rewritten = year + " " + month + " " + day + " " + hour;
      int station = 0;
      for (std::string word; words >> word;) {
        rewritten += " " + value(std::stoi(day), ++station, word);
      }
      line = rewritten;
    }
    text += line + "\n";
  }
  writeTextFile(basin.file(file), text);
}

// Every value of a station file as `convert` makes it of the value.
void convertStationValues(BadInputBasin& basin, const std::string& file,
                          const std::function<double(double)>& convert) {
  rewriteStationValues(basin, file, [&](int, int, const std::string& word) {
    std::ostringstream text;
    text << std::setprecision(8) << convert(std::stod(word));
    return text.str();
  });
}

// One day's values of a station file: day d of the example's January 2003.
void setStationDay(BadInputBasin& basin, const std::string& file, int day,
                   const std::vector<std::string>& values) {
  rewriteStationValues(basin, file, [&](int d, int station, const std::string& word) {
    return d == day ? values[static_cast<std::size_t>(station - 1)] : word;
  });
}

// Replaces a heading row of a station file (2 altitude, 3 x, 4 y) by the
// four date headings and `values`.
void setStationHeadingRow(BadInputBasin& basin, const std::string& file, int row,
                          const std::string& values) {
  std::istringstream lines(readTextFile(basin.file(file)));
  std::string text;
  int lineNumber = 0;
  for (std::string line; std::getline(lines, line);) {
    text += (++lineNumber == row ? "YY MM DD HH " + values : line) + "\n";
  }
  writeTextFile(basin.file(file), text);
}

// Saturation vapour pressure over water [hPa] at t [deg C] (Magnus).
double saturationOverWater(double t) { return 6.1078 * std::exp(17.269 * t / (t + 237.3)); }

// The example's stations of temperature, vapour pressure and humidity on
// every day at `temperature` [deg C] with `humidity` [-], the vapour
// pressure as the two give it.
void setAirOfEveryDay(BadInputBasin& basin, double temperature, double humidity) {
  std::ostringstream t, e, h;
  t << temperature;
  e << std::setprecision(4) << humidity * saturationOverWater(temperature);
  h << humidity;
  for (int day = 1; day <= 3; ++day) {
    setStationDay(basin, "temperature.dat", day, {t.str(), t.str(), t.str()});
    setStationDay(basin, "vapor_pressure.dat", day, {e.str(), e.str(), e.str()});
    setStationDay(basin, "air_humidity.dat", day, {h.str(), h.str(), h.str()});
  }
}

// The lower limit and its replacement of a section.
void setLowerLimit(BadInputBasin& basin, Program program, const std::string& section,
                   const std::string& limit, const std::string& replacement) {
  replaceSectionLine(basin, program, section, "0               lower limit",
                     limit + " lower limit");
  replaceSectionLine(basin, program, section, "0               replacement below",
                     replacement + " replacement below it");
}

const Program kBoth[] = {Program::halvovzo, Program::halvovcz};

// A calm station under a wind floor leaves its cells at the floor, as a
// station at the floor does; -65 deg C at every station under -60 / -60
// runs at -60; what no instrument can read stays missing with its warning.
TEST(StationValuesEndToEnd, AMeasurementBeyondALimitIsReplacedNotDropped) {
  for (Program program : kBoth) {
    SCOPED_TRACE(halvo_test::programName(program));
    // The valley station (Thiessen: the cells nearest to it) calm on the
    // second and third day, and at the floor.
    const char* const valleys[2] = {"0.0", "0.5"};
    std::vector<double> days[2];  // the tables' days 2 and 3 of each
    for (int v = 0; v < 2; ++v) {
      BadInputBasin basin;
      setLowerLimit(basin, program, "[wind_speed]", "0.5", "0.5");
      rewriteStationValues(basin, "wind_speed.dat", [&](int day, int station,
                                                        const std::string& word) {
        return station == 1 && day >= 2 ? std::string(valleys[v]) : word;
      });
      const BadInputRun run = halvo_test::runExpectingStatus(basin, program, 0);
      EXPECT_FALSE(contains(run.diagnostics, "values of station 1 (Valley)")) << valleys[v];
      for (int day : {2, 3}) {
        const std::vector<double> row = tableDay(run, "wind_speed.sta", day);
        ASSERT_EQ(row.size(), 4U) << valleys[v];
        days[v].insert(days[v].end(), row.begin(), row.end());
      }
    }
    EXPECT_EQ(days[0], days[1]);

    // -65 and -70 deg C at the stations on the second and third day: the
    // elevation line and inverse distance give every cell -60.
    for (const char* method : {"10", "1"}) {
      SCOPED_TRACE(std::string("temperature method ") + method);
      BadInputBasin basin;
      if (std::string(method) == "1") {
        replaceSectionLine(basin, program, "[temperature]", "10              interpolation",
                           "1 inverse distance");
        replaceSectionLine(basin, program, "[temperature]", "1000 2000 100 0 50",
                           "none regression file");
      }
      setStationDay(basin, "temperature.dat", 2, {"-65.0", "-65.0", "-65.0"});
      setStationDay(basin, "temperature.dat", 3, {"-62.5", "-66.0", "-70.0"});
      // The air of such days holds a few thousandths of a hPa of vapour.
      for (int day : {2, 3}) {
        setStationDay(basin, "vapor_pressure.dat", day, {"0.003", "0.003", "0.003"});
      }
      const BadInputRun run = halvo_test::runExpectingStatus(basin, program, 0);
      for (int day : {2, 3}) {
        EXPECT_EQ(tableDay(run, "temperature.sta", day),
                  (std::vector<double>{-60.0, -60.0, -60.0, -60.0}))
            << day;
      }
    }

    // Negative precipitation and radiation are no measurement.
    BadInputBasin basin;
    setStationDay(basin, "precipitation.dat", 2, {"-1.0", "0.0", "0.0"});
    const BadInputRun run = halvo_test::runExpectingStatus(basin, program, 0);
    EXPECT_EQ(halvo_test::warningsWithEvery(
                  run.diagnostics,
                  {"precipitation.dat: 1 values of station 1 (Valley) lie beyond what the "
                   "precipitation can be (accepted are finite values from 0 mm per step) and are "
                   "taken as missing for precipitation, the first -1 on 2.1.2003 24 h"}),
              1U)
        << run.diagnostics;
  }
}

struct UnitCase {
  const char* what;
  std::function<void(BadInputBasin&, Program)> edit;
  std::vector<std::string> fatal;  // empty: the run ends normally
  // The humidity is taken by the canopy snow of halvovzo's example; no
  // sub-model of halvovcz's example takes it, so nothing judges it there.
  bool halvovzoOnly = false;
};

// A series in the unit a quantity is mistaken for stops before its
// section's limits hide it; real series of the same quantities run.
TEST(StationValuesEndToEnd, ASeriesInAnotherUnitStopsNamingItsFileStationAndUnit) {
  const UnitCase cases[] = {
      {"temperatures in kelvin under the limits 60 / 60",
       [](BadInputBasin& b, Program) {
         convertStationValues(b, "temperature.dat", [](double v) { return v + 273.15; });
       },
       {"temperature.dat, station 1 (Valley): 3 of the 3 values of the run from 1.1.2003 24 h "
        "to 3.1.2003 24 h lie beyond what the air temperature can be (accepted are values from "
        "-95 to 70 deg C), from 269.55 to 277.45: the series looks like kelvin; give it in "
        "deg C ([temperature]: control file small_basin"}},
      {"vapour pressure in Pa",
       [](BadInputBasin& b, Program) {
         convertStationValues(b, "vapor_pressure.dat", [](double v) { return v * 100.0; });
       },
       {"vapor_pressure.dat, station 1 (Valley): 3 of the 3 values",
        "the series looks like Pa; give it in hPa ([vapor_pressure]"}},
      {"air pressure in kPa",
       [](BadInputBasin& b, Program) {
         convertStationValues(b, "air_pressure.dat", [](double v) { return v / 10.0; });
       },
       {"air_pressure.dat, station 1 (Valley): 3 of the 3 values", "from 95.51 to 95.93",
        "the series looks like kPa; give it in hPa ([air_pressure]"}},
      {"air pressure in Pa",
       [](BadInputBasin& b, Program) {
         convertStationValues(b, "air_pressure.dat", [](double v) { return v * 100.0; });
       },
       {"air_pressure.dat, station 1 (Valley): 3 of the 3 values", "the series looks like Pa"}},
      {"relative humidity in percent under the limits 1 / 1",
       [](BadInputBasin& b, Program program) {
         replaceSectionLine(b, program, "[air_humidity]", "100             upper limit",
                            "1 upper limit");
         replaceSectionLine(b, program, "[air_humidity]", "100             replacement",
                            "1 replacement above it");
         convertStationValues(b, "air_humidity.dat", [](double v) { return v * 100.0; });
       },
       {"air_humidity.dat, station 1 (Valley): 3 of the 3 values",
        "the series looks like percent; give it as a fraction (0.77 for 77 %)"},
       true},
      {"a cold winter and its dry air",
       [](BadInputBasin& b, Program) {
         convertStationValues(b, "temperature.dat", [](double v) { return v - 45.0; });
         convertStationValues(b, "vapor_pressure.dat", [](double v) { return v / 50.0; });
       },
       {}},
      // Stations at 2410 to 2850 m read the pressure of that altitude.
      {"high mountain pressure",
       [](BadInputBasin& b, Program) {
         setStationHeadingRow(b, "air_pressure.dat", 2, "2410.0 2640.0 2850.0");
         convertStationValues(b, "air_pressure.dat", [](double v) { return v - 200.0; });
       },
       {}},
      {"calm days",
       [](BadInputBasin& b, Program) {
         convertStationValues(b, "wind_speed.dat", [](double) { return 0.0; });
       },
       {}},
  };
  for (Program program : kBoth) {
    for (const UnitCase& c : cases) {
      if (c.halvovzoOnly && program != Program::halvovzo) continue;
      SCOPED_TRACE(std::string(halvo_test::programName(program)) + ": " + c.what);
      BadInputBasin basin;
      c.edit(basin, program);
      if (c.fatal.empty()) {
        halvo_test::runExpectingStatus(basin, program, 0);
        continue;
      }
      halvo_test::expectStopWithFatalEntry(basin, program, 75, c.fatal);
    }
  }
}

// Values the station's place, altitude, step and air cannot have: global
// radiation above what reaches the top of the atmosphere or below what the
// darkest sky lets through, air pressure far from the standard atmosphere's
// at the station's altitude, vapour pressure above saturation at the
// station's temperature or far below what its humidity and temperature
// give (the temperature interpolated where no thermometer stands), sunshine
// beyond the hours of daylight. A series of them stops, naming the station
// and the unit that explains it (or the sun of the other hemisphere, or
// the air temperature's unit), or asking to check the unit where none
// does.
TEST(StationValuesEndToEnd, ASeriesThePlaceCannotHaveStopsNamingTheUnitThatExplainsIt) {
  const auto lineOf = [](const char* section, const char* start, const char* by) {
    return [=](BadInputBasin& b, Program program) {
      replaceSectionLine(b, program, section, start, by);
    };
  };
  const auto latitude = [&](const char* degrees) {
    return lineOf("[coordinates]", "48.5    latitude", degrees);
  };
  const UnitCase cases[] = {
      {"global radiation in kJ/m2",
       [](BadInputBasin& b, Program) {
         convertStationValues(b, "global_radiation.dat", [](double v) { return v * 3.6; });
       },
       {"global_radiation.dat, station 1 (RadA1): 3 of the 3 values of the run",
        "lie beyond what the global radiation can be",
        "the series fits each of 2 causes: it looks like kJ/m2: give it in Wh/m2 per step; or "
        "it fits the sun at 48.5 degrees south, not at the latitude 48.5 (48.5 degrees north) of "
        "[coordinates]: a latitude south of the equator is given negative, one north of it "
        "positive; check its sign ([global_radiation]"}},
      {"one pyranometer of twelve in kJ/m2",
       [](BadInputBasin& b, Program) {
         rewriteStationValues(b, "global_radiation.dat",
                              [](int, int station, const std::string& word) {
                                return station == 5 ? std::to_string(std::stod(word) * 3.6)
                                                    : word;
                              });
       },
       {"global_radiation.dat, station 5 (RadA2): 3 of the 3 values", "looks like kJ/m2"}},
      // The example's January at 78 degrees north: the polar night there,
      // the midnight sun at 78 south.
      {"the example's radiation in the polar night",
       [&](BadInputBasin& b, Program program) { latitude("78.0 latitude")(b, program); },
       {"global_radiation.dat, station 1 (RadA1): 3 of the 3 values",
        "the series fits the sun at 78 degrees south, not at the latitude 78 (78 degrees north) "
        "of [coordinates]: a latitude south of the equator is given negative",
        "check its sign ([global_radiation]"}},
      {"air pressure in tenths of hPa",
       [](BadInputBasin& b, Program) {
         convertStationValues(b, "air_pressure.dat", [](double v) { return v * 10.0; });
       },
       {"air_pressure.dat, station 1 (Valley): 3 of the 3 values",
        "can be at its altitude of 410 m",
        "the series looks like tenths of hPa; give it in hPa ([air_pressure]"}},
      {"air pressure in inches of mercury",
       [](BadInputBasin& b, Program) {
         convertStationValues(b, "air_pressure.dat", [](double v) { return v / 33.8639; });
       },
       {"air_pressure.dat, station 1 (Valley): 3 of the 3 values",
        "the series looks like inches of mercury; give it in hPa"}},
      {"inches of mercury times ten, as hPa",
       [](BadInputBasin& b, Program) {
         convertStationValues(b, "air_pressure.dat", [](double v) { return v / 3.38639; });
       },
       {"air_pressure.dat, station 1 (Valley): 3 of the 3 values",
        "the series fits none of the units", "check the unit"}},
      {"air pressure in mm of mercury",
       [](BadInputBasin& b, Program) {
         convertStationValues(b, "air_pressure.dat", [](double v) { return v / 1.33322; });
       },
       {"air_pressure.dat, station 1 (Valley): 3 of the 3 values",
        "the series looks like mm of mercury; give it in hPa"}},
      {"vapour pressure in Pa in a cold winter",
       [](BadInputBasin& b, Program) {
         // -24 to -34 deg C, the air near saturation: 30 to 88 Pa.
         rewriteStationValues(b, "temperature.dat", [](int day, int station,
                                                       const std::string&) {
           return std::to_string(-20 - 2 * day - 2 * station);
         });
         rewriteStationValues(b, "vapor_pressure.dat", [](int day, int station,
                                                          const std::string&) {
           const double t = -20 - 2 * day - 2 * station;
           return std::to_string(std::round(90.0 * saturationOverWater(t)));
         });
       },
       {"vapor_pressure.dat, station 1 (Valley): 3 of the 3 values",
        "the series looks like Pa; give it in hPa ([vapor_pressure]"}},
      {"vapour pressure in kPa beside the humidity",
       [](BadInputBasin& b, Program) {
         convertStationValues(b, "vapor_pressure.dat", [](double v) { return v / 10.0; });
       },
       {"vapor_pressure.dat, station 1 (Valley): 3 of the 3 values",
        "what its humidity and temperature give", "the series looks like kPa; give it in hPa"}},
      {"sunshine in hours",
       [](BadInputBasin& b, Program) {
         convertStationValues(b, "sunshine_duration.dat", [](double v) { return v * 8.4; });
       },
       {"sunshine_duration.dat, station 1 (Valley): 3 of the 3 values",
        "the series fits each of 2 causes: it looks like hours: give it as hours of sunshine per "
        "hour of daylight (0.5 for 4 of 8 hours); or it looks like percent"}},
      {"sunshine in hours under the midnight sun",
       [&](BadInputBasin& b, Program program) {
         latitude("-78.0 latitude")(b, program);
         convertStationValues(b, "sunshine_duration.dat", [](double v) { return v * 24.0; });
       },
       {"sunshine_duration.dat, station 1 (Valley): 3 of the 3 values",
        "causes: it looks like hours"}},
  };
  for (Program program : kBoth) {
    for (const UnitCase& c : cases) {
      SCOPED_TRACE(std::string(halvo_test::programName(program)) + ": " + c.what);
      BadInputBasin basin;
      c.edit(basin, program);
      halvo_test::expectStopWithFatalEntry(basin, program, 75, c.fatal);
    }
  }
}

// A series below what its place can have: radiation a sum of a dark sky
// on every day, vapour pressure far below what the air beside it holds. It
// stops naming the unit that explains it; where the air beside it may be
// in the wrong unit instead, both files and both units are named. (The
// checks are the same for both programs: halvovzo runs them.)
TEST(StationValuesEndToEnd, ASeriesBelowWhatThePlaceCanHaveStopsNamingTheUnitThatExplainsIt) {
  const UnitCase cases[] = {
      // A day's sum of 975 to 1716 Wh/m2 is 41 to 72 W/m2 on the day's mean:
      // 2 to 3.5 % of what reaches the top of the atmosphere, as a dark
      // spell's days are; January's month tells them apart.
      {"global radiation as the mean of the day in W/m2 over a month",
       [](BadInputBasin& b, Program) {
         const std::string file = b.file("global_radiation.dat");
         std::filesystem::copy_file(halvo_test::kExampleBasin / "global_radiation.dat", file,
                                    std::filesystem::copy_options::overwrite_existing);
         halvo_test::cutStationFileAfter(file, "2003  1 31 24");
         convertStationValues(b, "global_radiation.dat", [](double v) { return v / 24.0; });
       },
       {"global_radiation.dat, station 1 (RadA1): 31 of the 31 values",
        "from a dark sky&apos;s share of what reaches the top of the atmosphere there and then up to "
        "all of it",
        "the series looks like W/m2 (the mean of the step); give it in Wh/m2 per step (the mean "
        "in W/m2 times the hours of the step) ([global_radiation]"}},
      {"global radiation in MJ/m2",
       [](BadInputBasin& b, Program) {
         convertStationValues(b, "global_radiation.dat", [](double v) { return v * 0.0036; });
       },
       {"global_radiation.dat, station 1 (RadA1): 3 of the 3 values",
        "the series fits each of 2 causes: it looks like MJ/m2: give it in Wh/m2 per step; or it "
        "looks like W/m2 (the mean of the step)"}},
      {"vapour pressure of 0 to 0.1 hPa beside air of -6 to +4 deg C",
       [](BadInputBasin& b, Program) {
         rewriteStationValues(b, "vapor_pressure.dat", [](int day, int station,
                                                          const std::string&) {
           return std::string(day == station ? "0.1" : "0.0");
         });
       },
       {"vapor_pressure.dat, station 1 (Valley): 3 of the 3 values", "from 0 to 0.1",
        "the series fits none of the units it is mistaken for (dew points in K, Pa, kPa, dew "
        "points in deg C); check the unit ([vapor_pressure]",
        "; unless the air temperature of temperature.dat, station 1 (Valley), from -3.6 to 4.3 "
        "deg C, is in another unit than deg C ([temperature]"}},
      // The valley's dew points: 0.6, -5.4 and -7.4 deg C; 0.6 read as hPa
      // lies far below what the humidity gives.
      {"dew points in the vapour file",
       [](BadInputBasin& b, Program) {
         convertStationValues(b, "vapor_pressure.dat", [](double e) {
           const double x = std::log(e / 6.1078);
           return std::round(10.0 * 237.3 * x / (17.269 - x)) / 10.0;
         });
       },
       {"vapor_pressure.dat, station 1 (Valley): 3 of the 3 values", "from -7.4 to 0.6",
        "the series looks like dew points in deg C; give it as the vapour pressure in hPa"}},
      // January's air in deg F lies from 25.5 to 39.7, warm air in deg C: the
      // vapour pressure beside it looks like kPa, but the humidity agrees
      // with the air in deg F.
      {"air temperature in deg F",
       [](BadInputBasin& b, Program) {
         convertStationValues(b, "temperature.dat", [](double v) { return v * 1.8 + 32.0; });
       },
       {"vapor_pressure.dat, station 1 (Valley): 3 of the 3 values",
        ": the air temperature of temperature.dat, station 1 (Valley), from 25.52 to 39.74 deg "
        "C, looks like deg F (in deg C from -3.6 to 4.3, beside which the vapour pressure fits "
        "as it is): give it in deg C ([temperature]: control file small_basin",
        "; or the vapour pressure is in another unit: the series looks like kPa; give it in hPa "
        "([vapor_pressure]"}},
      // The thermometers 1 km east of the stations of vapour and humidity.
      {"vapour pressure in kPa where no thermometer stands",
       [](BadInputBasin& b, Program) {
         setStationHeadingRow(b, "temperature.dat", 3, "3505050.0 3502700.0 3507400.0");
         convertStationValues(b, "vapor_pressure.dat", [](double v) { return v / 10.0; });
       },
       {"vapor_pressure.dat, station 1 (Valley): 3 of the 3 values",
        "beside the air temperature interpolated at its place and the humidity of the same "
        "station, no thermometer standing there",
        "the series fits each of 2 causes: it looks like kPa: give it in hPa; or it looks like "
        "dew points in deg C"}},
  };
  for (const UnitCase& c : cases) {
    SCOPED_TRACE(c.what);
    BadInputBasin basin;
    c.edit(basin, Program::halvovzo);
    halvo_test::expectStopWithFatalEntry(basin, Program::halvovzo, 75, c.fatal);
  }
}

// The same quantities in the right unit at their extremes run, and no value
// of theirs is taken as missing: the sun's path at its margin, in the polar
// night and under the midnight sun, a cloudy week and a dark day, the driest
// and the most humid air (a desert, foehn, a summit, the tropics), the
// coldest and the hottest, an inversion, a deep valley's cold pool where no
// thermometer stands, a storm. (Runs of three days each: the Release pass
// runs them.)
TEST(StationExtremesEndToEnd, ExtremesOfTheRightUnitRun) {
  const auto latitude = [](const char* degrees) {
    return [=](BadInputBasin& b, Program program) {
      replaceSectionLine(b, program, "[coordinates]", "48.5    latitude", degrees);
    };
  };
  const UnitCase cases[] = {
      // What reaches the top of the atmosphere on 2 January at 46.5 to 50.5
      // degrees north, with its margin, is about 3260 Wh/m2.
      {"a cloudless day at the top of the atmosphere's margin",
       [](BadInputBasin& b, Program) {
         rewriteStationValues(b, "global_radiation.dat",
                              [](int day, int, const std::string& word) {
                                return day == 2 ? std::string("3200") : word;
                              });
       },
       {}},
      {"the polar night's twilight",
       [&](BadInputBasin& b, Program program) {
         latitude("78.0 latitude")(b, program);
         rewriteStationValues(b, "global_radiation.dat",
                              [](int day, int station, const std::string&) {
                                return std::to_string((day + station) % 4);
                              });
       },
       {}},
      {"the midnight sun", [&](BadInputBasin& b, Program program) {
         latitude("-78.0 latitude")(b, program);
       }, {}},
      {"very dry winter air",
       [](BadInputBasin& b, Program) { setAirOfEveryDay(b, -30.0, 0.4); }, {}},
      {"-62 deg C", [](BadInputBasin& b, Program) { setAirOfEveryDay(b, -62.0, 0.6); }, {}},
      // Near the coldest a station has measured (Vostok, -89.2 deg C).
      {"Antarctic air at -89 deg C",
       [](BadInputBasin& b, Program) { setAirOfEveryDay(b, -89.0, 0.6); }, {}},
      {"45 deg C", [](BadInputBasin& b, Program) { setAirOfEveryDay(b, 45.0, 0.3); }, {}},
      {"saturated air", [](BadInputBasin& b, Program) { setAirOfEveryDay(b, 12.0, 1.0); }, {}},
      {"a storm at 50 m/s",
       [](BadInputBasin& b, Program) {
         setStationDay(b, "wind_speed.dat", 2, {"50.0", "48.5", "50.0"});
       },
       {}},
      // A cloudy week's days let through 9 to 14 % of what reaches the top
      // of the atmosphere (some 2070 Wh/m2 at the least), a dark day 5 %.
      {"a cloudy week with a dark day",
       [](BadInputBasin& b, Program) {
         rewriteStationValues(b, "global_radiation.dat",
                              [](int day, int, const std::string& word) {
                                return day == 2 ? std::string("105")
                                                : std::to_string(0.2 * std::stod(word));
                              });
       },
       {}},
      // Three days of snowfall under heavy cloud at 2.5 to 3 % of what
      // reaches the top of the atmosphere (some 2300 Wh/m2): a dark spell.
      {"three dark snowstorm days",
       [](BadInputBasin& b, Program) {
         rewriteStationValues(b, "global_radiation.dat",
                              [](int day, int station, const std::string&) {
                                return std::to_string(56 + 5 * day + station % 3);
                              });
       },
       {}},
      {"a desert's dry air", [](BadInputBasin& b, Program) { setAirOfEveryDay(b, 40.0, 0.05); },
       {}},
      {"foehn", [](BadInputBasin& b, Program) { setAirOfEveryDay(b, 16.0, 0.12); }, {}},
      {"dry air on a summit", [](BadInputBasin& b, Program) { setAirOfEveryDay(b, -12.0, 0.08); },
       {}},
      {"tropical air", [](BadInputBasin& b, Program) { setAirOfEveryDay(b, 32.0, 0.95); }, {}},
      // The valley 10 K colder than the ridge, its air near saturation.
      {"an inversion",
       [](BadInputBasin& b, Program) {
         for (int day = 1; day <= 3; ++day) {
           setStationDay(b, "temperature.dat", day, {"-12.0", "-5.0", "-2.0"});
           std::vector<std::string> e;
           for (double t : {-12.0, -5.0, -2.0}) {
             e.push_back(std::to_string(0.95 * saturationOverWater(t)));
           }
           setStationDay(b, "vapor_pressure.dat", day, e);
           setStationDay(b, "air_humidity.dat", day, {"0.95", "0.95", "0.95"});
         }
       },
       {}},
      // The thermometers 1 km away: the air interpolated at the stations of
      // vapour and humidity is that of the thermometers, but a cold pool
      // lies 8 K below it, its air near saturation.
      {"a station in a deep valley where no thermometer stands",
       [](BadInputBasin& b, Program) {
         setStationHeadingRow(b, "temperature.dat", 3, "3505050.0 3502700.0 3507400.0");
         for (int day = 1; day <= 3; ++day) {
           setStationDay(b, "temperature.dat", day, {"2.0", "2.0", "2.0"});
           const std::string e = std::to_string(0.9 * saturationOverWater(-6.0));
           setStationDay(b, "vapor_pressure.dat", day, {e, e, e});
           setStationDay(b, "air_humidity.dat", day, {"0.9", "0.9", "0.9"});
         }
       },
       {}},
  };
  for (Program program : kBoth) {
    for (const UnitCase& c : cases) {
      SCOPED_TRACE(std::string(halvo_test::programName(program)) + ": " + c.what);
      BadInputBasin basin;
      c.edit(basin, program);
      const BadInputRun run = halvo_test::runExpectingStatus(basin, program, 0);
      EXPECT_EQ(halvo_test::warningsWithEvery(run.diagnostics, {"lie beyond what"}), 0U)
          << run.diagnostics;
    }
  }
}

// A single value that the place cannot have, above or below, is missing,
// with its warning, as a glitch is; the station's other values stay.
TEST(StationValuesEndToEnd, AValueThePlaceCannotHaveIsMissing) {
  for (Program program : kBoth) {
    SCOPED_TRACE(halvo_test::programName(program));
    BadInputBasin basin;
    setStationDay(basin, "air_pressure.dat", 2, {"9551", "928.8", "905.4"});
    rewriteStationValues(basin, "global_radiation.dat", [](int day, int station,
                                                           const std::string& word) {
      return day == 3 && station == 2 ? std::string("3795") : word;
    });
    setStationDay(basin, "vapor_pressure.dat", 2, {"4.1", "37", "3.4"});
    // A pyranometer under snow: nothing on a January day.
    rewriteStationValues(basin, "global_radiation.dat", [](int day, int station,
                                                           const std::string& word) {
      return day == 2 && station == 3 ? std::string("0") : word;
    });
    const BadInputRun run = halvo_test::runExpectingStatus(basin, program, 0);
    const std::vector<std::vector<std::string>> warnings = {
        {"air_pressure.dat: 1 values of station 1 (Valley) lie beyond what the air pressure "
         "can be at its altitude of 410 m",
         "the first 9551 on 2.1.2003 24 h"},
        {"global_radiation.dat: 1 values of station 2 (RadB1) lie beyond what the global "
         "radiation can be", "the first 3795 on 3.1.2003 24 h"},
        {"vapor_pressure.dat: 1 values of station 2 (Slope) lie beyond what the vapour "
         "pressure can be", "the first 37 on 2.1.2003 24 h"},
        {"global_radiation.dat: 1 values of station 3 (RadC1) lie beyond what the global "
         "radiation can be over its step (accepted are values from 10.",
         "from a dark sky&apos;s share of what reaches the top of the atmosphere",
         "the first 0 on 2.1.2003 24 h"},
    };
    for (const auto& warning : warnings) {
      EXPECT_EQ(halvo_test::warningsWithEvery(run.diagnostics, warning), 1U)
          << warning.front() << "\n" << run.diagnostics;
    }
  }
}

// A logger's marker of a failed reading in the temperature file (-99.9,
// -99, or -999 in a file of tenths of a degree under the scaling factor
// 0.1) is missing, with one WARNING naming the file, the station and the
// day, and the basin's air is what it is without that value (as with
// -9999, beyond the section's missing-value bound); no other file is
// blamed. The same station's -1 or 0 deg C (-10 in tenths) is taken. (The
// checks are the same for both programs: halvovzo runs them.)
TEST(StationValuesEndToEnd, ALoggersMarkerInTheTemperatureFileIsMissingAndBlamesNoOtherFile) {
  const Program program = Program::halvovzo;
  struct Case {
    const char* what;
    int station;
    int day;
    bool tenths;  // the file in tenths of a degree, the scaling factor 0.1
    const char* marker;
    const char* measurement;  // of the same station and day
  };
  const Case cases[] = {
      {"the valley station", 1, 2, false, "-99.9", "-1"},
      {"the ridge station", 3, 3, false, "-99", "0"},
      {"the slope station in tenths", 2, 2, true, "-999", "-10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto runWith = [&](const std::string& written) {
      BadInputBasin basin;
      if (c.tenths) {
        replaceSectionLine(basin, program, "[temperature]", "1.0             scaling factor",
                           "0.1 scaling factor");
        convertStationValues(basin, "temperature.dat", [](double v) { return v * 10.0; });
      }
      rewriteStationValues(basin, "temperature.dat",
                           [&](int day, int station, const std::string& word) {
                             return day == c.day && station == c.station ? written : word;
                           });
      return halvo_test::runExpectingStatus(basin, program, 0);
    };
    const BadInputRun missing = runWith("-9999");
    const std::vector<double> withoutValue = tableDay(missing, "temperature.sta", c.day);
    ASSERT_EQ(withoutValue.size(), 4U);

    const BadInputRun marked = runWith(c.marker);
    EXPECT_EQ(tableDay(marked, "temperature.sta", c.day), withoutValue);
    const std::string station = "station " + std::to_string(c.station) + " (";
    const std::string date = std::to_string(c.day) + ".1.2003 24 h";
    EXPECT_EQ(halvo_test::warningsWithEvery(
                  marked.diagnostics,
                  {"temperature.dat: 1 values of " + station,
                   ") lie beyond what the air temperature can be (accepted are values from "
                   "-95 to 70 deg C" +
                       std::string(c.tenths ? ", after the scaling factor 0.1" : ""),
                   "the first " + std::string(c.marker) + " on " + date}),
              1U)
        << marked.diagnostics;
    EXPECT_EQ(halvo_test::warningsWithEvery(marked.diagnostics, {"lie beyond what"}), 1U)
        << marked.diagnostics;
    EXPECT_EQ(halvo_test::warningsWithEvery(marked.diagnostics, {"vapor_pressure.dat"}), 0U)
        << marked.diagnostics;

    const BadInputRun measured = runWith(c.measurement);
    EXPECT_NE(tableDay(measured, "temperature.sta", c.day), withoutValue);
    EXPECT_EQ(halvo_test::warningsWithEvery(measured.diagnostics, {"lie beyond what"}), 0U)
        << measured.diagnostics;
  }
}

// An elevation line through the humidity of two stations that gave
// fractions passes 2 at the summit cells: the interpolation's overshoot,
// taken as 1 with the input's warning, as a little overshoot is. (The grid
// the sub-models take is written every step; the last day is the one.)
TEST(StationValuesEndToEnd, AnInterpolatedFractionBeyondItsRangeFromFractionsIsTakenAsItsBound) {
  const Program program = Program::halvovzo;  // its canopy snow takes the humidity
  BadInputBasin line;
  replaceSectionLine(line, program, "[air_humidity]", "1               interpolation",
                     "10 elevation regression of the station values");
  replaceSectionLine(line, program, "[air_humidity]", "none            regression",
                     "1000 2000 100 0 50");
  replaceSectionLine(line, program, "[air_humidity]", "0               write code",
                     "1 write code: every step");
  setStationDay(line, "air_humidity.dat", 3, {"0.2", "1.0", "-9999"});
  const BadInputRun run = halvo_test::runExpectingStatus(line, program, 0);
  EXPECT_EQ(halvo_test::warningsWithEvery(
                run.diagnostics,
                {"[air_humidity]: values of the relative air humidity as a fraction",
                 "beyond 0 to 1 were taken as the nearer bound: ",
                 " cells of its grid on 1 step from 3.1.2003 24 h, the farthest 2.0"}),
            1U)
      << run.diagnostics;
  int saturated = 0;
  double highest = 0.0;
  for (const auto& [name, content] : run.outputs) {
    if (name != "air_humidity.asc") continue;
    halvo_test::withGridCells(content, [&](int, int, const std::string& value) {
      const double v = std::stod(value);
      if (v != -9999.0) {
        highest = std::max(highest, v);
        if (v == 1.0) ++saturated;
      }
      return value;
    });
  }
  EXPECT_EQ(highest, 1.0);
  EXPECT_GT(saturated, 0);
}

// A foggy humidity sensor's 1.03 is taken as 1 at the station; an
// elevation line near saturation is taken as 1 where it passes 1; one
// warning per input names the largest value. (halvovzo: its canopy snow
// takes the humidity.)
TEST(StationValuesEndToEnd, AFractionALittleAbove1IsTakenAs1WithOneWarning) {
  {
    const Program program = Program::halvovzo;
    BadInputBasin foggy;
    setStationDay(foggy, "air_humidity.dat", 2, {"1.03", "0.75", "0.75"});
    setStationDay(foggy, "air_humidity.dat", 3, {"1.01", "1.02", "0.75"});
    BadInputRun run = halvo_test::runExpectingStatus(foggy, program, 0);
    EXPECT_EQ(halvo_test::warningsWithEvery(
                  run.diagnostics,
                  {"[air_humidity]: values of the relative air humidity as a fraction a little "
                   "beyond 0 to 1 were taken as the nearer bound: 3 station values above 1, the "
                   "largest 1.03 at station 1 (Valley) of air_humidity.dat on 2.1.2003 24 h"}),
              1U)
        << run.diagnostics;
    const std::vector<double> day2 = tableDay(run, "air_humidity.sta", 2);
    ASSERT_EQ(day2.size(), 4U);
    for (double v : day2) EXPECT_LE(v, 1.0);

    // The humidity along the elevation line of its stations, rising to the
    // ridge: the summit cells lie above 1.
    BadInputBasin line;
    replaceSectionLine(line, program, "[air_humidity]", "1               interpolation",
                       "10 elevation regression of the station values");
    replaceSectionLine(line, program, "[air_humidity]", "none            regression",
                       "1000 2000 100 0 50");
    setStationDay(line, "air_humidity.dat", 2, {"0.30", "0.65", "1.0"});
    run = halvo_test::runExpectingStatus(line, program, 0);
    EXPECT_EQ(halvo_test::warningsWithEvery(
                  run.diagnostics,
                  {"[air_humidity]: values of the relative air humidity as a fraction a little "
                   "beyond 0 to 1 were taken as the nearer bound: ",
                   " cells of its grid on 1 step from 2.1.2003 24 h, the farthest 1.1",
                   "(elevation regression of the station values (method 10))"}),
              1U)
        << run.diagnostics;
  }
}

// A lapse rate kept from another method's line, or given per 100 m, is
// beyond what air can have; lapse rates of air run.
TEST(StationValuesEndToEnd, ALapseRateBeyondWhatAirCanHaveStopsNamingItsLine) {
  struct Case {
    const char* section;
    const char* methodLineStart;
    const char* methodLine;
    std::vector<std::string> fatal;  // empty: the run ends normally
  };
  const Case cases[] = {
      {"[temperature]", "1000 2000 100 0 50", "1000 2000 100 0 50",
       {"section [temperature], line ", " (lapse rate per m of elevation, 1st value), for the "
        "air temperature that ", "takes: the value 1000 is out of range; accepted are values "
        "from -0.0342 to 0.3 K per m of elevation"}},
      {"[temperature]", "1000 2000 100 0 50", "-0.0065 700 100",
       {"(lapse rate per m of elevation above the inversion, 3rd value)", "the value 100 is out"}},
      {"[air_pressure]", "-0.112", "-11.2 hPa per 100 m",
       {"section [air_pressure], line ", "the value -11.2 is out of range; accepted are values "
        "from -0.2 to 0 hPa per m of elevation"}},
      {"[temperature]", "1000 2000 100 0 50", "-0.0065", {}},
      {"[temperature]", "1000 2000 100 0 50", "-0.0065 700 0.004", {}},
  };
  for (Program program : kBoth) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(halvo_test::programName(program)) + ": " + c.section + " " +
                   c.methodLine);
      BadInputBasin basin;
      if (std::string(c.section) == "[temperature]") {
        replaceSectionLine(basin, program, c.section, "10              interpolation",
                           "12 nearest station with lapse rate");
      }
      replaceSectionLine(basin, program, c.section, c.methodLineStart, c.methodLine);
      if (c.fatal.empty()) {
        halvo_test::runExpectingStatus(basin, program, 0);
        continue;
      }
      halvo_test::expectStopWithFatalEntry(basin, program, 17, c.fatal);
    }
  }
}

// One warning per input and run names the first step at which none of its
// stations had a value, how many there were and what the basin took.
TEST(StationValuesEndToEnd, AStepWithoutAnyStationValueIsSaid) {
  for (Program program : kBoth) {
    SCOPED_TRACE(halvo_test::programName(program));
    BadInputBasin basin;
    setStationDay(basin, "precipitation.dat", 2, {"-9999", "-9999", "-9999"});
    setStationDay(basin, "wind_speed.dat", 2, {"-99999", "-99999", "-99999"});
    setStationDay(basin, "wind_speed.dat", 3, {"-99999", "-99999", "-99999"});
    setStationDay(basin, "temperature.dat", 3, {"-9999", "-9999", "-9999"});
    const BadInputRun run = halvo_test::runExpectingStatus(basin, program, 0);
    const std::string control = basin.controlFile(program);
    const std::vector<std::vector<std::string>> warnings = {
        {"[precipitation]: on 1 step, the first on 2.1.2003 24 h, no station of "
         "precipitation.dat had a value, and every cell of the basin took 0, the replacement "
         "below the lower limit (control file " + control + ", section [precipitation], line "},
        {"[wind_speed]: on 2 steps, the first on 2.1.2003 24 h, no station of wind_speed.dat "
         "had a value, and every cell of the basin took 0, the replacement below the lower "
         "limit (control file " + control + ", section [wind_speed], line "},
        {"[temperature]: on 1 step, the first on 3.1.2003 24 h, no station of temperature.dat "
         "had a value, and every cell of the basin kept the values of the step before"},
    };
    for (const auto& warning : warnings) {
      EXPECT_EQ(halvo_test::warningsWithEvery(run.diagnostics, warning), 1U)
          << warning.front() << "\n" << run.diagnostics;
    }
    EXPECT_EQ(tableDay(run, "precipitation.sta", 2), (std::vector<double>{0, 0, 0, 0}));
  }
}

}  // namespace
