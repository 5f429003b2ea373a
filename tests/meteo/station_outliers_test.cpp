// Station values beside the other stations of their file: a broken
// thermistor's -80 deg C beside -2 and -4, a gauge's 999 mm beside dry
// gauges, are missing with a WARNING naming the station, the value, its day
// and what the others read, while the station's other inputs keep their
// values; inversions, cold pools, a cold summit, a cold place's whole
// network, a lone cloudburst and a storm at every gauge stay valid.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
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

// Each case is written to a station file, read back through MeteoInput and compared with its own
// text after each record. In the first case -80 at 900 m stands beside -1.8 at 500 m, a gap of
// 78.2 K where 50 + 4 are allowed, and beside -4 at 1400 m, a gap of 76 K where 50 + 5 are
// allowed. It fits neither neighbour and is missing.
TEST(StationSuspects, AValueNoOtherStationAllowsIsMissingWithItsWarning) {
  using Q = MeteoQuantity;
  struct Case {
    const char* what;
    Q quantity;
    // One row per day and one text per station. The texts go into the file and are also the source
    // of the expected values.
    std::vector<std::vector<std::string>> days;
    // Both numbers count from 1, unlike the indices of `days`.
    std::vector<std::pair<int, int>> missing;  // (day, station) taken as missing
    // Null means that no warning about outliers may appear at all.
    const char* warning = nullptr;             // with `missing`
    // The limits apply to the scaled value: -8000 with 0.01 is judged as -80 deg C. The warning
    // quotes the suspect value as written and the neighbours' range after scaling.
    double scalingFactor = 1.0;
    // Altitudes of stations 1 to 3 in metres; they widen the accepted temperature gap.
    std::string altitudes = "500 900 1400";
  };
  // Several valid cases rest on the wider part of a limit. The sinkhole is 43 K below the station
  // 400 m higher, within 50 + 4. The summit is 52 K below the station at 900 m, within 50 + 36.
  // The gauge with 450 mm passes 400 mm, but its neighbour's 120 mm is more than a 20th of it,
  // 22.5 mm. With a single other reading, as for the two thermometers, even a gap of 78 K is kept.
  const Case cases[] = {
      {"a broken thermistor at the slope", Q::airTemperature,
       {{"-2.5", "-3.1", "-4.4"}, {"-1.8", "-80.0", "-4.0"}, {"-1.2", "-2.0", "-3.5"}},
       {{2, 2}},
       "t.txt: 1 values of station 2 (B) lie far beyond what the other stations of the file "
       "read on the same step and are taken as missing for test, the first -80 on 2.1.2000 "
       "24 h, where stations 1 (A) and 3 (C) read from -4 to -1.8 deg C (accepted beside them "
       "are values within 50 K of what another station reads, and 1 K more per 100 m of "
       "altitude between them: more than any inversion, front or sensor error); the values of "
       "the other inputs at the station are kept ([test]"},
      {"a thermistor stuck at +60 in January", Q::airTemperature,
       {{"-2.5", "-3.1", "60.0"}, {"-1.8", "-2.4", "60.0"}},
       {{1, 3}, {2, 3}},
       "t.txt: 2 values of station 3 (C) lie far beyond what the other stations"},
      {"hundredths of a degree", Q::airTemperature,
       {{"-180", "-8000", "-400"}},
       {{1, 2}},
       "the first -8000 on 1.1.2000 24 h, where stations 1 (A) and 3 (C) read from -4 to "
       "-1.8 deg C (accepted beside them are values within 50 K of what another station reads, "
       "and 1 K more per 100 m of altitude between them: more than any inversion, front or "
       "sensor error, after the scaling factor 0.01)",
       0.01},
      {"a valley 15 K colder than the ridge", Q::airTemperature,
       {{"-20.0", "-8.0", "-5.0"}, {"-22.5", "-9.0", "-7.5"}}, {}},
      {"a sinkhole's cold pool 45 K below its neighbours", Q::airTemperature,
       {{"-52.0", "-9.0", "-7.0"}}, {}},
      {"a summit 4000 m above the valley", Q::airTemperature,
       {{"24.0", "21.0", "-31.0"}}, {}, nullptr, 1.0, "500 900 4500"},
      {"a cold place's network", Q::airTemperature,
       {{"-89.0", "-93.5", "-95.0"}, {"-88.0", "-91.0", "-94.0"}}, {}},
      {"two thermometers only", Q::airTemperature, {{"-80.0", "-2.0", "-9999"}}, {}},
      {"a gauge writing 999 on a dry day", Q::precipitation,
       {{"0.0", "0.0", "0.0"}, {"0.0", "999", "0.0"}, {"1.2", "0.8", "2.0"}},
       {{2, 2}},
       "p.txt: 1 values of station 2 (B) lie far beyond what the other stations of the file "
       "read on the same step and are taken as missing for test, the first 999 on 2.1.2000 "
       "24 h, where stations 1 (A) and 3 (C) read at most 0 mm (accepted beside them are "
       "values up to 400 mm a day, or more where another gauge reads more than a 20th of it: "
       "more than any shower gives at one gauge beside dry ones)"},
      {"tenths of mm", Q::precipitation, {{"0", "9990", "3"}}, {{1, 2}},
       "the first 9990 on 1.1.2000 24 h, where stations 1 (A) and 3 (C) read at most 0.3 mm",
       0.1},
      {"a cloudburst of 80 mm at one gauge", Q::precipitation, {{"0.0", "80.0", "0.0"}}, {}},
      {"a storm at every gauge", Q::precipitation, {{"120.0", "450.0", "60.0"}}, {}},
      {"one gauge", Q::precipitation, {{"999", "-9999", "-9999"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    halvo_test::TempDir dir;
    // The expected warnings begin with this file name, so it has to follow the quantity.
    const std::string file = dir.file(c.quantity == Q::precipitation ? "p.txt" : "t.txt");
    halvo_test::writeTextFile(file, stationFileOfDays(c.days, c.altitudes));
    Diagnostics diagnostics;
    RunFiles outsideRun;
    // The run ends on the last day written, so each advanceRecord call below has a record to read.
    const auto days = static_cast<std::int64_t>(c.days.size());
    MeteoInput input(diagnostics.get(), "test", 1, 9999.0, date(2000, 1, 1, 24),
                     date(2000, 1, days, 24), outsideRun);
    input.setUp({{file, 0}}, {});
    // The rule has to be in place before the first comparison, since one case expects a missing
    // value on day 1 already.
    input.takeStationValuesAs(ruleFor(c.quantity, c.scalingFactor));
    // The reference stays bound to the input's own table, which advanceRecord refills, so one
    // binding serves all days.
    const StationTable& table = input.stationTables.front();
    for (int day = 1; day <= days; ++day) {
      // Day 1 is already in the table after the set-up; advancing first would skip it.
      if (day > 1) input.advanceRecord();
      for (int s = 1; s <= 3; ++s) {
        const std::string written =
            c.days[static_cast<std::size_t>(day - 1)][static_cast<std::size_t>(s - 1)];
        // A gap in the file is no reading, so there is no written value to compare it with.
        if (written == "-9999") continue;
        const bool missing = std::find(c.missing.begin(), c.missing.end(),
                                       std::pair{day, s}) != c.missing.end();
        // The table counts stations from 1, while the written texts above are indexed from 0.
        const double value = table.value[static_cast<std::size_t>(s)];
        if (missing) {
          // A missing value is stored below the negative of the no-data value 9999.0 given to the
          // constructor.
          EXPECT_LT(value, -9999.0) << "day " << day << ", station " << s;
        } else {
          // The table keeps the file's unit: with the factor 0.01 a written -180 is still -180
          // here, as scaling serves the judgement only.
          EXPECT_EQ(value, std::stod(written)) << "day " << day << ", station " << s;
        }
      }
    }
    // Called after the last day because the warning sums up a station's values over the run: the
    // thermistor stuck at +60 gives one text with "2 values".
    input.reportMissingValues();
    const std::string text = diagnostics.text();
    if (c.warning == nullptr) {
      // Only the wording shared by the outlier warnings is ruled out; other messages may be
      // present.
      EXPECT_EQ(text.find("lie far beyond what the other stations"), std::string::npos) << text;
    } else {
      EXPECT_TRUE(diagnostics.hasEntry(kLevelWarning, c.warning)) << text;
    }
  }
}

// The slope's thermistor reads -80 deg C on the second day: its temperature
// is missing, and its vapour pressure of 3.7 hPa, which saturation at -80
// deg C could never hold, is kept; the other days' values are judged as
// before (the valley's vapour above saturation on the third day is missing).
TEST(StationSuspects, TheVapourBesideABrokenThermistorIsKept) {
  // Two inputs are read in step, and the vapour rule looks at the temperature of the same station
  // and day. On day 3 the valley's -20 deg C is only 18 K below its neighbour and stays valid, so
  // it can be used to judge the vapour: saturation there is roughly 1 hPa, far below the 4.5 hPa
  // written.
  halvo_test::TempDir dir;
  halvo_test::writeTextFile(
      dir.file("t.txt"),
      stationFileOfDays({{"-2.5", "-3.1", "-4.4"}, {"-1.8", "-80.0", "-4.0"}, {"-20.0", "-2.0", "-3.5"}}));
  halvo_test::writeTextFile(
      dir.file("e.txt"),
      stationFileOfDays({{"4.2", "4.0", "3.6"}, {"4.4", "3.7", "3.9"}, {"4.5", "4.3", "3.9"}}));
  Diagnostics diagnostics;
  RunFiles outsideRun;
  const ModelDate start = date(2000, 1, 1, 24);
  const ModelDate end = date(2000, 1, 3, 24);
  // The no-data values differ, 999 here and 9999 for the vapour, so the checks for missing values
  // below use different bounds.
  MeteoInput temperature(diagnostics.get(), "temperature", 1, 999.0, start, end, outsideRun);
  MeteoInput vapour(diagnostics.get(), "vapor_pressure", 1, 9999.0, start, end, outsideRun);
  temperature.setUp({{dir.file("t.txt"), 0}}, {});
  vapour.setUp({{dir.file("e.txt"), 0}}, {});
  temperature.takeStationValuesAs(ruleFor(MeteoQuantity::airTemperature));
  StationValueRule rule = ruleFor(MeteoQuantity::vapourPressure);
  // The rule points at the temperature input, which therefore has to outlive the use of the vapour
  // input.
  rule.temperature = {&temperature, 1.0, "[temperature]: control file t.ctl"};
  vapour.takeStationValuesAs(rule);
  const StationTable& air = temperature.stationTables.front();
  const StationTable& table = vapour.stationTables.front();
  for (int day = 1; day <= 3; ++day) {
    SCOPED_TRACE(day);
    if (day > 1) {
      // Both inputs have to stand on the same day before the screening, or the vapour would be
      // judged by another day's temperature.
      temperature.advanceRecord();
      vapour.advanceRecord();
    }
    // Runs on day 1 as well, after both records are in place, because this is the step that
    // compares the inputs.
    vapour.screenBesideOtherInputs();
    // Both sides are truth values: the temperature has to be missing on day 2 and present on the
    // other two days.
    EXPECT_EQ(air.value[2] < -999.0, day == 2);
    // Station 2 keeps its written vapour on all three days, including the 3.7 hPa beside the
    // rejected -80.
    EXPECT_EQ(table.value[2], day == 2 ? 3.7 : (day == 1 ? 4.0 : 4.3));
    EXPECT_EQ(table.value[1] < -9999.0, day == 3);
  }
  temperature.reportMissingValues();
  vapour.reportMissingValues();
  const std::string text = diagnostics.text();
  EXPECT_TRUE(diagnostics.hasEntry(kLevelWarning,
                                   "t.txt: 1 values of station 2 (B) lie far beyond what the "
                                   "other stations of the file read on the same step"))
      << text;
  EXPECT_TRUE(diagnostics.hasEntry(kLevelWarning, "e.txt: 1 values of station 1 (A) lie beyond "
                                                  "what the vapour pressure can be"))
      << text;
  // The kept value must not be reported either; the vapour warning above belongs to station 1
  // alone.
  EXPECT_EQ(text.find("e.txt: 1 values of station 2 (B)"), std::string::npos) << text;
}

}  // namespace
