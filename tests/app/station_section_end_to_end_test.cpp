// The example basin's meteorological sections beside what their stations
// read, run by both programs over three days: a missing-value bound that the
// scaling factor makes cut into real values is said at set-up, and every
// value taken as missing is named with its date; an altitude no station can
// stand at, limit lines that cannot be meant, and a series that the upper
// limit would hide at every station stop the run, naming the file or line;
// a pressure file in tenths of hPa takes its lapse rate in hPa per m.

#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "app/bad_input_basin.h"
#include "support/test_support.h"

namespace station_section_test {

using halvo_test::BadInputBasin;
using halvo_test::BadInputRun;
using halvo_test::contains;
using halvo_test::Program;
using halvo_test::readTextFile;
using halvo_test::replaceSectionLine;
using halvo_test::writeTextFile;

const Program kBoth[] = {Program::halvovzo, Program::halvovcz};

void setScalingFactor(BadInputBasin& basin, Program program, const std::string& section,
                      const std::string& factor) {
  replaceSectionLine(basin, program, section, "1.0             scaling factor",
                     factor + " scaling factor");
}

// Every value of a station file as `edit` makes it of its day (1..3), its
// station (1..) and its value.
void editStationValues(BadInputBasin& basin, const std::string& file,
                       const std::function<double(int, int, double)>& edit) {
  halvo_test::rewriteStationRecords(
      basin.file(file),
      [&](int year, int month, int day, int hour, const std::vector<double>& values) {
        std::ostringstream text;
        text << year << " " << month << " " << day << " " << hour;
        for (std::size_t s = 0; s < values.size(); ++s) {
          text << " " << std::setprecision(10) << edit(day, static_cast<int>(s) + 1, values[s]);
        }
        text << "\n";
        return text.str();
      });
}

// Replaces the altitude row (line 2) of a station file.
void setAltitudes(BadInputBasin& basin, const std::string& file, const std::string& altitudes) {
  std::istringstream lines(readTextFile(basin.file(file)));
  std::string text;
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    text += (++number == 2 ? "YY MM DD HH " + altitudes : line) + "\n";
  }
  writeTextFile(basin.file(file), text);
}

// The rows of a statistics table of a run's outputs, as written.
std::string tableOf(const BadInputRun& run, const std::string& table) {
  for (const auto& [name, content] : run.outputs) {
    if (name == table) return content;
  }
  ADD_FAILURE() << "no table " << table;
  return std::string();
}

struct SectionCase {
  const char* what;
  std::function<void(BadInputBasin&, Program)> edit;
  int code;                        // 0: the run ends normally
  std::vector<std::string> fatal;  // fragments of its FATAL entry
};

TEST(StationSectionEndToEnd, WhatASectionCannotMeanStopsNamingItsFileOrLine) {
  const SectionCase cases[] = {
      // The regression and the pressure used to go on (1,090 hPa).
      {"a pressure station at 20,000 m",
       [](BadInputBasin& b, Program) { setAltitudes(b, "air_pressure.dat", "410.0 20000 850.0"); },
       49,
       {"air_pressure.dat, altitude row (line 2), station 2 (Slope): the altitude a station "
        "stands at, by which [air_pressure] carries its values (method 12): the value 20000 is "
        "out of range; accepted are values from -1000 to 9000 m"}},
      {"a temperature station at 1e30 m",
       [](BadInputBasin& b, Program) { setAltitudes(b, "temperature.dat", "410.0 640.0 1e30"); },
       49,
       {"temperature.dat, altitude row (line 2), station 3 (Ridge)", "(method 10)",
        "the value 1e+30 is out of range; accepted are values from -1000 to 9000 m"}},
      {"a temperature station by the Dead Sea",
       [](BadInputBasin& b, Program) { setAltitudes(b, "temperature.dat", "-420 640.0 850.0"); },
       0, {}},
      // Wind in the wrong unit and a logger's 9999 used to be cut to 60 m/s.
      {"wind under the scaling factor 1000",
       [](BadInputBasin& b, Program p) { setScalingFactor(b, p, "[wind_speed]", "1000"); }, 75,
       {"wind_speed.dat: at every station the wind speed for [wind_speed] lies, on most steps "
        "of the run, more than 10 times beyond the upper limit 60 of the section (control file ",
        "(upper limit of results)), after the scaling factor 1000 (",
        "station 1 (Valley): 3 of 3 values, the first 2.1 (2100) on 1.1.2003 24 h",
        "check the unit and the factor"}},
      {"a logger's 9999 at every station",
       [](BadInputBasin& b, Program) {
         editStationValues(b, "wind_speed.dat", [](int, int, double) { return 9999.0; });
       },
       75,
       {"at every station the wind speed", "(upper limit of results)):",
        "station 3 (Ridge): 3 of 3 values, the first 9999 on 1.1.2003 24 h",
        "or a marker of the logger for no value (give the missing-value bound (control file ",
        "(values beyond plus or minus it are missing)) below the marker"}},
      {"wind in cm/s under the factor 0.01",
       [](BadInputBasin& b, Program p) {
         setScalingFactor(b, p, "[wind_speed]", "0.01");
         editStationValues(b, "wind_speed.dat", [](int, int, double v) { return v * 100.0; });
       },
       0, {}},
      {"one gust beyond the upper limit",
       [](BadInputBasin& b, Program) {
         editStationValues(b, "wind_speed.dat",
                           [](int day, int s, double v) { return day == 2 && s == 1 ? 75.0 : v; });
       },
       0, {}},
      // Relative sunshine used to be 1.0 on every day.
      {"the upper limit and the lower replacement of [sunshine_duration] swapped",
       [](BadInputBasin& b, Program p) {
         replaceSectionLine(b, p, "[sunshine_duration]", "0               replacement below",
                            "1 replacement below it");
         replaceSectionLine(b, p, "[sunshine_duration]", "1               upper limit",
                            "0 upper limit");
       },
       17,
       {"[sunshine_duration]: control file ", "(upper limit of results): the upper limit 0 lies "
        "at or below the least the relative sunshine duration", "can be (0)",
        "accepted is an upper limit above 0"}},
      {"an upper replacement beyond its limit",
       [](BadInputBasin& b, Program p) {
         replaceSectionLine(b, p, "[sunshine_duration]", "1               upper limit",
                            "0.9 upper limit");
       },
       17,
       {"(replacement above the upper limit): the replacement 1 of values above the upper "
        "limit 0.9", "accepted is a replacement of at most 0.9"}},
      {"a lower limit at the most a fraction can be",
       [](BadInputBasin& b, Program p) {
         replaceSectionLine(b, p, "[sunshine_duration]", "0               lower limit",
                            "1 lower limit");
       },
       17,
       {"(lower limit of results): the lower limit 1 lies at or above the most",
        "accepted is a lower limit below 1"}},
      {"drizzle below 0.1 mm taken as none",
       [](BadInputBasin& b, Program p) {
         replaceSectionLine(b, p, "[precipitation]", "0               lower limit",
                            "0.1 lower limit");
       },
       0, {}},
  };
  for (Program program : kBoth) {
    for (const SectionCase& c : cases) {
      SCOPED_TRACE(std::string(halvo_test::programName(program)) + ": " + c.what);
      BadInputBasin basin;
      c.edit(basin, program);
      if (c.code == 0) {
        halvo_test::runExpectingStatus(basin, program, 0);
        continue;
      }
      halvo_test::expectStopWithFatalEntry(basin, program, c.code, c.fatal);
    }
  }
}

// Pressure kept in tenths of hPa under the factor 0.1 gives the pressures of
// the file in hPa: the lapse rate of -0.112 hPa per m acts on the scaled
// values (subbasin 1 used to get 930.5 hPa instead of 919.8).
TEST(StationSectionEndToEnd, APressureFileInTenthsOfHpaTakesItsLapseRateInHpaPerM) {
  for (Program program : kBoth) {
    SCOPED_TRACE(halvo_test::programName(program));
    const BadInputRun inHpa = halvo_test::runExpectingStatus(BadInputBasin(), program, 0);
    BadInputBasin basin;
    setScalingFactor(basin, program, "[air_pressure]", "0.1");
    editStationValues(basin, "air_pressure.dat", [](int, int, double v) { return v * 10.0; });
    const BadInputRun inTenths = halvo_test::runExpectingStatus(basin, program, 0);
    EXPECT_EQ(tableOf(inTenths, "air_pressure.sta"), tableOf(inHpa, "air_pressure.sta"));
  }
}

// A bound judged on the number as the file writes it: under a scaling
// factor that makes it cut into what the quantity can be and the limits
// keep, the set-up says so, naming the bound's line, the factor and the
// values cut, and every value taken as missing is named with its date.
TEST(StationSectionEndToEnd, ABoundUnderAScalingFactorSaysWhatItCuts) {
  for (Program program : kBoth) {
    SCOPED_TRACE(halvo_test::programName(program));
    const char* const section = "section [precipitation], line ";
    // A 120.0 mm storm at the valley on the second day, in tenths of mm.
    const auto tenths = [&](BadInputBasin& b, const std::string& bound) {
      setScalingFactor(b, program, "[precipitation]", "0.1");
      replaceSectionLine(b, program, "[precipitation]", "999             values beyond",
                         bound + " values beyond");
      editStationValues(b, "precipitation.dat", [](int day, int s, double v) {
        return day == 2 && s == 1 ? 1200.0 : v * 10.0;
      });
    };
    BadInputBasin cut;
    tenths(cut, "999");
    BadInputRun run = halvo_test::runExpectingStatus(cut, program, 0);
    EXPECT_EQ(halvo_test::warningsWithEvery(
                  run.diagnostics,
                  {"[precipitation]: values beyond plus or minus 999 as the file writes them are "
                   "missing (control file ",
                   section, "(values beyond plus or minus it are missing)); under the scaling "
                   "factor 0.1 (", "(scaling factor)) that takes every precipitation above 99.9 "
                   "mm per step, up to the 500 that the upper limit keeps (",
                   "(upper limit of results)), as missing, though it can be measured",
                   "at least 5000 here"}),
              1U)
        << run.diagnostics;
    EXPECT_EQ(halvo_test::warningsWithEvery(
                  run.diagnostics,
                  {"precipitation.dat: 1 values of station 1 (Valley) are missing (beyond plus or "
                   "minus 999 or not a finite number) and taken as missing for precipitation, the "
                   "first 1200 (120 after the scaling factor 0.1) on 2.1.2003 24 h"}),
              1U)
        << run.diagnostics;

    // With a bound that keeps it, the storm is the one of a file in mm.
    BadInputBasin kept;
    tenths(kept, "99999");
    run = halvo_test::runExpectingStatus(kept, program, 0);
    EXPECT_EQ(halvo_test::warningsWithEvery(run.diagnostics, {"as the file writes them"}), 0U);
    EXPECT_EQ(halvo_test::warningsWithEvery(run.diagnostics, {"values of station"}), 0U);
    BadInputBasin inMm;
    editStationValues(inMm, "precipitation.dat",
                      [](int day, int s, double v) { return day == 2 && s == 1 ? 120.0 : v; });
    const BadInputRun mm = halvo_test::runExpectingStatus(inMm, program, 0);
    EXPECT_EQ(tableOf(run, "precipitation.sta"), tableOf(mm, "precipitation.sta"));
    // The example's own sections cut nothing.
    EXPECT_EQ(halvo_test::warningsWithEvery(mm.diagnostics, {"as the file writes them"}), 0U);

    // Hundredths of a degree: both sides are cut.
    BadInputBasin cold;
    setScalingFactor(cold, program, "[temperature]", "0.01");
    editStationValues(cold, "temperature.dat", [](int, int, double v) { return v * 100.0; });
    run = halvo_test::runExpectingStatus(cold, program, 0);
    EXPECT_EQ(halvo_test::warningsWithEvery(
                  run.diagnostics,
                  {"[temperature]: values beyond plus or minus 999 as the file writes them",
                   "that takes every air temperature above 9.99 deg C, up to the 60 that the "
                   "upper limit keeps (", "and every one below -9.99 deg C, down to the -60 "
                   "that the lower limit keeps (", "at least 6000 here"}),
              1U)
        << run.diagnostics;
  }
}

}  // namespace station_section_test
