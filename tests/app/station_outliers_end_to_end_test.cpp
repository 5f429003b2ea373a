// The example basin's stations with a value that no other station of its
// file allows: the slope's broken thermistor at -80 deg C beside the
// valley's -1.8 and the ridge's -4.0, a gauge writing 999 on a dry day
// beside gauges of 0.0 mm. Each is missing, with one WARNING naming the
// station, the value and the day, and the basin's day is what it is without
// that value; the slope's vapour pressure beside the broken thermistor is
// kept. A lone cloudburst of 80 mm is taken. (The checks are the same for
// both programs: halvovzo runs them.)

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/bad_input_basin.h"
#include "support/test_support.h"

namespace {

using halvo_test::BadInputBasin;
using halvo_test::BadInputRun;
using halvo_test::Program;
using halvo_test::tableDay;

// Station `station`'s value on day `day` (of the example's January 2003) of
// the basin's station file `file` written as `written`.
void setOneStationValue(BadInputBasin& basin, const std::string& file, int day, int station,
                     const std::string& written) {
  std::istringstream lines(halvo_test::readTextFile(basin.file(file)));
  std::string text;
  int lineNumber = 0;
  for (std::string line; std::getline(lines, line);) {
    if (++lineNumber > 5) {
      std::istringstream words(line);
      std::string year, month, d, hour;
      words >> year >> month >> d >> hour;
      std::string rewritten = year + " " + month + " " + d + " " + hour;
      int s = 0;
      for (std::string word; words >> word;) {
        rewritten += " " + (std::stoi(d) == day && ++s == station ? written : word);
      }
      line = rewritten;
    }
    text += line + "\n";
  }
  halvo_test::writeTextFile(basin.file(file), text);
}

TEST(StationSuspectsEndToEnd, AValueNoOtherStationAllowsIsMissingAndTheSeriesBesideItKept) {
  const Program program = Program::halvovzo;
  struct Case {
    const char* what;
    const char* file;
    const char* table;  // of the run's outputs
    int station;
    const char* written;
    std::vector<std::string> warning;  // empty: the value is taken
  };
  const Case cases[] = {
      {"the slope's broken thermistor", "temperature.dat", "temperature.sta", 2, "-80.0",
       {"temperature.dat: 1 values of station 2 (Slope) lie far beyond what the other stations "
        "of the file read on the same step and are taken as missing for temperature, the first "
        "-80 on 2.1.2003 24 h, where stations 1 (Valley) and 3 (Ridge) read from -4 to -1.8 "
        "deg C"}},
      {"a gauge writing 999 on a dry day", "precipitation.dat", "precipitation.sta", 2, "999",
       {"precipitation.dat: 1 values of station 2 (", "the first 999 on 2.1.2003 24 h",
        "read at most 0 mm"}},
      {"a lone cloudburst", "precipitation.dat", "precipitation.sta", 2, "80.0", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto runWith = [&](const std::string& written) {
      BadInputBasin basin;
      setOneStationValue(basin, c.file, 2, c.station, written);
      return halvo_test::runExpectingStatus(basin, program, 0);
    };
    const BadInputRun missing = runWith("-9999");
    const std::vector<double> withoutValue = tableDay(missing, c.table, 2);
    ASSERT_FALSE(withoutValue.empty()) << c.table;
    const BadInputRun run = runWith(c.written);
    EXPECT_EQ(tableDay(run, c.table, 2) == withoutValue, !c.warning.empty());
    EXPECT_EQ(halvo_test::warningsWithEvery(run.diagnostics, {"lie far beyond what the other"}),
              c.warning.empty() ? 0U : 1U)
        << run.diagnostics;
    if (!c.warning.empty()) {
      EXPECT_EQ(halvo_test::warningsWithEvery(run.diagnostics, c.warning), 1U) << run.diagnostics;
    }
    // The slope's vapour pressure of 3.7 hPa is no value beyond saturation.
    EXPECT_EQ(halvo_test::warningsWithEvery(run.diagnostics, {"vapor_pressure.dat"}), 0U)
        << run.diagnostics;
  }
}

}  // namespace
