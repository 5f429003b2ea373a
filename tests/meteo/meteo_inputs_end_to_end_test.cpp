// halvovzo on the example basin, seen from its meteorological inputs: every
// input is interpolated every day and writes its statistics table and grids,
// the results do not depend on the number of threads, and the run ends when
// the station data end.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::readTextFile;
using halvo_test::TempDir;
using halvo_test::writeTextFile;

const std::string kExample = std::string(HALVO_SOURCE_DIR) + "/examples/small_basin";
const std::vector<std::string> kInputs = {"temperature",      "precipitation",
                                          "wind_speed",       "air_humidity",
                                          "vapor_pressure",   "global_radiation",
                                          "sunshine_duration", "air_pressure"};

// One data row of a statistics table: its date and its values (the zones,
// then the basin total).
struct TableRow {
  std::string date;  // "d.m.yyyy"
  std::vector<double> values;
};

std::vector<TableRow> tableRows(const std::string& table) {
  std::vector<TableRow> rows;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    long year = 0, month = 0, day = 0, hour = 0;
    if (!(words >> year >> month >> day >> hour)) continue;  // a heading line
    TableRow row;
    row.date = std::to_string(day) + "." + std::to_string(month) + "." + std::to_string(year);
    for (double v; words >> v;) row.values.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

// The values of a text grid that are not nodata.
std::vector<double> gridValues(const std::string& path) {
  std::istringstream text(readTextFile(path));
  std::string word;
  double header = 0.0;
  for (int i = 0; i < 6; ++i) text >> word >> header;
  std::vector<double> values;
  for (double v; text >> v;) {
    if (v != -9999.0) values.push_back(v);
  }
  return values;
}

// The end of a program's output, for failure messages.
std::string tail(const std::string& output) {
  return output.substr(output.size() > 3000 ? output.size() - 3000 : 0);
}

double mean(const std::vector<double>& values) {
  double sum = 0.0;
  for (double v : values) sum += v;
  return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

// A copy of the example basin in a fresh folder.
class ExampleCopy {
 public:
  ExampleCopy() {
    for (const auto& file : std::filesystem::directory_iterator(kExample)) {
      std::filesystem::copy_file(file.path(), folder_.path() / file.path().filename());
    }
    std::filesystem::create_directory(folder_.path() / "output");
  }
  std::string file(const std::string& name) const { return folder_.file(name); }

  // Keeps the heading and the records up to the given date line of a
  // station file.
  void cutStationFileAfter(const std::string& name, const std::string& lastRecordStart) {
    const std::string text = readTextFile(file(name));
    const std::size_t at = text.find("\n" + lastRecordStart);
    ASSERT_NE(at, std::string::npos) << name;
    writeTextFile(file(name), text.substr(0, text.find('\n', at + 1) + 1));
  }

  halvo_test::CommandResult run(int threads) const {
    return halvo_test::runCommand("cd '" + folder_.path().string() + "' && OMP_NUM_THREADS=" +
                                  std::to_string(threads) + " '" + HALVOVZO_PATH +
                                  "' small_basin.ctl < /dev/null 2>&1");
  }

 private:
  TempDir folder_;
};

int progressLines(const std::string& text, const std::string& input) {
  // The input's name right-aligned in 20 characters, then the date.
  const std::string padded = std::string(20 - input.size(), ' ') + input;
  const std::regex line(padded + " \\d+\\.\\d+\\.2003 24\\. h ");
  return static_cast<int>(
      std::distance(std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator()));
}

TEST(MeteoInputsEndToEnd, EveryInputEveryDayWithItsTableAndGrids) {
  const ExampleCopy basin;
  const auto run = basin.run(1);
  ASSERT_EQ(run.exitCode, 0) << tail(run.output);

  for (const auto& input : kInputs) {
    SCOPED_TRACE(input);
    EXPECT_EQ(progressLines(run.output, input), 365);
    const auto rows = tableRows(readTextFile(basin.file("output/" + input + ".sta")));
    ASSERT_EQ(rows.size(), 365u);
    EXPECT_EQ(rows.front().date, "1.1.2003");
    EXPECT_EQ(rows.back().date, "31.12.2003");
    EXPECT_EQ(rows.front().values.size(), 4u);  // three subbasins and the basin
  }

  // The last day's temperature grid and the last row of its table agree.
  const auto temperature = tableRows(readTextFile(basin.file("output/temperature.sta")));
  const std::vector<double> lastDay = gridValues(basin.file("output/temperature.asc"));
  EXPECT_EQ(lastDay.size(), 3398u);  // the model cells
  EXPECT_NEAR(mean(lastDay), temperature.back().values.back(), 1e-4);

  // January's precipitation sum is the sum of January's daily basin means;
  // precipitation never falls below its lower limit 0.
  const auto precipitation = tableRows(readTextFile(basin.file("output/precipitation.sta")));
  double january = 0.0;
  for (std::size_t day = 0; day < 31; ++day) january += precipitation[day].values.back();
  const std::vector<double> januarySum = gridValues(basin.file("output/precipitation_200301.sum"));
  EXPECT_NEAR(mean(januarySum), january, 31 * 1e-4);
  for (int month = 1; month <= 12; ++month) {
    const std::string name = "output/precipitation_2003" + std::string(month < 10 ? "0" : "") +
                             std::to_string(month) + ".sum";
    for (double v : gridValues(basin.file(name))) ASSERT_GE(v, 0.0) << name;
  }

  // Air pressure follows the elevation from its nearest station: the
  // outlet subbasin lies lowest and has the highest pressure every day.
  for (const auto& row : tableRows(readTextFile(basin.file("output/air_pressure.sta")))) {
    EXPECT_GT(row.values[2], row.values[0]) << row.date;
    EXPECT_GT(row.values[2], row.values[1]) << row.date;
  }
}

TEST(MeteoInputsEndToEnd, TablesAndGridsAreTheSameWithOneAndFourThreads) {
  const ExampleCopy one;
  const ExampleCopy four;
  ASSERT_EQ(one.run(1).exitCode, 0);
  ASSERT_EQ(four.run(4).exitCode, 0);
  std::vector<std::string> names;
  for (const auto& input : kInputs) names.push_back(input + ".sta");
  names.push_back("temperature.asc");
  names.push_back("precipitation.asc");
  names.push_back("temperature_200307.mit");
  names.push_back("precipitation_200307.sum");
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const std::string a = readTextFile(one.file("output/" + name));
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, readTextFile(four.file("output/" + name)));
  }
}

TEST(MeteoInputsEndToEnd, TheRunEndsWhenTheStationDataEnd) {
  // Every station file ends on 10 January, long before the end date: the
  // run ends normally after that day.
  ExampleCopy basin;
  for (const auto& input : kInputs) basin.cutStationFileAfter(input + ".dat", "2003  1 10 24");
  const auto run = basin.run(1);
  ASSERT_EQ(run.exitCode, 0) << tail(run.output);
  EXPECT_NE(run.output.find("exitcode 0"), std::string::npos);
  for (const auto& input : kInputs) {
    SCOPED_TRACE(input);
    EXPECT_EQ(progressLines(run.output, input), 10);
    const auto rows = tableRows(readTextFile(basin.file("output/" + input + ".sta")));
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows.back().date, "10.1.2003");
  }
}

TEST(MeteoInputsEndToEnd, OneInputEndingBeforeTheOthersStopsTheRunWith52) {
  // The other inputs go on to 11 January, where the wind has no data.
  ExampleCopy basin;
  basin.cutStationFileAfter("wind_speed.dat", "2003  1 10 24");
  const auto run = basin.run(1);
  EXPECT_EQ(run.exitCode, 52);
  EXPECT_NE(run.output.find("error in date columns of wind_speed\n\nfirst Meteo data set (this is "
                            "the set from which data is get:\n11.1.2003 24. h\n\nbut in "
                            "wind_speed:\n10.1.2003 24. h"),
            std::string::npos)
      << tail(run.output);
}

}  // namespace
