// The example basin over the turn of February: a record dated by no day of
// the calendar (29 February of a common year, as a spreadsheet's fill-down
// writes it) stops the run, naming its own file, line and date, whichever
// file holds it; the leap day of a leap year, and a run of one day, run.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/bad_input_basin.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace station_dates_test {

using halvo_test::contains;
using halvo_test::readTextFile;
using halvo_test::writeTextFile;

// The example basin copied into a fresh folder, its model time set, and its
// station files cut after 3 March.
class FebruaryBasin {
 public:
  FebruaryBasin(const std::string& start, const std::string& end) {
    halvo_test::copyExampleBasin(folder_.path());
    halvo_test::cutExampleInputsAfter(folder_.path(), "2003  3  3 24");
    const std::string control = file("small_basin.ctl");
    std::string text = readTextFile(control);
    halvo_test::replaceOnce(text, "24      start hour\n1       start day\n1       start month",
                            start);
    halvo_test::replaceOnce(text, "24      end hour\n31      end day\n12      end month", end);
    writeTextFile(control, text);
  }
  std::string file(const std::string& name) const { return folder_.file(name); }
  // Every dated file: the station files and the observed discharge.
  std::vector<std::string> datedFiles() const {
    std::vector<std::string> files;
    for (const std::string& input : halvo_test::kExampleInputs) files.push_back(input + ".dat");
    files.push_back("observed_discharge.dat");
    return files;
  }
  // Rewrites every record of `name`: `edit` gets its date and values and
  // returns the records to write in its place (with their line feeds).
  void rewrite(const std::string& name,
               const std::function<std::string(int, int, int, int, const std::string&)>& edit) {
    halvo_test::rewriteStationRecords(
        file(name), [&](int year, int month, int day, int hour, const std::vector<double>& values) {
          std::ostringstream text;
          for (double v : values) text << " " << v;
          return edit(year, month, day, hour, text.str());
        });
  }
  halvo_test::BadInputRun run() const {
    const halvo_test::CommandResult result = halvo_test::runHalvovzoIn(
        folder_.path(), "small_basin.ctl -diagfile:diag.xml", "OMP_NUM_THREADS=1");
    halvo_test::BadInputRun run;
    run.exitCode = result.exitCode;
    run.output = result.output;
    run.diagnostics = readTextFile(file("diag.xml"));
    return run;
  }

 private:
  halvo_test::TempDir folder_;
};

std::string record(int year, int month, int day, int hour, const std::string& values) {
  return std::to_string(year) + " " + std::to_string(month) + " " + std::to_string(day) + " " +
         std::to_string(hour) + values + "\n";
}

// A record written in the year `year`, and that of 28 February a second
// time as 29 February.
std::string withLeapDay(int year, int month, int day, int hour, const std::string& values) {
  std::string text = record(year, month, day, hour, values);
  if (month == 2 && day == 28) text += record(year, 2, 29, hour, values);
  return text;
}

// The rows of a statistics table of the run's output folder dated `date`
// ("2003 2 28"), counted.
int rowsDated(const FebruaryBasin& basin, const std::string& table, const std::string& date) {
  std::istringstream lines(readTextFile(basin.file("output/" + table)));
  int rows = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string y, m, d;
    if (!(words >> y >> m >> d)) continue;
    if (y + " " + m + " " + d == date) ++rows;
  }
  return rows;
}

const char* const kStart = "24      start hour\n26      start day\n2       start month";
const char* const kEnd = "24      end hour\n3       end day\n3       end month";

TEST(StationDatesEndToEnd, ARecordDatedByNoDayOfTheCalendarStopsNamingItsFileLineAndDate) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // those given a 29 February 2003; empty: every one
    std::vector<std::string> fatal;
    const char* notBlamed;  // a text no FATAL entry may hold
  };
  const Case cases[] = {
      // The run used to stop with 52, blaming the good precipitation.dat.
      {"the temperature file alone",
       {"temperature.dat"},
       {"error reading the date of a record in temperature.dat, line 65: 29.2.2003 24 h is no "
        "date of the calendar (February 2003 has 28 days)"},
       "precipitation.dat"},
      {"the vapour pressure file alone, read beside the others",
       {"vapor_pressure.dat"},
       {"vapor_pressure.dat, line 65: 29.2.2003 24 h is no date of the calendar"},
       "temperature.dat"},
      // It used to take 28 February's weather twice, with a warning about
      // the observed discharge alone.
      {"every file",
       {},
       {", line 6", ": 29.2.2003 24 h is no date of the calendar (February 2003 has 28 days)"},
       "error in date"},
      {"the observed discharge alone",
       {"observed_discharge.dat"},
       {"error reading time-series file observed_discharge.dat, line 62: 29.2.2003 24 h is no "
        "date of the calendar (February 2003 has 28 days)"},
       "temperature.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FebruaryBasin basin(kStart, kEnd);
    const std::vector<std::string> files = c.files.empty() ? basin.datedFiles() : c.files;
    for (const std::string& name : files) {
      basin.rewrite(name, [](int year, int month, int day, int hour, const std::string& values) {
        return withLeapDay(year, month, day, hour, values);
      });
    }
    const halvo_test::BadInputRun run = basin.run();
    for (const std::string& fault : halvo_test::faultsOf(run)) ADD_FAILURE() << fault;
    EXPECT_NE(run.exitCode, 0);
    const std::vector<std::string> reasons = halvo_test::fatalReasons(run.diagnostics);
    ASSERT_EQ(reasons.size(), 1U) << run.diagnostics;
    for (const std::string& fragment : c.fatal) {
      EXPECT_TRUE(contains(reasons.front(), fragment)) << reasons.front();
    }
    EXPECT_FALSE(contains(reasons.front(), c.notBlamed)) << reasons.front();
    EXPECT_TRUE(contains(run.output, c.fatal.front())) << halvo_test::outputTail(run.output);
  }
}

// The valid side: the leap day of 2004 in every file, and a run of one day.
TEST(StationDatesEndToEnd, ALeapDayAndARunOfOneDayRun) {
  {
    FebruaryBasin basin(kStart, kEnd);
    for (const std::string& name : basin.datedFiles()) {
      basin.rewrite(name, [](int year, int month, int day, int hour, const std::string& values) {
        return withLeapDay(year + 1, month, day, hour, values);
      });
    }
    std::string control = readTextFile(basin.file("small_basin.ctl"));
    halvo_test::replaceOnce(control, "2003    start year", "2004    start year");
    halvo_test::replaceOnce(control, "2003    end year", "2004    end year");
    writeTextFile(basin.file("small_basin.ctl"), control);
    const halvo_test::BadInputRun run = basin.run();
    for (const std::string& fault : halvo_test::faultsOf(run)) ADD_FAILURE() << fault;
    ASSERT_EQ(run.exitCode, 0) << halvo_test::outputTail(run.output);
    for (const char* table : {"temperature.sta", "precipitation.sta", "air_pressure.sta"}) {
      EXPECT_EQ(rowsDated(basin, table, "2004 2 29"), 1) << table;
      EXPECT_EQ(rowsDated(basin, table, "2004 3 1"), 1) << table;
    }
  }
  {
    // One day, the first of March.
    FebruaryBasin basin("24      start hour\n1       start day\n3       start month",
                        "24      end hour\n1       end day\n3       end month");
    const halvo_test::BadInputRun run = basin.run();
    for (const std::string& fault : halvo_test::faultsOf(run)) ADD_FAILURE() << fault;
    ASSERT_EQ(run.exitCode, 0) << halvo_test::outputTail(run.output);
    EXPECT_EQ(rowsDated(basin, "temperature.sta", "2003 3 1"), 1);
    EXPECT_EQ(rowsDated(basin, "temperature.sta", "2003 2 28"), 0);
  }
}

}  // namespace station_dates_test
